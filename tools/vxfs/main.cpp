// vxfs: the library's operations from the command line. The process entry point, which
// hands over the arguments as UTF-8, is in platform/Entry_*.cpp.
#include "Command.h"
#include "Completion.h"
#include "Console.h"
#include "ManPage.h"

#include <VxFileSystemVersion.h>

#include <clocale>
#include <iostream>
#include <locale>
#include <new>

namespace vxfs {
namespace {

// Printed by both --help and --man, so a change here shows in both.
constexpr const char* kOverviewNotes =
    "Options come before or after the operands; \"--\" ends them, so that \"vxfs rm -- -x\"\n"
    "removes the file -x. Letters may be combined (\"rm -rf\").\n"
    "\n"
    "Operands that name entries are read as native paths: on POSIX as the bytes the shell\n"
    "hands over, so a name from the shell's glob or from -0 always reaches its entry. Paths\n"
    "are printed in the same native form, built from the operand as typed (\"ls -r tree/\"\n"
    "shows tree/sub/a.txt), so that they can be pasted back; only the path commands print\n"
    "the library's path text (\"\\\" separating folders). Output is UTF-8; what is not\n"
    "printable is shown as \\x{HH} (a byte of a name, or a \"\\\" inside a POSIX name) or\n"
    "\\u{HHHH}. For scripts, use -0 (names as raw bytes, each ended by a NUL) or --json (one\n"
    "JSON object per line) where offered.\n"
    "\n"
    "The tool follows the user's locale (LC_ALL, LC_NUMERIC, LANG): sizes for people use its\n"
    "decimal point; the C locale is used when the named one is not installed.\n"
    "\n"
    "Results go to standard output; each failure is one line on standard error,\n"
    "\"vxfs COMMAND: PATH: reason\". Exit status: 0 when every operand succeeded, 1 when any\n"
    "failed (or standard output could not be written), 2 for bad usage.";

void printOverview(std::ostream& out) {
    out << "usage: vxfs COMMAND [OPTION...] [ARG...]\n"
           "       vxfs COMMAND --help\n"
           "       vxfs --version\n"
           "       vxfs --man   (the manual page, in the man(7) format)\n"
           "       vxfs --completion bash|zsh   (a completion script for the shell)\n"
           "\ncommands:\n";
    // Pads each name to 12 columns: "unique" gets 6 spaces. A name may not be longer than 12
    // characters, as the unsigned subtraction would wrap and the string constructor throw.
    for (const Command& command : commands())
        out << "  " << command.name << std::string(12 - std::string(command.name).size(), ' ')
            << command.summary << "\n";
    out << "\n" << kOverviewNotes << "\n";
}

void printHelp(const Command& command, std::ostream& out) {
    out << "usage: vxfs " << command.synopsis << "\n\n" << command.summary << "\n";
    // The help text may be null or empty; the pointer is tested before it is read.
    if (command.help && *command.help)
        out << "\n" << command.help << "\n";
    if (std::string(command.name) != "demo")
        out << "\n"
            << (command.ownsDashH ? "  --help  this text" : "  -h, --help  this text") << "\n";
}

/// Whether `args` ask for help before any "--".
bool asksForHelp(const Command& command, const Args& args) {
    // The first "--" ends the search, so "rm -- --help" treats --help as an operand. A command
    // with ownsDashH set keeps -h for itself and shows its help for --help alone.
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || (arg == "-h" && !command.ownsDashH))
            return true;
    }
    return false;
}

void printError(const std::string& line) {
    // The newline is joined on first so that the line goes out in a single writeAll call rather
    // than in two.
    const std::string text = line + "\n";
    console::writeAll(console::kErr, text.data(), text.size());
}

/// Writes out what is buffered; a failed write ends with one line and exit status 1.
int finish(std::ostream& out, int status) {
    out.flush();
    OutputBuffer& buffer = standardOutput();
    // A failed write replaces whatever status the command gave, so even a command that succeeded
    // ends with 1 when its output was lost.
    if (!buffer.flushAll()) {
        printError("vxfs: write error: " + console::errorText(buffer.error()));
        return 1;
    }
    return status;
}

// Takes the words that name no command first (such as --help and --version), then looks the name
// up, and only then reads the command's arguments. Returns the exit status: 0 or what the command
// gives, 1 for an exception it catches, 2 for bad usage.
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
    if (name == "--completion") {
        const std::string shell = argc > 2 ? argv[2] : "";
        // The count is tested first, so writeCompletion is not called when the shell is missing or
        // more words follow it.
        if (argc != 3 || !writeCompletion(out, shell)) {
            printError("vxfs: --completion takes bash or zsh (see vxfs --help)");
            return 2;
        }
        return 0;
    }
    if (name == "--man") {
        writeManPage(out, VX_FILESYSTEM_VERSION_STRING, kOverviewNotes);
        return 0;
    }
    const Command* command = nullptr;
    // The loop runs to the end, so of two commands with the same name the later one would be
    // taken.
    for (const Command& candidate : commands()) {
        if (name == candidate.name)
            command = &candidate;
    }
    if (!command) {
        printError("vxfs: unknown command '" + name + "' (see vxfs --help)");
        return 2;
    }
    g_commandName = name;
    // At least two arguments are present here, so the range is valid, and it is empty when only
    // the command was given; "vxfs where desktop --create" gives desktop and --create.
    const Args args(argv + 2, argv + argc);
    if (asksForHelp(*command, args)) {
        printHelp(*command, out);
        return 0;
    }
    try {
        // In the handlers below, bad_alloc has to come ahead of std::exception, its base class, or
        // the general one would take it.
        return command->run(args, out);
    } catch (const UsageError& error) {
        printError("vxfs " + name + ": " + error.what() + " (see vxfs " + name + " --help)");
        return 2;
    } catch (const std::bad_alloc&) {
        reportMessage("out of memory");
        return 1;
    } catch (const std::exception& error) {
        // The library's exceptions (a folder that cannot be read) set its last error.
        reportThrown(error);
        return 1;
    }
}

} // namespace
} // namespace vxfs

// Makes printHelp, which the unnamed namespace hides, callable from other source files.
void vxfs::printHelpText(const Command& command, std::ostream& out) {
    printHelp(command, out);
}

namespace {

/// The user's locale for the whole process (its decimal point in sizes for people), or the C
/// locale when the one named by the environment is not installed.
void takeUsersLocale() {
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
}

} // namespace

int vxfs::runTool(int argc, char** argv) {
    // Comes before the stream is built and any command runs; a named global locale also reaches
    // the C functions, such as snprintf.
    takeUsersLocale();
    std::ostream out(&standardOutput());
    out.imbue(std::locale::classic()); // counts as digits only, never grouped
    try {
        // The call of dispatch is an argument of finish, so the command has ended before its
        // output is flushed and the status settled.
        return finish(out, dispatch(argc, argv, out));
    } catch (const std::exception& error) {
        // Out of memory (or another failure) outside a command, such as while printing help.
        const std::string line =
            std::string("vxfs: ") +
            (dynamic_cast<const std::bad_alloc*>(&error) ? "out of memory" : error.what());
        printError(line);
        return 1;
    }
}
