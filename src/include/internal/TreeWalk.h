// The folder walks behind the listings and the folder sizes, one implementation per platform
// (src/platform/TreeWalk_posix.cpp, TreeWalk_win.cpp). Both keep the dependency's observable
// behaviour: entries in enumeration order, depth first with parents before children, "." and
// ".." skipped, links listed under their followed type, and the same
// boost::filesystem::filesystem_error in the same situations.
//
// The other tree walks live with their operations: the removal walk behind TreeRemove.h
// (src/platform/TreeRemove_*.cpp) and the tree copy behind TreeCopy.h
// (src/platform/TreeCopy_*.cpp). The workers that the walks share are in WorkerPool.h.
// The size walk that tells a visitor what it could not measure is the facade's
// (getFolderSizeReporting, Facade.h).
#pragma once

#include "internal/NativePath.h"
#include "internal/TreeCall.h"
#include "internal/WalkMessages.h"

#include <VxBuffer.h>
#include <VxString.h>

#include <boost/filesystem/file_status.hpp>

#include <string_view>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

namespace bfs = boost::filesystem;

/// What a listing keeps and how it writes it (see VxFileSystem::list).
struct ListingRequest {
    bfs::file_type filter; ///< status_error keeps every entry, any other value that type only
    bool recursive;        ///< descend into subfolders (never through links)
    bool fullPaths;        ///< full paths, or bare names
};

/// Appends the entries of `folder` (path text in preferred form) to `result`. A folder that
/// cannot be opened, or whose first read fails, leaves `result` untouched. Every failure after
/// that throws filesystem_error.
///
/// A full path is the folder text, "\" unless that text is empty or ends in "\" or ":", and
/// the entry's name; below a subfolder, the subfolder's full path, "\" and the name.
/// A recursive listing uses up to call.threads() threads (VxTreeOptions::threads: 1 the
/// calling thread alone), all joined before it returns, with the same result and the same
/// exception. Failures go to `call` (every one with call.keepGoing(), which then walks on and
/// gives no entries); a cancel of `call` ends the walk early.
void listFolder(std::wstring_view folder, const ListingRequest& request, VxBuffer<VxString>& result,
                TreeCall& call);

/// One entry met by a streaming walk.
struct WalkEntry {
    std::wstring_view path; ///< full path, or bare name, as the listing writes it
    /// The followed type, as the listing filters it: file_not_found for a link whose target
    /// is missing, status_error for one that could not be followed (that is also reported
    /// to WalkVisitor::failure, just before).
    bfs::file_type type;
};

/// What a streaming walk reports as it goes (the tool's recursive listing).
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    /// Each entry the request keeps, in the listing's order; false stops the walk.
    virtual bool entry(const WalkEntry& entry) = 0;
    /// A folder that could not be opened or read, or a link that could not be followed,
    /// named by its full path as the listing writes it (whatever request.fullPaths says);
    /// the walk goes on with the rest unless it is false.
    virtual bool failure(std::wstring_view path, const std::error_code& code) = 0;
};

/// Walks `folder` like listFolder, but hands each entry to `visitor` as it is found, holding
/// memory bounded by the depth of the tree, and reports failures instead of throwing: after a
/// failure the walk goes on as if the folder or link were not there (a subfolder that cannot
/// be opened is listed, but not walked). Everything is called on the calling thread.
/// Returns false when `folder` itself cannot be opened or read (also reported to `visitor`),
/// true otherwise, also when the visitor stopped the walk. What the visitor throws passes out.
bool walkFolder(std::wstring_view folder, const ListingRequest& request, WalkVisitor& visitor);

/// Asked before a subfolder is measured, with the subfolder's absolute path; false skips it.
/// Whatever it throws skips the subfolder too.
using SubfolderCheck = bool (*)(const VxString& absolutePath);

/// What a size walk could not measure (the tool's du).
class MeasureVisitor {
public:
    virtual ~MeasureVisitor() = default;
    /// A subfolder that could not be opened or read, or an entry whose size or type could not
    /// be learned (an entry that vanished during the walk is not reported). `path` is the
    /// folder text as the caller gave it, "\" and the names below it. Called from one thread
    /// at a time, not always the caller's; what it throws passes out of the walk.
    virtual void failure(std::wstring_view path, const std::error_code& code) = 0;
};

/// Adds to `total` the size of every regular file below `folder` (path text as the caller
/// gave it), following links; files at any depth count, also where no path can name them.
/// Each distinct folder (device and inode) is measured at most once per call, however many
/// links lead to it, so link cycles end too. Entries that cannot be measured add nothing and
/// are told to `failures` (may be null); so are subfolders that cannot be opened or read.
/// Throws filesystem_error when `folder` itself cannot be opened or read; what was counted
/// stays in `total`.
/// `check` (may be null) is asked about every subfolder before it is entered; with a check
/// the walk runs on the calling thread only, otherwise it uses up to call.threads() threads
/// (VxTreeOptions::threads; WorkerPool.h), all of them joined before it returns. Failures
/// below the top go to `call` too; a cancel of `call` ends the walk, keeping what was counted.
void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check,
                   MeasureVisitor* failures, TreeCall& call);

/// The messages of the errors the walks throw (WalkMessages.h).
using walkmessages::kCurrentPathError;
using walkmessages::kOpenError;
using walkmessages::kReadError;
using walkmessages::kRecursiveError;
using walkmessages::kStatusError;

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
