// Tree removal and moves on Windows.
//
// Boost.Filesystem already does here what the POSIX side builds itself: remove_all()
// opens every entry by handle without following reparse points and deletes it through
// that handle, and rename() is MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_COPY_ALLOWED, which never lets a folder replace anything.
#include "internal/NativeChanges.h"

#include <boost/filesystem/operations.hpp>

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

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

void setLastError(boost::system::error_code& ec) {
    ec.assign(static_cast<int>(::GetLastError()), boost::system::system_category());
}

} // namespace

void removeTree(const bfs::path& path, boost::system::error_code& ec) {
    bfs::remove_all(path, ec);
}

void moveEntry(const bfs::path& from, const bfs::path& to, boost::system::error_code& ec) {
    // A folder never replaces anything on Windows. Ask for exactly that (no
    // MOVEFILE_REPLACE_EXISTING) rather than rely on it: Wine lets a folder replace a file.
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ec.clear();
        if (!::MoveFileExW(from.c_str(), to.c_str(), 0))
            setLastError(ec);
        return;
    }
    bfs::rename(from, to, ec);
}

} // namespace Tavrin::Voxmere::Foundation::detail
