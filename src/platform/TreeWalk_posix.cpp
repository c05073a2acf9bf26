// Folder walks on POSIX, on the system calls themselves: an entry's type comes from the
// directory entry (d_type), link targets and file sizes from fstatat relative to the open
// folder, and subfolders are opened with openat. Only links and entries whose type the file
// system leaves open cost a status query of their own.
//
// Path lengths. The dependency hands every entry to the kernel by its full path (the folder
// as given, "/" and the names below it), and the kernel refuses a path of PATH_MAX bytes or
// more. The walk counts those lengths and keeps the same limit, so that it meets the same
// entries and the same errors; it never needs a long path itself.
//
// Descriptors. Each folder is read completely when it is entered and its entries are kept
// on one stack shared by the whole descent. The root folder's descriptor and those of the
// deepest kOpenFolders folders of the current descent stay open. On the way back up, a
// folder that lost its descriptor gets it back as ".." of the subfolder being left, once
// its device and inode say that this is the same folder; only where that is not so (the
// subfolder was reached through a link) is it opened again by its path below the root,
// when it is needed. So a walk holds a bounded number of descriptors at any depth, at a cost
// that grows with the depth only linearly, and a bounded amount of machine stack: it never
// calls itself.
#include "internal/TreeWalk.h"

#include <boost/filesystem/exception.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

/// The longest path the kernel takes, terminating NUL included.
constexpr std::size_t kPathMax = PATH_MAX;
/// Descriptors kept open below the root's during a descent.
constexpr std::size_t kOpenFolders = 32;
/// Bytes asked for per directory read.
constexpr std::size_t kReadChunk = 64 * 1024;
/// The flags with which the dependency opens a folder for listing.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

[[noreturn]] void raise(const char* what, const std::string& nativePath, int error) {
    throw bfs::filesystem_error(what, bfs::path(nativePath),
                                boost::system::error_code(error, boost::system::system_category()));
}

/// Errors for which the dependency's status query reports "not found" instead of failing.
bool isNotFound(int error) {
    return error == ENOENT || error == ENOTDIR;
}

bfs::file_type typeOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return bfs::regular_file;
    if (S_ISDIR(mode))
        return bfs::directory_file;
    if (S_ISLNK(mode))
        return bfs::symlink_file;
    if (S_ISBLK(mode))
        return bfs::block_file;
    if (S_ISCHR(mode))
        return bfs::character_file;
    if (S_ISFIFO(mode))
        return bfs::fifo_file;
    if (S_ISSOCK(mode))
        return bfs::socket_file;
    return bfs::type_unknown;
}

/// The type a directory entry states, or status_error where it leaves the type open: a
/// link, whose target decides, or a file system that does not tell.
bfs::file_type typeOfEntry(unsigned char type) {
    switch (type) {
    case DT_REG:
        return bfs::regular_file;
    case DT_DIR:
        return bfs::directory_file;
    case DT_FIFO:
        return bfs::fifo_file;
    case DT_SOCK:
        return bfs::socket_file;
    case DT_CHR:
        return bfs::character_file;
    case DT_BLK:
        return bfs::block_file;
    default:
        return bfs::status_error;
    }
}

/// A descriptor that is closed unless it was handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return m_fd; }
    int release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

/// One stored entry: its d_type and its name (NUL-terminated).
struct Entry {
    unsigned char type;
    const char* name;
    std::size_t size;
};

/// Stored entry layout: type byte, name length in two bytes, name, NUL.
constexpr std::size_t kEntryHeader = 3;

void storeEntry(std::string& entries, unsigned char type, const char* name) {
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        return;
    const std::size_t size = std::strlen(name);
    entries += static_cast<char>(type);
    entries += static_cast<char>(size & 0xFF);
    entries += static_cast<char>((size >> 8) & 0xFF);
    entries.append(name, size + 1);
}

