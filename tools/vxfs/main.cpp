// vxfs: the library's operations from the command line. The process entry point, which
// hands over the arguments as UTF-8, is in platform/Entry_*.cpp.
#include "Command.h"

#include <boost/filesystem/exception.hpp>

#include <iostream>

namespace {

void printOverview(std::ostream& out) {
    out << "usage: vxfs COMMAND [ARG...]\n       vxfs COMMAND --help\n\ncommands:\n";
    for (const vxfs::Command& command : vxfs::commands())
        out << "  " << command.name << std::string(12 - std::string(command.name).size(), ' ')
            << command.summary << "\n";
    out << "\nPaths are given and shown in the Windows form (\"\\\" separates folders). Output is "
           "UTF-8;\nwhat is not printable is shown as \\x{HH} (a byte of a name) or \\u{HHHH}.\n";
}

void printHelp(const vxfs::Command& command, std::ostream& out) {
    out << "usage: vxfs " << command.synopsis << "\n\n" << command.summary << "\n";
    if (command.help && *command.help)
        out << "\n" << command.help << "\n";
}

} // namespace

int vxfs::runTool(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        printOverview(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printOverview(std::cout);
        return 0;
    }
    const vxfs::Command* command = nullptr;
    for (const vxfs::Command& candidate : vxfs::commands()) {
        if (name == candidate.name)
            command = &candidate;
    }
    if (!command) {
        std::cerr << "vxfs: unknown command '" << name << "' (see vxfs --help)\n";
        return 2;
    }
    vxfs::Args args(argv + 2, argv + argc);
    if (vxfs::takeFlag(args, "--help")) {
        printHelp(*command, std::cout);
        return 0;
    }
    try {
        const int status = command->run(args, std::cout);
        std::cout.flush();
        return status;
    } catch (const vxfs::UsageError& error) {
        std::cerr << "vxfs " << name << ": " << error.what() << " (usage: vxfs "
                  << command->synopsis << ")\n";
        return 2;
    } catch (const boost::filesystem::filesystem_error& error) {
        std::cout.flush();
        std::cerr << "vxfs " << name << ": " << vxfs::printable(vxfs::nativeText(error.path1()))
                  << ": " << error.code().message() << "\n";
        return 1;
    }
}
