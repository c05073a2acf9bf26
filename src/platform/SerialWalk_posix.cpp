// The walker's platform part on POSIX, on the system calls themselves. Every folder is opened
// relative to its parent's descriptor and every entry is asked about relative to its folder's
// (fstatat), so no path is ever built for the kernel and a tree of any depth is walked. Folders
// are read with the shared reader (FolderEntries_posix.h). A file costs a status query only for
// its size and time, a subfolder none (its own descriptor tells its time); links and entries
// whose type the folder does not tell are always asked about.
//
// Memory of the serial walk. Each open folder holds at most one directory read of entries not
// yet given; the deepest kOpenFolders folders of the descent keep their descriptors. A folder
// that has to give its descriptor up (the descent went deeper) reads its remaining entries
// first; on the way back up it gets a descriptor again as ".." of the subfolder being left,
// once its device and inode say that it is the same folder, or else by opening the names of
// the descent again from the nearest folder that is still open.
#include "internal/NativePath.h"
#include "internal/SerialWalk.h"

#include "FolderEntries_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::walker {

/// An open folder of the read-ahead, with its identity.
class AheadFolder {
public:
    AheadFolder(int fd, const struct stat& st)
        : descriptor(fd), device(st.st_dev), inode(st.st_ino) {}

    posixwalk::Descriptor descriptor;
    const dev_t device;
    const ino_t inode;
};

namespace {

using posixwalk::Descriptor;
using posixwalk::ListedEntry;

/// Subfolders of the descent that keep their descriptors (the top folder always does).
constexpr std::size_t kOpenFolders = 32;
constexpr int kTopFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
/// A subfolder is never entered through a link, not even one swapped in meanwhile.
constexpr int kSubfolderFlags = kTopFlags | O_NOFOLLOW;
/// Stored entry layout: type byte, name length in two bytes, name, NUL.
constexpr std::size_t kEntryHeader = 3;

std::int64_t timeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtime);
}

/// What an entry is, but for its path, name and depth.
struct Description {
    VxTreeEntryKind kind = VxTreeEntryKind::Other;
    unsigned long long size = 0;
    std::int64_t lastWriteTime = -1;
    std::error_code error;
};

enum class Found {
    Gone,      ///< it vanished: no entry
    Done,      ///< described
    Subfolder, ///< a folder, to be opened
};

/// An entry whose status could not be read: gone, or of kind Error.
Found failed(Description& out, int error) {
    if (error == ENOENT)
        return Found::Gone;
    out.kind = VxTreeEntryKind::Error;
    out.error.assign(error, std::system_category());
    return Found::Done;
}

void describeFollowed(Description& out, const struct stat& st, bool link, bool details) {
    if (details)
        out.lastWriteTime = timeOf(st);
    if (S_ISREG(st.st_mode)) {
        out.kind = link ? VxTreeEntryKind::LinkToFile : VxTreeEntryKind::File;
        if (details)
            out.size = static_cast<unsigned long long>(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        out.kind = link ? VxTreeEntryKind::LinkToFolder : VxTreeEntryKind::Folder;
    } else {
        out.kind = VxTreeEntryKind::Other;
    }
}

Found followLink(Description& out, int fd, const char* name, bool details) {
    struct stat st {};
    if (::fstatat(fd, name, &st, 0) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            out.kind = VxTreeEntryKind::DanglingLink;
            return Found::Done;
        }
        out.kind = VxTreeEntryKind::Error;
        out.error.assign(error, std::system_category());
        return Found::Done;
    }
    describeFollowed(out, st, true, details);
    return Found::Done;
}

