// vxfs probe DIR: whether files can really be created in a folder.
#include "Command.h"

namespace vxfs {
namespace {

int runProbe(const Args& args, std::ostream& out) {
    rejectOptions(args);
    if (args.size() != 1)
        throw UsageError("expected one DIR");
    const VxString folder = argument(args[0]);
    const bool writable = VxFileSystem::canWriteDirectory(folder);
    out << (writable ? "writable: " : "not writable: ") << printable(folder) << "\n";
    return writable ? 0 : 1;
}

const Registration registration{
    {"probe", "probe DIR",
     "Tells whether files can really be created in a folder, by creating and removing one.",
     "The probe file is named by a fresh identifier and holds \"HELLO, WORLD!\" and a line end.\n"
     "Exit status 1 when DIR is not a folder or the probe file could not be created and\n"
     "written.",
     &runProbe}};

} // namespace
} // namespace vxfs
