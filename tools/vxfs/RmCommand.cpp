// vxfs rm [-r] PATH: removes an entry, or a whole tree.
#include "Command.h"

namespace vxfs {
namespace {

int runRm(const Args& all, std::ostream& out) {
    Args args = all;
    const bool recursive = takeFlag(args, "-r");
    rejectOptions(args);
    if (args.size() != 1)
        throw UsageError("expected one PATH");
    const VxString path = argument(args[0]);
    const bool done = recursive ? VxFileSystem::removeAll(path) : VxFileSystem::remove(path);
    out << (done ? "removed: " : "not removed: ") << printable(path) << "\n";
    return done ? 0 : 1;
}

const Registration registration{
    {"rm", "rm [-r] PATH", "Removes a file or an empty folder; with -r a whole tree.",
     "Without -r: exit status 1 when nothing was removed (PATH does not exist, or is a folder\n"
     "that still holds entries).\n"
     "With -r: exit status 1 only when an error stopped the removal; a PATH where nothing\n"
     "exists counts as removed. Links are removed themselves, never followed.",
     &runRm}};

} // namespace
} // namespace vxfs
