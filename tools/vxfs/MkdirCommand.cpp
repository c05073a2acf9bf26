// vxfs mkdir [-p] DIR: creates a folder.
#include "Command.h"

namespace vxfs {
namespace {

int runMkdir(const Args& all, std::ostream& out) {
    Args args = all;
    const bool parents = takeFlag(args, "-p");
    rejectOptions(args);
    if (args.size() != 1)
        throw UsageError("expected one DIR");
    const VxString folder = argument(args[0]);
    const bool created = VxFileSystem::createDirectory(folder, parents);
    out << (created ? "created: " : "not created: ") << printable(folder) << "\n";
    return created ? 0 : 1;
}

const Registration registration{
    {"mkdir", "mkdir [-p] DIR", "Creates a folder; with -p also every missing folder above it.",
     "Exit status 1 when this call created no folder: DIR already exists (also with -p), its\n"
     "parent is missing (without -p), or it cannot be created.",
     &runMkdir}};

} // namespace
} // namespace vxfs
