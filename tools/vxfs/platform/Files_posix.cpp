// The disk as the tool sees it on POSIX: lstat(2) and stat(2).
#include "Command.h"
#include "Files.h"

#include <cerrno>

#include <sys/stat.h>

namespace vxfs::files {

namespace {

bool statusOf(const std::string& typed, bool follow, struct stat& status) {
    return (follow ? ::stat(typed.c_str(), &status) : ::lstat(typed.c_str(), &status)) == 0;
}

} // namespace

bool isSeparator(char c) noexcept {
    return c == '/';
}

std::string lastElement(const std::string& typed) {
    std::size_t end = typed.size();
    while (end > 1 && typed[end - 1] == '/')
        --end;
    if (end == 1 && typed[0] == '/')
        return "/";
    const std::size_t slash = typed.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return typed.substr(start, end - start);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool endsInDotOrDotDot(const std::string& typed) {
    const std::string last = lastElement(typed);
    return last == "." || last == "..";
}

bool isRoot(const std::string& typed) {
    if (typed.empty())
        return false;
    if (typed.find_first_not_of('/') == std::string::npos)
        return true;
    struct stat entry {};
    struct stat root {};
    return statusOf(typed, false, entry) && statusOf("/", false, root) &&
           entry.st_dev == root.st_dev && entry.st_ino == root.st_ino;
}

bool exists(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, false, status);
}

bool isFolder(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, true, status) && S_ISDIR(status.st_mode);
}

bool isRealFolder(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, false, status) && S_ISDIR(status.st_mode);
}

std::error_code statusError(const std::string& typed) {
    struct stat status {};
    if (statusOf(typed, false, status))
        return {};
    return {errno, std::system_category()};
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return statusOf(a, true, first) && statusOf(b, true, second) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace vxfs::files

namespace vxfs {

std::wstring nativeForm(std::wstring_view path) {
    // In path text "\" separates folders: a "\" inside a POSIX name is held as another
    // character, so every "\" here is a separator.
    std::wstring text(path);
    for (wchar_t& c : text) {
        if (c == L'\\')
            c = L'/';
    }
    return text;
}

} // namespace vxfs

namespace vxfs::files {

using Tavrin::Voxmere::Foundation::VxTreeEntryKind;

std::error_code describe(const std::string& typed, VxTreeEntryKind& kind, unsigned long long& size,
                         std::int64_t& lastWriteTime) {
    struct stat status {};
    if (!statusOf(typed, false, status))
        return {errno, std::system_category()};
    size = 0;
    lastWriteTime = static_cast<std::int64_t>(status.st_mtime);
    if (S_ISLNK(status.st_mode)) {
        struct stat target {};
        if (!statusOf(typed, true, target)) {
            kind = VxTreeEntryKind::DanglingLink;
            lastWriteTime = -1;
            return {};
        }
        lastWriteTime = static_cast<std::int64_t>(target.st_mtime);
        kind = S_ISREG(target.st_mode)   ? VxTreeEntryKind::LinkToFile
               : S_ISDIR(target.st_mode) ? VxTreeEntryKind::LinkToFolder
                                         : VxTreeEntryKind::Other;
        if (S_ISREG(target.st_mode))
            size = static_cast<unsigned long long>(target.st_size);
        return {};
    }
    kind = S_ISREG(status.st_mode)   ? VxTreeEntryKind::File
           : S_ISDIR(status.st_mode) ? VxTreeEntryKind::Folder
                                     : VxTreeEntryKind::Other;
    if (S_ISREG(status.st_mode))
        size = static_cast<unsigned long long>(status.st_size);
    return {};
}

} // namespace vxfs::files
