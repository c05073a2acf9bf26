// The bounded descent that the POSIX tree walks share: the folders from a walk's top down to
// the current one, each read completely when it is entered (FolderEntries_posix.h) or a batch
// at a time (below), their entries on one stack, and the native path of the deepest.
//
// Descriptors. The top folder's descriptor and those of the deepest few folders stay open. On
// the way back up, a folder that lost its descriptor gets it back as ".." of the subfolder
// being left, once its device and inode say that this is the same folder; only where that is
// not so (the subfolder was reached through a link) is it opened again by its path below the
// nearest open folder, in pieces shorter than PATH_MAX, when it is needed. So a walk holds a
// bounded number of descriptors at any depth, at a cost that grows with the depth only
// linearly, and a bounded amount of machine stack: it never calls itself.
//
// Batches. A descent made to read in batches reads only the reader's first batch of a folder
// when it enters it, and the next when those entries are used up; so a folder holds at most one
// read of entries, and a walk of a huge flat folder costs bounded memory. A folder that gives up
// its descriptor (the descent went deeper) reads its remaining entries first.
//
// Options (DescentOptions) also fit the descent to a walk that changes the tree, as the removal
// does: a large folder's entries given in the order of their inode numbers; a folder opened
// again only through ".." of its child, never by its path (whatever lies at the path now is
// not the walk's); and a look ahead at the entries of every folder of the descent, of which
// the walk may take some away from next() (to hand them to another worker).
#pragma once

#include "internal/ErrorCodes.h"
#include "internal/TreeCall.h"

#include "FolderEntries_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::posixwalk {

/// The flags with which the walks open a folder to read it.
inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

/// Opens ".." of the open folder `child` as `parent`, kept only when it is the folder `device`
/// and `inode`; 0, or the error (EBUSY: ".." is another folder, as when `child` was moved).
int openParent(int child, dev_t device, ino_t inode, Descriptor& parent);

/// One entry of the current folder, as the descent stored it.
struct Entry {
    unsigned char type; ///< DT_*
    const char* name;   ///< NUL-terminated; valid until the folder is left (read in
                        ///< batches: until the next call of next() too)
    std::size_t size;   ///< of the name, in bytes
};

/// How a descent keeps its folders; the defaults are those of the listings, sizes and copy.
struct DescentOptions {
    /// How many folders below the top keep their descriptors.
    std::size_t openFolders = 32;
    /// How a folder is opened again by its path (kFolderOpenFlags, with O_NOFOLLOW where a
    /// link must not be entered).
    int openFlags = kFolderOpenFlags;
    /// Folders with at least this many entries give them in the order of their inode numbers,
    /// in which a file system finds them with the least seeking; 0: always in the order listed.
    /// Not with `batched`.
    std::size_t inodeOrderFrom = 0;
    /// Whether a folder that lost its descriptor may be opened again by its path. Without, it
    /// is opened again only as ".." of the subfolder being left, once its device and inode say
    /// that it is the same folder; otherwise it stays closed and descriptor() fails (EBUSY: it
    /// was moved away).
    bool reopenByPath = true;
    /// Folders are read a batch at a time, not whole when entered (the streaming walker).
    bool batched = false;
};

/// The folders of the current descent, their entries, and the path of the deepest one.
class Descent {
public:
    /// `openFolders`: how many folders below the top keep their descriptors; `openFlags`: how
    /// a folder is opened again (kFolderOpenFlags, with O_NOFOLLOW where a link must not be
    /// entered); `batched`: folders are read a batch at a time, not whole when entered.
    explicit Descent(std::size_t openFolders = 32, int openFlags = kFolderOpenFlags,
                     bool batched = false)
        : Descent(DescentOptions{openFolders, openFlags, 0, true, batched}) {}
    explicit Descent(const DescentOptions& options) : m_options(options) {}
    ~Descent();
    Descent(const Descent&) = delete;
    Descent& operator=(const Descent&) = delete;

    /// The current folder's path as given to the walk, followed by "/" unless it ends in one:
    /// the entries' paths continue it. Callers add a name to it before enter().
    std::string& path() { return m_path; }
    /// The current folder's own path, and that of the folder at `depth` (0 to depth()).
    std::string folderPath() const { return m_path.substr(0, m_folders.back().pathSize); }
    std::string folderPath(std::size_t depth) const {
        return m_path.substr(0, m_folders[depth].pathSize);
    }
    /// Length of the path of `entry` of the current folder, and the path itself.
    std::size_t pathSize(const Entry& entry) const { return m_path.size() + entry.size; }
    std::string pathOf(const Entry& entry) const {
        return std::string(m_path).append(entry.name, entry.size);
    }

    bool empty() const { return m_folders.empty(); }
    std::size_t depth() const { return m_folders.size() - 1; }
    /// The failure of a read of the current folder after its last entry given, if any.
    std::error_code readError() const {
        const int error = m_folders.back().readError;
        return error != 0 ? systemError(error) : std::error_code();
    }
    std::size_t textSize() const { return m_folders.back().textSize; }
    /// What the caller keeps for the folder at `depth` (0 to depth()).
    std::size_t textSize(std::size_t depth) const { return m_folders[depth].textSize; }

    /// Reads the folder open as `fd`, whose path path() now holds, and makes it the current
    /// folder, remembering `textSize` (what the caller keeps for it, such as the length of its
    /// text); the descent then owns the descriptor. `identity` is the folder's device and
    /// inode when the caller has them (or null). A folder without entries is not entered;
    /// `failure` then tells the error of its failed read, or is clear.
    bool enter(Descriptor& fd, std::size_t textSize, const struct stat* identity,
               std::error_code& failure);

