// The walker's serial walk on POSIX, on the system calls themselves. Every folder is opened
// relative to its parent's descriptor and every entry is asked about relative to its folder's
// (fstatat), so no path is ever built for the kernel and a tree of any depth is walked.
//
// Memory. Each open folder holds at most one directory read (kReadChunk bytes) of entries
// not yet given; the deepest kOpenFolders folders of the descent keep their descriptors. A
// folder that has to give its descriptor up (the descent went deeper) reads its remaining
// entries first; on the way back up it gets a descriptor again as ".." of the subfolder being
// left, once its device and inode say that it is the same folder, or else by opening the
// names of the descent again from the nearest folder that is still open.
#include "internal/NativePath.h"
#include "internal/SerialWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::walker {
namespace {

/// Subfolders of the descent that keep their descriptors (the top folder always does).
constexpr std::size_t kOpenFolders = 32;
/// Bytes asked for per directory read.
constexpr std::size_t kReadChunk = 32 * 1024;
constexpr int kTopFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
/// A subfolder is never entered through a link, not even one swapped in meanwhile.
constexpr int kSubfolderFlags = kTopFlags | O_NOFOLLOW;
/// Stored entry layout: type byte, name length in two bytes, name, NUL.
constexpr std::size_t kEntryHeader = 3;

bool isDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void storeEntry(std::string& entries, unsigned char type, const char* name) {
    if (isDot(name))
        return;
    const std::size_t size = std::strlen(name);
    entries += static_cast<char>(type);
    entries += static_cast<char>(size & 0xFF);
    entries += static_cast<char>((size >> 8) & 0xFF);
    entries.append(name, size + 1);
}

std::int64_t timeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

/// One folder of the descent.
struct Folder {
    int fd = -1;
    std::string entries;   ///< read and not yet given, stored as storeEntry() writes them
    std::size_t at = 0;    ///< the next entry in `entries`
    bool complete = false; ///< nothing more to read
    int readError = 0;     ///< a read that failed, not yet reported
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t textSize = 0; ///< its path text with the separator that its entries follow
    std::string name;         ///< its native name in its parent (the top: its native path)
};

/// Descriptors that a walk detached for another thread keeps open below its top.
constexpr std::size_t kDetachedOpenFolders = 6;

class PosixWalk final : public SerialWalk {
public:
    explicit PosixWalk(std::wstring folder, std::size_t openFolders = kOpenFolders)
        : m_top(std::move(folder)), m_openFolders(openFolders), m_buffer(kReadChunk) {}
    ~PosixWalk() override {
        for (Folder& folder : m_folders)
            closeFd(folder.fd);
        closeFd(m_child.fd);
    }

    bool start(std::error_code& error) override {
        Folder top;
        top.name = toNativeString(m_top);
        top.fd = ::open(top.name.c_str(), kTopFlags);
        if (top.fd < 0) {
            error.assign(errno, std::system_category());
            return false;
        }
        read(top);
        if (top.entries.empty() && top.readError != 0) {
            error.assign(top.readError, std::system_category());
            closeFd(top.fd);
            return false;
        }
        m_text = entryPrefix(m_top);
        top.textSize = m_text.size();
        m_folders.push_back(std::move(top));
        return true;
    }

    bool next(VxTreeEntry& entry) override {
        if (m_child.fd >= 0)
            enterChild();
        while (!m_folders.empty()) {
            Folder& folder = m_folders.back();
            unsigned char type = 0;
            const char* name = nullptr;
            std::size_t size = 0;
            if (!nextStored(folder, type, name, size)) {
                if (folder.readError != 0) {
                    reportFolder(entry, std::exchange(folder.readError, 0));
                    return true;
                }
                leave();
                continue;
            }
            if (describe(entry, type, name, size))
                return true;
        }
        return false;
    }

    void skipSubtree() override {
        closeFd(m_child.fd);
        m_child.fd = -1;
    }

    std::unique_ptr<SerialWalk> detachSubtree() override {
        if (m_child.fd < 0)
            return nullptr;
        auto walk = std::make_unique<PosixWalk>(m_text.substr(0, m_child.textSize - 1),
                                                kDetachedOpenFolders);
        walk->m_depthBase = static_cast<unsigned>(m_folders.size());
        walk->m_text = m_text.substr(0, m_child.textSize - 1);
        walk->m_text += L'\\';
        Folder top;
        top.fd = std::exchange(m_child.fd, -1);
        top.device = m_child.device;
        top.inode = m_child.inode;
        top.textSize = m_child.textSize;
        walk->m_folders.push_back(std::move(top));
        return walk;
    }

private:
    static void closeFd(int fd) {
        if (fd >= 0)
            ::close(fd);
    }

