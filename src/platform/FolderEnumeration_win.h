// The enumeration that the Windows walks share (TreeWalk_win.cpp, TreeCopy_win.cpp):
// FindFirstFileExW with FindExInfoBasic and FIND_FIRST_EX_LARGE_FETCH, which gives each
// entry's attributes and size with its name. Paths are the caller's text; every one goes to
// Windows through the native-path boundary, so a long one carries "\\?\".
#pragma once

#include "internal/ErrorCodes.h"
#include "internal/FileIdentity.h"
#include "internal/NativePath.h"
#include "internal/PathGrammar.h"

#include <boost/filesystem/file_status.hpp>

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace Tavrin::Voxmere::Foundation::detail::winfs {

namespace bfs = boost::filesystem;
using std::error_code;

/// The calling thread's last Win32 error.
inline error_code lastError() {
    return systemError(static_cast<int>(::GetLastError()));
}

/// The caller's text of a folder with the separator that entry names follow
/// (pathgrammar::appendJoinSeparator).
inline std::wstring folderPrefix(std::wstring_view folder) {
    std::wstring text(folder);
    pathgrammar::appendJoinSeparator(text);
    return text;
}

inline bool isDotOrDotDot(const wchar_t* name) noexcept {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

/// A reparse point that the walks treat as a link: a symbolic link or a junction. Other
/// reparse points (placeholders, deduplicated files) are what their attributes say.
inline bool isLink(const WIN32_FIND_DATAW& data) noexcept {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

inline bfs::file_type typeOfAttributes(DWORD attributes) noexcept {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? bfs::directory_file : bfs::regular_file;
}

/// A missing target, as the dependency's status() sees it.
inline bool isNotFound(const error_code& ec) noexcept {
    const int value = ec.value();
    return value == ERROR_FILE_NOT_FOUND || value == ERROR_PATH_NOT_FOUND ||
           value == ERROR_INVALID_NAME || value == ERROR_BAD_NETPATH ||
           value == ERROR_BAD_NET_NAME || value == ERROR_INVALID_DRIVE || value == ERROR_NOT_READY;
}

class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid())
            ::CloseHandle(m_handle);
    }
    bool valid() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return m_handle; }

private:
    HANDLE m_handle;
};

/// Opens what `path` (caller's text) names, links followed, for reading its attributes.
inline HANDLE openFollowed(const std::wstring& path) {
    return ::CreateFileW(toNativeString(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/// What a link's target is: its type and, for a file, its size. A missing target gives
/// file_not_found; any other failure sets `ec`.
struct Followed {
    bfs::file_type type = bfs::status_error;
    unsigned long long size = 0;
    FileIdentity identity;
};

inline Followed follow(const std::wstring& path, error_code& ec) {
    ec.clear();
    Followed followed;
    const Handle target(openFollowed(path));
    if (!target.valid()) {
        ec = lastError();
        if (isNotFound(ec)) {
            ec.clear();
            followed.type = bfs::file_not_found;
        }
        return followed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(target.get(), &info)) {
        ec = lastError();
        return followed;
    }
    followed.type = typeOfAttributes(info.dwFileAttributes);
    followed.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    error_code idError;
    followed.identity = identityOfOpen(reinterpret_cast<std::intptr_t>(target.get()), idError);
    return followed;
}

/// One open enumeration of a folder.
class Enumeration {
public:
    Enumeration() = default;
    Enumeration(const Enumeration&) = delete;
    Enumeration& operator=(const Enumeration&) = delete;
    Enumeration(Enumeration&& other) noexcept
        : m_find(std::exchange(other.m_find, INVALID_HANDLE_VALUE)), m_data(other.m_data) {}
    Enumeration& operator=(Enumeration&& other) noexcept {
        if (this != &other) {
            close();
            m_find = std::exchange(other.m_find, INVALID_HANDLE_VALUE);
            m_data = other.m_data;
        }
        return *this;
    }
    ~Enumeration() { close(); }

    /// Opens the folder whose entries are named `prefix` + name (caller's text) and moves to
    /// its first entry other than "." and "..". False with `ec` set when it cannot be opened;
    /// false with `ec` clear when it has no entries.
    bool open(const std::wstring& prefix, error_code& ec) {
        ec.clear();
        const NativeString pattern = toNativeString(prefix + L'*');
        m_find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &m_data,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (m_find == INVALID_HANDLE_VALUE) {
            ec = lastError();
            // A volume's root has no "." or "..": when it has nothing else, the search finds
            // nothing at all. A file is no folder, whatever the search made of its name.
            const DWORD attributes = attributesOf(prefix);
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    ec = std::make_error_code(std::errc::not_a_directory); // as Boost's
                else if (ec.value() == ERROR_FILE_NOT_FOUND)
                    ec.clear();
            }
            return false;
        }
        if (!isDotOrDotDot(m_data.cFileName))
            return true;
        return next(ec);
    }

    /// Moves to the next entry other than "." and ".."; false at the end (ec clear) or when
    /// reading fails (ec set).
    bool next(error_code& ec) {
        ec.clear();
        for (;;) {
            if (!::FindNextFileW(m_find, &m_data)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_NO_MORE_FILES)
                    ec = systemError(static_cast<int>(error));
                return false;
            }
            if (!isDotOrDotDot(m_data.cFileName))
                return true;
        }
    }

    const WIN32_FIND_DATAW& data() const noexcept { return m_data; }

private:
    static DWORD attributesOf(std::wstring prefix) {
        // "C:\dir\" names the folder C:\dir; "C:\" and "C:" stay as they are.
        if (prefix.size() > 1 && prefix.back() == L'\\' && prefix[prefix.size() - 2] != L':')
            prefix.pop_back();
        return ::GetFileAttributesW(toNativeString(prefix).c_str());
    }
    void close() noexcept {
        if (m_find != INVALID_HANDLE_VALUE)
            ::FindClose(m_find);
        m_find = INVALID_HANDLE_VALUE;
    }

    HANDLE m_find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW m_data{};
};

} // namespace Tavrin::Voxmere::Foundation::detail::winfs
