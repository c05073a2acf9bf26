// The walker's platform part on POSIX, on the system calls themselves. Every folder is opened
// relative to its parent's descriptor and every entry is asked about relative to its folder's
// (fstatat), so no path is ever built for the kernel and a tree of any depth is walked. Folders
// are read with the shared reader (FolderEntries_posix.h). A file costs a status query only for
// its size and time, a subfolder none (its own descriptor tells its time); links and entries
// whose type the folder does not tell are always asked about.
//
// The serial walk descends with the walks' shared bounded descent (FolderDescent_posix.h), read
// in batches: each open folder holds at most one directory read of entries not yet given, and
// the deepest kOpenFolders folders of the descent keep their descriptors. A folder that has to
// give its descriptor up (the descent went deeper) reads its remaining entries first; on the
// way back up it gets a descriptor again as ".." of the subfolder being left, once its device
// and inode say that it is the same folder, or else by opening the names of the descent again
// from the nearest folder that is still open. The read-ahead's threads read their folders with
// the shared reader, a batch at a time.
#include "internal/NativePath.h"
#include "internal/SerialWalk.h"

#include "FolderDescent_posix.h"
#include "FolderEntries_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

using posixwalk::Descent;
using posixwalk::Descriptor;
using posixwalk::Entry;
using posixwalk::ListedEntry;

