// What vxfs.exe writes, by the kind of its standard output: UTF-8 bytes (with "\r\n" line ends)
// to a pipe and to a file, and characters (not bytes in the console's code page) to a console.
#if defined(_WIN32)

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <VxFileSystem.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::text;

/// The name the tool prints: Latin-1, Cyrillic, Greek and a character beyond the BMP.
const wchar_t* const kName = L"\u00E9t\u00E9 \u0436\u03A3 \U0001F600.txt";

std::string utf8Of(const std::wstring& wide) {
    return static_cast<const char*>(VxString(wide));
}

std::wstring vxfsExe() {
    return text(VxFileSystem::executableFolderPath()) + L"\\vxfs.exe";
}

/// Ends the process when it has not ended after a minute; whether it had ended.
bool waitOrKill(HANDLE process) {
    if (::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0)
        return true;
    ::TerminateProcess(process, 99);
    ::WaitForSingleObject(process, INFINITE);
    return false;
}

/// Runs vxfs with `arguments`, its standard output and error going to `output` (inheritable).
bool runWithOutput(const std::wstring& arguments, HANDLE output) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    const std::wstring exe = vxfsExe();
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &started))
        return false;
    const bool ended = waitOrKill(started.hProcess);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return ended;
}

std::string fileBytes(const std::wstring& path) {
    std::string bytes;
    // The tool's copy of the handle may outlive the tool for a moment (under Wine).
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

TEST(WindowsConsole, APipeAndAFileGetUtf8Bytes) {
    TempDir dir;
    const std::wstring wished = text(dir / kName);
    const std::string expected = utf8Of(wished) + "\r\n";
    const std::wstring arguments = L"unique \"" + wished + L"\"";

    // A pipe, drained while the tool runs.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string piped;
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            piped.append(buffer, got);
    });
    const bool ended = runWithOutput(arguments, writeEnd);
    ::CloseHandle(writeEnd); // the reader sees the end once the tool's copy is gone too
    reader.join();
    ::CloseHandle(readEnd);
    ASSERT_TRUE(ended);
    EXPECT_EQ(piped, expected);

    // A file.
    const std::wstring outputFile = text(dir / L"output.txt");
    const HANDLE file = ::CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                      CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const bool fileEnded = runWithOutput(arguments, file);
    ::CloseHandle(file);
    ASSERT_TRUE(fileEnded);
    EXPECT_EQ(fileBytes(outputFile), expected);
}

/// A console of the test's own while it lives (the one it had, if any, comes back after).
class OwnConsole {
public:
    OwnConsole() {
        m_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
        m_error = ::GetStdHandle(STD_ERROR_HANDLE);
        m_input = ::GetStdHandle(STD_INPUT_HANDLE);
        m_hadOne = ::GetConsoleWindow() != nullptr || ::FreeConsole() == 0;
        ::FreeConsole();
        m_made = ::AllocConsole() != 0;
    }
    ~OwnConsole() {
        if (m_made)
            ::FreeConsole();
        if (m_hadOne)
            ::AttachConsole(ATTACH_PARENT_PROCESS);
        ::SetStdHandle(STD_OUTPUT_HANDLE, m_output);
        ::SetStdHandle(STD_ERROR_HANDLE, m_error);
        ::SetStdHandle(STD_INPUT_HANDLE, m_input);
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;
    bool made() const { return m_made; }

private:
    HANDLE m_output;
    HANDLE m_error;
    HANDLE m_input;
    bool m_hadOne = false;
    bool m_made = false;
};

/// The characters on the console's screen, row after row.
std::wstring screenOf(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info))
        return {};
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::wstring screen(cells, L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(console, screen.data(), cells, COORD{0, 0}, &read);
    screen.resize(read);
    return screen;
}

// A console of its own, read back cell by cell: bytes that a console shows in its code page
// would come back as other characters (U+00C3 U+00A9, or U+251C U+2310, for the two bytes of é).
TEST(WindowsConsole, AConsoleShowsTheCharactersThemselves) {
    TempDir dir;
    const std::wstring wished = text(dir / kName);
    const OwnConsole console;
    ASSERT_TRUE(console.made()) << "AllocConsole failed: " << ::GetLastError();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    if (!::GetConsoleMode(screen, &mode)) {
        // Wine without a display makes a console whose handles answer nothing; there the
        // tool's console is tested on a terminal (test/tool/windows_console_test.py).
        ::CloseHandle(screen);
        GTEST_SKIP() << "this console answers no console call";
    }
    const bool ended = runWithOutput(L"unique \"" + wished + L"\"", screen);
    const std::wstring shown = screenOf(screen);
    ::CloseHandle(screen);
    ASSERT_TRUE(ended);
    EXPECT_NE(shown.find(L"\u00E9t\u00E9 \u0436\u03A3"), std::wstring::npos) << utf8Of(shown);
    EXPECT_EQ(shown.find(L"\u00C3\u00A9"), std::wstring::npos) << utf8Of(shown);
}

} // namespace

#endif
