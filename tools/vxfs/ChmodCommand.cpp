// vxfs chmod +w|-w PATH...: gives or takes write permission.
#include "Command.h"

namespace vxfs {
namespace {

// Handles the operands one by one; a path that fails sets the status to 1, and the rest are still
// processed.
int runChmod(const Args& given, std::ostream& out) {
    Parsed parsed = parseArguments(given, {{'w', nullptr}});
    const bool take = parsed.has("-w");
    const bool add = takeFlag(parsed.operands, "+w");
    // Equal values mean that both flags were given or neither was. Past this test `add` alone
    // tells the direction.
    if (add == take)
        throw UsageError("expected exactly one of +w and -w");
    if (parsed.operands.empty())
        throw UsageError("missing PATH");
    int status = 0;
    for (const std::string& arg : parsed.operands) {
        const VxString path = operand(arg);
        if (!VxFileSystem::setWritePermissions(path, add)) {
            reportOperationFailure(path, "No such file or directory");
            status = 1;
            continue;
        }
        // The state is read back through isReadOnly() rather than derived from `add`.
        out << shown(path) << "\n  read-only: " << (VxFileSystem::isReadOnly(path) ? "yes" : "no")
            << "\n";
    }
    return status;
}

// Constructed during static initialisation with the address of runChmod. The help text states its
// exit status rule, so change both together.
const Registration registration{
    {"chmod",
     "chmod +w|-w PATH...",
     "Gives (+w) or takes (-w) write permission: the read-only attribute.",
     "+w and -w change the owner's write permission (on Windows the read-only attribute).\n"
     "Shows the read-only state afterwards. Exit status 1 when a PATH does not exist; a\n"
     "change the system refuses shows in the read-only state, not in the exit status.",
     &runChmod,
     false,
     {},
     {"+w", "-w"}}};

} // namespace
} // namespace vxfs