/// Reads every entry of the open folder `fd` but "." and ".." onto the end of `entries`, in
/// enumeration order. Returns 0, or the error of a read that failed after the entries stored.
int readEntries(int fd, std::string& entries, std::vector<char>& chunk) {
#if defined(__linux__)
    for (;;) {
        const ssize_t got = ::getdents64(fd, chunk.data(), chunk.size());
        if (got == 0)
            return 0;
        if (got < 0)
            return errno;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(chunk.data() + at);
            at += entry->d_reclen;
            storeEntry(entries, entry->d_type, entry->d_name);
        }
    }
#else
    (void)chunk;
    const int copy = ::dup(fd);
    DIR* const stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!stream) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (!entry) {
            error = errno;
            break;
        }
        storeEntry(entries, entry->d_type, entry->d_name);
    }
    ::closedir(stream);
    return error;
#endif
}

/// The folders of the current descent, their entries, and the path of the deepest one.
class Descent {
public:
    Descent() : m_chunk(kReadChunk) {}
    ~Descent() {
        for (const Folder& folder : m_folders) {
            if (folder.fd >= 0)
                ::close(folder.fd);
        }
    }
    Descent(const Descent&) = delete;
    Descent& operator=(const Descent&) = delete;

    /// The current folder's path as the dependency writes it, followed by "/" unless it ends
    /// in one: the entries' paths continue it. Callers add a name to it before enter().
    std::string& path() { return m_path; }
    /// The current folder's own path.
    std::string folderPath() const { return m_path.substr(0, m_folders.back().pathSize); }
    /// Length of the path of `entry` of the current folder, and the path itself.
    std::size_t pathSize(const Entry& entry) const { return m_path.size() + entry.size; }
    std::string pathOf(const Entry& entry) const {
        return std::string(m_path).append(entry.name, entry.size);
    }

    bool empty() const { return m_folders.empty(); }
    std::size_t depth() const { return m_folders.size() - 1; }
    int readError() const { return m_folders.back().readError; }
    std::size_t textSize() const { return m_folders.back().textSize; }

    /// Reads the folder open as `fd`, whose path path() now holds, and makes it the current
    /// folder, remembering `textSize`; the descent then owns the descriptor. `identity` is
    /// the folder's device and inode when the caller has them (or null). A folder without
    /// entries is not entered; `error` then tells the error of its failed read, or 0.
    bool enter(Descriptor& fd, std::size_t textSize, const struct stat* identity, int& error) {
        const std::size_t begin = m_entries.size();
        error = readEntries(fd.get(), m_entries, m_chunk);
        if (m_entries.size() == begin)
            return false;
        Folder folder{fd.get(), begin, m_entries.size(), error, m_path.size(), textSize};
        if (identity) {
            folder.identified = true;
            folder.device = identity->st_dev;
            folder.inode = identity->st_ino;
        }
        m_folders.push_back(folder);
        fd.release();
        error = 0;
        if (!m_path.empty() && m_path.back() != '/')
            m_path += '/';
        // Keep the descriptors of the deepest folders only. A folder that loses its
        // descriptor keeps its identity, to recognise it when it is opened again.
        const std::size_t deepest = m_folders.size() - 1;
        if (deepest >= m_lowestOpen + kOpenFolders) {
            Folder& shallow = m_folders[m_lowestOpen++];
            if (shallow.fd >= 0) {
                struct stat st {};
                if (!shallow.identified && ::fstat(shallow.fd, &st) == 0) {
                    shallow.identified = true;
                    shallow.device = st.st_dev;
                    shallow.inode = st.st_ino;
                }
                ::close(shallow.fd);
                shallow.fd = -1;
            }
        }
        return true;
    }