    /// Leaves the current folder for its parent. A parent that lost its descriptor gets it
    /// back as ".." of the folder being left, if that is the parent indeed (the same device
    /// and inode; not so for a folder that was entered through a link).
    void leave();
    /// The same, handing the folder's descriptor to `kept` instead of closing it.
    void leave(Descriptor& kept);

    /// The next entry of the current folder that was not taken away (take()); false after its
    /// last one. Read in batches, it reads the folder's next batch when those read are used
    /// up, over the entries that next() gave before.
    bool next(Entry& entry);

    /// Looks ahead in the folder at `depth` (0 to depth()): its next entry that neither next()
    /// nor ahead() gave yet, in the order that next() would give it; false after its last one.
    bool ahead(std::size_t depth, Entry& entry);
    /// Takes the entry that ahead() gave last away from next(), which passes over it (its
    /// place in the walk stays taken).
    void take(const Entry& entry);
    /// The place in the walk of the entry that ahead(depth) gave last, below `prefix`.
    WalkOrder aheadOrder(const WalkOrder& prefix, std::size_t depth) const;
    /// The place in the walk of the folder at `depth` (0 to depth()), below `prefix` (the
    /// place of the top).
    WalkOrder folderOrder(const WalkOrder& prefix, std::size_t depth) const;

    /// The place in the walk of the entry that next() gave last, below `prefix` (the place of
    /// the descent's top); with `afterEntries`, that of the current folder's end instead.
    WalkOrder order(const WalkOrder& prefix, bool afterEntries) const;

    /// The current folder's descriptor, opened again when it was closed: by its path below
    /// the nearest folder of the descent that is open (the top is), in pieces shorter than
    /// PATH_MAX, and used only when it is still the folder it was (device and inode). -1 with
    /// errno set when that fails (ESTALE: the path now leads to another folder). Without
    /// DescentOptions::reopenByPath never by its path: -1 with the error of its reopening
    /// through ".." (EBUSY: it was moved away).
    int descriptor();
    /// The descriptor of the folder at `depth` (0 to depth()) as it is, -1 while closed; and
    /// whether every folder of the descent holds its descriptor.
    int descriptorAt(std::size_t depth) const { return m_folders[depth].fd; }
    bool allOpen() const { return m_lowestOpen == 1; }

    /// The name of the folder at `depth` (1 to depth(): below the top) in its parent.
    std::string_view name(std::size_t depth) const {
        const std::size_t start = depth == 1 ? m_rootStart : pathStart(m_folders[depth - 1]);
        return std::string_view(m_path).substr(start, m_folders[depth].pathSize - start);
    }

    /// Records where the top's entries' names start in path(), once the top is entered.
    void markRoot() { m_rootStart = m_path.size(); }

private:
    struct Folder {
        int fd;                  ///< -1 while closed
        std::size_t next;        ///< offset in m_entries of the next entry to visit
        std::size_t end;         ///< offset after its last entry (the first is its parent's end)
        int readError;           ///< a read that failed after its last entry, or 0
        std::size_t pathSize;    ///< length of its own path in m_path
        std::size_t textSize;    ///< what the caller keeps for it
        std::uint32_t index = 0; ///< entries given by next() so far
        std::size_t scan = 0;    ///< offset in m_entries of the next entry to look ahead at
        std::uint32_t scanIndex = 0; ///< its index in the folder
        bool identified = false;     ///< device and inode are known
        bool complete = true;        ///< read to its end (read in batches: not yet, maybe)
        dev_t device = 0;
        ino_t inode = 0;
    };

    static std::size_t pathStart(const Folder& folder) { return folder.pathSize + 1; }
    /// With inodeOrderFrom: stores one entry that the reader gave, noting its inode number.
    void store(const ListedEntry& entry);
    /// Puts the entries from `begin` on in the order of their inode numbers.
    void sortByInode(std::size_t begin);
    /// leave(), the descriptor handed to `kept` when that is not null.
    void pop(Descriptor* kept);
    /// Read in batches: stores the open folder `fd`'s next batch that holds entries, or none
    /// at its end (then `complete` turns true); 0 or the errno of a read that failed.
    int readBatch(int fd, bool& complete);
    /// Read in batches: reads the current folder's next batch in place of its entries given
    /// and gives its first entry; false when it has no more. Kept out of next(), whose every
    /// other call it would slow.
    [[gnu::noinline]] bool nextBatch(Entry& entry);
    /// Read in batches: the remaining entries of the folder at `depth`, stored after those
    /// read, before the deeper folders' entries.
    void readRest(std::size_t depth);

    const DescentOptions m_options;
    FolderReader m_reader;
    std::vector<Folder> m_folders;
    std::string m_entries; ///< per entry: type byte, name length in two bytes, name, NUL
    std::string m_path;
    std::size_t m_rootStart = 0;
    /// Folders [1, m_lowestOpen) of the descent have no descriptor.
    std::size_t m_lowestOpen = 1;
    /// Why the current folder could not be opened again through "..", where its path may not
    /// be used instead.
    int m_reopenError = 0;
    /// With inodeOrderFrom: the inode number and offset in m_entries of each entry of the
    /// folder being read.
    std::vector<std::pair<ino_t, std::size_t>> m_inodes;
};

} // namespace Tavrin::Voxmere::Foundation::detail::posixwalk