    /// Reads the next chunk of `folder`'s entries after those not yet given.
    void read(Folder& folder) {
        if (folder.at == folder.entries.size()) {
            folder.entries.clear();
            folder.at = 0;
        }
#if defined(__linux__)
        const ssize_t got = ::getdents64(folder.fd, m_buffer.data(), m_buffer.size());
        if (got <= 0) {
            if (got < 0)
                folder.readError = errno;
            folder.complete = true;
            return;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* raw = reinterpret_cast<const struct dirent64*>(m_buffer.data() + at);
            at += raw->d_reclen;
            storeEntry(folder.entries, raw->d_type, raw->d_name);
        }
#else
        // Elsewhere the whole folder at once, through a stream on a copy of the descriptor.
        folder.complete = true;
        const int copy = ::dup(folder.fd);
        DIR* const stream = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!stream) {
            folder.readError = errno;
            closeFd(copy);
            return;
        }
        for (;;) {
            errno = 0;
            const struct dirent* raw = ::readdir(stream);
            if (!raw) {
                folder.readError = errno;
                break;
            }
            storeEntry(folder.entries, raw->d_type, raw->d_name);
        }
        ::closedir(stream);
#endif
    }

    bool nextStored(Folder& folder, unsigned char& type, const char*& name, std::size_t& size) {
        while (folder.at == folder.entries.size()) {
            if (folder.complete)
                return false;
            read(folder);
        }
        const char* at = folder.entries.data() + folder.at;
        type = static_cast<unsigned char>(at[0]);
        size = static_cast<unsigned char>(at[1]) |
               (static_cast<std::size_t>(static_cast<unsigned char>(at[2])) << 8);
        name = at + kEntryHeader;
        folder.at += kEntryHeader + size + 1;
        return true;
    }

    /// Fills `entry` for the entry `name` of the deepest folder; false when it vanished.
    bool describe(VxTreeEntry& entry, unsigned char type, const char* name, std::size_t size) {
        const Folder& folder = m_folders.back();
        m_text.resize(folder.textSize);
        appendFromNative(m_text, name, size);
        entry.path = m_text.c_str();
        entry.name = m_text.c_str() + folder.textSize;
        entry.depth = m_depthBase + static_cast<unsigned>(m_folders.size() - 1);
        entry.size = 0;
        entry.lastWriteTime = -1;
        entry.error.clear();
        const int fd = folder.fd;
        struct stat st {};
        switch (type) {
        case DT_DIR:
            return openChild(entry, fd, name, size);
        case DT_LNK:
            return followLink(entry, fd, name);
        case DT_REG:
        case DT_UNKNOWN:
            break;
        default: // a FIFO, socket or device: never opened
            entry.kind = VxTreeEntryKind::Other;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                entry.lastWriteTime = timeOf(st);
            return true;
        }
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(entry, errno);
        if (S_ISDIR(st.st_mode))
            return openChild(entry, fd, name, size);
        if (S_ISLNK(st.st_mode))
            return followLink(entry, fd, name);
        describeFollowed(entry, st, false);
        return true;
    }

    /// An entry whose status could not be read: gone (false), or of kind Error.
    static bool failed(VxTreeEntry& entry, int error) {
        if (error == ENOENT)
            return false;
        entry.kind = VxTreeEntryKind::Error;
        entry.error.assign(error, std::system_category());
        return true;
    }

    static void describeFollowed(VxTreeEntry& entry, const struct stat& st, bool link) {
        entry.lastWriteTime = timeOf(st);
        if (S_ISREG(st.st_mode)) {
            entry.kind = link ? VxTreeEntryKind::LinkToFile : VxTreeEntryKind::File;
            entry.size = static_cast<unsigned long long>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = link ? VxTreeEntryKind::LinkToFolder : VxTreeEntryKind::Folder;
        } else {
            entry.kind = VxTreeEntryKind::Other;
        }
    }

