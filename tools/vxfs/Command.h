// The vxfs tool's commands: each source file registers its own.
#pragma once

#include <VxFileSystem.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

using Args = std::vector<std::string>;

/// The exit status after Ctrl-C cancelled the work (128 + SIGINT, as shells give it).
constexpr int kCancelled = 130;

/// Bad usage: reported as one line on stderr, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// An option a command accepts: a letter (0 for none), a long name (null for none), and the
/// name of its value (such as "N") when it takes one.
struct Option {
    char letter;
    const char* name;
    const char* value = nullptr;
};

using Options = std::vector<Option>;

struct Command {
    const char* name;
    const char* synopsis; ///< usage line(s) after "vxfs "
    const char* summary;  ///< one sentence for the command list
    const char* help;     ///< what `vxfs NAME --help` adds below the synopsis
    /// Runs with the arguments after the command name; returns the exit status.
    int (*run)(const Args& args, std::ostream& out);
    /// The command reads -h itself (du: sizes for people); only --help asks for help.
    bool ownsDashH = false;
    /// The options it reads (for the shell completion), as given to parseArguments().
    Options options = {};
    /// Words that may follow the command name (the subcommands of `path`, the places of
    /// `where`), for the shell completion.
    std::vector<const char*> words = {};
};

/// Registers a command at static initialisation: `static const Registration r{{...}};`.
struct Registration {
    explicit Registration(const Command& command);
};

const std::vector<Command>& commands();

/// The whole tool: `argv` holds `argc` arguments as UTF-8 text, the program name first.
/// Returns the exit status. Called by the platform's entry point (platform/Entry_*.cpp).
int runTool(int argc, char** argv);

// --- arguments ------------------------------------------------------------------------------

/// An argument (UTF-8; bytes that are not valid UTF-8 kept losslessly) as path text.
VxString argument(const std::string& text);
/// An argument naming an entry on disk, read as a native path: on POSIX its bytes are the
/// path ("/" separates, a "\" is part of a name), as the shell's glob and `-0` give them.
VxString operand(const std::string& text);

/// One copy or move: the source and the destination, each as typed (native text) and as the
/// library's path text.
struct Transfer {
    std::string fromTyped;
    std::string toTyped;
    VxString from;
    VxString to;
};

/// The transfers of `cp` and `mv` operands, by the rules of the standard tools: with two
/// operands whose last is an existing folder (a link to one included), or with three or more,
/// each source goes into the folder under its last element; with two operands otherwise, or
/// with `noTargetFolder` (-T), the last operand is the destination itself. Reports DIR and
/// returns false when there are several sources and DIR is not a folder, or -T is given with
/// more than two operands.
bool transfersOf(const Args& operands, bool noTargetFolder, std::vector<Transfer>& transfers);
/// Reports "'SRC' and 'DST' are the same file", as cp(1) and mv(1) word it.
void reportSameFile(const Transfer& transfer);

/// The arguments of one command, options apart from operands.
struct Parsed {
    std::vector<std::string> options;          ///< long names of the options given (or "-x")
    std::map<std::string, std::string> values; ///< the value of each option that takes one
    Args operands;                             ///< in the order given
    bool has(const char* name) const;
    /// The value given to the option `name` (the last one), or `fallback`.
    std::string value(const char* name, const std::string& fallback = std::string()) const;
    /// The value of `name` as a whole number from 0 to `max`, or `fallback`; UsageError
    /// when it is something else.
    unsigned long long number(const char* name, unsigned long long fallback,
                              unsigned long long max = 1ull << 31) const;
};

/// The threads a walk may use: -j N / --threads N, else 0 (as many as useful).
unsigned threadsOf(const Parsed& parsed);

/// Reads options and operands: "--" ends the options; letters may be bundled ("-rf"); a
/// value follows its option as the next word, after "=" (long names) or directly (letters:
/// "-d2"); any other word starting with "-" (except "-" itself) must be a known option, else
/// UsageError.
Parsed parseArguments(const Args& args, const Options& known);

