// vxfs cp [-r] [--overwrite] SRC DST: copies an entry, a file or a folder tree.
#include "Command.h"

namespace vxfs {
namespace {

int runCp(const Args& all, std::ostream& out) {
    Args args = all;
    const bool recursive = takeFlag(args, "-r");
    const bool overwrite = takeFlag(args, "--overwrite");
    rejectOptions(args);
    if (args.size() != 2)
        throw UsageError("expected SRC and DST");
    const VxString from = argument(args[0]);
    const VxString to = argument(args[1]);
    bool copied;
    if (recursive)
        copied = VxFileSystem::copyFolderRecursively(from, to, overwrite);
    else if (overwrite)
        copied = VxFileSystem::copyFile(from, to, true);
    else
        copied = VxFileSystem::copy(from, to);
    out << (copied ? "copied: " : "not copied: ") << printable(from) << " -> " << printable(to)
        << "\n";
    return copied ? 0 : 1;
}

const Registration registration{
    {"cp", "cp [-r] [--overwrite] SRC DST", "Copies an entry, a file or a whole folder tree.",
     "cp SRC DST               DST must not exist yet; a folder is copied one level deep.\n"
     "cp --overwrite SRC DST   copies the file SRC, replacing a file at DST.\n"
     "cp -r SRC DST            copies the tree of the folder SRC into DST, creating DST or\n"
     "                         merging into it; existing files stay unless --overwrite.\n"
     "                         Links to folders are copied as real folders; a folder already\n"
     "                         on the way down (a link cycle) and DST itself are left out.\n"
     "Exit status 1 when the copy reports false: DST exists (cp), the file copy failed\n"
     "(--overwrite), or SRC is not a folder or DST cannot be created (-r). Files of a tree that\n"
     "cannot be copied are skipped silently.",
     &runCp}};

} // namespace
} // namespace vxfs
