// vxfs chmod +w|-w PATH: gives or takes write permission.
#include "Command.h"

namespace vxfs {
namespace {

int runChmod(const Args& all, std::ostream& out) {
    Args args = all;
    const bool add = takeFlag(args, "+w");
    const bool take = takeFlag(args, "-w");
    rejectOptions(args);
    if (add == take)
        throw UsageError("expected exactly one of +w and -w");
    if (args.size() != 1)
        throw UsageError("expected one PATH");
    const VxString path = argument(args[0]);
    const bool exists = VxFileSystem::setWritePermissions(path, add);
    if (!exists) {
        out << "does not exist: " << printable(path) << "\n";
        return 1;
    }
    out << printable(path) << "\n  read-only: " << (VxFileSystem::isReadOnly(path) ? "yes" : "no")
        << "\n";
    return 0;
}

const Registration registration{
    {"chmod", "chmod +w|-w PATH",
     "Gives (+w) or takes (-w) write permission: the read-only attribute.",
     "+w and -w change the owner's write permission (on Windows the read-only attribute).\n"
     "Shows the read-only state afterwards. Exit status 1 only when PATH does not exist; a\n"
     "change the system refuses shows in the read-only state, not in the exit status.",
     &runChmod}};

} // namespace
} // namespace vxfs
