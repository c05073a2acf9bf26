// The tree copy on POSIX, relative to open folders on both sides.
//
// Every source folder is opened relative to its parent's descriptor and every destination
// folder is created (mkdirat) and opened relative to its parent's; files are copied between
// the two descriptors by name (posixcopy::copyFileAt). No path is ever built for the disk, so
// a tree of any depth is copied, and no text conversion or status query is spent per file:
// the type that the folder listing gives decides (one status query only for links and for
// file systems that do not say).
//
// Each folder's entries are read completely when the walk enters it, and the walk keeps its
// levels on the heap, depth first in enumeration order. At most kOpenLevels levels below the
// top keep their two descriptors open; shallower ones are closed and, when the walk climbs
// back to them, opened again by name from the top and used only when they are still the
// folders they were (device and inode).
//
// Guards, as on every host: a folder that is already on the current descent (a link back to
// an ancestor, any cycle of links) is not entered again, and the destination and every folder
// the copy creates are never walked, so that a destination inside the source is left out.
//
// The work for one folder (read it, then copy or enter each entry) depends only on that
// folder's two descriptors and its ancestry, so folders can be handed to other threads.
#include "internal/Diagnostics.h"
#include "internal/FileCopy.h"
#include "internal/NativeChanges.h"
#include "internal/NativePath.h"
#include "internal/TreeCopy.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

namespace bfs = boost::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
/// Levels below the top whose descriptors stay open (two each).
constexpr std::size_t kOpenLevels = 64;
constexpr std::size_t kListingBuffer = 64 * 1024;
constexpr const char* kOpenError = "boost::filesystem::directory_iterator::construct";
constexpr const char* kReadError = "boost::filesystem::directory_iterator::operator++";
constexpr const char* kCreateError = "boost::filesystem::create_directory";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const noexcept { return m_fd; }
    bool open() const noexcept { return m_fd >= 0; }
    void reset() noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

FileIdentity identityOf(const struct stat& st) noexcept {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), 0,
                        static_cast<std::uint64_t>(st.st_ino)};
}

bool isDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

/// One entry of a folder as its listing gave it: where its name starts, and its type.
struct EntryRef {
    std::uint32_t offset;
    unsigned char type; ///< DT_*
};

/// One folder of the descent: the source folder and its copy.
struct Level {
    Descriptor source;
    Descriptor target;
    std::string name; ///< the entry name in the folder above, on both sides (empty for the top)
    FileIdentity sourceId;
    FileIdentity targetId;
    std::string names; ///< the entries' names, each ended by NUL
    std::vector<EntryRef> entries;
    std::size_t next = 0;
};

class DescriptorTreeCopy {
public:
    DescriptorTreeCopy(bool overwrite, const VxString& from, const VxString& to,
                       const bfs::path& sourcePath, const bfs::path& targetPath)
        : m_overwrite(overwrite), m_fromText(pathText(from)), m_toText(pathText(to)),
          m_sourcePath(sourcePath.native()), m_targetPath(targetPath.native()),
          m_buffer(new std::uint64_t[kListingBuffer / sizeof(std::uint64_t)]) {}

    /// Copies the contents of the open folder `source` into the open folder `target`.
    bool run(Descriptor source, Descriptor target, const FileIdentity& sourceId,
             const FileIdentity& targetId) {
        m_ours.insert(targetId);
        auto top = std::make_unique<Level>();
        top->source = std::move(source);
        top->target = std::move(target);
        top->sourceId = sourceId;
        top->targetId = targetId;
        enter(std::move(top));
        walk();
        return m_ok;
    }

private:
    void walk() {
        while (!m_levels.empty()) {
            Level& level = *m_levels.back();
            if (level.next == level.entries.size()) {
                leave();
                continue;
            }
            const EntryRef entry = level.entries[level.next++];
            const char* name = level.names.c_str() + entry.offset;
            switch (entry.type) {
            case DT_DIR:
                descend(level, name);
                break;
            case DT_REG:
                copyFile(level, name);
                break;
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                break; // never opened: opening some of them blocks or has effects
            default: {
                // A link (followed) or a file system that does not give types.
                struct stat st;
                if (::fstatat(level.source.get(), name, &st, 0) != 0) {
                    // Vanished, a link to nothing, a link cycle: nothing to copy.
                    if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                        fail(errno, level, name);
                } else if (S_ISDIR(st.st_mode)) {
                    descend(level, name);
                } else if (S_ISREG(st.st_mode)) {
                    copyFile(level, name);
                }
                break;
            }
            }
        }
    }

    void copyFile(Level& level, const char* name) {
        int error = 0;
        unsigned long long bytes = 0;
        const CopyOutcome outcome =
            posixcopy::copyFileAt(level.source.get(), name, level.target.get(), name, m_overwrite,
                                  error, progressEnabled() ? &bytes : nullptr);
        if (outcome == CopyOutcome::failed)
            fail(error, level, name);
        else if (outcome == CopyOutcome::copied && progressEnabled())
            addProgress(1, bytes);
    }

