// The bounded descent of the POSIX tree walks (FolderDescent_posix.h).
#include "FolderDescent_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace Tavrin::Voxmere::Foundation::detail::posixwalk {
namespace {

/// The longest path the kernel takes, terminating NUL included.
constexpr std::size_t kPathMax = PATH_MAX;
/// Stored entry layout: type byte, name length in two bytes, name, NUL.
constexpr std::size_t kEntryHeader = 3;
/// The type byte of an entry taken away from next() (no DT_* value).
constexpr unsigned char kTaken = 0xFF;

/// Stores each entry that the reader gives after those in `entries`.
struct Store {
    std::string& entries;
    void operator()(const ListedEntry& entry) const {
        entries += static_cast<char>(entry.type);
        // The length is stored low byte first: a name of 300 bytes (0x012C) gives 0x2C, then 0x01.
        // Two bytes hold lengths up to 65535.
        entries += static_cast<char>(entry.size & 0xFF);
        entries += static_cast<char>((entry.size >> 8) & 0xFF);
        entries.append(entry.name, entry.size + 1);
    }
};

/// The entry stored at `at`.
Entry entryAt(const char* at) {
    // The name is not copied: it points into the stored bytes, so the entry is valid until that
    // string changes.
    Entry entry;
    entry.type = static_cast<unsigned char>(at[0]);
    entry.size = static_cast<unsigned char>(at[1]) |
                 (static_cast<std::size_t>(static_cast<unsigned char>(at[2])) << 8);
    entry.name = at + kEntryHeader;
    return entry;
}

} // namespace

// Opens the folder above `child` through ".." and checks that it is the expected one, because a
// folder that was moved or entered through a link has another parent. Returns 0, or an error
// number with `parent` closed.
int openParent(int child, dev_t device, ino_t inode, Descriptor& parent) {
    parent.reset(::openat(child, "..", kFolderOpenFlags));
    if (!parent.open())
        return errno;
    struct stat st {};
    const int error = ::fstat(parent.get(), &st) != 0             ? errno
                      : st.st_dev != device || st.st_ino != inode ? EBUSY
                                                                  : 0;
    if (error != 0)
        parent.reset();
    return error;
}

Descent::~Descent() {
    for (const Folder& folder : m_folders) {
        if (folder.fd >= 0)
            ::close(folder.fd);
    }
}

