#include "internal/NativePath.h"

namespace Tavrin::Voxmere::Foundation::detail {

void appendNative(NativeString& out, std::wstring_view text) {
    out.append(text.substr(0, text.find(L'\0')));
}

NativeString toNativeString(std::wstring_view text) {
    NativeString out;
    appendNative(out, text);
    return out;
}

boost::filesystem::path toNative(std::wstring_view text) {
    return boost::filesystem::path(toNativeString(text));
}

void appendFromNative(std::wstring& out, const wchar_t* native, std::size_t size) {
    out.append(native, size);
}

std::wstring fromNativeString(const NativeString& native) {
    return native;
}

VxString fromNative(const boost::filesystem::path& native) {
    return VxString(native.c_str());
}

} // namespace Tavrin::Voxmere::Foundation::detail
