// Create, remove, rename and permissions: one non-throwing dependency call each.
#include "internal/Facade.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

bool VxFileSystem::createDirectory(const VxString& folder, bool parents) {
    boost::system::error_code ec;
    const bfs::path native = toNative(folder);
    const bool created =
        parents ? bfs::create_directories(native, ec) : bfs::create_directory(native, ec);
    return created && !ec;
}

bool VxFileSystem::remove(const VxString& path) {
    boost::system::error_code ec;
    return bfs::remove(toNative(path), ec) && !ec;
}

bool VxFileSystem::removeAll(const VxString& path) {
    boost::system::error_code ec;
    bfs::remove_all(toNative(path), ec);
    return !ec;
}

bool VxFileSystem::rename(const VxString& from, const VxString& to) {
    boost::system::error_code ec;
    bfs::rename(toNative(from), toNative(to), ec);
    return !ec;
}

bool VxFileSystem::setWritePermissions(const VxString& path, bool writable) {
    if (!exists(path))
        return false;
    boost::system::error_code ec;
    const bfs::perms change = (writable ? bfs::add_perms : bfs::remove_perms) | bfs::owner_write;
    bfs::permissions(toNative(path), change, ec);
    return true;
}

} // namespace Tavrin::Voxmere::Foundation
