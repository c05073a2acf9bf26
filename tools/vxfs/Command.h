// The vxfs tool's commands: each source file registers its own.
#pragma once

#include <VxFileSystem.h>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

using Args = std::vector<std::string>;

/// Bad usage: reported as one line on stderr, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* name;
    const char* synopsis; ///< usage line(s) after "vxfs "
    const char* summary;  ///< one sentence for the command list
    const char* help;     ///< what `vxfs NAME --help` adds below the synopsis
    /// Runs with the arguments after the command name; returns the exit status.
    int (*run)(const Args& args, std::ostream& out);
    /// The command reads -h itself (du: sizes for people); only --help asks for help.
    bool ownsDashH = false;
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

/// Where `source` goes inside `folder`: the folder and the last element of `source`.
VxString targetInFolder(const VxString& folder, const VxString& source);

/// The (source, destination) pairs of `cp` and `mv` operands: SRC DST, or SRC... DIR (each
/// source into DIR). Reports DIR and returns false when there are several sources and DIR is
/// not a folder.
bool sourceAndDestinationPairs(const Args& operands,
                               std::vector<std::pair<VxString, VxString>>& pairs);

/// An option a command accepts: a letter (0 for none) and a long name (null for none).
struct Option {
    char letter;
    const char* name;
};

/// The arguments of one command, options apart from operands.
struct Parsed {
    std::vector<std::string> options; ///< long names of the options given (or "-x")
    Args operands;                    ///< in the order given
    bool has(const char* name) const;
};

/// Reads options and operands: "--" ends the options; letters may be bundled ("-rf"); any
/// other word starting with "-" (except "-" itself) must be a known option, else UsageError.
Parsed parseArguments(const Args& args, std::initializer_list<Option> known);

// --- output ---------------------------------------------------------------------------------

/// Text for a terminal: UTF-8, with what is not printable escaped as \x{HH} (a byte of a
/// name that is not UTF-8, or a "\" inside a name) or \u{HHHH}.
std::string printable(const VxString& text);
std::string printable(const std::wstring& text);
/// Appends printable(text) to `out`; ASCII text without "{" is copied as it is.
void appendPrintable(std::string& out, std::wstring_view text);
/// Appends the native form of the path text: on POSIX the entry's raw bytes ("/" separating
/// folders), on Windows UTF-8 (a lone surrogate as its three-byte form).
void appendNativeBytes(std::string& out, std::wstring_view text);
/// Appends `text` as a JSON string (quotes included) under `key`, as `"key":"..."`. Where its
/// native form is not UTF-8, invalid bytes show as U+FFFD and `"key_base64":"..."` follows with
/// the raw native bytes, from which the path is rebuilt exactly.
void appendJsonPath(std::string& out, const char* key, std::wstring_view text);
/// A path the operating system reported (as in boost::filesystem::filesystem_error).
std::wstring nativeText(const boost::filesystem::path& path);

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
void reportFailure(std::wstring_view path, const boost::system::error_code& code);
/// Forgets the reason the library recorded on this thread (before a call).
void clearReason();
/// Reports the failure of an operation on `path`: with the reason the library recorded (and
/// the path of the entry that failed inside it), else with the reason a status query of
/// `path` gives, else with `fallback`.
void reportOperationFailure(const VxString& path, const std::string& fallback);

/// Removes and reports the flag `name` from `args`.
bool takeFlag(Args& args, const std::string& name);
/// Throws UsageError when `args` holds an unknown option (a word starting with "-").
void rejectOptions(const Args& args);

} // namespace vxfs
