// VxTreeWalker: a folder tree one entry at a time, in the order of a recursive listing,
// with memory bounded by the tree's depth rather than its size.
#pragma once

#include "VxFileSystemExport.h"
#include "VxTreeOptions.h"

#include <VxString.h>

#include <cstdint>
#include <system_error>

namespace Tavrin::Voxmere::Foundation {

/// What an entry met by VxTreeWalker is.
enum class VxTreeEntryKind {
    File,         ///< A regular file.
    Folder,       ///< A folder (entered unless skipSubtree() is called).
    LinkToFile,   ///< A link whose target is a regular file.
    LinkToFolder, ///< A link whose target is a folder (never entered).
    DanglingLink, ///< A link whose target is missing.
    Other,        ///< A FIFO, socket or device, or a link to one.
    Error,        ///< An entry whose type could not be learned, or a folder that could not be
                  ///< opened or read; `error` says why.
};

/// One entry of a walk.
struct VxTreeEntry {
    /// The folder as given (with "/" written "\"), a "\" unless it ends in one or in ":",
    /// and the names below it: the text that list(folder, true) gives for the entry.
    VxString path;
    VxString name;                                 ///< The entry's own name.
    VxTreeEntryKind kind = VxTreeEntryKind::Other; ///< What the entry is.
    unsigned long long size = 0;     ///< Bytes of a file (of a link's target file); 0 otherwise.
    std::int64_t lastWriteTime = -1; ///< Seconds since 1970-01-01 UTC (followed), or -1.
    unsigned depth = 0;              ///< 0 for the entries of the folder itself.
    std::error_code error;           ///< Why, for an entry of kind Error; zero otherwise.
};

/// What a walk asks the system about each entry beyond its path, name, kind and depth.
enum class VxTreeEntryDetails {
    SizeAndTime, ///< `size` and `lastWriteTime` as VxTreeEntry describes them.
    /// `size` 0 and `lastWriteTime` -1 for every entry: on POSIX a file then costs no status
    /// query of its own (its kind comes with its name), which makes a walk that needs only
    /// paths and kinds several times faster.
    KindOnly,
};

VX_EXPORTED_CLASSES_BEGIN
/// Walks a folder tree and gives its entries one at a time: the entries of
/// VxFileSystem::list(folder, true) in the same order (depth first, parents before children,
/// links listed and never entered), at any depth: no entry's path is ever handed to the
/// system, so trees deeper than a path can name (where list() throws) are walked whole.
/// A subfolder that cannot be opened gives one entry of kind Error (in place of its entry of
/// kind Folder) and the walk goes on; a folder whose reading fails part-way is followed by an
/// entry of kind Error with its own path. An entry that vanishes while the walk runs is left
/// out. Memory follows the depth of the tree and a bounded read-ahead, never its size.
///
/// With options.threads 1 the walk runs on the calling thread and starts no thread. With any
/// other value on POSIX, workers (at most that many threads, the caller's included; 0 for as
/// many as the machine allows) read whole folders ahead of the caller, nearest first in the
/// walk's order and a bounded number of entries in all, and the entries still come in the same
/// order (on Windows, where each entry's size and time come with its name, the walk stays on
/// the calling thread). options.progress and options.keepGoing are not
/// used: the caller sees every entry, errors included.
class VX_FILESYSTEM_API VxTreeWalker {
public:
    /// Prepares a walk of `folder`; nothing is read before the first next().
    explicit VxTreeWalker(const VxString& folder, const VxTreeOptions& options = VxTreeOptions());
    /// Prepares a walk of `folder` whose entries tell what `details` says.
    VxTreeWalker(const VxString& folder, const VxTreeOptions& options, VxTreeEntryDetails details);
    /// Stops the walk and joins its workers.
    ~VxTreeWalker();
    /// Takes over the walk of `other`, which is left at its end.
    VxTreeWalker(VxTreeWalker&& other) noexcept;
    /// Ends this walk and takes over the walk of `other`, which is left at its end.
    VxTreeWalker& operator=(VxTreeWalker&& other) noexcept;
    VxTreeWalker(const VxTreeWalker&) = delete;
    VxTreeWalker& operator=(const VxTreeWalker&) = delete;

    /// The next entry into `entry`; false at the end. Also false at once when the folder
    /// itself cannot be opened or read: VxFileSystem::lastError() then says why. The first
    /// call is an operation of its own (it clears lastError() when it starts); later calls
    /// leave lastError() alone, their failures are entries of kind Error.
    bool next(VxTreeEntry& entry);
    /// The folder that next() gave last is not entered (what workers read of it is dropped).
    /// Does nothing after an entry of another kind.
    void skipSubtree();

private:
    class Walk;
    Walk* m_walk;
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
