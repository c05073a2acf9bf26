// vxfs mkdir [-p] DIR...: creates folders.
#include "Command.h"

namespace vxfs {
namespace {

const Options kOptions = {{'p', "parents"}, {'v', "verbose"}};

int runMkdir(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    if (parsed.operands.empty())
        throw UsageError("missing DIR");
    const bool parents = parsed.has("parents");
    int status = 0;
    // Each DIR is tried even after an earlier one failed; one failure is enough to make the exit
    // status 1.
    for (const std::string& arg : parsed.operands) {
        const VxString folder = operand(arg);
        // Under -p a folder that exists already may end up in the check below, which then passes
        // over it without a "created" line.
        if (VxFileSystem::createDirectory(folder, parents)) {
            if (parsed.has("verbose"))
                out << "created: " << shown(folder) << "\n";
            continue;
        }
        // The isDirectory test keeps -p from hiding real failures: a plain file at DIR is no
        // folder, so it is still reported. Without -p an existing folder is a failure too.
        if (parents && VxFileSystem::isDirectory(folder))
            continue; // -p: a folder that is there already is what was asked for
        reportOperationFailure(folder, "cannot be created");
        status = 1;
    }
    return status;
}

const Registration registration{
    {"mkdir", "mkdir [-p] [-v] DIR...",
     "Creates folders; with -p also every missing folder above them.",
     "  -p, --parents  create missing parents too; a DIR that is a folder already is fine\n"
     "  -v, --verbose  print \"created: DIR\" for each folder created\n"
     "Exit status 1 when a DIR could not be created: it exists (without -p, or as a file),\n"
     "its parent is missing (without -p), or the system refused.",
     &runMkdir, false, kOptions}};

} // namespace
} // namespace vxfs
