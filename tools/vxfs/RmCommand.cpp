// vxfs rm [-r] [-f] PATH...: removes entries, or whole trees.
#include "Command.h"
#include "Progress.h"

#include "internal/NativePath.h"

#include <boost/filesystem/operations.hpp>

namespace vxfs {
namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;

/// Whether something (a link included, followed or not) is at `path`.
bool entryExists(const VxString& path) {
    boost::system::error_code ec;
    const auto status = boost::filesystem::symlink_status(detail::toNative(path), ec);
    return status.type() != boost::filesystem::file_not_found &&
           status.type() != boost::filesystem::status_error;
}

int runRm(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, {{'r', "recursive"},
                                                 {'R', "recursive"},
                                                 {'f', "force"},
                                                 {'v', "verbose"},
                                                 {0, "progress"},
                                                 {0, "no-progress"}});
    if (parsed.operands.empty())
        throw UsageError("missing PATH");
    const bool recursive = parsed.has("recursive");
    const ProgressDisplay progress(recursive && progressWanted(parsed));
    int status = 0;
    for (const std::string& arg : parsed.operands) {
        const VxString path = operand(arg);
        clearReason();
        if (!entryExists(path)) {
            if (!parsed.has("force")) {
                reportOperationFailure(path, "No such file or directory");
                status = 1;
            }
            continue;
        }
        clearReason();
        const bool done = recursive ? VxFileSystem::removeAll(path) : VxFileSystem::remove(path);
        if (!done) {
            reportOperationFailure(path, "cannot be removed");
            status = 1;
        } else if (parsed.has("verbose")) {
            out << "removed: " << printable(path) << "\n";
        }
    }
    return status;
}

const Registration registration{
    {"rm", "rm [-r] [-f] [-v] [--progress|--no-progress] PATH...",
     "Removes files and empty folders; with -r whole trees.",
     "  -r, -R, --recursive  remove folders with everything in them\n"
     "  -f, --force    a PATH where nothing exists is no error\n"
     "  -v, --verbose  print \"removed: PATH\" for each PATH removed\n"
     "  --progress     with -r, show the progress line even when standard error is no terminal\n"
     "  --no-progress  never show it (with -r it shows when standard error is a terminal)\n"
     "Links are removed themselves, never followed. Exit status 1 when a PATH was not\n"
     "removed: nothing exists there (without -f), it is a folder that still holds entries\n"
     "(without -r), or the system refused.",
     &runRm}};

} // namespace
} // namespace vxfs