/// What the entry `name` of the open folder `fd`, listed with the d_type `type`, is.
Found describeAt(Description& out, int fd, const char* name, unsigned char type, bool details) {
    struct stat st {};
    switch (type) {
    case DT_DIR:
        return Found::Subfolder;
    case DT_LNK:
        return followLink(out, fd, name, details);
    case DT_REG:
        if (!details) {
            out.kind = VxTreeEntryKind::File;
            return Found::Done;
        }
        break;
    case DT_UNKNOWN:
        break;
    default: // a FIFO, socket or device: never opened
        out.kind = VxTreeEntryKind::Other;
        if (details && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.lastWriteTime = timeOf(st);
        return Found::Done;
    }
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(out, errno);
    if (S_ISDIR(st.st_mode))
        return Found::Subfolder;
    if (S_ISLNK(st.st_mode))
        return followLink(out, fd, name, details);
    describeFollowed(out, st, false, details);
    return Found::Done;
}

/// Opens the subfolder `name` of the open folder `fd` into `child` (with its status in `st`):
/// Subfolder when it is open, else what it is now (replaced by a file or a link since the
/// folder was read, gone, or an entry of kind Error).
Found openAt(Description& out, int fd, const char* name, bool details, Descriptor& child,
             struct stat& st) {
    child.reset(::openat(fd, name, kSubfolderFlags));
    if (!child.open() || ::fstat(child.get(), &st) != 0) {
        const int error = errno;
        child.reset();
        if (error == ENOTDIR || error == ELOOP) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return failed(out, errno);
            if (S_ISLNK(st.st_mode))
                return followLink(out, fd, name, details);
            describeFollowed(out, st, false, details);
            return Found::Done;
        }
        return failed(out, error);
    }
    out.kind = VxTreeEntryKind::Folder;
    if (details)
        out.lastWriteTime = timeOf(st);
    return Found::Subfolder;
}

/// What a folder's read that ended with `error` reports: a folder removed while it was open
/// reads as gone (ENOENT), its entries with it, which is no failure.
int readFailure(int error) {
    return error == ENOENT ? 0 : error;
}

