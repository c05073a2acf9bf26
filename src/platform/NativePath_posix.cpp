/*
 * Converts between the library's wide path text, with "\" as separator, and the byte names of
 * POSIX. Both directions share one escape scheme: a "\" byte inside a name travels as U+F05C, and
 * a byte that does not decode as UTF-8 travels as 0xDC00 plus its value. The two append functions
 * must therefore change together, or names stop surviving the round trip.
 */
#include "internal/NativePath.h"

#include "text/Utf8.h"

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

/// Stands for a "\" byte inside a native name, which the path text would read as a separator.
constexpr char32_t kEscapedBackslash = 0xF05C;

} // namespace

void appendNative(NativeString& out, std::wstring_view text) {
    out.reserve(out.size() + text.size());
    for (const wchar_t c : text) {
        const auto cp = static_cast<char32_t>(c);
        // A NUL ends the text; whatever follows it is dropped.
        if (cp == 0)
            break;
        // A "/" in the text reaches the last branch unchanged, so both separators end up as "/".
        if (cp == U'\\')
            out += '/';
        else if (cp == kEscapedBackslash)
            out += '\\';
        else if (utf8::isByteEscape(cp))
            out += static_cast<char>(cp - 0xDC00);
        else
            utf8::append(out, cp);
    }
}

NativeString toNativeString(std::wstring_view text) {
    NativeString out;
    appendNative(out, text);
    return out;
}

boost::filesystem::path toNative(std::wstring_view text) {
    return boost::filesystem::path(toNativeString(text));
}

void appendFromNative(std::wstring& out, const char* native, std::size_t size) {
    // The common case first, a character per byte: the ASCII run before any "/", "\" or
    // byte of a multi-byte sequence.
    std::size_t plain = 0;
    while (plain < size) {
        const auto b = static_cast<unsigned char>(native[plain]);
        if (b >= 0x80 || b == '/' || b == '\\')
            break;
        ++plain;
    }
    const std::size_t start = out.size();
    // Enough for the whole name: a byte, or a longer sequence, gives at most one wide character.
    out.reserve(start + size);
    out.resize(start + plain);
    wchar_t* const to = &out[0] + start;
    for (std::size_t i = 0; i < plain; ++i)
        to[i] = static_cast<wchar_t>(static_cast<unsigned char>(native[i]));
    std::string_view bytes(native + plain, size - plain);
    while (!bytes.empty()) {
        const auto b = static_cast<unsigned char>(bytes.front());
        if (b < 0x80) {
            out += b == '/'    ? L'\\'
                   : b == '\\' ? static_cast<wchar_t>(kEscapedBackslash)
                               : static_cast<wchar_t>(b);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = utf8::decodeOne(bytes, cp);
        // U+F05C is EF 81 9C in UTF-8 and becomes U+DCEF, U+DC81, U+DC9C: only the first byte is
        // consumed here, and the other two fail to decode on the next rounds.
        if (length == 0 || cp == kEscapedBackslash) {
            // A real U+F05C is escaped byte by byte so that it cannot turn into "\".
            out += static_cast<wchar_t>(0xDC00 + b);
            bytes.remove_prefix(1);
        } else {
            out += static_cast<wchar_t>(cp);
            bytes.remove_prefix(length);
        }
    }
}

std::wstring fromNativeString(const NativeString& native) {
    std::wstring out;
    // Works by size, so a NUL byte inside is kept, although appendNative would stop there.
    appendFromNative(out, native.data(), native.size());
    return out;
}

VxString fromNative(const boost::filesystem::path& native) {
    return VxString(fromNativeString(native.native()));
}

void openOutput(std::ofstream& stream, const boost::filesystem::path& native,
                std::ios::openmode mode) {
    stream.open(native.c_str(), mode);
}

} // namespace Tavrin::Voxmere::Foundation::detail