    /// Leaves the current folder for its parent. A parent that lost its descriptor gets it
    /// back as ".." of the folder being left, if that is the parent indeed (the same device
    /// and inode; not so for a folder that was entered through a link). So on the way up
    /// each folder is open again when its parent is reached, and no folder needs to be
    /// opened again by its path but one entered through a link.
    void leave() {
        Folder& folder = m_folders.back();
        if (m_folders.size() > 1) {
            Folder& parent = m_folders[m_folders.size() - 2];
            if (parent.fd < 0 && folder.fd >= 0 && parent.identified)
                parent.fd = openParent(folder.fd, parent);
        }
        if (folder.fd >= 0)
            ::close(folder.fd);
        m_entries.resize(m_folders.size() > 1 ? m_folders[m_folders.size() - 2].end : 0);
        m_folders.pop_back();
        if (!m_folders.empty()) {
            m_path.resize(m_folders.size() > 1 ? pathStart(m_folders.back()) : m_rootStart);
            const std::size_t current = m_folders.size() - 1;
            if (m_lowestOpen > current + 1)
                m_lowestOpen = current + 1;
            if (current > 0 && m_folders.back().fd >= 0 && m_lowestOpen > current)
                m_lowestOpen = current;
        }
    }

    /// The next entry of the current folder; false after its last one.
    bool next(Entry& entry) {
        Folder& folder = m_folders.back();
        if (folder.next == folder.end)
            return false;
        const char* at = m_entries.data() + folder.next;
        entry.type = static_cast<unsigned char>(at[0]);
        entry.size = static_cast<unsigned char>(at[1]) |
                     (static_cast<std::size_t>(static_cast<unsigned char>(at[2])) << 8);
        entry.name = at + kEntryHeader;
        folder.next += kEntryHeader + entry.size + 1;
        return true;
    }

    /// Whether a folder with this identity is on the current descent (as far as the
    /// identities are known: the size walk knows them all).
    bool isEntered(dev_t device, ino_t inode) const {
        for (const Folder& folder : m_folders) {
            if (folder.identified && folder.device == device && folder.inode == inode)
                return true;
        }
        return false;
    }

    /// The current folder's descriptor, opened again from the root's by its path below the
    /// root when it was closed; -1 with errno set when that fails.
    int descriptor() {
        Folder& folder = m_folders.back();
        if (folder.fd >= 0)
            return folder.fd;
        const std::string below = m_path.substr(m_rootStart, folder.pathSize - m_rootStart);
        folder.fd = ::openat(m_folders.front().fd, below.c_str(), kOpenFlags);
        if (folder.fd >= 0)
            m_lowestOpen = m_folders.size() - 1;
        return folder.fd;
    }

    /// Records where the root's entries' names start in path(), once the root is entered.
    void markRoot() { m_rootStart = m_path.size(); }

private:
    struct Folder {
        int fd;                  ///< -1 while closed
        std::size_t next;        ///< offset in m_entries of the next entry to visit
        std::size_t end;         ///< offset after its last entry (the first is its parent's end)
        int readError;           ///< a read that failed after its last entry, or 0
        std::size_t pathSize;    ///< length of its own path in m_path
        std::size_t textSize;    ///< what the caller keeps for it (the length of its text)
        bool identified = false; ///< device and inode are known
        dev_t device = 0;
        ino_t inode = 0;
    };

    /// ".." of the open folder `child`, when that is `parent`; otherwise -1.
    static int openParent(int child, const Folder& parent) {
        const int fd = ::openat(child, "..", kOpenFlags);
        if (fd < 0)
            return -1;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == parent.device && st.st_ino == parent.inode)
            return fd;
        ::close(fd);
        return -1;
    }

    static std::size_t pathStart(const Folder& folder) { return folder.pathSize + 1; }

    std::vector<Folder> m_folders;
    std::string m_entries;
    std::vector<char> m_chunk;
    std::string m_path;
    std::size_t m_rootStart = 0;
    /// Folders [1, m_lowestOpen) of the descent have no descriptor.
    std::size_t m_lowestOpen = 1;
};

// --- Listing ---------------------------------------------------------------------------------

class Lister {
public:
    Lister(const ListingRequest& request, VxBuffer<VxString>& result)
        : m_request(request), m_result(result) {}

