// vxfs tmp [new [NAME]]: the temporary folder, and fresh folders inside it.
#include "Command.h"

namespace vxfs {
namespace {

// With no operand it only prints the temporary folder; the sole operation name it accepts is
// 'new', with one optional NAME.
int runTmp(const Args& given, std::ostream& out) {
    const Args args = parseArguments(given, {}).operands;
    if (args.empty()) {
        out << shown(VxFileSystem::tempPath()) << "\n";
        return 0;
    }
    if (args.front() != "new")
        throw UsageError("unknown operation '" + args.front() + "'");
    if (args.size() > 2)
        throw UsageError("'new' takes at most one NAME");
    // Without a NAME the library gets an empty one, which stands for the temporary folder itself.
    const VxString name = args.size() == 2 ? argument(args[1]) : VxString();
    VxString created;
    // The path comes back through the first argument and is used only after success.
    if (!VxFileSystem::createTempDirectory(created, name)) {
        // No created path can be shown on failure, so the message names the folder in which the
        // new one was wanted: the temporary folder joined with NAME.
        reportOperationFailure(VxFileSystem::combine(VxFileSystem::tempPath(), name),
                               "no folder can be created here");
        return 1;
    }
    out << shown(created) << "\n";
    return 0;
}

const Registration registration{
    {"tmp",
     "tmp\n       vxfs tmp new [NAME]",
     "Shows the temporary folder, or creates a new uniquely named folder inside it.",
     "Without arguments: the temporary folder, ending in a separator.\n"
     "'new' creates a folder named after a fresh identifier inside the temporary folder, or\n"
     "inside its sub-folder NAME (which may hold several levels; missing ones are created),\n"
     "and prints its path, ending in a separator. Exit status 1 when no folder could be created.\n"
     "Example: vxfs tmp new jobs/42  ->  C:\\Temp\\jobs\\42\\{0F8FAD5B-...}\\",
     &runTmp,
     false,
     {},
     {"new"}}};

} // namespace
} // namespace vxfs