    /// Enters the subfolder `name` of `level`: may add a level, so `level` is not used after.
    void descend(Level& level, const char* name) {
        Descriptor source(::openat(level.source.get(), name, kFolderFlags));
        if (!source.open()) {
            if (errno == ENOENT)
                return; // vanished
            if (errno == ENOTDIR) {
                copyFile(level, name); // replaced by a file meanwhile
                return;
            }
            throwError(kOpenError, errno, level, name, false);
        }
        struct stat st;
        if (::fstat(source.get(), &st) != 0)
            throwError(kOpenError, errno, level, name, false);
        const FileIdentity sourceId = identityOf(st);
        if (m_ours.count(sourceId) != 0 || onDescent(sourceId))
            return;

        const bool created = ::mkdirat(level.target.get(), name, 0777) == 0;
        if (!created && errno != EEXIST)
            throwError(kCreateError, errno, level, name, true);
        // An existing destination folder, also through a link, is merged into.
        Descriptor target(::openat(level.target.get(), name, kFolderFlags));
        if (!target.open() || ::fstat(target.get(), &st) != 0) {
            fail(errno, level, name); // something other than a folder is in the way
            return;
        }
        auto child = std::make_unique<Level>();
        child->targetId = identityOf(st);
        if (created)
            m_ours.insert(child->targetId);
        child->source = std::move(source);
        child->target = std::move(target);
        child->name = name;
        child->sourceId = sourceId;
        enter(std::move(child));
    }

    /// Reads the entries of the new deepest level and keeps the open levels bounded.
    void enter(std::unique_ptr<Level> level) {
        if (const int error = readEntries(*level)) {
            const std::string name = level->name;
            if (m_levels.empty())
                throw bfs::filesystem_error(kReadError, bfs::path(m_sourcePath), errorCode(error));
            throwError(kReadError, error, *m_levels.back(), name.c_str(), false);
        }
        m_levels.push_back(std::move(level));
        if (progressEnabled())
            setProgressFolder(textOf(m_levels.size() - 1, nullptr, false));
        if (m_levels.size() > 1 && m_levels.size() - m_firstOpen > kOpenLevels) {
            Level& oldest = *m_levels[m_firstOpen];
            oldest.source.reset();
            oldest.target.reset();
            ++m_firstOpen;
        }
    }

    void leave() {
        m_levels.pop_back();
        if (m_firstOpen > m_levels.size())
            m_firstOpen = m_levels.size();
        if (!m_levels.empty() && !m_levels.back()->source.open())
            reopen();
    }

    /// Opens the closed deepest level again, and the levels above it up to kOpenLevels, by
    /// name from the top. Levels that are no longer the folders they were are given up.
    void reopen() {
        const std::size_t deepest = m_levels.size() - 1;
        const std::size_t keepFrom = deepest + 1 > kOpenLevels ? deepest + 1 - kOpenLevels : 1;
        Descriptor passSource;
        Descriptor passTarget;
        int parentSource = m_levels[0]->source.get();
        int parentTarget = m_levels[0]->target.get();
        for (std::size_t i = 1; i <= deepest; ++i) {
            Level& level = *m_levels[i];
            Descriptor source(::openat(parentSource, level.name.c_str(), kFolderFlags));
            Descriptor target(::openat(parentTarget, level.name.c_str(), kFolderFlags));
            struct stat s;
            struct stat t;
            const bool same = source.open() && target.open() && ::fstat(source.get(), &s) == 0 &&
                              ::fstat(target.get(), &t) == 0 && identityOf(s) == level.sourceId &&
                              identityOf(t) == level.targetId;
            if (!same) {
                // Moved away while the copy ran: what is left of those folders is not copied.
                fail(source.open() && target.open() ? EBUSY : errno, *m_levels[i - 1],
                     level.name.c_str());
                m_levels.resize(i);
                m_firstOpen = i;
                if (!m_levels.back()->source.open())
                    reopen();
                return;
            }
            if (i >= keepFrom) {
                level.source = std::move(source);
                level.target = std::move(target);
                parentSource = level.source.get();
                parentTarget = level.target.get();
            } else {
                passSource = std::move(source);
                passTarget = std::move(target);
                parentSource = passSource.get();
                parentTarget = passTarget.get();
            }
        }
        m_firstOpen = keepFrom;
    }