// Stores the folder's entries behind those of its ancestors and makes it the deepest folder. With
// no entry stored it returns false, leaves `fd` with the caller, and `failure` tells a read error
// from an empty folder. An error after some entries does not stop the descent; it is kept in the
// folder.
bool Descent::enter(Descriptor& fd, std::size_t textSize, const struct stat* identity,
                    std::error_code& failure) {
    const std::size_t begin = m_entries.size();
    bool complete = true;
    int error = 0;
    if (m_options.batched) {
        error = readBatch(fd.get(), complete);
    } else if (m_options.inodeOrderFrom != 0) {
        error = m_reader.readAll(fd.get(), [this](const ListedEntry& entry) { store(entry); });
        if (m_inodes.size() >= m_options.inodeOrderFrom)
            sortByInode(begin);
        // The offsets noted here are valid for this one folder, so the list must be empty before
        // the next one is read.
        m_inodes.clear();
    } else {
        error = m_reader.readAll(fd.get(), Store{m_entries});
    }
    if (m_entries.size() == begin) {
        failure = error != 0 ? systemError(error) : std::error_code();
        return false;
    }
    Folder folder{fd.get(), begin, m_entries.size(), error, m_path.size(), textSize};
    folder.complete = complete;
    folder.scan = begin;
    if (identity) {
        folder.identified = true;
        folder.device = identity->st_dev;
        folder.inode = identity->st_ino;
    }
    // The descriptor is released after the push, so that `fd` still owns it if push_back throws.
    m_folders.push_back(folder);
    fd.release();
    failure.clear();
    if (!m_path.empty() && m_path.back() != '/')
        m_path += '/';
    // Keep the descriptors of the deepest folders only. A folder that loses its descriptor
    // keeps its identity, to recognise it when it is opened again.
    const std::size_t deepest = m_folders.size() - 1;
    // With openFolders 2 and m_lowestOpen 1, entering the folder at depth 3 closes the one at
    // depth 1 and leaves those at 2 and 3 open.
    if (deepest >= m_lowestOpen + m_options.openFolders) {
        // The unread entries can be read only through the descriptor, so they are fetched before
        // it is closed.
        if (!m_folders[m_lowestOpen].complete)
            readRest(m_lowestOpen);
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

// Notes the entry's offset before storing it, so that sortByInode() can find the record again.
void Descent::store(const ListedEntry& entry) {
    m_inodes.emplace_back(entry.inode, m_entries.size());
    Store{m_entries}(entry);
}

// Rebuilds the records from `begin` on in inode order. The pairs compare by offset second, so
// entries with equal inodes keep the order in which they were read.
void Descent::sortByInode(std::size_t begin) {
    std::sort(m_inodes.begin(), m_inodes.end());
    std::string sorted;
    sorted.reserve(m_entries.size() - begin);
    for (const auto& entry : m_inodes) {
        const std::size_t at = entry.second;
        sorted.append(m_entries, at, kEntryHeader + entryAt(m_entries.data() + at).size + 1);
    }
    m_entries.replace(begin, std::string::npos, sorted);
}

void Descent::leave() {
    pop(nullptr);
}

void Descent::leave(Descriptor& kept) {
    pop(&kept);
}

// Removes the deepest folder and makes its parent current again, with entries, path and descriptor
// as the parent needs them.
void Descent::pop(Descriptor* kept) {
    // So on the way up each folder is open again when its parent is reached, and no folder
    // needs to be opened again by its path but one entered through a link.
    Folder& folder = m_folders.back();
    if (m_folders.size() > 1) {
        Folder& parent = m_folders[m_folders.size() - 2];
        if (parent.fd < 0) {
            Descriptor reopened;
            // This must happen while the child's descriptor is still open, since ".." is looked up
            // from it. The error is kept for descriptor() to report.
            m_reopenError = folder.fd < 0 || !parent.identified
                                ? EBADF
                                : openParent(folder.fd, parent.device, parent.inode, reopened);
            parent.fd = reopened.release();
        }
    }
    if (kept)
        kept->reset(folder.fd);
    else if (folder.fd >= 0)
        ::close(folder.fd);
    // Each folder's entries begin where its parent's end, so cutting at the parent's end drops
    // just this folder's.
    m_entries.resize(m_folders.size() > 1 ? m_folders[m_folders.size() - 2].end : 0);
    m_folders.pop_back();
    if (!m_folders.empty()) {
        m_path.resize(m_folders.size() > 1 ? pathStart(m_folders.back()) : m_rootStart);
        const std::size_t current = m_folders.size() - 1;
        if (m_lowestOpen > current + 1)
            m_lowestOpen = current + 1;
        // A reopened parent counts towards the limit again, so a later enter() can close it in its
        // turn.
        if (current > 0 && m_folders.back().fd >= 0 && m_lowestOpen > current)
            m_lowestOpen = current;
    }
}

// Gives the next entry that was not taken. In batched mode this may replace the stored entries,
// after which names given earlier are no longer valid.
bool Descent::next(Entry& entry) {
    Folder& folder = m_folders.back();
    do {
        if (folder.next == folder.end)
            return m_options.batched && nextBatch(entry);
        entry = entryAt(m_entries.data() + folder.next);
        folder.next += kEntryHeader + entry.size + 1;
        // Taken entries are counted too, so an entry's position does not depend on what was taken
        // before it.
        ++folder.index;
    } while (entry.type == kTaken);
    return true;
}

// Reads until at least one entry is stored or the end is reached, so a batch without entries means
// that the folder has no more.
int Descent::readBatch(int fd, bool& complete) {
    const std::size_t begin = m_entries.size();
    bool end = false;
    int error = 0;
    while (!end && m_entries.size() == begin) {
        error = m_reader.readSome(fd, Store{m_entries}, end);
    }
    complete = end;
    return error;
}

bool Descent::nextBatch(Entry& entry) {
    Folder& folder = m_folders.back();
    if (folder.complete || folder.fd < 0)
        return false;
    // The folder's entries are the last ones stored: those given make room for the next.
    const std::size_t begin = m_folders.size() > 1 ? m_folders[m_folders.size() - 2].end : 0;
    m_entries.resize(begin);
    folder.readError = readBatch(folder.fd, folder.complete);
    folder.next = folder.scan = begin;
    // The positions run on across batches; only the offsets start again.
    folder.scanIndex = folder.index;
    folder.end = m_entries.size();
    return folder.next != folder.end && next(entry);
}

// Reads what is left of a folder that may have deeper ones below it. If its entries end at 100 and
// its child's span 100 to 160, 40 more bytes move its end to 140 and the child's range to 140 to
// 200.
void Descent::readRest(std::size_t depth) {
    Folder& folder = m_folders[depth];
    std::string rest;
    bool end = false;
    while (!end) {
        folder.readError = m_reader.readSome(folder.fd, Store{rest}, end);
    }
    folder.complete = true;
    m_entries.insert(folder.end, rest);
    folder.end += rest.size();
    for (std::size_t deeper = depth + 1; deeper < m_folders.size(); ++deeper) {
        m_folders[deeper].next += rest.size();
        m_folders[deeper].scan += rest.size();
        m_folders[deeper].end += rest.size();
    }
}

// Looks through the stored entries that next() has not reached, with a cursor of its own, so
// next() still gives them unless they are taken. It reads nothing more from the folder.
bool Descent::ahead(std::size_t depth, Entry& entry) {
    Folder& folder = m_folders[depth];
    if (folder.scan < folder.next) {
        folder.scan = folder.next;
        folder.scanIndex = folder.index;
    }
    while (folder.scan != folder.end) {
        entry = entryAt(m_entries.data() + folder.scan);
        folder.scan += kEntryHeader + entry.size + 1;
        ++folder.scanIndex;
        if (entry.type != kTaken)
            return true;
    }
    return false;
}

// The entry's name must still point into m_entries: the type byte is found three bytes before it,
// so a name at offset 23 marks the byte at 20.
void Descent::take(const Entry& entry) {
    m_entries[static_cast<std::size_t>(entry.name - m_entries.data()) - kEntryHeader] =
        static_cast<char>(kTaken);
}

// The position of the entry that ahead() gave last at `depth`. With folder 0 at index 3 and
// scanIndex 5 at depth 1, the numbers 2 and 4 follow the prefix.
WalkOrder Descent::aheadOrder(const WalkOrder& prefix, std::size_t depth) const {
    WalkOrder order = folderOrder(prefix, depth);
    order.push_back(m_folders[depth].scanIndex - 1);
    return order;
}

// Adds, for each folder above `depth`, the position of the entry it gave last; depth 0 gives the
// prefix alone.
WalkOrder Descent::folderOrder(const WalkOrder& prefix, std::size_t depth) const {
    WalkOrder order(prefix);
    for (std::size_t at = 0; at < depth; ++at)
        order.push_back(m_folders[at].index - 1);
    return order;
}

WalkOrder Descent::order(const WalkOrder& prefix, bool afterEntries) const {
    WalkOrder order(prefix);
    for (const Folder& folder : m_folders)
        order.push_back(folder.index - 1);
    if (afterEntries)
        order.back() = kAfterEntries;
    return order;
}

// Gives the deepest folder's descriptor, which the descent still owns, or -1 with errno set. A
// closed one is reopened by its path from the nearest open folder above, if the options allow it.
int Descent::descriptor() {
    Folder& folder = m_folders.back();
    if (folder.fd >= 0)
        return folder.fd;
    if (!m_options.reopenByPath) {
        errno = m_reopenError;
        return -1;
    }
    std::size_t from = m_folders.size() - 1;
    while (m_folders[from].fd < 0)
        --from;
    std::size_t at = from == 0 ? m_rootStart : pathStart(m_folders[from]);
    int fd = m_folders[from].fd;
    std::string piece;
    while (at < folder.pathSize) {
        // The longest run of whole names from `at` that the kernel takes in one go.
        std::size_t end = folder.pathSize;
        if (end - at >= kPathMax) {
            // With a PATH_MAX of 4096 the slash is sought up to 4095 bytes after `at`, which
            // leaves room for the terminating NUL.
            end = m_path.rfind('/', at + kPathMax - 1);
            if (end == std::string::npos || end <= at) {
                errno = ENAMETOOLONG;
                end = at; // cannot happen: names are shorter than PATH_MAX
            }
        }
        if (end == at) {
            if (fd != m_folders[from].fd)
                ::close(fd);
            return -1;
        }
        piece.assign(m_path, at, end - at);
        const int next = ::openat(fd, piece.c_str(), m_options.openFlags);
        const int error = errno;
        // Descriptors of intermediate steps are closed here, but the starting one belongs to its
        // folder. errno was saved first because close() may change it.
        if (fd != m_folders[from].fd)
            ::close(fd);
        if (next < 0) {
            errno = error;
            return -1;
        }
        fd = next;
        // Skips the slash; after the last piece this passes pathSize and ends the loop.
        at = end + 1;
    }
    if (folder.identified) {
        struct stat st {};
        const int error = ::fstat(fd, &st) != 0                                     ? errno
                          : st.st_dev != folder.device || st.st_ino != folder.inode ? ESTALE
                                                                                    : 0;
        if (error != 0) {
            // Moved or replaced since it was entered: what its path leads to now is not walked.
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    folder.fd = fd;
    m_lowestOpen = m_folders.size() - 1;
    return folder.fd;
}

} // namespace Tavrin::Voxmere::Foundation::detail::posixwalk
