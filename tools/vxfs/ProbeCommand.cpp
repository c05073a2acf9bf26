// vxfs probe DIR...: whether files can really be created in folders.
#include "Command.h"

namespace vxfs {
namespace {

// Each DIR is judged by itself: a failure is reported and the loop goes on, so later folders still
// get their answer.
int runProbe(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, {});
    if (parsed.operands.empty())
        throw UsageError("missing DIR");
    int status = 0;
    for (const std::string& arg : parsed.operands) {
        const VxString folder = operand(arg);
        // The write test comes first and settles the matter; isDirectory is asked only after it
        // failed, to choose between the two messages.
        if (VxFileSystem::canWriteDirectory(folder)) {
            out << "writable: " << shown(folder) << "\n";
            continue;
        }
        if (!VxFileSystem::isDirectory(folder))
            reportOperationFailure(folder, "Not a directory");
        else
            reportOperationFailure(folder, "no file can be created here");
        // Nothing sets it back to 0, so one unusable folder decides the exit status whatever
        // follows.
        status = 1;
    }
    return status;
}

const Registration registration{
    {"probe", "probe DIR...",
     "Tells whether files can really be created in folders, by creating and removing one.",
     "The probe file is named by a fresh identifier and holds \"HELLO, WORLD!\" and a line end.\n"
     "Prints \"writable: DIR\" for each DIR where it could be created and written; any other\n"
     "DIR is reported on standard error, with exit status 1.",
     &runProbe}};

} // namespace
} // namespace vxfs
