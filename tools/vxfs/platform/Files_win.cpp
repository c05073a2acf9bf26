// The disk as the tool sees it on Windows: file attributes and file identities.
#include "Command.h"
#include "Files.h"

#include "Text.h"

#include <windows.h>

namespace vxfs::files {

namespace {

std::wstring wide(const std::string& typed) {
    return text::fromUtf8(typed);
}

// Reports on the entry itself: for a link these are the link's own attributes, not those of its
// target.
DWORD attributesOf(const std::string& typed) {
    return ::GetFileAttributesW(wide(typed).c_str());
}

// Opens the entry just long enough to read its volume and file index. Links are followed, because
// the open doesn't ask for the reparse point itself.
bool identityOf(const std::string& typed, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 is enough to query metadata, and full sharing avoids conflicts with other open
    // handles. FILE_FLAG_BACKUP_SEMANTICS is required for a folder to be opened at all.
    const HANDLE handle = ::CreateFileW(
        wide(typed).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return known;
}

/// `typed` without its trailing separators.
std::string trimmed(const std::string& typed) {
    std::size_t end = typed.size();
    while (end > 0 && isSeparator(typed[end - 1]))
        --end;
    return typed.substr(0, end);
}

} // namespace

bool isSeparator(char c) noexcept {
    return c == '/' || c == '\\';
}

// A root such as "C:\" or "\" has no last name and comes back as typed. Otherwise a drive colon
// ends the search as a separator does: "C:\a\" gives "a" and "C:b" gives "b".
std::string lastElement(const std::string& typed) {
    const std::string text = trimmed(typed);
    if (text.empty() || (text.size() == 2 && text[1] == ':'))
        return typed;
    std::size_t start = text.size();
    while (start > 0 && !isSeparator(text[start - 1]) && text[start - 1] != ':')
        --start;
    return text.substr(start);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    const char last = folder.back();
    // No separator goes after a colon: "C:" and "a" give "C:a", relative to the drive's current
    // folder, while "C:\a" would start at its root.
    return isSeparator(last) || last == ':' ? folder + name : folder + "\\" + name;
}

bool endsInDotOrDotDot(const std::string& typed) {
    const std::string last = lastElement(typed);
    return last == "." || last == "..";
}

bool isRoot(const std::string& typed) {
    const std::string text = trimmed(typed);
    // The size comparison demands a trailing separator: "C:" alone means the current folder of
    // that drive, so it is not a root.
    if (text.size() < typed.size() && (text.empty() || (text.size() == 2 && text[1] == ':')))
        return true; // "\", "C:\"
    if (typed.size() < 2 || !isSeparator(typed[0]) || !isSeparator(typed[1]))
        return false;
    // "\\server\share": two names after the leading pair, nothing after them.
    std::size_t names = 0;
    bool inName = false;
    // Counts runs of non-separators, so doubled separators add no names: "\\server\share" has 2,
    // "\\server\share\dir" has 3 and is no root.
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++names;
        }
    }
    // A server name alone passes as well. A '?' or '.' right after the leading pair marks a device
    // or verbatim path such as "\\?\C:", which is not treated as a share.
    return names <= 2 && text.find_first_of("?.", 2) != 2;
}

bool exists(const std::string& typed) {
    return attributesOf(typed) != INVALID_FILE_ATTRIBUTES;
}

// A link to a folder carries the directory attribute itself, so it counts here; isRealFolder rules
// it out by its reparse point.
bool isFolder(const std::string& typed) {
    const DWORD attributes = attributesOf(typed);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isRealFolder(const std::string& typed) {
    const DWORD attributes = attributesOf(typed);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::error_code statusError(const std::string& typed) {
    if (attributesOf(typed) != INVALID_FILE_ATTRIBUTES)
        return {};
    // Reads the error left by attributesOf, so no other Win32 call may come between the two.
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

// CREATE_ALWAYS empties an existing file at once, so its old content is gone even when the write
// then fails. Share mode 0 keeps others from opening it meanwhile.
bool writeFile(const std::string& typed, const std::string& data) {
    const HANDLE handle = ::CreateFileW(wide(typed).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        data.size() <= 0xFFFFFFFFu &&
        ::WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) != 0 &&
        written == data.size();
    // The handle is closed first so that it is released whether or not the write succeeded.
    return ::CloseHandle(handle) != 0 && ok;
}

// A file index is unique only within its volume, so the serial number must match too. If either
// path can't be opened the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identityOf(a, first) && identityOf(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

} // namespace vxfs::files

namespace vxfs {

std::wstring nativeForm(std::wstring_view path) {
    // The library puts "\" after a folder typed with a trailing "/": one separator is enough.
    std::wstring text;
    text.reserve(path.size());
    for (const wchar_t c : path) {
        // "a/\b" becomes "a/b". Only a "\" after "/" is dropped, so the leading pair of "\\server"
        // survives.
        if (c == L'\\' && !text.empty() && text.back() == L'/')
            continue;
        text += c;
    }
    return text;
}

} // namespace vxfs

namespace vxfs::files {

using Tavrin::Voxmere::Foundation::VxTreeEntryKind;

std::error_code describe(const std::string& typed, VxTreeEntryKind& kind, unsigned long long& size,
                         std::int64_t& lastWriteTime) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide(typed).c_str(), GetFileExInfoStandard, &data))
        return {static_cast<int>(::GetLastError()), std::system_category()};
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    size = 0;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    lastWriteTime = static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600ll;
    if (link) {
        if (!exists(typed + (folder ? "\\" : ""))) {
            kind = VxTreeEntryKind::DanglingLink;
            return {};
        }
        kind = folder ? VxTreeEntryKind::LinkToFolder : VxTreeEntryKind::LinkToFile;
    } else {
        kind = folder ? VxTreeEntryKind::Folder : VxTreeEntryKind::File;
    }
    // Folders keep size 0. For files the two halves are joined: high 1 and low 5 make 4294967301
    // bytes.
    if (!folder)
        size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return {};
}

} // namespace vxfs::files

namespace vxfs::text {

const char kNativeSeparator = '\\';

std::wstring pathTextOf(std::string_view native) {
    return fromUtf8(native);
}

std::string nativeOf(std::wstring_view text) {
    // Text is cut at the first NUL, where a native path would end; with no NUL, `end` is npos and
    // substr keeps everything.
    const std::size_t end = text.find(L'\0');
    return toUtf8(text.substr(0, end));
}

} // namespace vxfs::text