    int readEntries(Level& level) {
        char* const buffer = reinterpret_cast<char*>(m_buffer.get());
        for (;;) {
            const ssize_t n = ::getdents64(level.source.get(), buffer, kListingBuffer);
            if (n == 0)
                return 0;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A folder removed after it was opened reads as gone: it vanished, like any
                // entry that goes while the walk runs.
                return errno == ENOENT ? 0 : errno;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (isDot(entry->d_name))
                    continue;
                level.entries.push_back(
                    EntryRef{static_cast<std::uint32_t>(level.names.size()), entry->d_type});
                level.names += entry->d_name;
                level.names += '\0';
            }
        }
    }

    bool onDescent(const FileIdentity& id) const {
        for (const auto& level : m_levels) {
            if (level->sourceId == id)
                return true;
        }
        return false;
    }

    /// A file below could not be copied: the result becomes false, the walk goes on. The
    /// first such entry is the failure recorded for the caller.
    void fail(int error, const Level& level, const char* name) {
        if (m_ok)
            recordFailure(error != 0 ? error : EIO, textOf(indexOf(level), name, false));
        m_ok = false;
    }

    [[noreturn]] void throwError(const char* what, int error, const Level& level, const char* name,
                                 bool target) {
        const std::size_t index = indexOf(level);
        recordFailure(error, textOf(index, name, target));
        throw bfs::filesystem_error(what, bfs::path(nativeOf(index, name, target)),
                                    errorCode(error));
    }

    static boost::system::error_code errorCode(int error) {
        return boost::system::error_code(error, boost::system::system_category());
    }

    std::size_t indexOf(const Level& level) const {
        for (std::size_t i = m_levels.size(); i-- > 0;) {
            if (m_levels[i].get() == &level)
                return i;
        }
        return 0;
    }

    /// The native path of `name` (or of the folder itself when null) in level `index`.
    std::string nativeOf(std::size_t index, const char* name, bool target) const {
        std::string path = target ? m_targetPath : m_sourcePath;
        for (std::size_t i = 1; i <= index && i < m_levels.size(); ++i) {
            path += '/';
            path += m_levels[i]->name;
        }
        if (name) {
            path += '/';
            path += name;
        }
        return path;
    }

    /// The same in the caller's text form: the caller's folder and the names below it.
    std::wstring textOf(std::size_t index, const char* name, bool target) const {
        std::wstring text(target ? m_toText : m_fromText);
        const auto append = [&text](const std::string& part) {
            if (!text.empty() && text.back() != L'\\' && text.back() != L'/')
                text += L'\\';
            appendFromNative(text, part.data(), part.size());
        };
        for (std::size_t i = 1; i <= index && i < m_levels.size(); ++i)
            append(m_levels[i]->name);
        if (name)
            append(name);
        return text;
    }

    const bool m_overwrite;
    const std::wstring m_fromText;
    const std::wstring m_toText;
    const std::string m_sourcePath;
    const std::string m_targetPath;
    std::unique_ptr<std::uint64_t[]> m_buffer;
    std::vector<std::unique_ptr<Level>> m_levels;
    std::size_t m_firstOpen = 1; ///< levels 1 to m_firstOpen - 1 are closed
    /// The destination and the folders this copy created: never walked.
    std::unordered_set<FileIdentity, FileIdentityHash> m_ours;
    bool m_ok = true;
};

Descriptor openFolderOrThrow(const bfs::path& path) {
    Descriptor fd(::open(path.c_str(), kFolderFlags));
    if (!fd.open()) {
        const int error = errno;
        recordFailure(error);
        throw bfs::filesystem_error(
            kOpenError, path, boost::system::error_code(error, boost::system::system_category()));
    }
    return fd;
}

FileIdentity identityOrThrow(const Descriptor& fd, const bfs::path& path) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        const int error = errno;
        recordFailure(error);
        throw bfs::filesystem_error(
            kOpenError, path, boost::system::error_code(error, boost::system::system_category()));
    }
    return identityOf(st);
}

} // namespace

bool copyTree(const VxString& from, const VxString& to, bool overwrite) {
    const bfs::path source = toNative(from);
    if (!bfs::exists(source) || !bfs::is_directory(source)) {
        recordFailure(ENOTDIR);
        return false;
    }
    const bfs::path target = toNative(to);
    if (!bfs::exists(target) && !bfs::create_directory(target)) {
        recordFailure(EEXIST, pathText(to));
        return false;
    }
    Descriptor sourceFd = openFolderOrThrow(source);
    Descriptor targetFd = openFolderOrThrow(target);
    const FileIdentity sourceId = identityOrThrow(sourceFd, source);
    const FileIdentity targetId = identityOrThrow(targetFd, target);
    if (sourceId == targetId) {
        recordFailure(EINVAL, pathText(to)); // a folder is not copied onto itself
        return false;
    }
    DescriptorTreeCopy copy(overwrite, from, to, source, target);
    return copy.run(std::move(sourceFd), std::move(targetFd), sourceId, targetId);
}

} // namespace Tavrin::Voxmere::Foundation::detail
