// vxfs unique PATH...: a free file name in the folder of each PATH.
#include "Command.h"

namespace vxfs {
namespace {

int runUnique(const Args& given, std::ostream& out) {
    const Args args = parseArguments(given, {}).operands;
    // The UsageError becomes exit status 2 in dispatch, before anything is printed.
    if (args.empty())
        throw UsageError("missing PATH");
    // Each answer stands alone: nothing is created between two operands, so a PATH given twice
    // gets no second number of its own.
    for (const std::string& arg : args)
        out << shown(VxFileSystem::getUniqueFileRename(operand(arg))) << "\n";
    // Status 1 can still come from dispatch, when an exception leaves the loop, or from finish,
    // when the output cannot be written.
    return 0;
}

const Registration registration{
    {"unique", "unique PATH...",
     "Shows a path at which a file can be put without clashing with an entry in its folder.",
     "Each PATH gives one line: PATH itself when no entry of its folder (a file, a folder or a\n"
     "link) holds the same name (the extension compared without regard to letter case; on\n"
     "Windows the whole name too, and device names count as taken), else the name with the\n"
     "smallest free number in parentheses after the stem. The extension comes back in lower\n"
     "case. Nothing is created.\n"
     "Example: vxfs unique 'C:\\data\\report.txt'  ->  C:\\data\\report (2).txt",
     &runUnique}};

} // namespace
} // namespace vxfs
