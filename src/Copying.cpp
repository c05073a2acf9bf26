// Copying entries and trees.
//
// copyFolderRecursively walks the source one folder at a time with directory_iterator,
// depth first in enumeration order, and copies every non-folder with copyFile. The walk
// keeps its levels on the heap rather than on the call stack, and reads each folder's
// entries completely before it copies them, so that neither the stack nor the number of
// open descriptors grows with the depth of the tree. Two guards keep it finite:
// - a folder that is already on the current descent (same identity: device and inode,
//   or volume and file identifier) is not descended again, so a link back to an ancestor
//   or any cycle of links is copied once, not without end;
// - the destination and every folder the copy creates are never walked, so a destination
//   inside the source is left out of the copy instead of being copied into itself.
#include "internal/Facade.h"
#include "internal/NativeChanges.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <unordered_set>
#include <vector>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

constexpr const char* kOperation = "VxFileSystem::copyFolderRecursively";

bool isNativeSeparator(NativeString::value_type c) {
    return c == '/' || c == bfs::path::preferred_separator;
}

FileIdentity identityOrThrow(const bfs::path& path) {
    boost::system::error_code ec;
    const FileIdentity id = identityOf(path, ec);
    if (ec)
        throw bfs::filesystem_error(kOperation, path, ec);
    return id;
}

/// Whether both paths name one existing object (the same path, a link to it, a hard link).
bool isSameFile(const bfs::path& first, const bfs::path& second) {
    boost::system::error_code ec;
    const FileIdentity secondId = identityOf(second, ec);
    if (ec)
        return false;
    const FileIdentity firstId = identityOf(first, ec);
    return !ec && firstId == secondId;
}

/// The full paths of a folder's entries, in enumeration order.
std::vector<NativeString> entriesOf(const bfs::path& folder) {
    std::vector<NativeString> entries;
    // Each entry's path goes through the native-path boundary again: below a short folder it
    // can be long enough to need the boundary's long form on Windows.
    for (bfs::directory_iterator it(folder, bfs::directory_options::none), end; it != end; ++it)
        entries.push_back(toNativeString(fromNativeString(it->path().native())));
    return entries;
}

class TreeCopy {
public:
    explicit TreeCopy(bool overwrite) : m_overwrite(overwrite) {}

    bool run(const VxString& from, const VxString& to) {
        const bfs::path source = toNative(from);
        if (!bfs::exists(source) || !bfs::is_directory(source))
            return false;
        const FileIdentity sourceId = identityOrThrow(source);
        const bfs::path target = toNative(to);
        if (!bfs::exists(target) && !bfs::create_directory(target))
            return false;
        const FileIdentity targetId = identityOrThrow(target);
        if (targetId == sourceId)
            return false; // a folder is not copied onto itself
        m_ours.insert(targetId);
        push(source, VxString(pathText(to)), sourceId);
        return walk();
    }

private:
    struct Level {
        bfs::path source;
        VxString destination;
        FileIdentity identity;
        std::vector<NativeString> entries;
        std::size_t next = 0;
    };

    enum class Descent { entered, skipped, failed };

    void push(const bfs::path& source, VxString destination, const FileIdentity& identity) {
        m_levels.push_back(Level{source, std::move(destination), identity, entriesOf(source)});
    }

    bool walk() {
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            const NativeString& entry = level.entries[level.next++];
            // The entry's name: what follows its last separator (a name holds none).
            std::size_t start = entry.size();
            while (start > 0 && !isNativeSeparator(entry[start - 1]))
                --start;
            std::wstring name;
            appendFromNative(name, entry.data() + start, entry.size() - start);
            VxString target = VxFileSystem::combine(level.destination, VxString(std::move(name)));

            const bfs::path entryPath(entry);
            if (bfs::is_directory(entryPath)) {
                // May add a level: `level` and `entry` are not used after this.
                if (descend(entryPath, std::move(target)) == Descent::failed)
                    return false;
            } else {
                VxFileSystem::copyFile(fromNative(entryPath), target, m_overwrite);
            }
        }
        return true;
    }

    /// Copies the subfolder `source` into `destination` as the whole copy does its top.
    Descent descend(const bfs::path& source, VxString destination) {
        if (!bfs::exists(source) || !bfs::is_directory(source))
            return Descent::failed;
        const FileIdentity id = identityOrThrow(source);
        if (m_ours.count(id) != 0 || onDescent(id))
            return Descent::skipped;
        const bfs::path target = toNative(destination);
        if (!bfs::exists(target)) {
            if (!bfs::create_directory(target))
                return Descent::failed;
            m_ours.insert(identityOrThrow(target));
        }
        push(source, std::move(destination), id);
        return Descent::entered;
    }

    bool onDescent(const FileIdentity& id) const {
        for (const Level& level : m_levels) {
            if (level.identity == id)
                return true;
        }
        return false;
    }

    const bool m_overwrite;
    std::vector<Level> m_levels;
    /// The destination and the folders this copy created: never walked.
    std::unordered_set<FileIdentity, FileIdentityHash> m_ours;
};

} // namespace

bool VxFileSystem::copy(const VxString& from, const VxString& to) {
    const bfs::path target = toNative(to);
    if (bfs::exists(target))
        return false;
    boost::system::error_code ec;
    bfs::copy(toNative(from), target, bfs::copy_options::none, ec);
    return !ec;
}

bool VxFileSystem::copyFile(const VxString& from, const VxString& to, bool overwrite) {
    const bfs::path source = toNative(from);
    const bfs::path target = toNative(to);
    boost::system::error_code ec;
    // A copy that creates its destination cannot harm anything, so that is tried first.
    bfs::copy_file(source, target, bfs::copy_options::none, ec);
    if (!ec || !overwrite)
        return !ec;
    // Overwriting truncates the destination before anything is copied: never do that to
    // the source itself.
    if (isSameFile(source, target))
        return false;
    ec.clear();
    bfs::copy_file(source, target, bfs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool VxFileSystem::copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite) {
    return TreeCopy(overwrite).run(from, to);
}

} // namespace Tavrin::Voxmere::Foundation
