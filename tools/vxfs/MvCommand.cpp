// vxfs mv SRC DST, or SRC... DIR: renames or moves entries.
#include "Command.h"

namespace vxfs {
namespace {

int runMv(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, {{'v', "verbose"}});
    if (parsed.operands.size() < 2)
        throw UsageError("expected SRC and DST");
    std::vector<std::pair<VxString, VxString>> moves;
    if (!sourceAndDestinationPairs(parsed.operands, moves))
        return 1;
    int status = 0;
    for (const auto& [from, to] : moves) {
        clearReason();
        if (!VxFileSystem::rename(from, to)) {
            reportOperationFailure(from, "cannot be moved to " + printable(to));
            status = 1;
        } else if (parsed.has("verbose")) {
            out << "moved: " << printable(from) << " -> " << printable(to) << "\n";
        }
    }
    return status;
}

const Registration registration{
    {"mv", "mv [-v] SRC DST\n       vxfs mv [-v] SRC... DIR", "Renames or moves entries.",
     "A file at DST is replaced; a folder never replaces anything. A file may move to another\n"
     "volume. With three operands or more, each SRC moves to DIR\\NAME, NAME being its last\n"
     "element; DIR must be a folder.\n"
     "  -v, --verbose  print \"moved: SRC -> DST\" for each move made\n"
     "Exit status 1 when a move failed.",
     &runMv}};

} // namespace
} // namespace vxfs
