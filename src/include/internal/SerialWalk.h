// The platform's part of VxTreeWalker, one implementation per platform
// (src/platform/SerialWalk_posix.cpp, SerialWalk_win.cpp):
// - SerialWalk, the walk on the calling thread. Entries come in the order of the recursive
//   listing: enumeration order, depth first, parents before children, links given and never
//   entered. Entry paths are text only: no path of an entry is ever handed to the system, so a
//   tree of any depth is walked whole.
// - AheadReader, what the read-ahead's threads read folders with: an open folder's entries a
//   batch at a time, each entry complete but for a subfolder's own entry, which is complete
//   once the subfolder is opened (openSubfolder). A host without it walks serially.
#pragma once

#include "VxTreeWalker.h"
#include "internal/PathGrammar.h"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::walker {

class SerialWalk {
public:
    /// A walk of the folder `folder` (path text, "/" already turned into "\"); nothing is
    /// opened yet. With `details` false, files are not asked for their size and time.
    static std::unique_ptr<SerialWalk> create(std::wstring folder, bool details);
    virtual ~SerialWalk() = default;

    /// Opens and starts reading the folder; false with `error` set when it cannot be opened
    /// or its first read fails.
    virtual bool start(std::error_code& error) = 0;
    /// The next entry; false at the end. A subfolder that cannot be opened is given as one
    /// entry of kind Error; a folder whose read fails after some entries is followed by an
    /// entry of kind Error with its own path.
    virtual bool next(VxTreeEntry& entry) = 0;
    /// The folder that next() gave last is not entered.
    virtual void skipSubtree() = 0;
};

/// A folder that AheadReader opened; shared by the threads that read it and open its
/// subfolders, and closed when the last of them lets it go. Defined by the platform.
class AheadFolder;

/// One entry of a batch, complete but for a subfolder's (kind Folder), whose kind, time and
/// error come from openSubfolder() with the native name `natives.c_str() + native`.
struct BatchEntry {
    VxTreeEntry entry;
    std::uint32_t native = 0;
};

/// Entries of one folder in the order that it lists them.
struct FolderBatch {
    std::vector<BatchEntry> entries;
    std::string natives;
    bool end = false;      ///< the folder has no more entries
    std::error_code error; ///< a read that failed after these entries (then `end` is true)
};

/// What a subfolder's own entry is once it was opened.
struct OpenedFolder {
    bool gone = false;                             ///< it vanished: no entry
    VxTreeEntryKind kind = VxTreeEntryKind::Error; ///< Folder when `folder` is open
    unsigned long long size = 0;
    std::int64_t lastWriteTime = -1;
    std::error_code error;
    std::shared_ptr<AheadFolder> folder;
};

/// Reads folders for the read-ahead, one thread each (it holds the thread's read buffer).
class AheadReader {
public:
    /// A reader, or null where the host walks serially only. With `details` false, files are
    /// not asked for their size and time.
    static std::unique_ptr<AheadReader> create(bool details);
    virtual ~AheadReader() = default;

    /// Opens the folder `folder` (path text, "\" separating); null with `error` set when it
    /// cannot be opened.
    virtual std::shared_ptr<AheadFolder> openTop(const std::wstring& folder,
                                                 std::error_code& error) = 0;
    /// Appends the next entries of `folder`, whose text (with the separator that its entries
    /// follow) is `text` and whose entries are at `depth`, to `batch`. One thread at a time
    /// reads a folder; any number may open its subfolders meanwhile.
    virtual void read(AheadFolder& folder, const std::wstring& text, unsigned depth,
                      FolderBatch& batch) = 0;
    /// Opens the subfolder `native` of `parent`; also says what it is when it was replaced by
    /// another kind of entry since `parent` was read.
    virtual OpenedFolder openSubfolder(AheadFolder& parent, const char* native) = 0;
    /// A serial walk of the opened `folder`, whose text (with the separator that its entries
    /// follow) is `text` and whose entries are at `depth`; it needs no start().
    virtual std::unique_ptr<SerialWalk> walkSerially(const AheadFolder& folder, std::wstring text,
                                                     unsigned depth) = 0;
};

/// The text of `folder` with the separator that entry names follow
/// (pathgrammar::appendJoinSeparator).
inline std::wstring entryPrefix(std::wstring folder) {
    pathgrammar::appendJoinSeparator(folder);
    return folder;
}

} // namespace Tavrin::Voxmere::Foundation::detail::walker
