// vxfs cp [-r] [--overwrite] SRC DST, or SRC... DIR: copies entries, files or folder trees.
#include "Command.h"
#include "Files.h"
#include "TreeProgress.h"

#include <optional>

namespace vxfs {
namespace {

// Both -r and -R lead to the one key "recursive", so runCp asks for a single name. A zero in the
// first place marks an option without a short letter. The same table goes to the parser and to the
// registration below.
const Options kOptions = {{'r', "recursive"},           {'R', "recursive"},   {0, "overwrite"},
                          {'T', "no-target-directory"}, {'v', "verbose"},     {0, "progress"},
                          {0, "no-progress"},           {'j', "threads", "N"}};

/// Copies one SRC to its DST; false (reported) when that failed. A tree copy goes on past the
/// entries it cannot copy, telling each to `tree`.
bool copyOne(const Transfer& transfer, bool overwrite, TreeProgress* tree, unsigned threads) {
    // The library calls take the converted paths, while the files:: helpers take the words as
    // typed; a Transfer holds both forms of each side.
    const VxString& from = transfer.from;
    const VxString& to = transfer.to;
    // Comes before any copying, so a tree copy or an overwrite is not started with SRC as its own
    // target. Links are followed, so a DST that links to SRC counts as the same file.
    if (files::sameFile(transfer.fromTyped, transfer.toTyped)) {
        reportSameFile(transfer);
        return false;
    }
    if (tree) {
        // One TreeProgress serves all the SRCs of a command, so its count may already hold
        // failures of earlier ones. The count taken here lets afterFailure tell this copy's
        // failures from those.
        const unsigned long long before = tree->failures();
        try {
            if (VxFileSystem::copyFolderRecursively(from, to, overwrite, tree->options(threads)))
                return true;
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so it needs its own handler first; otherwise
            // running out of memory would be reported as the failure of one SRC and the command
            // would go on.
            throw;
        } catch (const std::exception& error) {
            reportThrown(error); // SRC itself cannot be read, or DST cannot be made
            return false;
        }
        tree->afterFailure(from, before, "cannot be copied to " + shown(to));
        return false;
    }
    bool copied;
    if (overwrite)
        copied = VxFileSystem::copyFile(from, to, true);
    else
        copied = VxFileSystem::copy(from, to);
    if (copied)
        return true;
    // The reason is worked out afterwards from what is on the disk. If DST exists but SRC does
    // not, DST was not the obstacle, so the operation's own error is reported instead.
    if (!overwrite && files::exists(transfer.toTyped) && files::exists(transfer.fromTyped))
        reportFailure(to.view(), "File exists");
    else
        reportOperationFailure(from, "cannot be copied to " + shown(to));
    return false;
}

int runCp(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    if (parsed.operands.size() < 2)
        throw UsageError("expected SRC and DST");
    const bool recursive = parsed.has("recursive");
    const bool overwrite = parsed.has("overwrite");
    std::vector<Transfer> copies;
    // A false here ends the command before anything is copied.
    if (!transfersOf(parsed.operands, parsed.has("no-target-directory"), copies))
        return 1;
    // Built only with -r and kept across the loop. Without it copyOne gets a null pointer, which
    // is what makes it choose the single-entry copy.
    std::optional<TreeProgress> tree;
    if (recursive)
        tree.emplace(progressWanted(parsed));
    int status = 0;
    for (const Transfer& copy : copies) {
        if (!copyOne(copy, overwrite, tree ? &*tree : nullptr, threadsOf(parsed))) {
            // The status stays 1 even when later copies succeed: if A fails and B is copied in "cp
            // A B DIR", the command still returns 1.
            status = 1;
            if (tree && tree->cancelled())
                return kCancelled; // Ctrl-C: the rest is not copied either
            continue;
        }
        if (parsed.has("verbose"))
            out << "copied: " << shown(copy.from) << " -> " << shown(copy.to) << "\n";
    }
    return status;
}

// A namespace-scope object, built during static initialization; it passes on the address of runCp,
// which has no name outside this source.
const Registration registration{
    {"cp",
     "cp [-r] [--overwrite] [-T] [-v] [-j N] [--progress|--no-progress] SRC DST\n"
     "       vxfs cp [-r] [--overwrite] [-v] [-j N] [--progress|--no-progress] SRC... DIR",
     "Copies an entry, a file or a whole folder tree; into a folder DIR that exists.",
     "cp SRC DST               DST must not exist yet; a folder is copied one level deep.\n"
     "cp --overwrite SRC DST   copies the file SRC, replacing a file at DST.\n"
     "cp -r SRC DST            copies the tree of the folder SRC to DST, creating DST;\n"
     "                         existing files stay unless --overwrite. Links to folders are\n"
     "                         copied as real folders; a folder already on the way down (a\n"
     "                         link cycle) and DST itself are left out.\n"
     "cp SRC... DIR            when DIR is an existing folder (a link to one included), or\n"
     "                         with three operands or more, copies each SRC as above to\n"
     "                         DIR/NAME, NAME being the last element of SRC; so \"cp -r src dir\"\n"
     "                         makes dir/src when dir exists, as cp(1) does.\n"
     "  -T, --no-target-directory  DST is the destination itself, also when it is a folder:\n"
     "                 \"cp -r -T src dir\" merges the tree of src into dir\n"
     "  -v, --verbose  print \"copied: SRC -> DST\" for each copy made\n"
     "  --progress     with -r, show the progress line even when standard error is no terminal\n"
     "  --no-progress  never show it (with -r it shows when standard error is a terminal)\n"
     "With -r, an entry that cannot be copied (a folder that cannot be read, a file that\n"
     "cannot be written) is reported and the copy goes on with the rest, as cp(1) does.\n"
     "Ctrl-C stops a tree copy: files copied whole stay, and no partly written file is left.\n"
     "  -j N, --threads N  with -r, copy with at most N threads (-j 1: on the calling thread\n"
     "                 alone); by default as many as the machine gives\n"
     "Exit status 1 when a copy failed: SRC and DST are the same file, DST exists (cp), the\n"
     "file copy failed (--overwrite), or SRC is not a folder or DST cannot be created (-r).",
     &runCp, false, kOptions}};

} // namespace
} // namespace vxfs
