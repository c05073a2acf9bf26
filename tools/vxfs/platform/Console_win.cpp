// The standard streams on Windows. The tool's text is UTF-8. A stream that is a console gets it
// as UTF-16 through WriteConsoleW, so that the console shows every character whatever its code
// page; a pipe or a file gets the UTF-8 bytes themselves through the C runtime's _write (in
// text mode "\n" goes out as "\r\n", on a console too). Error numbers are Win32 error codes;
// their text comes from FormatMessageW.
#include "Console.h"
#include "Text.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace vxfs::console {
namespace {

/// What a console stream keeps between writes.
struct ConsoleState {
    std::mutex lock;
    std::string pending; ///< the first bytes of a character that the next write completes
    bool binary = false; ///< setBinary was called: "\n" stays "\n"
};

ConsoleState& stateOf(int stream) {
    static ConsoleState states[2];
    return states[stream == kErr ? 1 : 0];
}

/// The console behind the stream, or nullptr when it is a pipe, a file or nothing.
HANDLE consoleOf(int stream) noexcept {
    const std::intptr_t handle = ::_get_osfhandle(stream);
    if (handle == -1 || handle == -2)
        return nullptr;
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)
               ? reinterpret_cast<HANDLE>(handle)
               : nullptr;
}

/// How many bytes the UTF-8 sequence that `lead` starts has (1 for a byte that starts none).
std::size_t sequenceLength(unsigned char lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

bool isContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

void appendUnit(std::wstring& out, char32_t cp, bool newlines) {
    if (cp == U'\n' && newlines)
        out += L'\r';
    if (cp >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

/// Appends the UTF-16 form of the UTF-8 `bytes` to `out` ("\n" as "\r\n" with `newlines`): a
/// byte that is no UTF-8 there as U+FFFD, the three bytes of a lone surrogate as that unit,
/// and the first bytes of a character that the end of `bytes` cuts into `rest` instead.
void toConsoleText(std::string_view bytes, bool newlines, std::wstring& out, std::string& rest) {
    while (!bytes.empty()) {
        char32_t cp = 0;
        std::size_t length = text::decodeOne(bytes, cp);
        if (length == 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            const std::size_t wanted = sequenceLength(p[0]);
            std::size_t continued = 1;
            while (continued < bytes.size() && continued < wanted && isContinuation(p[continued]))
                ++continued;
            if (continued == bytes.size() && continued < wanted) {
                rest.assign(bytes); // a character cut by the end of this write
                return;
            }
            if (p[0] == 0xED && continued == 3 && p[1] >= 0xA0) {
                // A lone surrogate of a name, in the three bytes the tool writes it as.
                cp = (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F) | 0xD000;
                length = 3;
            } else {
                cp = 0xFFFD; // a byte that is no UTF-8 here
                length = 1;
            }
        }
        appendUnit(out, cp, newlines);
        bytes.remove_prefix(length);
    }
}

} // namespace

int writeAll(int stream, const char* data, std::size_t size) noexcept {
    if (const HANDLE console = consoleOf(stream)) {
        ConsoleState& state = stateOf(stream);
        try {
            const std::lock_guard<std::mutex> guard(state.lock);
            std::string bytes;
            bytes.swap(state.pending);
            bytes.append(data, size);
            std::wstring text;
            toConsoleText(bytes, !state.binary, text, state.pending);
            const wchar_t* next = text.data();
            std::size_t left = text.size();
            while (left > 0) {
                // Old consoles take at most about 64 KB per call.
                const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
                DWORD written = 0;
                if (!::WriteConsoleW(console, next, chunk, &written, nullptr))
                    return static_cast<int>(::GetLastError());
                if (written == 0)
                    return ERROR_WRITE_FAULT;
                next += written;
                left -= written;
            }
            return 0;
        } catch (...) { // no memory for the wide text
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    while (size > 0) {
        const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
        _doserrno = 0;
        const int written = ::_write(stream, data, chunk);
        if (written < 0) {
            if (_doserrno != 0) // the Win32 error of the write, when the system reported one
                return static_cast<int>(_doserrno);
            return errno == EBADF    ? ERROR_INVALID_HANDLE
                   : errno == ENOSPC ? ERROR_DISK_FULL
                   : errno == EPIPE  ? ERROR_BROKEN_PIPE
                                     : ERROR_WRITE_FAULT;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool isTerminal(int stream) noexcept {
    return ::_isatty(stream) != 0;
}

void setBinary(int stream) noexcept {
    ::_setmode(stream, _O_BINARY);
    ConsoleState& state = stateOf(stream);
    const std::lock_guard<std::mutex> guard(state.lock);
    state.binary = true;
}

std::string errorText(int error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text(message != nullptr ? message : L"", length);
    if (message != nullptr)
        ::LocalFree(message);
    // One line, as the messages of other systems: without the line end and the final stop.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(error);
    return text::toUtf8(text);
}

} // namespace vxfs::console
