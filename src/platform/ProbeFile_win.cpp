// The write probe's file on Windows: WriteFile, FlushFileBuffers, and a CloseHandle that counts.
#include "internal/ProbeFile.h"

#include "internal/ErrorCodes.h"

#include <windows.h>

namespace Tavrin::Voxmere::Foundation::detail {

ProbeOutcome writeProbeFile(const boost::filesystem::path& path, std::error_code& ec) {
    const auto fail = [&ec](DWORD error) {
        ec = systemError(static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT));
    };
    ec.clear();
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail(::GetLastError());
        return ProbeOutcome::notCreated;
    }
    // The text as a text-mode stream writes it: the line end is a carriage return and a line feed.
    static const char kText[] = "HELLO, WORLD!\r\n";
    const DWORD size = sizeof kText - 1;
    DWORD error = 0;
    DWORD written = 0;
    if (!::WriteFile(file, kText, size, &written, nullptr))
        error = ::GetLastError();
    else if (written != size)
        error = ERROR_DISK_FULL;
    if (error == 0 && !::FlushFileBuffers(file))
        error = ::GetLastError();
    if (!::CloseHandle(file) && error == 0)
        error = ::GetLastError();
    if (error != 0) {
        fail(error);
        return ProbeOutcome::failed;
    }
    return ProbeOutcome::stored;
}

} // namespace Tavrin::Voxmere::Foundation::detail
