// The tree copy on Windows, by path with Boost.Filesystem.
//
// The walk goes one folder at a time with directory_iterator, depth first in enumeration
// order, and copies every non-folder with the one file copy (internal/FileCopy.h). It keeps
// its levels on the heap rather than on the call stack, and reads each folder's entries
// completely before it copies them, so that neither the stack nor the number of open
// handles grows with the depth of the tree. Two guards keep it finite:
// - a folder that is already on the current descent (same volume and file identifier) is
//   not descended again, so a link back to an ancestor or any cycle of links is copied once;
// - the destination and every folder the copy creates are never walked, so a destination
//   inside the source is left out of the copy instead of being copied into itself.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/NativeChanges.h"
#include "internal/TreeCopy.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <unordered_set>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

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

/// The full paths of a folder's entries, in enumeration order.
std::vector<NativeString> entriesOf(const bfs::path& folder) {
    std::vector<NativeString> entries;
    for (bfs::directory_iterator it(folder, bfs::directory_options::none), end; it != end; ++it)
        entries.push_back(it->path().native());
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
        if (progressEnabled())
            setProgressFolder(fromNativeString(source.native()));
    }

    bool walk() {
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            const NativeString& entry = level.entries[level.next++];
            std::size_t start = level.source.native().size();
            if (start < entry.size() && isNativeSeparator(entry[start]))
                ++start;
            std::wstring name;
            appendFromNative(name, entry.data() + start, entry.size() - start);
            VxString target = VxFileSystem::combine(level.destination, VxString(std::move(name)));

            const bfs::path entryPath(entry);
            if (bfs::is_directory(entryPath)) {
                // May add a level: `level` and `entry` are not used after this.
                if (descend(entryPath, std::move(target)) == Descent::failed)
                    return false;
            } else {
                copyFile(entryPath, target);
            }
        }
        return m_ok;
    }

    void copyFile(const bfs::path& source, const VxString& target) {
        boost::system::error_code ec;
        const CopyOutcome outcome = copyOneFile(source, toNative(target), m_overwrite, ec);
        if (outcome == CopyOutcome::failed) {
            // The first file that could not be copied is the failure the caller sees.
            if (m_ok)
                recordFailure(ec, fromNativeString(source.native()));
            m_ok = false;
        } else if (outcome == CopyOutcome::copied && progressEnabled()) {
            addProgress(1, 0);
        }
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
    bool m_ok = true;
    std::vector<Level> m_levels;
    /// The destination and the folders this copy created: never walked.
    std::unordered_set<FileIdentity, FileIdentityHash> m_ours;
};

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite) {
    return TreeCopy(overwrite).run(from, to);
}

} // namespace Tavrin::Voxmere::Foundation::detail
