// The two folder walks behind the listings and the folder sizes, one implementation per
// platform (src/platform/TreeWalk_posix.cpp, TreeWalk_win.cpp). Both keep the dependency's
// observable behaviour: entries in enumeration order, depth first with parents before
// children, "." and ".." skipped, links listed under their followed type, and the same
// boost::filesystem::filesystem_error in the same situations.
#pragma once

#include "internal/Facade.h"

#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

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
void listFolder(std::wstring_view folder, const ListingRequest& request,
                VxBuffer<VxString>& result);

/// One entry met by a streaming walk.
struct WalkEntry {
    std::wstring_view path; ///< full path, or bare name, as the listing writes it
    bfs::file_type type;    ///< the followed type; status_error for a link whose target is missing
};

/// What a streaming walk reports as it goes (the tool's recursive listing).
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    /// Each entry the request keeps, in the listing's order; false stops the walk.
    virtual bool entry(const WalkEntry& entry) = 0;
    /// A folder that could not be opened or read, or a link that could not be followed,
    /// named as the listing would name it; the walk goes on with the rest unless it is false.
    virtual bool failure(std::wstring_view path, const boost::system::error_code& code) = 0;
};

/// Walks `folder` like listFolder, but hands each entry to `visitor` as it is found, holding
/// memory bounded by the depth of the tree, and reports failures instead of throwing.
/// Returns false when `folder` itself cannot be opened (also reported to `visitor`).
VX_FILESYSTEM_API bool walkFolder(std::wstring_view folder, const ListingRequest& request,
                                  WalkVisitor& visitor);

/// Asked before a subfolder is measured, with the subfolder's absolute path; false skips it.
/// Whatever it throws skips the subfolder too.
using SubfolderCheck = bool (*)(const VxString& absolutePath);

/// Adds to `total`, as it goes, the size of every regular file below `folder` (path text as
/// the caller gave it), following links. Entries that cannot be measured add nothing and are
/// not reported; neither are subfolders that cannot be opened or read. A folder that is
/// already being measured further up the current descent (a link cycle) is not entered again.
/// Throws filesystem_error when `folder` itself cannot be opened or read.
/// `check` (may be null) is asked about every subfolder before it is entered.
void measureFolder(std::wstring_view folder, unsigned long long& total, SubfolderCheck check);

/// The messages of the errors the walks throw: those of the dependency's iterators and
/// status query in the same situations.
inline constexpr const char* kOpenError = "boost::filesystem::directory_iterator::construct";
inline constexpr const char* kReadError = "boost::filesystem::directory_iterator::operator++";
inline constexpr const char* kRecursiveError =
    "filesystem::recursive_directory_iterator increment error";
inline constexpr const char* kStatusError = "boost::filesystem::status";

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