    static bool followLink(VxTreeEntry& entry, int fd, const char* name) {
        struct stat st {};
        if (::fstatat(fd, name, &st, 0) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) {
                entry.kind = VxTreeEntryKind::DanglingLink;
                return true;
            }
            entry.kind = VxTreeEntryKind::Error;
            entry.error.assign(error, std::system_category());
            return true;
        }
        describeFollowed(entry, st, true);
        return true;
    }

    /// A subfolder: opened now, so that one that cannot be opened is one entry of kind Error,
    /// and entered by the next call of next() unless skipSubtree() comes first.
    bool openChild(VxTreeEntry& entry, int fd, const char* name, std::size_t size) {
        const int child = ::openat(fd, name, kSubfolderFlags);
        struct stat st {};
        if (child < 0 || ::fstat(child, &st) != 0) {
            const int error = errno;
            closeFd(child);
            if (error == ENOTDIR || error == ELOOP) {
                // Replaced by a file or a link since the folder was read.
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return failed(entry, errno);
                if (S_ISLNK(st.st_mode))
                    return followLink(entry, fd, name);
                describeFollowed(entry, st, false);
                return true;
            }
            return failed(entry, error);
        }
        entry.kind = VxTreeEntryKind::Folder;
        entry.lastWriteTime = timeOf(st);
        m_child.fd = child;
        m_child.device = st.st_dev;
        m_child.inode = st.st_ino;
        m_child.name.assign(name, size);
        m_child.textSize = m_text.size() + 1;
        return true;
    }

    void enterChild() {
        Folder child;
        child.fd = std::exchange(m_child.fd, -1);
        child.device = m_child.device;
        child.inode = m_child.inode;
        child.name = std::move(m_child.name);
        child.textSize = m_child.textSize;
        m_text.resize(child.textSize - 1);
        m_text += L'\\';
        m_folders.push_back(std::move(child));
        // Keep the descriptors of the deepest folders only.
        if (m_folders.size() - m_firstOpen > m_openFolders) {
            Folder& shallow = m_folders[m_firstOpen++];
            while (!shallow.complete)
                read(shallow);
            closeFd(shallow.fd);
            shallow.fd = -1;
        }
    }

    /// Leaves the deepest folder for its parent, which gets its descriptor back if it lost it.
    void leave() {
        Folder& folder = m_folders.back();
        const std::size_t parent = m_folders.size() - 2;
        if (m_folders.size() > 1 && m_folders[parent].fd < 0)
            reopen(parent, folder.fd);
        closeFd(folder.fd);
        m_folders.pop_back();
        if (m_firstOpen > m_folders.size() - 1 && m_firstOpen > 1)
            m_firstOpen = m_folders.empty() ? 1 : std::max<std::size_t>(1, m_folders.size() - 1);
    }

    void reopen(std::size_t index, int childFd) {
        Folder& folder = m_folders[index];
        int fd = ::openat(childFd, "..", kTopFlags);
        struct stat st {};
        if (fd >= 0 &&
            (::fstat(fd, &st) != 0 || st.st_dev != folder.device || st.st_ino != folder.inode)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            // Entered by another way than its parent's ".." leads: open the names again
            // from the nearest folder that is open.
            std::size_t from = index;
            while (m_folders[from].fd < 0)
                --from;
            fd = m_folders[from].fd;
            for (std::size_t at = from + 1; at <= index && fd >= 0; ++at) {
                const int next = ::openat(fd, m_folders[at].name.c_str(), kSubfolderFlags);
                const int error = errno;
                if (fd != m_folders[from].fd)
                    ::close(fd);
                fd = next;
                errno = error;
            }
        }
        if (fd < 0) {
            // Its remaining entries cannot be asked about: it ends with an entry of kind
            // Error.
            folder.readError = errno;
            folder.entries.clear();
            folder.at = 0;
            return;
        }
        folder.fd = fd;
        m_firstOpen = index;
    }

    /// An entry of kind Error for the deepest folder itself, whose read failed.
    void reportFolder(VxTreeEntry& entry, int error) {
        const std::size_t depth = m_folders.size() - 1;
        if (depth == 0) {
            entry.path = VxString(m_top);
            const std::size_t cut = m_top.find_last_of(L"\\:");
            entry.name = VxString(cut == std::wstring::npos ? m_top : m_top.substr(cut + 1));
        } else {
            const std::size_t textSize = m_folders.back().textSize - 1;
            m_text.resize(textSize);
            entry.path = m_text.c_str();
            entry.name = m_text.c_str() + m_folders[depth - 1].textSize;
        }
        // The folder's own depth as an entry; the top folder of the whole walk counts as 0.
        const unsigned own = m_depthBase + static_cast<unsigned>(depth);
        entry.depth = own == 0 ? 0 : own - 1;
        entry.kind = VxTreeEntryKind::Error;
        entry.size = 0;
        entry.lastWriteTime = -1;
        entry.error.assign(error, std::system_category());
    }

    struct Child {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;
        std::size_t textSize = 0;
    };

    const std::wstring m_top;
    const std::size_t m_openFolders;
    unsigned m_depthBase = 0; ///< the depth of the top folder's entries in the whole walk
    std::vector<char> m_buffer;
    std::vector<Folder> m_folders;
    std::size_t m_firstOpen = 1; ///< folders [1, m_firstOpen) have no descriptor
    std::wstring m_text;         ///< the deepest folder's text and the last entry's name
    Child m_child;               ///< the folder that next() gave last, open
};

} // namespace

std::unique_ptr<SerialWalk> SerialWalk::create(std::wstring folder) {
    return std::make_unique<PosixWalk>(std::move(folder));
}

} // namespace Tavrin::Voxmere::Foundation::detail::walker
