// vxfs cp [-r] [--overwrite] SRC DST, or SRC... DIR: copies entries, files or folder trees.
#include "Command.h"
#include "Progress.h"

namespace vxfs {
namespace {

bool copyOne(const VxString& from, const VxString& to, bool recursive, bool overwrite) {
    clearReason();
    bool copied;
    if (recursive)
        copied = VxFileSystem::copyFolderRecursively(from, to, overwrite);
    else if (overwrite)
        copied = VxFileSystem::copyFile(from, to, true);
    else
        copied = VxFileSystem::copy(from, to);
    if (copied)
        return true;
    if (!recursive && !overwrite && VxFileSystem::exists(to) && VxFileSystem::exists(from))
        reportFailure(to.view(), "File exists");
    else
        reportOperationFailure(from, "cannot be copied to " + printable(to));
    return false;
}

int runCp(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, {{'r', "recursive"},
                                                 {'R', "recursive"},
                                                 {0, "overwrite"},
                                                 {'v', "verbose"},
                                                 {0, "progress"},
                                                 {0, "no-progress"}});
    if (parsed.operands.size() < 2)
        throw UsageError("expected SRC and DST");
    const bool recursive = parsed.has("recursive");
    const bool overwrite = parsed.has("overwrite");
    const ProgressDisplay progress(recursive && progressWanted(parsed));
    std::vector<std::pair<VxString, VxString>> copies;
    if (!sourceAndDestinationPairs(parsed.operands, copies))
        return 1;
    int status = 0;
    for (const auto& [from, to] : copies) {
        if (!copyOne(from, to, recursive, overwrite))
            status = 1;
        else if (parsed.has("verbose"))
            out << "copied: " << printable(from) << " -> " << printable(to) << "\n";
    }
    return status;
}

const Registration registration{
    {"cp",
     "cp [-r] [--overwrite] [-v] [--progress|--no-progress] SRC DST\n"
     "       vxfs cp [-r] [--overwrite] [-v] [--progress|--no-progress] SRC... DIR",
     "Copies an entry, a file or a whole folder tree; several into the folder DIR.",
     "cp SRC DST               DST must not exist yet; a folder is copied one level deep.\n"
     "cp --overwrite SRC DST   copies the file SRC, replacing a file at DST.\n"
     "cp -r SRC DST            copies the tree of the folder SRC into DST, creating DST or\n"
     "                         merging into it; existing files stay unless --overwrite.\n"
     "                         Links to folders are copied as real folders; a folder already\n"
     "                         on the way down (a link cycle) and DST itself are left out.\n"
     "cp SRC... DIR            (three operands or more) copies each SRC as above to DIR\\NAME,\n"
     "                         NAME being the last element of SRC; DIR must be a folder.\n"
     "  -v, --verbose  print \"copied: SRC -> DST\" for each copy made\n"
     "  --progress     with -r, show the progress line even when standard error is no terminal\n"
     "  --no-progress  never show it (with -r it shows when standard error is a terminal)\n"
     "Exit status 1 when a copy failed: DST exists (cp), the file copy failed (--overwrite),\n"
     "or SRC is not a folder or DST cannot be created (-r).",
     &runCp}};

} // namespace
} // namespace vxfs
