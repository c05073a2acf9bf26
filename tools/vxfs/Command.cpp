#include "Command.h"

#include "Console.h"
#include "Progress.h"
#include "internal/Diagnostics.h"
#include "internal/NativePath.h"
#include "text/Utf8.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vxfs {

namespace utf8 = Tavrin::Voxmere::Foundation::utf8;
namespace detail = Tavrin::Voxmere::Foundation::detail;

std::string g_commandName;

namespace {

std::vector<Command>& registry() {
    static std::vector<Command> all;
    return all;
}

void appendEscape(std::string& out, const char* prefix, unsigned value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%s{%X}", prefix, value);
    out += digits;
}

bool isPrintable(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return false; // control characters
    if (cp >= 0xD800 && cp < 0xE000)
        return false; // lone surrogates
    if (cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF)
        return false;
    return true;
}

/// Whether every character is printable ASCII other than "{": such text is printed as it is.
bool isPlainAscii(std::wstring_view text) {
    unsigned bad = 0;
    for (const wchar_t c : text) {
        const auto u = static_cast<unsigned>(c);
        bad |= static_cast<unsigned>(u - 0x20u > 0x5Eu) | static_cast<unsigned>(u == '{');
    }
    return bad == 0;
}

void appendNarrow(std::string& out, std::wstring_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* to = &out[start];
    for (std::size_t i = 0; i < text.size(); ++i)
        to[i] = static_cast<char>(text[i]);
}

/// The native form of a whole argument: the bytes on POSIX, wide text on Windows.
template <typename Native = detail::NativeString> Native nativeArgument(const std::string& text) {
    if constexpr (std::is_same_v<Native, std::string>)
        return text;
    else
        return utf8::toWideLossless(text);
}

// Native text as bytes: as it is on POSIX, UTF-8 on Windows.
[[maybe_unused]] void appendBytes(std::string& out, const std::string& native) {
    out += native;
}
[[maybe_unused]] void appendBytes(std::string& out, const std::wstring& native) {
    out += utf8::fromWide(native);
}

[[maybe_unused]] std::wstring wideText(const std::string& native) {
    return utf8::toWideLossless(native);
}
[[maybe_unused]] std::wstring wideText(const std::wstring& native) {
    return native;
}

unsigned byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

void appendBase64(std::string& out, std::string_view bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v =
            byteAt(bytes, i) << 16 | byteAt(bytes, i + 1) << 8 | byteAt(bytes, i + 2);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = byteAt(bytes, i) << 16;
        if (i + 1 < bytes.size())
            v |= byteAt(bytes, i + 1) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

} // namespace

Registration::Registration(const Command& command) {
    auto& all = registry();
    all.push_back(command);
    std::sort(all.begin(), all.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
}

const std::vector<Command>& commands() {
    return registry();
}

VxString argument(const std::string& text) {
    return VxString(utf8::toWideLossless(text));
}

VxString operand(const std::string& text) {
    return VxString(detail::fromNativeString(nativeArgument(text)));
}

VxString targetInFolder(const VxString& folder, const VxString& source) {
    std::wstring text(source.view());
    while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/'))
        text.pop_back();
    return VxFileSystem::combine(folder, VxFileSystem::filename(VxString(text)));
}

bool sourceAndDestinationPairs(const Args& operands,
                               std::vector<std::pair<VxString, VxString>>& pairs) {
    const VxString last = operand(operands.back());
    if (operands.size() == 2) {
        pairs.emplace_back(operand(operands.front()), last);
        return true;
    }
    if (!VxFileSystem::isDirectory(last)) {
        reportFailure(last.view(), "Not a directory");
        return false;
    }
    for (std::size_t i = 0; i + 1 < operands.size(); ++i) {
        const VxString from = operand(operands[i]);
        pairs.emplace_back(from, targetInFolder(last, from));
    }
    return true;
}

bool Parsed::has(const char* name) const {
    return std::find(options.begin(), options.end(), name) != options.end();
}

Parsed parseArguments(const Args& args, std::initializer_list<Option> known) {
    Parsed parsed;
    bool optionsEnded = false;
    const auto add = [&parsed](const Option& option) {
        parsed.options.push_back(option.name ? option.name : std::string("-") + option.letter);
    };
    for (const std::string& arg : args) {
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg[1] == '-') {
            const auto found = std::find_if(known.begin(), known.end(), [&arg](const Option& o) {
                return o.name && arg.compare(2, std::string::npos, o.name) == 0;
            });
            if (found == known.end())
                throw UsageError("unknown option '" + arg + "'");
            add(*found);
        } else {
            for (std::size_t i = 1; i < arg.size(); ++i) {
                const auto found = std::find_if(known.begin(), known.end(), [&](const Option& o) {
                    return o.letter == arg[i];
                });
                if (found == known.end())
                    throw UsageError("unknown option '-" + std::string(1, arg[i]) + "'");
                add(*found);
            }
        }
    }
    return parsed;
}

void appendPrintable(std::string& out, std::wstring_view text) {
    if (isPlainAscii(text)) {
        appendNarrow(out, text);
        return;
    }
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = utf8::nextCodePoint(text, i);
        if (utf8::isByteEscape(cp)) {
            appendEscape(out, "\\x", static_cast<unsigned>(cp - 0xDC00));
        } else if (cp == 0xF05C) {
            appendEscape(out, "\\x", 0x5C); // a "\" byte inside a POSIX name
        } else if (!isPrintable(cp)) {
            appendEscape(out, "\\u", static_cast<unsigned>(cp));
        } else if (cp == U'{' && out.size() >= 2 && out[out.size() - 2] == '\\' &&
                   (out.back() == 'x' || out.back() == 'u')) {
            appendEscape(out, "\\u", 0x7B); // a name starting "x{" or "u{" must not look escaped
        } else {
            utf8::append(out, cp);
        }
    }
}

