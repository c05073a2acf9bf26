// vxfs: the library's operations from the command line. The process entry point, which
// hands over the arguments as UTF-8, is in platform/Entry_*.cpp.
#include "Command.h"
#include "Console.h"
#include "ManPage.h"

#include <VxFileSystemVersion.h>

#include <boost/filesystem/exception.hpp>

#include <iostream>

namespace vxfs {
namespace {

constexpr const char* kOverviewNotes =
    "Options come before or after the operands; \"--\" ends them, so that \"vxfs rm -- -x\"\n"
    "removes the file -x. Letters may be combined (\"rm -rf\").\n"
    "\n"
    "Paths are shown in the Windows form (\"\\\" separates folders). Output is UTF-8; what is\n"
    "not printable is shown as \\x{HH} (a byte of a name) or \\u{HHHH}. Operands that name\n"
    "entries are read as native paths: on POSIX as the bytes the shell hands over, so a name\n"
    "from the shell's glob or from -0 always reaches its entry. For scripts, use -0 (names as\n"
    "raw bytes, each ended by a NUL) or --json (one JSON object per line) where offered.\n"
    "\n"
    "Results go to standard output; each failure is one line on standard error,\n"
    "\"vxfs COMMAND: PATH: reason\". Exit status: 0 when every operand succeeded, 1 when any\n"
    "failed (or standard output could not be written), 2 for bad usage.";

void printOverview(std::ostream& out) {
    out << "usage: vxfs COMMAND [OPTION...] [ARG...]\n"
           "       vxfs COMMAND --help\n"
           "       vxfs --version\n"
           "       vxfs --man   (the manual page, in the man(7) format)\n\ncommands:\n";
    for (const Command& command : commands())
        out << "  " << command.name << std::string(12 - std::string(command.name).size(), ' ')
            << command.summary << "\n";
    out << "\n" << kOverviewNotes << "\n";
}

void printHelp(const Command& command, std::ostream& out) {
    out << "usage: vxfs " << command.synopsis << "\n\n" << command.summary << "\n";
    if (command.help && *command.help)
        out << "\n" << command.help << "\n";
    if (std::string(command.name) != "demo")
        out << "\n"
            << (command.ownsDashH ? "  --help  this text" : "  -h, --help  this text") << "\n";
}

/// Whether `args` ask for help before any "--".
bool asksForHelp(const Command& command, const Args& args) {
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || (arg == "-h" && !command.ownsDashH))
            return true;
    }
    return false;
}

void printError(const std::string& line) {
    const std::string text = line + "\n";
    console::writeAll(console::kErr, text.data(), text.size());
}

/// Writes out what is buffered; a failed write ends with one line and exit status 1.
int finish(std::ostream& out, int status) {
    out.flush();
    OutputBuffer& buffer = standardOutput();
    if (!buffer.flushAll()) {
        printError("vxfs: write error: " + console::errorText(buffer.error()));
        return 1;
    }
    return status;
}

int dispatch(int argc, char** argv, std::ostream& out) {
    if (argc < 2) {
        printError("vxfs: missing COMMAND (see vxfs --help)");
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(out);
        return 0;
    }
    if (name == "--version") {
        out << "vxfs " << VX_FILESYSTEM_VERSION_STRING << "\n";
        return 0;
    }
    if (name == "--man") {
        writeManPage(out, VX_FILESYSTEM_VERSION_STRING, kOverviewNotes);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& candidate : commands()) {
        if (name == candidate.name)
            command = &candidate;
    }
    if (!command) {
        printError("vxfs: unknown command '" + name + "' (see vxfs --help)");
        return 2;
    }
    g_commandName = name;
    const Args args(argv + 2, argv + argc);
    if (asksForHelp(*command, args)) {
        printHelp(*command, out);
        return 0;
    }
    try {
        return command->run(args, out);
    } catch (const UsageError& error) {
        printError("vxfs " + name + ": " + error.what() + " (see vxfs " + name + " --help)");
        return 2;
    } catch (const boost::filesystem::filesystem_error& error) {
        reportFailure(nativeText(error.path1()), error.code());
        return 1;
    }
}

} // namespace
} // namespace vxfs

void vxfs::printHelpText(const Command& command, std::ostream& out) {
    printHelp(command, out);
}

int vxfs::runTool(int argc, char** argv) {
    std::ostream out(&standardOutput());
    return finish(out, dispatch(argc, argv, out));
}
