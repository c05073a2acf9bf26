// The disk as the tool sees it on POSIX: lstat(2) and stat(2).
#include "Command.h"
#include "Files.h"
#include "Text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxfs::files {

namespace {

// With `follow` set, a link is resolved to its target; without it the link itself is examined. On
// failure errno holds the reason, which statusError and describe read straight afterwards.
bool statusOf(const std::string& typed, bool follow, struct stat& status) {
    return (follow ? ::stat(typed.c_str(), &status) : ::lstat(typed.c_str(), &status)) == 0;
}

} // namespace

bool isSeparator(char c) noexcept {
    return c == '/';
}

// Trailing slashes don't count: for "/a/b//" `end` drops from 6 to 4, the slash before it is at 2,
// and the result is "b". An empty path gives an empty string.
std::string lastElement(const std::string& typed) {
    std::size_t end = typed.size();
    // Stops at one character, so a path made only of slashes, such as "//", shrinks to "/" and is
    // caught by the next test.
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

// Recognises the root under other spellings too, such as "/usr/..", by comparing device and inode
// with those of "/".
bool isRoot(const std::string& typed) {
    // Without this test an empty path would pass the next one, since it holds no character other
    // than '/'.
    if (typed.empty())
        return false;
    if (typed.find_first_not_of('/') == std::string::npos)
        return true;
    struct stat entry {};
    struct stat root {};
    // Neither lookup follows a final link, so a link that points at "/" is not itself the root.
    return statusOf(typed, false, entry) && statusOf("/", false, root) &&
           entry.st_dev == root.st_dev && entry.st_ino == root.st_ino;
}

// Looks at the link itself, so a link whose target is gone still exists.
bool exists(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, false, status);
}

// Follows links: a link to a folder counts here, but not in isRealFolder.
bool isFolder(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, true, status) && S_ISDIR(status.st_mode);
}

bool isRealFolder(const std::string& typed) {
    struct stat status {};
    return statusOf(typed, false, status) && S_ISDIR(status.st_mode);
}

// An empty error code means the entry was found; a dangling link counts as found.
std::error_code statusError(const std::string& typed) {
    struct stat status {};
    if (statusOf(typed, false, status))
        return {};
    return {errno, std::system_category()};
}

// O_TRUNC empties an existing file before the first write, so a false result can leave the file
// empty or partly written.
bool writeFile(const std::string& typed, const std::string& data) {
    const int fd = ::open(typed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at
        // offset 4 and asks for 6.
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        // A signal that arrives before anything is written is no failure, so the same range is
        // tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    // close comes first in the condition so that the descriptor is released even after a short
    // write; an error it reports also makes the result false.
    return ::close(fd) == 0 && done == data.size();
}

// Follows links, so a link and its target are the same file. An inode number is unique only within
// one device, hence both are compared.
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

// Fills the outputs from the link's target when there is one. If the entry itself can't be read,
// the error is returned and the outputs are left untouched.
std::error_code describe(const std::string& typed, VxTreeEntryKind& kind, unsigned long long& size,
                         std::int64_t& lastWriteTime) {
    struct stat status {};
    if (!statusOf(typed, false, status))
        return {errno, std::system_category()};
    size = 0;
    lastWriteTime = static_cast<std::int64_t>(status.st_mtime);
    if (S_ISLNK(status.st_mode)) {
        struct stat target {};
        // A missing target is a result, not an error: the kind says so, the size stays 0 and the
        // time is -1.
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

namespace vxfs::text {

const char kNativeSeparator = '/';

// Turns native bytes into path text that nativeOf can turn back. For example, the bytes 'a', 0xFF,
// '/' become 'a', U+DCFF, '\'.
std::wstring pathTextOf(std::string_view native) {
    std::wstring out;
    out.reserve(native.size());
    while (!native.empty()) {
        const auto b = static_cast<unsigned char>(native.front());
        if (b < 0x80) {
            out += b == '/'    ? L'\\'
                   : b == '\\' ? static_cast<wchar_t>(kEscapedBackslash)
                               : static_cast<wchar_t>(b);
            native.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = decodeOne(native, cp);
        // Consuming just one byte when decoding fails keeps the loop moving and lets the next byte
        // start a fresh attempt.
        if (length == 0 || cp == kEscapedBackslash) {
            // A real U+F05C in a name is kept byte by byte, so that it cannot turn into "\".
            out += static_cast<wchar_t>(0xDC00 + b);
            native.remove_prefix(1);
        } else {
            out += static_cast<wchar_t>(cp);
            native.remove_prefix(length);
        }
    }
    return out;
}

std::string nativeOf(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        // System calls end a path at the first NUL, so nothing after it is kept.
        if (cp == 0)
            break;
        if (cp == U'\\')
            out += '/';
        else if (cp == kEscapedBackslash)
            out += '\\';
        else if (isByteEscape(cp))
            out += static_cast<char>(cp - 0xDC00);
        else
            append(out, cp);
    }
    return out;
}

} // namespace vxfs::text
