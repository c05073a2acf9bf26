/*
 * Gathers what the commands share: a sorted registry, option parsing, the conversion of path text
 * for people, raw output and JSON, a buffered standard output and the wording of failures. Typed
 * words go through parseArguments() and, for cp and mv, transfersOf(); results reach the stream
 * through the one OutputBuffer that standardOutput() returns. Failure reports converge on two
 * functions that flush that buffer before they write to stderr. Both prefix g_commandName, so it
 * has to be set before anything is reported. The buffer is not written when it is destroyed, so
 * flushAll() must run before the tool exits.
 */
#include "Command.h"

#include "Console.h"
#include "Files.h"
#include "Text.h"
#include "TreeProgress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vxfs {

std::string g_commandName;

namespace {

// A function-local static is built on first use, so a Registration in another source file can add
// to it during static initialisation, whatever order the files are initialised in.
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
        // The subtraction is unsigned, so one comparison tests both ends of 0x20 to 0x7E: a tab,
        // 0x09, wraps to a huge number and fails, while "~" gives exactly 0x5E and passes. "{"
        // counts as bad because appendPrintable() may have to escape it.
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
    // One or two bytes are left; the missing ones count as zero and "=" fills the group to four
    // digits. For the single byte 0x4D, v is 0x4D0000, the digits have indexes 19 and 16, and the
    // result is "TQ==".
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
    // Sorting after each addition keeps commands() in name order whatever order the registrations
    // run in. The std::string makes this a comparison of text; two const char* would compare
    // addresses.
    std::sort(all.begin(), all.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
}

const std::vector<Command>& commands() {
    return registry();
}

VxString argument(const std::string& typed) {
    return VxString(text::fromUtf8(typed));
}

VxString operand(const std::string& typed) {
    return VxString(text::pathTextOf(typed));
}

// Needs at least two operands: back() requires one, and the -T branch reads operands[2] on the
// ground that a count other than two means three or more. New transfers are appended to what
// `transfers` already holds.
bool transfersOf(const Args& operands, bool noTargetFolder, std::vector<Transfer>& transfers) {
    const std::string& last = operands.back();
    const auto add = [&transfers](const std::string& from, const std::string& to) {
        transfers.push_back({from, to, operand(from), operand(to)});
    };
    if (operands.size() == 2 && (noTargetFolder || !files::isFolder(last))) {
        // "dir/" names a folder: a file cannot become one, as cp(1) and mv(1) say.
        if (!last.empty() && files::isSeparator(last.back()) &&
            !files::isFolder(operands.front()) && files::exists(operands.front())) {
            reportFailure(operand(last).view(), std::error_code(ENOTDIR, std::system_category()));
            return false;
        }
        add(operands.front(), last);
        return true;
    }
    if (noTargetFolder) {
        reportMessage("extra operand '" + shown(operand(operands[2])) + "'");
        return false;
    }
    if (!files::isFolder(last)) {
        const std::error_code why = files::statusError(last);
        reportFailure(operand(last).view(), why ? why.message() : "Not a directory");
        return false;
    }
    // With the folder "d", the sources "a/x" and "b/y" become "d/x" and "d/y". Sources that share
    // a last element get the same destination.
    for (std::size_t i = 0; i + 1 < operands.size(); ++i)
        add(operands[i], files::join(last, files::lastElement(operands[i])));
    return true;
}

void reportSameFile(const Transfer& transfer) {
    reportMessage("'" + shown(transfer.from) + "' and '" + shown(transfer.to) +
                  "' are the same file");
}

bool Parsed::has(const char* name) const {
    return std::find(options.begin(), options.end(), name) != options.end();
}

std::string Parsed::value(const char* name, const std::string& fallback) const {
    const auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

unsigned long long Parsed::number(const char* name, unsigned long long fallback,
                                  unsigned long long max) const {
    const auto found = values.find(name);
    if (found == values.end())
        return fallback;
    const std::string& text = found->second;
    unsigned long long value = 0;
    for (const char c : text) {
        // Comparing with max / 10 first keeps the product within max. With max 4096 the limit is
        // 409: "4096" goes from 409 to 4096, "4099" gets through here and fails the test after the
        // loop, and "40960" is stopped at its last digit.
        if (c < '0' || c > '9' || value > max / 10) {
            value = max + 1;
            break;
        }
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (text.empty() || value > max)
        throw UsageError("invalid value '" + text + "' of --" + name +
                         " (a whole number from 0 to " + std::to_string(max) + ")");
    return value;
}

unsigned threadsOf(const Parsed& parsed) {
    return static_cast<unsigned>(parsed.number("threads", 0, 4096));
}

Parsed parseArguments(const Args& args, const Options& known) {
    Parsed parsed;
    bool optionsEnded = false;
    // Both spellings of an option end under one key: "-j 4" and "--threads 4" are stored as
    // "threads", the name threadsOf() asks for.
    const auto key = [](const Option& option) {
        return option.name ? std::string(option.name) : std::string("-") + option.letter;
    };
    for (std::size_t a = 0; a < args.size(); ++a) {
        const std::string& arg = args[a];
        // Advances the outer loop's index, so the word it takes isn't read again as an option or
        // operand. The word is taken whatever it looks like, even "--" or one that starts with
        // "-".
        const auto takeNext = [&](const std::string& shownName) {
            if (a + 1 >= args.size())
                throw UsageError("option '" + shownName + "' requires an argument");
            return args[++a];
        };
        // Operands and options may be mixed until "--". A lone "-" and an empty word are shorter
        // than two characters and count as operands.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name =
                arg.substr(2, equals == std::string::npos ? equals : equals - 2);
            const auto found = std::find_if(known.begin(), known.end(), [&name](const Option& o) {
                return o.name && name == o.name;
            });
            if (found == known.end())
                throw UsageError("unknown option '--" + name + "'");
            parsed.options.push_back(key(*found));
            if (!found->value) {
                if (equals != std::string::npos)
                    throw UsageError("option '--" + name + "' doesn't allow an argument");
            } else {
                parsed.values[key(*found)] =
                    equals != std::string::npos ? arg.substr(equals + 1) : takeNext("--" + name);
            }
        } else {
            for (std::size_t i = 1; i < arg.size(); ++i) {
                const auto found = std::find_if(known.begin(), known.end(), [&](const Option& o) {
                    return o.letter == arg[i];
                });
                if (found == known.end())
                    throw UsageError("unknown option '-" + std::string(1, arg[i]) + "'");
                parsed.options.push_back(key(*found));
                // An option with a value ends the bundle: in "-rd2", where d takes a value, the
                // "2" is that value and not a third letter. The next word is used only when
                // nothing follows the letter.
                if (found->value) {
                    parsed.values[key(*found)] = i + 1 < arg.size()
                                                     ? arg.substr(i + 1)
                                                     : takeNext("-" + std::string(1, arg[i]));
                    break;
                }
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
        const char32_t cp = text::nextCodePoint(text, i);
        if (text::isByteEscape(cp)) {
            appendEscape(out, "\\x", static_cast<unsigned>(cp - 0xDC00));
        } else if (cp == 0xF05C) {
            appendEscape(out, "\\x", 0x5C); // a "\" byte inside a POSIX name
        } else if (!isPrintable(cp)) {
            appendEscape(out, "\\u", static_cast<unsigned>(cp));
        } else if (cp == U'{' && out.size() >= 2 && out[out.size() - 2] == '\\' &&
                   (out.back() == 'x' || out.back() == 'u')) {
            appendEscape(out, "\\u", 0x7B); // a name starting "x{" or "u{" must not look escaped
        } else {
            text::append(out, cp);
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

namespace {

/// Writes `path` to `to` as shown on a host that separates with "/" when it is plain ASCII
/// (printable, no "{"), each "\" as "/"; false otherwise (`to` then holds what it may).
/// Three simple passes, each of which the compiler turns into vector code, beat one that
/// does everything: the path is checked as wide characters, then narrowed, then its bytes
/// are checked for "{" and given their "/".
bool narrowPlainPath(std::wstring_view path, char* to) {
    // The range test must come before the narrowing: a character such as 0x12F would be cut to
    // 0x2F and pass for a "/".
    unsigned outside = 0;
    for (const wchar_t c : path)
        outside |= static_cast<unsigned>(static_cast<unsigned>(c) - 0x20u > 0x5Eu);
    if (outside != 0)
        return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        to[i] = static_cast<char>(path[i]);
    unsigned char brace = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        brace |= static_cast<unsigned char>(to[i] == '{');
        to[i] = to[i] == '\\' ? '/' : to[i];
    }
    return brace == 0;
}

} // namespace

void appendShown(std::string& out, std::wstring_view path) {
    if (text::kNativeSeparator == '/') {
        // The common case: plain ASCII, each "\" shown as "/".
        const std::size_t start = out.size();
        out.resize(start + path.size());
        if (narrowPlainPath(path, &out[start]))
            return;
        out.resize(start);
    }
    appendPrintable(out, nativeForm(path));
}

std::string shown(std::wstring_view path) {
    std::string out;
    appendShown(out, path);
    return out;
}

std::string shown(const VxString& path) {
    return shown(path.view());
}

void appendNativeBytes(std::string& out, std::wstring_view text) {
    if (text::kNativeSeparator != '/') {
        out += text::nativeOf(nativeForm(text));
        return;
    }
    // NUL is left to nativeOf(), as is non-ASCII text; other control characters are copied
    // unescaped, since this output is the entry's bytes and not text for people.
    bool ascii = true;
    for (const wchar_t c : text)
        ascii &= static_cast<unsigned>(c) < 0x80u && c != 0;
    if (ascii) {
        const std::size_t start = out.size();
        appendNarrow(out, text);
        // "\" separates folders in path text; natively it is the platform's separator.
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\\',
                     text::kNativeSeparator);
        return;
    }
    out += text::nativeOf(text);
}

// `key` is written as it stands, so it must need no JSON escaping. A comma before the first field
// and the braces around the object are the caller's to write.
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
        // A length of 0 means that no valid character starts here. One byte is dropped, so
        // decoding resumes at the next; a name that really contains U+FFFD decodes normally and
        // leaves `lossless` true, which tells the two cases apart.
        const std::size_t length = text::decodeOne(rest, cp);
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

// --- output ---------------------------------------------------------------------------------

namespace {
constexpr std::size_t kOutputBufferSize = 64 * 1024;
}

OutputBuffer::OutputBuffer() : buffer_(kOutputBufferSize) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool OutputBuffer::flushAll() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    // After a failed write nothing more is written, but the pointers are reset all the same: later
    // output is discarded, and put() and overflow() find room again instead of looping or running
    // past the end.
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

bool OutputBuffer::putPlainLine(std::wstring_view path) {
    // The line needs path.size() + 1 bytes because of its "\n", hence ">=" here and "<=" in the
    // next test: a path of 100 characters with 100 bytes free causes a flush first.
    if (text::kNativeSeparator != '/' || path.size() >= buffer_.size())
        return false;
    if (static_cast<std::size_t>(epptr() - pptr()) <= path.size())
        flushAll();
    char* const to = pptr();
    if (!narrowPlainPath(path, to))
        return false; // what was written lies beyond pptr(): nothing was appended
    to[path.size()] = '\n';
    pbump(static_cast<int>(path.size() + 1));
    return true;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    // Flushing empties the buffer, so there is room for `c` below. With eof as `c` nothing is
    // stored, and not_eof() turns it into another value, since returning eof would tell the stream
    // of a failure.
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
    appendShown(line, path);
    line += ": ";
    line += reason;
    line += '\n';
    writeErrorLine(line);
}

void reportMessage(const std::string& text) {
    standardOutput().flushAll();
    writeErrorLine("vxfs " + g_commandName + ": " + text + "\n");
}

void reportThrown(const std::exception& error) {
    const Reason why = lastReason();
    if (why.code)
        reportFailure(why.path, why.code);
    else
        reportMessage(error.what());
}

void reportFailure(std::wstring_view path, const std::error_code& code) {
    reportFailure(path, code.message());
}

Reason lastReason() {
    // Call this right after the failed operation and on its thread, before another library call
    // can replace the error. The path is copied, so the result doesn't depend on `failure`.
    const auto failure = VxFileSystem::lastError();
    return {failure.code, std::wstring(failure.path.view())};
}

void reportOperationFailure(const VxString& path, const std::string& fallback) {
    const Reason failure = lastReason();
    if (failure.code) {
        reportFailure(failure.path.empty() ? path.view() : std::wstring_view(failure.path),
                      failure.code);
        return;
    }
    // This query describes the entry as it is now, which may differ from when the operation
    // failed; if it finds no error, only `fallback` is left.
    const std::error_code why = files::statusError(text::nativeOf(path.view()));
    if (why) {
        reportFailure(path.view(), why);
        return;
    }
    reportFailure(path.view(), fallback);
}

bool takeFlag(Args& args, const std::string& name) {
    const auto found = std::find(args.begin(), args.end(), name);
    if (found == args.end())
        return false;
    // Erases one occurrence: "-x -x" leaves the second in `args`, where rejectOptions() throws on
    // it. Take each known flag before calling rejectOptions().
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