// --- output ---------------------------------------------------------------------------------

/// Text for a terminal: UTF-8, with what is not printable escaped as \x{HH} (a byte of a
/// name that is not UTF-8, or a "\" inside a name) or \u{HHHH}.
std::string printable(const VxString& text);
std::string printable(const std::wstring& text);
/// Appends printable(text) to `out`; ASCII text without "{" is copied as it is.
void appendPrintable(std::string& out, std::wstring_view text);
/// A path for people: the native form of path text (on POSIX "/" separates folders, as the
/// operand was typed; on Windows the separators as typed, never doubled), escaped as
/// printable() escapes. Every path the tool prints goes through here, except the results of
/// the `path` commands, whose job is the library's text.
std::string shown(const VxString& path);
std::string shown(std::wstring_view path);
void appendShown(std::string& out, std::wstring_view path);
/// The native form of path text, still as path text (what shown() escapes).
std::wstring nativeForm(std::wstring_view path);
/// Appends the native form of the path text: on POSIX the entry's raw bytes ("/" separating
/// folders), on Windows UTF-8 (a lone surrogate as its three-byte form).
void appendNativeBytes(std::string& out, std::wstring_view text);
/// Appends `text` as a JSON string (quotes included) under `key`, as `"key":"..."`. Where its
/// native form is not UTF-8, invalid bytes show as U+FFFD and `"key_base64":"..."` follows with
/// the raw native bytes, from which the path is rebuilt exactly.
void appendJsonPath(std::string& out, const char* key, std::wstring_view text);

/// Standard output: one buffer written in large blocks straight to the stream. The first
/// failed write is kept, and everything after it is dropped.
class OutputBuffer : public std::streambuf {
public:
    OutputBuffer();
    /// The system's error number of the first failed write; 0 while none failed.
    int error() const { return error_; }
    /// Writes what is buffered; false once a write has failed.
    bool flushAll();
    /// Appends bytes (the fast path of the listings).
    void put(std::string_view bytes);
    /// Appends `path` as appendShown() shows it and a line end, converted straight into the
    /// buffer, when the path is plain ASCII on a host that separates with "/" (what nearly
    /// every listed path is); false, with nothing appended, otherwise.
    bool putPlainLine(std::wstring_view path);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    std::vector<char> buffer_;
    int error_ = 0;
};

OutputBuffer& standardOutput();

// --- failures -------------------------------------------------------------------------------

/// The running command, as failure lines name it ("vxfs NAME: ...").
extern std::string g_commandName;

/// Writes "vxfs CMD: PATH: reason" on stderr (standard output is written out first, so the
/// two keep their order on a terminal).
void reportFailure(std::wstring_view path, const std::string& reason);
void reportFailure(std::wstring_view path, const std::error_code& code);
/// Writes "vxfs CMD: text" on stderr.
void reportMessage(const std::string& text);
/// Reports an exception that a library call threw: with the entry and reason of the library's
/// last error, else with the exception's own text.
void reportThrown(const std::exception& error);
/// Why the last operation of the library on this thread failed, and the entry that failed.
struct Reason {
    std::error_code code;
    std::wstring path; ///< empty when it is the operand itself
};
/// Why the last operation of the library on this thread failed (VxFileSystem::lastError()).
Reason lastReason();
/// Reports the failure of an operation on `path`: with the reason the library gives (and the
/// entry that failed, deep inside a tree too), else with the reason a status query of `path`
/// gives, else with `fallback`.
void reportOperationFailure(const VxString& path, const std::string& fallback);

/// Removes and reports the flag `name` from `args`.
bool takeFlag(Args& args, const std::string& name);
/// Throws UsageError when `args` holds an unknown option (a word starting with "-").
void rejectOptions(const Args& args);

} // namespace vxfs
