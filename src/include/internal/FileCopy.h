// The one file copy behind copyFile, copy of a file, the tree copy and a move to another
// volume. POSIX: src/platform/FileCopy_posix.cpp (which also copies between open folders,
// FileCopy_posix.h); Windows: src/platform/FileCopy_win.cpp.
//
// Every copy obeys the same rules on both hosts:
// - only a regular file is copied (links followed); a FIFO, socket or device is refused
//   at once, without blocking on it;
// - the copy keeps the source's permission bits and last-write time, and its holes (POSIX);
// - an existing destination is never truncated: with `overwrite` the data goes into a new
//   hidden file in the destination's folder, which takes the old file's identity (POSIX:
//   owner, group and extended attributes; Windows: owner, group and DACL, named data streams
//   and creation time) and then replaces the destination in one step, so that on any failure
//   the destination is what it was and the hidden file is gone; a move (TargetLink::replace)
//   replaces it as a rename would, without the old identity. Where that cannot keep what the
//   file is or cannot be done (other hard links, a folder that takes no new entry, an
//   identity that cannot be given, such as an owner, a replace the file system refuses), the
//   copy writes into the file in place, after reserving room for all of the data;
// - a new destination gets its name only when complete where the file system allows
//   (POSIX: an unnamed file, O_TMPFILE), so that a copy that fails or is killed leaves
//   nothing; elsewhere a copy that created its destination and then failed removes it again;
// - the copy stops at the source's end of file as it reads it (a source that shrinks while it
//   is copied ends the copy).
#pragma once

#include <boost/filesystem/path.hpp>

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// How one file copy ended.
enum class CopyOutcome {
    copied,     ///< the destination holds the source's data
    exists,     ///< something exists at the destination and `overwrite` was not asked for
    notRegular, ///< the source is a folder, FIFO, socket or device: nothing was done
    missing,    ///< the source (or the link it is) does not lead to anything
    sameFile,   ///< source and destination are one file: it is left alone
    failed,     ///< any other failure; `ec` says why, the destination is as it was
};

/// What a copy does when its destination is a link.
enum class TargetLink {
    follow,  ///< the copy replaces what the link leads to; a link to nothing is refused
    replace, ///< the link itself is replaced, as a rename would
    refuse,  ///< the copy fails and the link stays (the tree copy never writes through one)
};

/// Copies the file `from` to `to` by path. Sets `ec` for every outcome but `copied`, and
/// `*atTarget` (when given) to whether the failure was the destination's rather than the
/// source's.
CopyOutcome copyOneFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        bool overwrite, std::error_code& ec, TargetLink links = TargetLink::follow,
                        bool* atTarget = nullptr);

} // namespace Tavrin::Voxmere::Foundation::detail
