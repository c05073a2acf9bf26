// Folder listings, flat and recursive.
#include "internal/Facade.h"

#include <boost/filesystem/directory.hpp>

#include <vector>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace detail {

namespace {

std::wstring entryText(const std::wstring& folder, const bfs::path& entry, bool fullPaths) {
    const bfs::path name = entry.filename();
    const NativeString& native = name.native();
    std::wstring text;
    if (fullPaths) {
        text = folder;
        if (!text.empty() && text.back() != L'\\' && text.back() != L':')
            text += L'\\';
    }
    appendFromNative(text, native.data(), native.size());
    return text;
}

} // namespace

VxBuffer<VxString> listEntries(const VxString& folder, bfs::file_type filter, bool recursive,
                               bool fullPaths) {
    const std::wstring root = grammar::preferred(pathText(folder));
    const bfs::path native = toNative(root);
    VxBuffer<VxString> result;
    boost::system::error_code ec;
    if (!recursive) {
        bfs::directory_iterator it(native, bfs::directory_options::none, ec);
        if (ec)
            return result;
        for (; it != bfs::directory_iterator(); ++it) {
            if (filter == bfs::status_error || it->status().type() == filter)
                result.append(VxString(entryText(root, it->path(), fullPaths)));
        }
        return result;
    }

    bfs::recursive_directory_iterator it(native, bfs::directory_options::none, ec);
    if (ec)
        return result;
    std::vector<std::wstring> prefixes{root}; // full path text of the folder at each depth
    for (; it != bfs::recursive_directory_iterator(); ++it) {
        const std::size_t depth = static_cast<std::size_t>(it.depth());
        std::wstring full = entryText(prefixes[depth], it->path(), true);
        const bfs::file_type type = it->status().type();
        if (filter == bfs::status_error || type == filter)
            result.append(VxString(fullPaths ? full : entryText(root, it->path(), false)));
        if (prefixes.size() < depth + 2)
            prefixes.resize(depth + 2);
        prefixes[depth + 1] = std::move(full);
    }
    return result;
}

} // namespace detail

const VxBuffer<VxString> VxFileSystem::list(const VxString& folder, bool recursive) {
    return listEntries(folder, bfs::status_error, recursive, true);
}

const VxBuffer<VxString> VxFileSystem::listFiles(const VxString& folder, bool recursive) {
    return listEntries(folder, bfs::regular_file, recursive, true);
}

const VxBuffer<VxString> VxFileSystem::listDirectories(const VxString& folder, bool recursive) {
    return listEntries(folder, bfs::directory_file, recursive, true);
}

const VxBuffer<VxString> VxFileSystem::listFilenames(const VxString& folder, bool recursive) {
    return listEntries(folder, bfs::status_error, recursive, false);
}

} // namespace Tavrin::Voxmere::Foundation
