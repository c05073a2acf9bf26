// The native-path boundary is lossless: native bytes read as text and handed back give the
// same bytes, for every name a POSIX file system can hold. Input: native bytes (a NUL ends a
// name, as on the disk), and the same input decoded as path text.
#include "FuzzText.h"

#include "internal/NativePath.h"

#include <string>
#include <string_view>

namespace detail = Tavrin::Voxmere::Foundation::detail;
using vxfuzz::check;

namespace {

/// Native bytes shown as text, for the failure message.
std::wstring widen(const detail::NativeString& native) {
    std::wstring out;
    for (const auto c : native)
        out += static_cast<wchar_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
    return out;
}

/// Bytes to text to bytes gives the bytes; text that came from bytes survives the reverse trip.
void checkRoundTrip(const detail::NativeString& native) {
    const std::wstring text = detail::fromNativeString(native);
    const detail::NativeString back = detail::toNativeString(text);
    check(back == native, "native -> text -> native is the identity", widen(native), text,
          widen(back));
    check(detail::fromNativeString(back) == text, "text read from the disk -> native -> text", text,
          widen(back));
    // The Boost path and the VxString forms agree with the plain ones.
    const Tavrin::Voxmere::Foundation::VxString vx = detail::fromNative(native);
    check(vx.view() == text, "fromNative agrees with fromNativeString", text, vx.view());
    check(detail::toNative(vx).native() == native, "toNative agrees with toNativeString",
          widen(native), vx.view());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raw bytes, one name per NUL-free run.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            detail::NativeString native;
            for (std::size_t k = start; k < i; ++k)
                native += static_cast<detail::NativeString::value_type>(data[k]);
            checkRoundTrip(native);
            start = i + 1;
        }
    }
    // Any text becomes bytes that then survive the round trip; the text up to a NUL is used.
    const std::wstring text = vxfuzz::texts(data, size, 1)[0];
    const detail::NativeString native = detail::toNativeString(text);
    check(native.find(detail::NativeString::value_type(0)) == detail::NativeString::npos,
          "a native path holds no NUL", text);
    check(native == detail::toNativeString(std::wstring(text.c_str())),
          "text after a NUL is ignored", text);
    checkRoundTrip(native);
    return 0;
}