std::string printable(const std::wstring& text) {
    std::string out;
    appendPrintable(out, text);
    return out;
}

std::string printable(const VxString& text) {
    std::string out;
    appendPrintable(out, text.view());
    return out;
}

void appendNativeBytes(std::string& out, std::wstring_view text) {
    bool ascii = true;
    for (const wchar_t c : text)
        ascii &= static_cast<unsigned>(c) < 0x80u && c != 0;
    if (ascii) {
        const std::size_t start = out.size();
        appendNarrow(out, text);
        // "\" separates folders in path text; natively it is the platform's separator.
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\\',
                     static_cast<char>(boost::filesystem::path::preferred_separator));
        return;
    }
    appendBytes(out, detail::toNativeString(text));
}

void appendJsonPath(std::string& out, const char* key, std::wstring_view text) {
    std::string native;
    appendNativeBytes(native, text);
    out += '"';
    out += key;
    out += "\":\"";
    bool lossless = true;
    std::string_view rest = native;
    while (!rest.empty()) {
        const auto b = static_cast<unsigned char>(rest.front());
        if (b < 0x80) {
            if (b == '"' || b == '\\') {
                out += '\\';
                out += static_cast<char>(b);
            } else if (b < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", b);
                out += escape;
            } else {
                out += static_cast<char>(b);
            }
            rest.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = utf8::decodeOne(rest, cp);
        if (length == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            lossless = false;
            rest.remove_prefix(1);
        } else {
            out.append(rest.data(), length);
            rest.remove_prefix(length);
        }
    }
    out += '"';
    if (!lossless) {
        out += ",\"";
        out += key;
        out += "_base64\":\"";
        appendBase64(out, native);
        out += '"';
    }
}

std::wstring nativeText(const boost::filesystem::path& path) {
    return wideText(path.native());
}

// --- output ---------------------------------------------------------------------------------

namespace {
constexpr std::size_t kOutputBufferSize = 64 * 1024;
}

OutputBuffer::OutputBuffer() : buffer_(kOutputBufferSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool OutputBuffer::flushAll() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    if (size > 0 && error_ == 0)
        error_ = console::writeAll(console::kOut, pbase(), size);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
}

void OutputBuffer::put(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
        if (room == 0) {
            flushAll();
            continue;
        }
        const std::size_t chunk = std::min(room, bytes.size());
        traits_type::copy(pptr(), bytes.data(), chunk);
        pbump(static_cast<int>(chunk));
        bytes.remove_prefix(chunk);
    }
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    flushAll();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return error_ == 0 ? traits_type::not_eof(c) : traits_type::eof();
}

std::streamsize OutputBuffer::xsputn(const char* data, std::streamsize size) {
    put(std::string_view(data, static_cast<std::size_t>(size)));
    return error_ == 0 ? size : 0;
}

int OutputBuffer::sync() {
    return flushAll() ? 0 : -1;
}

OutputBuffer& standardOutput() {
    static OutputBuffer buffer;
    return buffer;
}

// --- failures -------------------------------------------------------------------------------

void reportFailure(std::wstring_view path, const std::string& reason) {
    standardOutput().flushAll();
    std::string line = "vxfs " + g_commandName + ": ";
    appendPrintable(line, path);
    line += ": ";
    line += reason;
    line += '\n';
    writeErrorLine(line);
}

void reportFailure(std::wstring_view path, const boost::system::error_code& code) {
    reportFailure(path, code.message());
}

void clearReason() {
    detail::clearFailure();
}

void reportOperationFailure(const VxString& path, const std::string& fallback) {
    const detail::Failure& failure = detail::lastFailure();
    if (failure.code) {
        reportFailure(failure.path.empty() ? path.view() : std::wstring_view(failure.path),
                      failure.code);
        return;
    }
    boost::system::error_code ec;
    boost::filesystem::symlink_status(detail::toNative(path), ec);
    if (ec) {
        reportFailure(path.view(), ec);
        return;
    }
    reportFailure(path.view(), fallback);
}

bool takeFlag(Args& args, const std::string& name) {
    const auto found = std::find(args.begin(), args.end(), name);
    if (found == args.end())
        return false;
    args.erase(found);
    return true;
}

void rejectOptions(const Args& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-')
            throw UsageError("unknown option '" + arg + "'");
    }
}

} // namespace vxfs