    void run(std::wstring_view folder) {
        std::string& path = m_descent.path();
        path = toNativeString(folder);
        Descriptor fd(::open(path.c_str(), kOpenFlags));
        if (fd.get() < 0)
            return;
        m_text.assign(folder);
        if (!m_text.empty() && m_text.back() != L'\\' && m_text.back() != L':')
            m_text += L'\\';
        int error = 0;
        if (!m_descent.enter(fd, m_text.size(), nullptr, error))
            return; // empty, or not readable at all: as a folder that cannot be opened
        m_descent.markRoot();
        walk();
    }

private:
    void walk() {
        Entry entry{};
        for (;;) {
            if (!m_descent.next(entry)) {
                if (const int error = m_descent.readError())
                    raise(m_request.recursive ? kRecursiveError : kReadError,
                          m_descent.folderPath(), error);
                m_descent.leave();
                if (m_descent.empty())
                    return;
                m_text.resize(m_descent.textSize());
                continue;
            }
            bfs::file_type type = typeOfEntry(entry.type);
            bool folder = type == bfs::directory_file; // a folder itself, not a link to one
            if (type == bfs::status_error)
                type = status(entry, folder);
            if (m_request.filter == bfs::status_error || type == m_request.filter)
                append(entry);
            if (folder && m_request.recursive)
                descend(entry);
        }
    }

