#include "Command.h"

#include "text/Utf8.h"

#include <algorithm>
#include <cstdio>

namespace vxfs {

namespace utf8 = Tavrin::Voxmere::Foundation::utf8;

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

std::string printable(const std::wstring& text) {
    std::string out;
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
    return out;
}

namespace {
[[maybe_unused]] std::wstring wideText(const std::string& native) {
    return utf8::toWideLossless(native);
}
[[maybe_unused]] std::wstring wideText(const std::wstring& native) {
    return native;
}
} // namespace

std::wstring nativeText(const boost::filesystem::path& path) {
    return wideText(path.native());
}

std::string printable(const VxString& text) {
    return printable(std::wstring(text.view()));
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