void storeEntry(std::string& entries, const ListedEntry& listed) {
    entries += static_cast<char>(listed.type);
    entries += static_cast<char>(listed.size & 0xFF);
    entries += static_cast<char>((listed.size >> 8) & 0xFF);
    entries.append(listed.name, listed.size + 1);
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

class PosixWalk final : public SerialWalk {
public:
    PosixWalk(std::wstring folder, bool details) : m_top(std::move(folder)), m_details(details) {}
    /// A walk of the open folder `folder` whose text is `text` (with its separator).
    PosixWalk(const AheadFolder& folder, std::wstring text, unsigned depth, bool details)
        : m_top(text.substr(0, text.size() - 1)), m_details(details), m_depthBase(depth) {
        Folder top;
        top.fd = ::fcntl(folder.descriptor.get(), F_DUPFD_CLOEXEC, 0);
        top.device = folder.device;
        top.inode = folder.inode;
        top.textSize = text.size();
        if (top.fd < 0) {
            top.complete = true;
            top.readError = errno;
        }
        m_text = std::move(text);
        m_folders.push_back(std::move(top));
    }
    ~PosixWalk() override {
        for (Folder& folder : m_folders)
            closeFd(folder.fd);
        closeFd(m_child.fd);
    }
    PosixWalk(const PosixWalk&) = delete;
    PosixWalk& operator=(const PosixWalk&) = delete;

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

private:
    static void closeFd(int fd) {
        if (fd >= 0)
            ::close(fd);
    }

    /// Reads the next entries of `folder` after those not yet given.
    void read(Folder& folder) {
        if (folder.at == folder.entries.size()) {
            folder.entries.clear();
            folder.at = 0;
        }
        bool end = false;
        folder.readError = readFailure(m_reader.readSome(
            folder.fd, [&folder](const ListedEntry& listed) { storeEntry(folder.entries, listed); },
            end));
        folder.complete = end;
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
        Description described;
        Found found = describeAt(described, folder.fd, name, type, m_details);
        if (found == Found::Gone)
            return false;
        if (found == Found::Subfolder) {
            // Opened now, so that one that cannot be opened is one entry of kind Error, and
            // entered by the next call of next() unless skipSubtree() comes first.
            Descriptor child;
            struct stat st {};
            found = openAt(described, folder.fd, name, m_details, child, st);
            if (found == Found::Gone)
                return false;
            if (found == Found::Subfolder) {
                m_child.fd = child.release();
                m_child.device = st.st_dev;
                m_child.inode = st.st_ino;
                m_child.name.assign(name, size);
            }
        }
        m_text.resize(folder.textSize);
        appendFromNative(m_text, name, size);
        if (m_child.fd >= 0)
            m_child.textSize = m_text.size() + 1;
        entry.path = VxString(m_text.data(), m_text.size());
        entry.name = VxString(m_text.data() + folder.textSize, m_text.size() - folder.textSize);
        entry.depth = m_depthBase + static_cast<unsigned>(m_folders.size() - 1);
        entry.kind = described.kind;
        entry.size = described.size;
        entry.lastWriteTime = described.lastWriteTime;
        entry.error = described.error;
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
        if (m_folders.size() - m_firstOpen > kOpenFolders) {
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
    const bool m_details;
    unsigned m_depthBase = 0; ///< the depth of the top folder's entries in the whole walk
    posixwalk::FolderReader m_reader;
    std::vector<Folder> m_folders;
    std::size_t m_firstOpen = 1; ///< folders [1, m_firstOpen) have no descriptor
    std::wstring m_text;         ///< the deepest folder's text and the last entry's name
    Child m_child;               ///< the folder that next() gave last, open
};

class PosixAheadReader final : public AheadReader {
public:
    explicit PosixAheadReader(bool details) : m_details(details) {}

    std::shared_ptr<AheadFolder> openTop(const std::wstring& folder,
                                         std::error_code& error) override {
        Descriptor fd(::open(toNativeString(folder).c_str(), kTopFlags));
        struct stat st {};
        if (!fd.open() || ::fstat(fd.get(), &st) != 0) {
            error.assign(errno, std::system_category());
            return nullptr;
        }
        return std::make_shared<AheadFolder>(fd.release(), st);
    }

    void read(AheadFolder& folder, const std::wstring& text, unsigned depth,
              FolderBatch& batch) override {
        const int fd = folder.descriptor.get();
        const int error = m_reader.readSome(
            fd,
            [&](const ListedEntry& listed) {
                Description described;
                const Found found = describeAt(described, fd, listed.name, listed.type, m_details);
                if (found == Found::Gone)
                    return;
                BatchEntry& added = batch.entries.emplace_back();
                m_text.assign(text);
                appendFromNative(m_text, listed.name, listed.size);
                VxTreeEntry& entry = added.entry;
                entry.path = VxString(m_text.data(), m_text.size());
                entry.name = VxString(m_text.data() + text.size(), m_text.size() - text.size());
                entry.depth = depth;
                if (found == Found::Subfolder) {
                    entry.kind = VxTreeEntryKind::Folder;
                    added.native = static_cast<std::uint32_t>(batch.natives.size());
                    batch.natives.append(listed.name, listed.size + 1);
                    return;
                }
                entry.kind = described.kind;
                entry.size = described.size;
                entry.lastWriteTime = described.lastWriteTime;
                entry.error = described.error;
            },
            batch.end);
        if (readFailure(error) != 0)
            batch.error.assign(error, std::system_category());
    }

    OpenedFolder openSubfolder(AheadFolder& parent, const char* native) override {
        OpenedFolder opened;
        Description described;
        Descriptor child;
        struct stat st {};
        const Found found =
            openAt(described, parent.descriptor.get(), native, m_details, child, st);
        opened.gone = found == Found::Gone;
        opened.kind = described.kind;
        opened.size = described.size;
        opened.lastWriteTime = described.lastWriteTime;
        opened.error = described.error;
        if (found == Found::Subfolder)
            opened.folder = std::make_shared<AheadFolder>(child.release(), st);
        return opened;
    }

    std::unique_ptr<SerialWalk> walkSerially(const AheadFolder& folder, std::wstring text,
                                             unsigned depth) override {
        return std::make_unique<PosixWalk>(folder, std::move(text), depth, m_details);
    }

private:
    const bool m_details;
    posixwalk::FolderReader m_reader;
    std::wstring m_text; ///< an entry's path, being made
};

} // namespace

std::unique_ptr<SerialWalk> SerialWalk::create(std::wstring folder, bool details) {
    return std::make_unique<PosixWalk>(std::move(folder), details);
}

std::unique_ptr<AheadReader> AheadReader::create(bool details) {
    return std::make_unique<PosixAheadReader>(details);
}

} // namespace Tavrin::Voxmere::Foundation::detail::walker
