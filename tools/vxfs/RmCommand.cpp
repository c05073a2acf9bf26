// vxfs rm [-r] [-f] PATH...: removes entries, or whole trees.
#include "Command.h"
#include "Files.h"
#include "Text.h"
#include "TreeProgress.h"

#include <optional>

namespace vxfs {
namespace {

// 'r' and 'R' share one long name, so a single has("recursive") answers for both letters. Only the
// threads entry has a third string, the name of the value it takes.
const Options kOptions = {{'r', "recursive"},   {'R', "recursive"},      {'f', "force"},
                          {'v', "verbose"},     {0, "progress"},         {0, "no-progress"},
                          {0, "preserve-root"}, {0, "no-preserve-root"}, {'j', "threads", "N"}};

/// Whether the operand may be removed at all: not through "." or "..", and not a root
/// (with -r, unless --no-preserve-root). Reports the refusal in rm(1)'s words.
bool mayRemove(const std::string& arg, const VxString& path, bool recursive, bool preserveRoot) {
    // Comes first and does not depend on -r or -f: "sub/.." is refused even when plain removal was
    // asked for, and also when nothing exists there.
    if (files::endsInDotOrDotDot(arg)) {
        reportMessage("refusing to remove '.' or '..' directory: skipping '" + shown(path) + "'");
        return false;
    }
    // Without -r a root passes this test and goes on to the plain remove() in runRm.
    if (recursive && preserveRoot && files::isRoot(arg)) {
        const std::string name = shown(path);
        // The suffix appears only where "/" is the native separator and the root was typed in some
        // other way; for "/" itself it would say nothing new.
        reportMessage("it is dangerous to operate recursively on '" + name + "'" +
                      (arg == "/" || text::kNativeSeparator != '/' ? "" : " (same as '/')"));
        reportMessage("use --no-preserve-root to override this failsafe");
        return false;
    }
    return true;
}

// Handles the operands in order and keeps going after a refusal or failure, remembering it in the
// status. Only a cancelled tree removal ends the loop early.
int runRm(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    if (parsed.operands.empty())
        throw UsageError("missing PATH");
    const bool recursive = parsed.has("recursive");
    const bool preserveRoot = !parsed.has("no-preserve-root");
    // Filled only with -r, and then shared by all operands, so one progress display spans the
    // whole run. Whether it holds a value also selects removeAll or remove below.
    std::optional<TreeProgress> tree;
    if (recursive)
        tree.emplace(progressWanted(parsed), TreeProgress::Entries);
    int status = 0;
    for (const std::string& arg : parsed.operands) {
        const VxString path = operand(arg);
        // mayRemove has already printed the reason, so only the status is left to set.
        if (!mayRemove(arg, path, recursive, preserveRoot)) {
            status = 1;
            continue;
        }
        // With -f a missing PATH is skipped without a message, a "removed:" line or a change of
        // status.
        if (!files::exists(arg)) {
            if (!parsed.has("force")) {
                reportFailure(path.view(), files::statusError(arg));
                status = 1;
            }
            continue;
        }
        if (tree) {
            // The failure count runs on across operands, so its value before this one is needed to
            // tell this operand's failures from earlier ones.
            const unsigned long long before = tree->failures();
            if (!VxFileSystem::removeAll(path, tree->options(threadsOf(parsed)))) {
                status = 1;
                // A false answer ends the command at once: the remaining operands are not touched,
                // and kCancelled replaces the status gathered so far.
                if (!tree->afterFailure(path, before, "cannot be removed"))
                    return kCancelled;
                continue;
            }
        } else if (!VxFileSystem::remove(path)) {
            reportOperationFailure(path, "cannot be removed");
            status = 1;
            continue;
        }
        // Every refused, missing or failed operand has left the loop body by now, so the line is
        // printed only after a removal that succeeded.
        if (parsed.has("verbose")) {
            out << "removed: " << shown(path) << "\n";
        }
    }
    return status;
}

const Registration registration{
    {"rm", "rm [-r] [-f] [-v] [--no-preserve-root] [-j N] [--progress|--no-progress] PATH...",
     "Removes files and empty folders; with -r whole trees.",
     "  -r, -R, --recursive  remove folders with everything in them\n"
     "  -f, --force    a PATH where nothing exists is no error\n"
     "  -v, --verbose  print \"removed: PATH\" for each PATH removed\n"
     "  --no-preserve-root  let -r remove a root (\"/\", \"C:\\\", \"\\\\server\\share\", or a\n"
     "                 PATH that is the root folder itself); without it such a PATH is\n"
     "                 refused, as rm(1) refuses it\n"
     "  --preserve-root     refuse a root (the default)\n"
     "  --progress     with -r, show the progress line (entries removed) even when standard\n"
     "                 error is no terminal\n"
     "  --no-progress  never show it (with -r it shows when standard error is a terminal)\n"
     "With -r, an entry that cannot be removed is reported and the removal goes on with the\n"
     "rest, as rm(1) does; Ctrl-C stops it, leaving what was not yet removed.\n"
     "  -j N, --threads N  with -r, remove with at most N threads (-j 1: on the calling\n"
     "                 thread alone); by default as many as the machine gives\n"
     "A PATH whose last element is \".\" or \"..\" (\".\", \"..\", \"sub/..\", \"./\") is "
     "refused:\n"
     "it names a folder only through the way there. Links are removed themselves, never\n"
     "followed. Exit status 1 when a PATH was not removed: nothing exists there (without -f),\n"
     "it is a folder that still holds entries (without -r), it was refused, or the system\n"
     "refused.",
     &runRm, false, kOptions}};

} // namespace
} // namespace vxfs
