// vxfs mv SRC DST: renames or moves an entry.
#include "Command.h"

namespace vxfs {
namespace {

int runMv(const Args& args, std::ostream& out) {
    rejectOptions(args);
    if (args.size() != 2)
        throw UsageError("expected SRC and DST");
    const VxString from = argument(args[0]);
    const VxString to = argument(args[1]);
    const bool moved = VxFileSystem::rename(from, to);
    out << (moved ? "moved: " : "not moved: ") << printable(from) << " -> " << printable(to)
        << "\n";
    return moved ? 0 : 1;
}

const Registration registration{
    {"mv", "mv SRC DST", "Renames or moves an entry.",
     "A file at DST is replaced; a folder never replaces anything. A file may move to another\n"
     "volume. Exit status 1 when the move failed.",
     &runMv}};

} // namespace
} // namespace vxfs
