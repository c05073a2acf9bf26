// Windows helpers of the tests, and the tests' narrow native paths as UTF-8 on Windows too.
#if defined(_WIN32)

#include "support/WindowsSupport.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <windows.h>

#include <winternl.h>

#include <locale>
#include <vector>

namespace vxtest::windows {
namespace {

// The tests keep native paths in std::string (TempDir::native, writeNativeFile): UTF-8 on
// every host. Boost would otherwise convert narrow text through the ANSI code page here.
[[maybe_unused]] const bool kNarrowPathsAreUtf8 = [] {
    // The locale takes ownership of the facet and deletes it with its last user. The bool exists
    // only so that this runs during static initialisation.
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
    // The failure value has all bits set, the read-only bit among them, so without the first test
    // a missing path would count as read-only.
    return value != INVALID_FILE_ATTRIBUTES && (value & FILE_ATTRIBUTE_READONLY) != 0;
}

namespace {

/// Reads `pipe` to its end into `output`.
void drain(HANDLE pipe, std::string& output) {
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the last write handle is closed and the pipe is empty; that is the
    // normal end of the loop.
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
}

long exitCodeOf(HANDLE process) {
    ::WaitForSingleObject(process, INFINITE);
    // The wait has to come first, because a process that is still running reports STILL_ACTIVE
    // (259) as its exit code.
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return static_cast<long>(code);
}

// ntdll's process creation, which takes the program as an NT path of any length.
struct UserProcessInformation {
    // The caller sets this to the size of the structure before the call. The order and sizes of
    // the fields must match what ntdll writes.
    ULONG length;
    HANDLE process;
    HANDLE thread;
    CLIENT_ID clientId;
    BYTE imageInformation[64]; // SECTION_IMAGE_INFORMATION on 64-bit Windows
};
using CreateParameters = NTSTATUS(NTAPI*)(PRTL_USER_PROCESS_PARAMETERS*, PUNICODE_STRING,
                                          PUNICODE_STRING, PUNICODE_STRING, PUNICODE_STRING, PVOID,
                                          PUNICODE_STRING, PUNICODE_STRING, PUNICODE_STRING,
                                          PUNICODE_STRING);
using DestroyParameters = NTSTATUS(NTAPI*)(PRTL_USER_PROCESS_PARAMETERS);
using CreateUserProcess = NTSTATUS(NTAPI*)(PUNICODE_STRING, ULONG, PRTL_USER_PROCESS_PARAMETERS,
                                           PVOID, PVOID, HANDLE, BOOLEAN, HANDLE, HANDLE,
                                           UserProcessInformation*);

// ntdll is loaded in every Windows process, so a handle without a reference of its own is enough
// and nothing has to be freed. A missing export gives null, which callers must test.
template <typename Function> Function ntdllFunction(const char* name) {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)))
               : nullptr;
}

// Borrows the buffer of `text`, which must outlive the result, so never pass a temporary. Lengths
// count bytes without the terminator: "ab" gives 4. They are 16 bits wide, which limits the text
// to 32767 characters.
UNICODE_STRING unicode(const std::wstring& text) {
    UNICODE_STRING value;
    value.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    value.MaximumLength = value.Length;
    value.Buffer = const_cast<wchar_t*>(text.c_str());
    return value;
}

/// Starts `exe` suspended through RtlCreateUserProcess with `output` as its standard output
/// and error; null when it cannot.
HANDLE startNative(const std::wstring& exe, const std::wstring& commandLine, HANDLE output,
                   HANDLE& thread) {
    const auto createParameters = ntdllFunction<CreateParameters>("RtlCreateProcessParameters");
    const auto destroyParameters = ntdllFunction<DestroyParameters>("RtlDestroyProcessParameters");
    const auto createProcess = ntdllFunction<CreateUserProcess>("RtlCreateUserProcess");
    if (!createParameters || !destroyParameters || !createProcess)
        return nullptr;
    const std::wstring ntPath = L"\\??\\" + exe;
    UNICODE_STRING ntName = unicode(ntPath);
    UNICODE_STRING image = unicode(exe);
    UNICODE_STRING line = unicode(commandLine);
    PRTL_USER_PROCESS_PARAMETERS parameters = nullptr;
    if (createParameters(&parameters, &image, nullptr, nullptr, &line, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != 0)
        return nullptr;
    // The standard handles follow the console fields at the start of the block (winternl.h
    // names them Reserved2[2] to Reserved2[4]).
    parameters->Reserved2[3] = output;
    parameters->Reserved2[4] = output;
    UserProcessInformation info{};
    info.length = sizeof info;
    // TRUE lets the child inherit handles. `output` must itself be inheritable, or its value would
    // mean nothing in the new process.
    const NTSTATUS status = createProcess(&ntName, OBJ_CASE_INSENSITIVE, parameters, nullptr,
                                          nullptr, nullptr, TRUE, nullptr, nullptr, &info);
    // The block is needed only for the call, so it is released before the status is looked at, on
    // success and failure alike.
    destroyParameters(parameters);
    if (status != 0)
        return nullptr;
    // Both handles now belong to the caller, who must resume the thread and close the two.
    thread = info.thread;
    return info.process;
}

} // namespace

long runProcess(const std::wstring& exe, const std::wstring& commandLine, std::string& output) {
    output.clear();
    // Makes both ends of the pipe inheritable, as the child needs the write end. Inheritance is
    // then switched off for the read end, which stays with this process.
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
    // Errors share the handle of the standard output, so `output` holds both in the order in which
    // they were written.
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command line, so it gets a modifiable copy ending in a
    // null character.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                         nullptr, nullptr, &startup, &started)) {
        process = started.hProcess;
        thread = started.hThread;
    } else if (exe.size() >= MAX_PATH) {
        // Only a path of at least MAX_PATH (260) characters gets this second attempt; for a
        // shorter one the failure stands. The thread starts suspended, unlike the one from
        // CreateProcessW, and has to be resumed.
        process = startNative(exe, commandLine, writeEnd, thread);
        if (process)
            ::ResumeThread(thread);
    }
    ::CloseHandle(writeEnd);
    if (!process) {
        ::CloseHandle(readEnd);
        return -1;
    }
    // This process has closed its own write end by now, or the read would never reach an end.
    // Draining comes before the wait because a child that fills the pipe stops until someone
    // reads.
    drain(readEnd, output);
    ::CloseHandle(readEnd);
    const long code = exitCodeOf(process);
    ::CloseHandle(thread);
    ::CloseHandle(process);
    return code;
}

} // namespace vxtest::windows

#endif
