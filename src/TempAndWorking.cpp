// Temporary and working folders, and fresh uniquely named folders.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/ModuleState.h"

#include <VxUUID.h>

#include <boost/filesystem/operations.hpp>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// How many names createUniqueSubdir draws before it gives up. A fresh identifier is taken
/// at the first attempt on any real disk; only an external file protocol that reports
/// every path as existing keeps the loop going.
constexpr int kUniqueNameAttempts = 100;

VxString preferredFromNative(const bfs::path& native) {
    std::wstring text = fromNativeString(native.native());
    grammar::makePreferred(text);
    return VxString(std::move(text));
}

/// Whether the sub-folder `name` stays inside the temporary folder: it has no root name (a
/// drive, share or device), no root directory and no ".." element. Elements of dots and spaces
/// only with two dots or more are refused as well: Windows drops the trailing dots and spaces of
/// an element, so ".. " or "..." may name the parent there.
bool staysInsideTemp(std::wstring_view name) noexcept {
    const grammar::Root root = grammar::parseRoot(name);
    if (root.nameSize != 0 || root.directory != name.size())
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !grammar::isSeparator(name[end]))
            ++end;
        const std::wstring_view element = name.substr(start, end - start);
        std::size_t dots = 0;
        bool dotsAndSpaces = true;
        for (const wchar_t c : element) {
            dots += c == L'.' ? 1 : 0;
            dotsAndSpaces = dotsAndSpaces && (c == L'.' || c == L' ');
        }
        if (dotsAndSpaces && dots >= 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

const VxString VxFileSystem::tempPath() {
    const OperationScope scope;
    if (!tempPathOverride().isEmpty())
        return tempPathOverride();
    boost::system::error_code ec;
    bfs::path folder = bfs::temp_directory_path(ec);
    // On failure the dependency may hand back the path it rejected (a file named by
    // TMPDIR, say); that is no temporary folder, so the result is the bare backslash.
    if (ec)
        folder.clear();
    return preferredFromNative(folder) + L"\\";
}

bool VxFileSystem::setTempPath(const VxString& path) {
    const OperationScope scope(path);
    if (!exists(path) && !createDirectory(path, false))
        return false;
    if (!canWriteDirectory(path))
        return false;
    tempPathOverride() = path;
    return true;
}

void VxFileSystem::resetTempPath() {
    const OperationScope scope;
    tempPathOverride() = L"";
}

const VxString VxFileSystem::currentPath() {
    const OperationScope scope;
    boost::system::error_code ec;
    return preferredFromNative(bfs::current_path(ec));
}

bool VxFileSystem::currentPath(const VxString& path) {
    const OperationScope scope(path);
    boost::system::error_code ec;
    bfs::current_path(toNative(path), ec);
    return !ec;
}

bool VxFileSystem::createUniqueSubdir(const VxString& parent, VxString& out) {
    const OperationScope scope(parent);
    for (int attempt = 1;; ++attempt) {
        out = combine(parent, VxUUID().toLegacyString()) + L"\\";
        if (!exists(out))
            return createDirectory(out, false);
        if (attempt == kUniqueNameAttempts)
            return false;
    }
}

bool VxFileSystem::createTempDirectory(VxString& out, VxString name) {
    const OperationScope scope(name);
    const bool overridden = !tempPathOverride().isEmpty();
    VxString base = tempPath();
    // Without an override, a lone backslash means the system temporary folder is unknown:
    // the new folder would land in the root of the drive instead.
    if (!overridden && base.view() == L"\\")
        return false;
    // A name that leaves the temporary folder is refused before anything is created.
    if (!staysInsideTemp(pathText(name))) {
        recordFailure(std::errc::invalid_argument, pathText(name));
        return false;
    }
    if (!pathText(name).empty())
        base = combine(base, VxString(grammar::preferred(pathText(name))));
    // Another thread or process may create the base between the test and the creation;
    // the base only has to be a folder afterwards.
    if (!isDirectory(base) && !createDirectory(base, true) && !isDirectory(base))
        return false;
    return createUniqueSubdir(base, out);
}

} // namespace Tavrin::Voxmere::Foundation
