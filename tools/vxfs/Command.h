// The vxfs tool's commands: each source file registers its own.
#pragma once

#include <VxFileSystem.h>

#include <boost/filesystem/path.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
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
};

/// Registers a command at static initialisation: `static const Registration r{{...}};`.
struct Registration {
    explicit Registration(const Command& command);
};

const std::vector<Command>& commands();

/// The whole tool: `argv` holds `argc` arguments as UTF-8 text, the program name first.
/// Returns the exit status. Called by the platform's entry point (platform/Entry_*.cpp).
int runTool(int argc, char** argv);

/// An argument (UTF-8; bytes that are not valid UTF-8 kept losslessly) as path text.
VxString argument(const std::string& text);
/// Text for a terminal: UTF-8, with what is not printable escaped as \x{HH} (a byte of a
/// name that is not UTF-8, or a "\" inside a name) or \u{HHHH}.
std::string printable(const VxString& text);
std::string printable(const std::wstring& text);
/// A path the operating system reported (as in boost::filesystem::filesystem_error).
std::wstring nativeText(const boost::filesystem::path& path);

/// Removes and reports the flag `name` from `args`.
bool takeFlag(Args& args, const std::string& name);
/// Throws UsageError when `args` holds an unknown option (a word starting with "-").
void rejectOptions(const Args& args);

} // namespace vxfs
