// Create, remove, rename and permissions: one non-throwing call each. What each `bool`
// means differs: createDirectory and remove give the call's own answer (was something
// created, was something removed), removeAll and rename whether an error occurred, and
// setWritePermissions only whether the entry exists. remove and removeAll refuse a path whose
// last element is "." or "..".
#include "internal/Diagnostics.h"
#include "internal/ErrorCodes.h"
#include "internal/Facade.h"
#include "internal/NativeChanges.h"
#include "internal/TreeRemove.h"

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// `path` without separators at its end, except those of its root ("C:\", "\", "\\server\").
std::wstring_view withoutTrailingSeparators(std::wstring_view path) {
    const grammar::Root root = grammar::parseRoot(path);
    const std::size_t keep = root.directory < path.size() ? root.directory + 1 : root.nameSize;
    while (path.size() > keep && grammar::isSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

/// Whether the last element of `path`, separators at its end aside, is "." or "..". Such a
/// path names a folder only through the walk that resolves it ("sub\.." is the folder that
/// holds sub, "." the working folder itself), never an entry of its own: a removal refuses it.
bool endsInDotElement(std::wstring_view path) {
    const std::wstring_view last = grammar::filename(withoutTrailingSeparators(path));
    return last == L"." || last == L"..";
}

/// Refuses a removal of a path that ends in "." or "..", with the reason recorded.
bool refusedRemoval(const VxString& path) {
    if (!endsInDotElement(pathText(path)))
        return false;
    recordFailure(std::errc::invalid_argument);
    return true;
}

/// The shallowest of `folder` and the folders above it that is missing, empty when none is:
/// creating every missing folder goes down from it, so a creation that failed stopped there.
std::wstring_view firstMissingFolder(std::wstring_view folder) {
    std::wstring_view missing;
    std::wstring_view path = withoutTrailingSeparators(folder);
    while (!path.empty()) {
        boost::system::error_code ec;
        if (bfs::status(toNative(path), ec).type() != bfs::file_not_found)
            break;
        missing = path;
        const std::wstring_view parent = withoutTrailingSeparators(grammar::parentPath(path));
        if (parent.size() >= path.size())
            break;
        path = parent;
    }
    return missing;
}

} // namespace

bool VxFileSystem::createDirectory(const VxString& folder, bool parents) {
    const OperationScope scope(folder);
    boost::system::error_code ec;
    const bfs::path native = toNative(folder);
    const bool created =
        parents ? bfs::create_directories(native, ec) : bfs::create_directory(native, ec);
    if (ec) // with `parents`, the folder that could not be created may lie above `folder`
        recordFailure(fromBoost(ec),
                      parents ? firstMissingFolder(pathText(folder)) : std::wstring_view());
    else if (!created)
        recordFailure(std::errc::file_exists);
    return created && !ec;
}

bool VxFileSystem::remove(const VxString& path) {
    const OperationScope scope(path);
    if (refusedRemoval(path))
        return false;
    boost::system::error_code ec;
    const bool removed = bfs::remove(toNative(path), ec);
    if (ec)
        recordFailure(fromBoost(ec));
    else if (!removed)
        recordFailure(std::errc::no_such_file_or_directory);
    return removed && !ec;
}

bool VxFileSystem::removeAll(const VxString& path) {
    return removeAll(path, VxTreeOptions());
}

bool VxFileSystem::removeAll(const VxString& path, const VxTreeOptions& options) {
    const OperationScope scope(path);
    // "link\" names the link, not the folder it points to: the link alone is removed.
    if (refusedRemoval(path))
        return false;
    const std::wstring_view text = withoutTrailingSeparators(pathText(path));
    std::error_code ec;
    TreeCall call(options);
    call.run([&] { removeTree(toNative(text), text, ec, call); });
    // Unless the removal named the entry that failed, or was cancelled.
    if (ec && !lastFailure().code)
        recordFailure(ec);
    return !ec;
}

bool VxFileSystem::rename(const VxString& from, const VxString& to) {
    const OperationScope scope(from, to);
    std::error_code ec;
    const bfs::path source = toNative(from);
    const bfs::path target = toNative(to);
    moveEntry(source, target, ec);
    if (ec)
        recordFailure(ec, pathText(moveFailedAtDestination(source, target, ec) ? to : from));
    return !ec;
}

bool VxFileSystem::setWritePermissions(const VxString& path, bool writable) {
    const OperationScope scope(path);
    if (!exists(path))
        return false;
    boost::system::error_code ec;
    const bfs::perms change = (writable ? bfs::add_perms : bfs::remove_perms) | bfs::owner_write;
    bfs::permissions(toNative(path), change, ec);
    if (ec)
        recordFailure(fromBoost(ec));
    return true;
}

} // namespace Tavrin::Voxmere::Foundation
