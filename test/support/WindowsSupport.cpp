// Windows helpers of the tests, and the tests' narrow native paths as UTF-8 on Windows too.
#if defined(_WIN32)

#include "support/WindowsSupport.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <windows.h>

#include <locale>
#include <vector>

namespace vxtest::windows {
namespace {

// The tests keep native paths in std::string (TempDir::native, writeNativeFile): UTF-8 on
// every host. Boost would otherwise convert narrow text through the ANSI code page here.
[[maybe_unused]] const bool kNarrowPathsAreUtf8 = [] {
    boost::filesystem::path::imbue(
        std::locale(std::locale(), new boost::filesystem::detail::utf8_codecvt_facet));
    return true;
}();

} // namespace

std::uint32_t attributes(const VxString& path) {
    return ::GetFileAttributesW(path.getWString());
}

bool hasReadOnlyAttribute(const VxString& path) {
    const DWORD value = ::GetFileAttributesW(path.getWString());
    return value != INVALID_FILE_ATTRIBUTES && (value & FILE_ATTRIBUTE_READONLY) != 0;
}

long runProcess(const std::wstring& commandLine, std::string& output) {
    output.clear();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return -1;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        return -1;
    }
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

} // namespace vxtest::windows

#endif
