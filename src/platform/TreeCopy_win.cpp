// The tree copy on Windows, on the walks' enumeration (FolderEnumeration_win.h).
//
// The walk goes one folder at a time, depth first in enumeration order, and copies every
// non-folder with the one file copy (internal/FileCopy.h). Every path is built from the
// caller's text and handed to Windows through the native-path boundary, so a tree deeper than
// MAX_PATH below a short root is copied whole, and every error names the caller's text. It
// keeps its levels on the heap rather than on the call stack, and reads each folder's entries
// completely before it copies them, so that neither the stack nor the number of open handles
// grows with the depth of the tree. Two guards keep it finite:
// - a folder that is already on the current descent (same file identity) is not descended
//   again, so a link back to an ancestor or any cycle of links is copied once;
// - the destination and every folder the copy creates are never walked, so a destination
//   inside the source is left out of the copy instead of being copied into itself.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/FileCopy.h"
#include "internal/FileIdentity.h"
#include "internal/TreeCopy.h"

#include "FolderEnumeration_win.h"

#include <boost/filesystem/exception.hpp>

#include <string>
#include <unordered_set>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

using boost::system::error_code;
using namespace winfs;

constexpr const char* kOperation = "VxFileSystem::copyFolderRecursively";
constexpr const char* kOpenError = "boost::filesystem::directory_iterator::construct";
constexpr const char* kReadError = "boost::filesystem::directory_iterator::operator++";
constexpr const char* kStatusError = "boost::filesystem::status";
constexpr const char* kCreateError = "boost::filesystem::create_directory";

[[noreturn]] void raise(const char* what, const std::wstring& path, const error_code& error) {
    recordFailure(error, path);
    throw bfs::filesystem_error(what, bfs::path(path), error);
}

/// What the caller's text `path` is, links followed: not_found, a folder, or anything else.
bfs::file_type typeOf(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(toNativeString(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const error_code ec = lastError();
        if (isNotFound(ec))
            return bfs::file_not_found;
        raise(kStatusError, path, ec);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return typeOfAttributes(attributes);
    error_code ec;
    const Followed target = follow(path, ec);
    if (ec)
        raise(kStatusError, path, ec);
    return target.type;
}

FileIdentity identityOrThrow(const std::wstring& path) {
    error_code ec;
    const FileIdentity id = identityOf(bfs::path(toNativeString(path)), ec);
    if (ec)
        raise(kOperation, path, ec);
    return id;
}

/// Creates the folder `path` (its parent must exist); false when something exists there
/// already. Any other failure throws.
bool createFolder(const std::wstring& path) {
    if (::CreateDirectoryW(toNativeString(path).c_str(), nullptr))
        return true;
    const error_code ec = lastError();
    if (ec.value() == ERROR_ALREADY_EXISTS)
        return false;
    raise(kCreateError, path, ec);
}

/// One entry of a source folder, as it was enumerated.
struct Entry {
    std::wstring name;
    bool folder; ///< a folder, or a link that may lead to one (asked again when met)
};

/// The entries of the folder whose entries are named `prefix` + name, in enumeration order.
std::vector<Entry> entriesOf(const std::wstring& prefix, const std::wstring& shown) {
    std::vector<Entry> entries;
    Enumeration folder;
    error_code ec;
    if (!folder.open(prefix, ec)) {
        if (ec)
            raise(kOpenError, shown, ec);
        return entries;
    }
    do {
        const WIN32_FIND_DATAW& data = folder.data();
        const bool link = isLink(data);
        entries.push_back(Entry{data.cFileName, link || typeOfAttributes(data.dwFileAttributes) ==
                                                            bfs::directory_file});
    } while (folder.next(ec));
    if (ec)
        raise(kReadError, shown, ec);
    return entries;
}

class TreeCopy {
public:
    explicit TreeCopy(bool overwrite) : m_overwrite(overwrite) {}

    bool run(const VxString& from, const VxString& to) {
        const std::wstring source(pathText(from));
        if (typeOf(source) != bfs::directory_file)
            return false;
        const FileIdentity sourceId = identityOrThrow(source);
        const std::wstring target(pathText(to));
        if (typeOf(target) == bfs::file_not_found && !createFolder(target))
            return false;
        const FileIdentity targetId = identityOrThrow(target);
        if (targetId == sourceId)
            return false; // a folder is not copied onto itself
        m_ours.insert(targetId);
        push(source, VxString(target), sourceId);
        return walk();
    }

private:
    struct Level {
        std::wstring source; ///< caller's text
        VxString destination;
        FileIdentity identity;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };

    enum class Descent { entered, skipped, failed };

    void push(const std::wstring& source, VxString destination, const FileIdentity& identity) {
        m_levels.push_back(Level{source, std::move(destination), identity,
                                 entriesOf(folderPrefix(source), source)});
        if (progressEnabled())
            setProgressFolder(source);
    }

    bool walk() {
        while (!m_levels.empty()) {
            Level& level = m_levels.back();
            if (level.next == level.entries.size()) {
                m_levels.pop_back();
                continue;
            }
            const Entry& entry = level.entries[level.next++];
            std::wstring entryPath = folderPrefix(level.source) + entry.name;
            VxString target = VxFileSystem::combine(level.destination, VxString(entry.name));
            if (entry.folder && typeOf(entryPath) == bfs::directory_file) {
                // May add a level: `level` and `entry` are not used after this.
                if (descend(entryPath, std::move(target)) == Descent::failed)
                    return false;
            } else {
                copyFile(entryPath, target);
            }
        }
        return m_ok;
    }

    void copyFile(const std::wstring& source, const VxString& target) {
        error_code ec;
        const CopyOutcome outcome =
            copyOneFile(bfs::path(toNativeString(source)), toNative(target), m_overwrite, ec);
        if (outcome == CopyOutcome::failed) {
            // The first file that could not be copied is the failure the caller sees.
            if (m_ok)
                recordFailure(ec, source);
            m_ok = false;
        } else if (outcome == CopyOutcome::copied && progressEnabled()) {
            addProgress(1, 0);
        }
    }

    /// Copies the subfolder `source` into `destination` as the whole copy does its top.
    Descent descend(const std::wstring& source, VxString destination) {
        const FileIdentity id = identityOrThrow(source);
        if (m_ours.count(id) != 0 || onDescent(id))
            return Descent::skipped;
        const std::wstring target(pathText(destination));
        if (typeOf(target) == bfs::file_not_found) {
            if (!createFolder(target))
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