/// Subfolders of the descent that keep their descriptors (the top folder always does).
constexpr std::size_t kOpenFolders = 32;
constexpr int kTopFlags = posixwalk::kFolderOpenFlags;
/// A subfolder is never entered through a link, not even one swapped in meanwhile.
constexpr int kSubfolderFlags = kTopFlags | O_NOFOLLOW;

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
    out.error = systemError(error);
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
        out.error = systemError(error);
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
std::error_code readFailure(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

class PosixWalk final : public SerialWalk {
public:
    PosixWalk(std::wstring folder, bool details) : m_top(std::move(folder)), m_details(details) {}
    /// A walk of the open folder `folder` whose text is `text` (with its separator), entered
    /// by the first next().
    PosixWalk(const AheadFolder& folder, std::wstring text, unsigned depth, bool details)
        : m_top(text.substr(0, text.size() - 1)), m_details(details), m_depthBase(depth) {
        m_topPending = true;
        m_pendingTop.fd.reset(::fcntl(folder.descriptor.get(), F_DUPFD_CLOEXEC, 0));
        if (!m_pendingTop.fd.open())
            m_topError = systemError(errno);
        m_pendingTop.identity.st_dev = folder.device;
        m_pendingTop.identity.st_ino = folder.inode;
        m_text = std::move(text);
    }

    bool start(std::error_code& error) override {
        Descriptor top(::open(toNativeString(m_top).c_str(), kTopFlags));
        if (!top.open()) {
            error = systemError(errno);
            return false;
        }
        m_text = entryPrefix(m_top);
        std::error_code failure;
        if (m_descent.enter(top, m_text.size(), nullptr, failure)) {
            m_descent.markRoot();
            return true;
        }
        // No entries: an empty walk, unless the read failed.
        error = readFailure(failure);
        return !error;
    }

    bool next(VxTreeEntry& entry) override {
        if (m_topPending) {
            m_topPending = false;
            if (enterTop(entry))
                return true;
        } else if (m_child.fd.open() && enterChild(entry)) {
            return true;
        }
        if (std::exchange(m_leave, false))
            leave();
        while (!m_descent.empty()) {
            Entry listed;
            if (!m_descent.next(listed)) {
                if (const std::error_code error = readFailure(m_descent.readError())) {
                    reportCurrent(entry, error);
                    return true;
                }
                leave();
                continue;
            }
            if (m_fd < 0)
                m_fd = m_descent.descriptor();
            if (m_fd < 0) {
                // Its remaining entries cannot be asked about: it ends with an entry of kind
                // Error.
                reportCurrent(entry, systemError(errno));
                return true;
            }
            if (describe(entry, m_fd, listed))
                return true;
        }
        return false;
    }

    void skipSubtree() override { m_child.fd.reset(); }

private:
    void leave() {
        m_descent.leave();
        m_fd = -1;
    }

    /// Fills `entry` for the entry `listed` of the current folder, open as `fd`; false when it
    /// vanished.
    bool describe(VxTreeEntry& entry, int fd, const Entry& listed) {
        const std::size_t textSize = m_descent.textSize();
        Description described;
        Found found = describeAt(described, fd, listed.name, listed.type, m_details);
        if (found == Found::Gone)
            return false;
        if (found == Found::Subfolder) {
            // Opened now, so that one that cannot be opened is one entry of kind Error, and
            // entered by the next call of next() unless skipSubtree() comes first.
            Descriptor child;
            struct stat st {};
            found = openAt(described, fd, listed.name, m_details, child, st);
            if (found == Found::Gone)
                return false;
            if (found == Found::Subfolder) {
                m_child.fd = std::move(child);
                m_child.identity = st;
                m_child.name.assign(listed.name, listed.size);
            }
        }
        m_text.resize(textSize);
        appendFromNative(m_text, listed.name, listed.size);
        if (m_child.fd.open())
            m_child.textSize = m_text.size() + 1;
        entry.path = VxString(m_text.data(), m_text.size());
        entry.name = VxString(m_text.data() + textSize, m_text.size() - textSize);
        entry.depth = m_depthBase + static_cast<unsigned>(m_descent.depth());
        entry.kind = described.kind;
        entry.size = described.size;
        entry.lastWriteTime = described.lastWriteTime;
        entry.error = described.error;
        return true;
    }

    /// Enters the top of a walk made for an open folder; true when that gave `entry` (of kind
    /// Error: the folder cannot be read).
    bool enterTop(VxTreeEntry& entry) {
        std::error_code error = m_topError;
        if (!error) {
            if (m_descent.enter(m_pendingTop.fd, m_text.size(), &m_pendingTop.identity, error)) {
                m_descent.markRoot();
                return false;
            }
            m_pendingTop.fd.reset();
            error = readFailure(error);
            if (!error)
                return false;
        }
        report(entry, error, 0, 0, 0);
        return true;
    }

    /// Enters the subfolder that next() gave last; true when that gave `entry` (of kind Error:
    /// its first read failed).
    bool enterChild(VxTreeEntry& entry) {
        std::string& path = m_descent.path();
        const std::size_t pathSize = path.size();
        path += m_child.name;
        m_text.resize(m_child.textSize - 1);
        m_text += L'\\';
        std::error_code error;
        if (m_descent.enter(m_child.fd, m_child.textSize, &m_child.identity, error)) {
            m_fd = -1;
            return false;
        }
        // No entries: nothing to walk, unless the read failed.
        m_child.fd.reset();
        path.resize(pathSize);
        error = readFailure(error);
        if (!error)
            return false;
        report(entry, error, m_descent.depth() + 1, m_child.textSize, m_descent.textSize());
        return true;
    }

    /// An entry of kind Error for the current folder itself, which is left by the next call.
    void reportCurrent(VxTreeEntry& entry, const std::error_code& error) {
        const std::size_t depth = m_descent.depth();
        report(entry, error, depth, m_descent.textSize(),
               depth == 0 ? 0 : m_descent.textSize(depth - 1));
        m_leave = true;
    }

    /// An entry of kind Error for a folder whose read failed: the top (`depth` 0), or the
    /// folder at `depth` below it whose text with its separator is m_text's first `textSize`
    /// characters, its name from `nameStart` on.
    void report(VxTreeEntry& entry, const std::error_code& error, std::size_t depth,
                std::size_t textSize, std::size_t nameStart) {
        if (depth == 0) {
            entry.path = VxString(m_top);
            const std::size_t cut = m_top.find_last_of(L"\\:");
            entry.name = VxString(cut == std::wstring::npos ? m_top : m_top.substr(cut + 1));
        } else {
            m_text.resize(textSize - 1);
            entry.path = m_text.c_str();
            entry.name = m_text.c_str() + nameStart;
        }
        // The folder's own depth as an entry; the top folder of the whole walk counts as 0.
        const unsigned own = m_depthBase + static_cast<unsigned>(depth);
        entry.depth = own == 0 ? 0 : own - 1;
        entry.kind = VxTreeEntryKind::Error;
        entry.size = 0;
        entry.lastWriteTime = -1;
        entry.error = error;
    }

    /// The subfolder that next() gave last, open, to be entered.
    struct Child {
        Descriptor fd;
        struct stat identity {};  ///< its device and inode
        std::string name;         ///< its native name
        std::size_t textSize = 0; ///< its path text with the separator of its entries
    };

    const std::wstring m_top;
    const bool m_details;
    unsigned m_depthBase = 0; ///< the depth of the top folder's entries in the whole walk
    /// The folders from the top down, read a batch at a time; their paths are native names
    /// below the top, whose own path is not kept.
    Descent m_descent{kOpenFolders, kSubfolderFlags, true};
    std::wstring m_text;        ///< the current folder's text and the last entry's name
    Child m_child;              ///< the subfolder that next() gave last
    bool m_topPending = false;  ///< a walk of an open folder, not yet entered
    Child m_pendingTop;         ///< that folder
    std::error_code m_topError; ///< why that folder cannot be read
    bool m_leave = false;       ///< the current folder was reported as failed: leave it
    /// The current folder's descriptor, once asked of the descent since it became current.
    int m_fd = -1;
};

class PosixAheadReader final : public AheadReader {
public:
    explicit PosixAheadReader(bool details) : m_details(details) {}

    std::shared_ptr<AheadFolder> openTop(const std::wstring& folder,
                                         std::error_code& error) override {
        Descriptor fd(::open(toNativeString(folder).c_str(), kTopFlags));
        struct stat st {};
        if (!fd.open() || ::fstat(fd.get(), &st) != 0) {
            error = systemError(errno);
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
            batch.error = systemError(error);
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
