// vxfs lookup NAME [FOLDER...]: the first place where a file exists.
#include "Command.h"

namespace vxfs {
namespace {

int runLookup(const Args& given, std::ostream& out) {
    const Args args = parseArguments(given, {}).operands;
    if (args.empty())
        throw UsageError("missing NAME");
    VxBuffer<VxString> folders;
    // The first operand is NAME, so folders start at index 1 and keep the typed order, which
    // decides the winner when several hold the file. With NAME alone the list stays empty.
    for (std::size_t i = 1; i < args.size(); ++i)
        folders.append(operand(args[i]));
    VxString found;
    // `found` is printed after a true result alone; a miss writes nothing to `out` and gives exit
    // status 1.
    if (!VxFileSystem::findFirstExisting(found, argument(args.front()), folders)) {
        reportFailure(argument(args.front()).view(), "not found");
        return 1;
    }
    out << shown(found) << "\n";
    return 0;
}

const Registration registration{
    {"lookup", "lookup NAME [FOLDER...]",
     "Shows NAME when it exists, else the first FOLDER that holds a file of its last element.",
     "The FOLDERs are asked in the order given; empty ones are skipped. Exit status 1 when\n"
     "nothing was found.\n"
     "Example: vxfs lookup tools\\convert.exe C:\\bin D:\\bin  ->  D:\\bin\\convert.exe",
     &runLookup}};

} // namespace
} // namespace vxfs
