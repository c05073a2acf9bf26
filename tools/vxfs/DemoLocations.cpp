// Demo step: the start of a typical request, a private work area made with the temporary
// folder override, and where the process and the user's folders are.
#include "Demo.h"

namespace vxfs::demo {
namespace {

void temporaryFolders(Context& c) {
    // A new sub-folder of the work folder: setTempPath creates that one level.
    const VxString scratch = c.at(L"scratch");
    c.show("setTempPath(<work>\\scratch)", VxFileSystem::setTempPath(scratch));
    c.show("tempPath()", VxFileSystem::tempPath());

    VxString job;
    const bool created = VxFileSystem::createTempDirectory(job, L"jobs/42");
    c.show("createTempDirectory(out, \"jobs/42\")", created);
    c.show("  out", job);
    c.show("isDirectory(out)", VxFileSystem::isDirectory(job));
    if (created)
        c.area = job;

    // Leave the process as it was.
    VxFileSystem::resetTempPath();
    c.show("resetTempPath(); tempPath()", VxFileSystem::tempPath());

    c.show("executablePath()", VxFileSystem::executablePath());
    c.show("executableFolderPath()", VxFileSystem::executableFolderPath());
    VxString local;
    const bool known = VxFileSystem::getSystemPath(VxFileSystem::LocalAppData, local, false);
    c.show("getSystemPath(LocalAppData, out, false)", known);
    if (known)
        c.show("  out", local);
}

const StepRegistration temporaryStep{
    {20, "Temporary folder and a private work area", &temporaryFolders}};

} // namespace
} // namespace vxfs::demo
