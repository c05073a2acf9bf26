// Uses the installed package the way an application would.
#include <VxFileSystem.h>
#include <VxFileSystemVersion.h>
#include <VxUUID.h>
#include <VxUniqueNamer.h>

#include <boost/filesystem/exception.hpp>

#include <cstdio>
#include <cstring>

using namespace Tavrin::Voxmere::Foundation;

int main() {
    // Each check has its own exit code, so the code alone tells which one failed: 4 version, 1
    // joined path, 2 folder size, 3 exception.
    if (std::strcmp(VX_FILESYSTEM_VERSION_STRING, VX_EXPECTED_VERSION) != 0)
        return 4;
    const VxString joined = VxFileSystem::combine(L"C:/dir", L"file.txt");
    if (joined != VxString(L"C:\\dir\\file.txt"))
        return 1;
    VxUniqueNamer namer;
    namer.add(L"x");
    const VxUUID id;
    // A newly made identifier serves as the name, so that the path is one nobody has created.
    const VxString missing = VxFileSystem::combine(VxFileSystem::tempPath(), id.getWString());
    try {
        unsigned long long total = 0;
        VxFileSystem::getFolderSize(missing, total); // a missing folder adds nothing
        if (total != 0)
            return 2;
    } catch (const boost::filesystem::filesystem_error&) {
        return 3;
    }
    std::puts("consumer ok");
    return 0;
}
