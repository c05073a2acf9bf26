// Folder listings, flat and recursive. The walk itself is the platform's (TreeWalk.h).
#include "internal/Facade.h"
#include "internal/TreeWalk.h"

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace detail {

VxBuffer<VxString> listEntries(const VxString& folder, bfs::file_type filter, bool recursive,
                               bool fullPaths, const VxTreeOptions& options) {
    VxBuffer<VxString> result;
    treewalk::listFolder(grammar::preferred(pathText(folder)), {filter, recursive, fullPaths},
                         result, options.threads);
    return result;
}

} // namespace detail

const VxBuffer<VxString> VxFileSystem::list(const VxString& folder, bool recursive) {
    return list(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listFiles(const VxString& folder, bool recursive) {
    return listFiles(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listDirectories(const VxString& folder, bool recursive) {
    return listDirectories(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::listFilenames(const VxString& folder, bool recursive) {
    return listFilenames(folder, recursive, VxTreeOptions());
}

const VxBuffer<VxString> VxFileSystem::list(const VxString& folder, bool recursive,
                                            const VxTreeOptions& options) {
    return listEntries(folder, bfs::status_error, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listFiles(const VxString& folder, bool recursive,
                                                 const VxTreeOptions& options) {
    return listEntries(folder, bfs::regular_file, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listDirectories(const VxString& folder, bool recursive,
                                                       const VxTreeOptions& options) {
    return listEntries(folder, bfs::directory_file, recursive, true, options);
}

const VxBuffer<VxString> VxFileSystem::listFilenames(const VxString& folder, bool recursive,
                                                     const VxTreeOptions& options) {
    return listEntries(folder, bfs::status_error, recursive, false, options);
}

} // namespace Tavrin::Voxmere::Foundation