    /// The followed type of a link or of an entry of unknown type; `folder` tells whether
    /// it is a folder itself.
    bfs::file_type status(const Entry& entry, bool& folder) {
        if (m_descent.pathSize(entry) >= kPathMax)
            raise(kStatusError, m_descent.pathOf(entry), ENAMETOOLONG);
        const int fd = m_descent.descriptor();
        struct stat st {};
        if (entry.type == DT_UNKNOWN) {
            if (fd < 0 || ::fstatat(fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return failedStatus(entry, errno);
            if (!S_ISLNK(st.st_mode)) {
                folder = S_ISDIR(st.st_mode);
                return typeOfMode(st.st_mode);
            }
        }
        if (fd < 0 || ::fstatat(fd, entry.name, &st, 0) != 0)
            return failedStatus(entry, errno);
        return typeOfMode(st.st_mode);
    }

    bfs::file_type failedStatus(const Entry& entry, int error) const {
        if (isNotFound(error))
            return bfs::file_not_found; // a link whose target is missing
        raise(kStatusError, m_descent.pathOf(entry), error);
    }

    void append(const Entry& entry) {
        std::wstring text;
        if (m_request.fullPaths) {
            text.reserve(m_text.size() + entry.size);
            text = m_text;
        } else {
            text.reserve(entry.size);
        }
        appendFromNative(text, entry.name, entry.size);
        m_result.append(VxString(std::move(text)));
    }

    void descend(const Entry& entry) {
        if (m_descent.pathSize(entry) >= kPathMax)
            raise(kRecursiveError, m_descent.pathOf(entry), ENAMETOOLONG);
        const int parent = m_descent.descriptor();
        Descriptor fd(parent < 0 ? -1 : ::openat(parent, entry.name, kOpenFlags));
        if (fd.get() < 0) {
            const int error = errno;
            raise(kRecursiveError, m_descent.pathOf(entry), error);
        }
        const std::size_t textSize = m_text.size();
        if (m_request.fullPaths) {
            appendFromNative(m_text, entry.name, entry.size);
            m_text += L'\\';
        }
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        int error = 0;
        if (!m_descent.enter(fd, m_text.size(), nullptr, error)) {
            if (error)
                raise(kRecursiveError, path, error);
            path.resize(pathSize);
            m_text.resize(textSize);
        }
    }

    const ListingRequest& m_request;
    VxBuffer<VxString>& m_result;
    Descent m_descent;
    std::wstring m_text; ///< the current folder's full path text, with its trailing "\"
};

// --- Sizes -----------------------------------------------------------------------------------

/// `path` made absolute against the working folder, as the dependency does; false with
/// `error` set when the working folder cannot be read.
bool makeAbsolute(std::string& path, int& error) {
    if (!path.empty() && path.front() == '/')
        return true;
    std::vector<char> buffer(kPathMax);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) {
            error = errno;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string absolute(buffer.data());
    if (!path.empty()) {
        if (absolute.back() != '/')
            absolute += '/';
        absolute += path;
    }
    path = std::move(absolute);
    return true;
}

class Sizer {
public:
    Sizer(unsigned long long& total, SubfolderCheck check) : m_total(total), m_check(check) {}

    void run(std::wstring_view folder) {
        const std::string given = toNativeString(folder);
        Descriptor fd(::open(given.c_str(), kOpenFlags));
        if (fd.get() < 0) {
            const int error = errno;
            raise(kOpenError, given, error);
        }
        // Entries below the folder are measured by their absolute paths.
        std::string& path = m_descent.path();
        path = given;
        int cwdError = 0;
        const bool absolute = makeAbsolute(path, cwdError);
        struct stat st {};
        const bool known = ::fstat(fd.get(), &st) == 0;
        int error = 0;
        if (!m_descent.enter(fd, 0, known ? &st : nullptr, error)) {
            if (error)
                raise(kOpenError, given, error);
            return;
        }
        if (!absolute) {
            throw bfs::filesystem_error(
                "boost::filesystem::current_path",
                boost::system::error_code(cwdError, boost::system::system_category()));
        }
        m_descent.markRoot();
        m_given = given;
        walk();
    }

private:
    void walk() {
        Entry entry{};
        for (;;) {
            if (!m_descent.next(entry)) {
                // Below the top folder a failed read only ends that folder's contribution.
                if (m_descent.depth() == 0) {
                    if (const int error = m_descent.readError())
                        raise(kReadError, m_given, error);
                }
                m_descent.leave();
                if (m_descent.empty())
                    return;
                continue;
            }
            switch (entry.type) {
            case DT_DIR:
                enter(entry);
                break;
            case DT_FIFO:
            case DT_SOCK:
            case DT_CHR:
            case DT_BLK:
                break; // neither a folder nor a regular file: no size
            default:
                measure(entry);
                break;
            }
        }
    }

    /// A regular file adds its size; a link or an entry of unknown type is followed.
    void measure(const Entry& entry) {
        if (m_descent.pathSize(entry) >= kPathMax)
            return; // no path can name it
        const int fd = m_descent.descriptor();
        struct stat st {};
        if (fd < 0 || ::fstatat(fd, entry.name, &st, 0) != 0)
            return;
        if (S_ISREG(st.st_mode))
            m_total += static_cast<unsigned long long>(st.st_size);
        else if (S_ISDIR(st.st_mode) && entry.type != DT_REG)
            enter(entry);
    }

    void enter(const Entry& entry) {
        if (m_check && !allowed(entry))
            return;
        if (m_descent.pathSize(entry) >= kPathMax)
            return; // no path can name it
        const int parent = m_descent.descriptor();
        Descriptor fd(parent < 0 ? -1 : ::openat(parent, entry.name, kOpenFlags));
        if (fd.get() < 0)
            return;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || m_descent.isEntered(st.st_dev, st.st_ino))
            return; // a cycle: this folder is being measured further up
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path.append(entry.name, entry.size);
        int error = 0;
        if (!m_descent.enter(fd, 0, &st, error))
            path.resize(pathSize);
    }

    bool allowed(const Entry& entry) const {
        try {
            return m_check(VxString(fromNativeString(m_descent.pathOf(entry))));
        } catch (...) {
            return false; // the subfolder's walk failed before it began: it adds nothing
        }
    }

    unsigned long long& m_total;
    const SubfolderCheck m_check;
    Descent m_descent;
    std::string m_given;
};

} // namespace

void listFolder(std::wstring_view folder, const ListingRequest& request,
                VxBuffer<VxString>& result) {
    Lister(request, result).run(folder);
}

void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check) {
    Sizer(total, check).run(folder);
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
