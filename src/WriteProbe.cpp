// Whether files can really be created in a folder: write a probe file and remove it.
#include "internal/Facade.h"

#include <VxUUID.h>

#include <fstream>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

bool VxFileSystem::canWriteDirectory(const VxString& directory) {
    if (!isDirectory(directory))
        return false;
    const VxUUID id;
    const VxString probe = combine(directory, VxString(id.getWString()));

    std::ofstream stream;
    openOutput(stream, toNative(probe), std::ios::out); // keeps every character of the path
    if (stream.fail() || !stream.is_open()) {
        stream.close();
        return false;
    }
    stream << "HELLO, WORLD!\n";
    const bool written = !stream.fail();
    stream.close();
    remove(probe);
    return written;
}

} // namespace Tavrin::Voxmere::Foundation
