// vxfs find [ROOT...] [TEST...]: the entries of trees that pass every test, as find(1) gives
// them.
#include "Command.h"
#include "Files.h"
#include "Listing.h"
#include "Walk.h"

#include <ctime>
#include <cwctype>

namespace vxfs {
namespace {

// For the shell completion only: find reads its own words.
const Options kOptions = {
    {0, "-name", "GLOB"},  {0, "-iname", "GLOB"}, {0, "-type", "f|d|l"}, {0, "-maxdepth", "N"},
    {0, "-mindepth", "N"}, {0, "-size", "[+-]N"}, {0, "-newer", "FILE"}, {0, "-mtime", "[+-]N"},
    {0, "-print"},         {0, "-print0"},        {0, "json"},           {'j', "threads", "N"}};

// The result depends on the C locale in force. One wchar_t is converted at a time, so where
// wchar_t has 16 bits, characters made of two units are not folded.
wchar_t toLower(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

wchar_t toUpper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

/// Whether `name` matches the shell pattern `pattern` (`*`, `?`, `[...]` with ranges and
/// `!` or `^` for the complement, `\` taking the next character as it is).
bool globMatch(std::wstring_view pattern, std::wstring_view name, bool fold) {
    const auto same = [fold](wchar_t a, wchar_t b) {
        if (a == b)
            return true;
        if (a == L'\\' || b == L'\\')
            return (a == L'\\' ? b : a) == wchar_t(0xF05C); // "\" held inside a POSIX name
        return fold && toLower(a) == toLower(b);
    };
    // Matching runs without recursion. starP is the place just after the latest star and starN the
    // point in the name up to which that star has swallowed. Going back to the latest star is
    // enough, since it can take over whatever an earlier one might have swallowed. For "*.cpp" and
    // "a.c.cpp", the try at the first dot fails at the second one; the star then grows until
    // ".cpp" fits at the end.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::wstring_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            // The star first stands for nothing; it grows by one character each time the rest
            // fails to match.
            starP = ++p;
            starN = n;
            continue;
        }
        // Stays false when the pattern is used up while the name goes on, which leads to the star
        // or to failure below.
        bool matched = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            const wchar_t c = pattern[p];
            if (c == L'?') {
                matched = true;
            } else if (c == L'[') {
                std::size_t i = p + 1;
                const bool negate =
                    i < pattern.size() && (pattern[i] == L'!' || pattern[i] == L'^');
                if (negate)
                    ++i;
                bool inSet = false;
                bool closed = false;
                // A "]" in first place, also right after "!" or "^", is a member and does not
                // close the set: "[]a]" matches "]" or "a".
                for (bool first = true; i < pattern.size(); first = false) {
                    if (pattern[i] == L']' && !first) {
                        closed = true;
                        break;
                    }
                    wchar_t low = pattern[i];
                    if (low == L'\\' && i + 1 < pattern.size())
                        low = pattern[++i];
                    wchar_t high = low;
                    // A "-" makes a range only with a character other than "]" behind it, so
                    // "[a-]" holds "a" and "-".
                    if (i + 2 < pattern.size() && pattern[i + 1] == L'-' &&
                        pattern[i + 2] != L']') {
                        high = pattern[i + 2];
                        i += 2;
                    }
                    ++i;
                    // When case is ignored, the character is tried as it is, lowered and raised,
                    // because a range may be written in either case: "e" falls into "[A-F]"
                    // through "E". The loop goes on after a hit, since it still has to find the
                    // closing bracket.
                    const wchar_t ch = name[n];
                    const wchar_t lower = fold ? toLower(ch) : ch;
                    const wchar_t upper = fold ? toUpper(ch) : ch;
                    if ((ch >= low && ch <= high) || (lower >= low && lower <= high) ||
                        (upper >= low && upper <= high))
                        inSet = true;
                }
                if (closed) {
                    matched = inSet != negate;
                    next = i + 1;
                } else {
                    // Here next still points just past the "[", so what follows is matched as
                    // ordinary pattern text: "[ab" matches the name "[ab".
                    matched = same(L'[', name[n]); // no closing "]": a plain "["
                }
            } else if (c == L'\\' && p + 1 < pattern.size()) {
                // The escaped character loses its special meaning, so "\*" matches a star. A
                // backslash at the very end of the pattern has nothing to escape and is compared
                // as itself in the branch below.
                matched = same(pattern[p + 1], name[n]);
                next = p + 2;
            } else {
                matched = same(c, name[n]);
            }
        }
        if (matched) {
            p = next;
            ++n;
        } else if (starP != std::wstring_view::npos) {
            // Retries the part after the latest star one name character further on. starN grows
            // each time, so the loop ends.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern must be stars, each standing for
    // nothing.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

/// A comparison of find(1)'s numeric tests: +N more than N, -N less than N, N exactly N.
struct Compare {
    // Zero means that no sign was given, which asks for an exact match.
    char sign = 0;
    unsigned long long value = 0;
    bool operator()(unsigned long long measured) const {
        return sign == '+' ? measured > value : sign == '-' ? measured < value : measured == value;
    }
};

// The value of unit on entry decides the grammar: nonzero allows a size suffix and is replaced by
// the bytes per unit, zero refuses any suffix. "+10k" gives the sign "+", the value 10 and the
// unit 1024.
Compare compareOf(const std::string& test, const std::string& text, unsigned long long& unit) {
    Compare compare;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        compare.sign = text[i++];
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Tested before each further digit: a value of at most 2^50, times ten plus nine, still
        // fits in 64 bits, so the number cannot wrap around.
        if (compare.value > (1ull << 50))
            throw UsageError("invalid argument '" + text + "' to " + test);
        compare.value = compare.value * 10 + static_cast<unsigned long long>(text[i++] - '0');
    }
    const std::string suffix = text.substr(i);
    // At least one digit is required, so "+" or "k" alone is refused.
    bool known = i > digits;
    if (unit != 0) { // -size: a unit may follow, 512-byte blocks without one
        if (suffix.empty() || suffix == "b")
            unit = 512;
        else if (suffix == "c")
            unit = 1;
        else if (suffix == "w")
            unit = 2;
        else if (suffix == "k")
            unit = 1024;
        else if (suffix == "M")
            unit = 1024 * 1024;
        else if (suffix == "G")
            unit = 1024 * 1024 * 1024;
        else
            known = false;
    } else if (!suffix.empty()) {
        known = false;
    }
    if (!known)
        throw UsageError("invalid argument '" + text + "' to " + test);
    return compare;
}

/// The tests of one find, all of which an entry must pass.
struct Tests {
    std::vector<std::pair<VxString, bool>> names; ///< pattern, letter case ignored
    std::string types;                            ///< of "fdl"; empty for any
    unsigned minDepth = 0;
    // All bits set, the largest unsigned value, stands for no limit.
    unsigned maxDepth = ~0u;
    std::vector<std::pair<Compare, unsigned long long>> sizes; ///< comparison, unit
    std::vector<Compare> ages;                                 ///< -mtime, in days
    std::vector<std::int64_t> newerThan;                       ///< seconds
    // Taken once before the walk, so all ages are measured against the same moment however long
    // the walk lasts.
    std::int64_t now = 0;

    // Depth is checked against the lower limit only; runFind enforces maxDepth by not descending.
    // A test that was not given leaves its list empty and rejects nothing.
    bool pass(const VxTreeEntry& entry, unsigned depth) const {
        if (depth < minDepth)
            return false;
        for (const auto& [pattern, fold] : names) {
            if (!globMatch(pattern.view(), entry.name.view(), fold))
                return false;
        }
        if (!types.empty()) {
            // An entry of another kind becomes "?", a letter that -type does not accept, so it
            // fails when a type is asked for and passes otherwise.
            const char type = entry.kind == VxTreeEntryKind::File     ? 'f'
                              : entry.kind == VxTreeEntryKind::Folder ? 'd'
                              : entry.kind == VxTreeEntryKind::LinkToFile ||
                                      entry.kind == VxTreeEntryKind::LinkToFolder ||
                                      entry.kind == VxTreeEntryKind::DanglingLink
                                  ? 'l'
                                  : '?';
            if (types.find(type) == std::string::npos)
                return false;
        }
        for (const auto& [compare, unit] : sizes) {
            // Rounds up to whole units: with k, 1 byte counts as 1 unit and 1025 bytes as 2, while
            // an empty file stays at 0.
            if (!compare((entry.size + unit - 1) / unit))
                return false;
        }
        for (const Compare& compare : ages) {
            // A negative time is not usable as an age, so the entry fails whichever sign the test
            // has.
            if (entry.lastWriteTime < 0)
                return false;
            const std::int64_t seconds = now - entry.lastWriteTime;
            // Whole days are counted and the rest dropped: 90000 seconds are 1 day, so "+1" needs
            // at least 172800. A time in the future counts as 0 days, which also keeps a negative
            // difference from turning into a huge unsigned number.
            const auto days = seconds < 0 ? 0ull : static_cast<unsigned long long>(seconds / 86400);
            if (seconds < 0 && compare.sign == '-')
                continue; // in the future: younger than any age
            if (!compare(days))
                return false;
        }
        // An equal time is not newer, so the reference file does not pass its own test.
        for (const std::int64_t reference : newerThan) {
            if (entry.lastWriteTime <= reference)
                return false;
        }
        return true;
    }
};

unsigned depthOf(const std::string& test, const std::string& text) {
    Compare compare;
    // Zero makes compareOf refuse a suffix. Signs are refused below, and the upper bound makes the
    // cast to unsigned lossless.
    unsigned long long unit = 0;
    compare = compareOf(test, text, unit);
    if (compare.sign != 0 || compare.value > 1000000)
        throw UsageError("invalid argument '" + text + "' to " + test);
    return static_cast<unsigned>(compare.value);
}

int runFind(const Args& args, std::ostream&) {
    Args roots;
    std::size_t a = 0;
    // Roots end at the first word that starts with "-", except for "-" alone, which is a root. A
    // plain word after the tests is therefore not taken as a root but ends as an unknown test.
    for (; a < args.size() && (args[a].empty() || args[a][0] != '-' || args[a] == "-"); ++a)
        roots.push_back(args[a]);
    Tests tests;
    tests.now = static_cast<std::int64_t>(std::time(nullptr));
    bool null = false;
    bool json = false;
    unsigned threads = 0;
    int status = 0;
    for (; a < args.size(); ++a) {
        const std::string& word = args[a];
        // Moves the index on to the value, so the loop does not read it again as a test. word
        // still refers to the test itself, which the error messages need.
        const auto value = [&]() -> const std::string& {
            if (a + 1 >= args.size())
                throw UsageError("missing argument to '" + word + "'");
            return args[++a];
        };
        if (word == "-name" || word == "-iname") {
            tests.names.emplace_back(argument(value()), word == "-iname");
        } else if (word == "-type") {
            const std::string& types = value();
            // Letters stand at even places and commas between them: "f,l" is stored as "fl", while
            // "fl" as typed is refused for lack of a comma.
            for (std::size_t i = 0; i < types.size(); i += 2) {
                if (std::string("fdl").find(types[i]) == std::string::npos ||
                    (i + 1 < types.size() && types[i + 1] != ','))
                    throw UsageError("unknown argument '" + types + "' to -type (f, d or l)");
                tests.types += types[i];
            }
            if (types.empty())
                throw UsageError("unknown argument '' to -type (f, d or l)");
        } else if (word == "-maxdepth") {
            tests.maxDepth = depthOf(word, value());
        } else if (word == "-mindepth") {
            tests.minDepth = depthOf(word, value());
        } else if (word == "-size") {
            unsigned long long unit = 512;
            // A statement of its own, because compareOf changes unit; within one call to
            // emplace_back the old unit could be read first.
            const Compare compare = compareOf(word, value(), unit);
            tests.sizes.emplace_back(compare, unit);
        } else if (word == "-mtime") {
            unsigned long long unit = 0;
            tests.ages.push_back(compareOf(word, value(), unit));
        } else if (word == "-newer") {
            const std::string& reference = value();
            VxTreeEntry entry;
            // Without a reference time the test has no meaning, so the command ends here before
            // showing anything.
            if (!describeEntry(reference, entry))
                return 1;
            tests.newerThan.push_back(entry.lastWriteTime);
        } else if (word == "-j" || word == "--threads" || word.rfind("--threads=", 0) == 0) {
            // Wraps the value in a Parsed so that threadsOf reads it as for other commands.
            // "--threads" has 9 characters and "--threads=" 10, so a longer word carries its value
            // from position 10; otherwise the next word is taken.
            Parsed parsed;
            parsed.values["threads"] =
                word[1] == '-' && word.size() > 9 ? word.substr(10) : value();
            threads = threadsOf(parsed);
        } else if (word == "-print0") {
            null = true;
        } else if (word == "--json") {
            json = true;
        } else if (word == "-print" || word == "-a" || word == "-and") {
            // printing is what find does; tests are always combined with AND
        } else if (word == "-o" || word == "-or" || word == "!" || word == "-not" || word == "(" ||
                   word == ")") {
            throw UsageError("'" + word + "' is not supported: every test must pass (AND)");
        } else {
            throw UsageError("unknown test '" + word + "'");
        }
    }
    if (roots.empty())
        roots.push_back(".");
    const Form form = listingForm(null, json);
    OutputBuffer& out = standardOutput();
    // Shared by the calls to print and only cleared between them, so its memory can be reused from
    // entry to entry.
    std::string line;
    const auto print = [&](const VxTreeEntry& entry, unsigned depth) {
        if (!tests.pass(entry, depth))
            return;
        line.clear();
        appendListed(line, form, entry.path.view(), "path", jsonType(entry.kind));
        out.put(line);
    };
    for (const std::string& root : roots) {
        VxTreeEntry top;
        // Unlike a missing reference file, a root that cannot be described costs only itself: the
        // others are still searched and the status becomes 1.
        if (!describeEntry(root, top)) {
            status = 1;
            continue;
        }
        // The root is tested at depth 0 before its entries. Failing a test keeps it out of the
        // output but does not stop the walk below it.
        print(top, 0);
        // A root that is a link to a folder has another kind, so it is shown and not entered.
        if (top.kind != VxTreeEntryKind::Folder || tests.maxDepth == 0)
            continue;
        // Sizes and times are asked for only when a test reads them.
        const VxTreeEntryDetails details =
            tests.sizes.empty() && tests.ages.empty() && tests.newerThan.empty()
                ? VxTreeEntryDetails::KindOnly
                : VxTreeEntryDetails::SizeAndTime;
        const bool complete = walkTree(
            top.path, threads,
            [&](const VxTreeEntry& entry) {
                // The walk counts the direct entries of the root as depth 0, while find counts
                // them as 1.
                const unsigned depth = entry.depth + 1;
                print(entry, depth);
                // Once writing has failed, further reading is pointless; the check after the walk
                // then also skips the remaining roots.
                if (out.error() != 0)
                    return WalkStep::Stop;
                // The entry has been printed by now, and only what lies below it is skipped. With
                // -maxdepth 1, a folder directly in the root is shown and not opened.
                return depth >= tests.maxDepth ? WalkStep::SkipSubtree : WalkStep::Next;
            },
            nullptr, details);
        if (!complete)
            status = 1;
        if (out.error() != 0)
            break;
    }
    return status;
}

// runFind does not consult the options table passed here, so a new test needs a branch there as
// well as an entry in kOptions and a line in this help.
const Registration registration{
    {"find", "find [ROOT...] [TEST...] [-print0|--json] [-j N]",
     "Shows the entries of folder trees that pass every test, as find(1) does.",
     "Each ROOT (\".\" when none is given) is shown itself, then every entry below it, parents\n"
     "before their entries, in the order the file system gives them; links are shown and\n"
     "never entered. An entry is shown when it passes every TEST (they combine with AND;\n"
     "-o, ! and parentheses are not offered):\n"
     "  -name GLOB     its name matches the pattern (*, ?, [...]; quote it for the shell)\n"
     "  -iname GLOB    the same, letter case ignored\n"
     "  -type f|d|l    a regular file, a folder, a link (\"f,l\" for either)\n"
     "  -maxdepth N    no deeper than N levels below ROOT (0: ROOT alone); deeper folders\n"
     "                 are not read at all\n"
     "  -mindepth N    at least N levels below ROOT\n"
     "  -size [+-]N[ckMG]  a size of more (+), less (-) or exactly N units, the size rounded\n"
     "                 up to whole units: c bytes, k KiB, M MiB, G GiB, 512-byte blocks\n"
     "                 without a unit (so -size -1M is only an empty file, as in find)\n"
     "  -newer FILE    last written later than FILE (in whole seconds)\n"
     "  -mtime [+-]N   last written more than, less than or exactly N whole days ago\n"
     "  -print         show the entry (what find does anyway)\n"
     "  -print0        each path as its raw native bytes, ended by a NUL\n"
     "  --json         one JSON object per line: {\"path\":...,\"type\":...}, as ls --json\n"
     "  -j N, --threads N  read with at most N threads (-j 1: on the calling thread alone);\n"
     "                 by default as many as the machine gives; the order stays the same\n"
     "Sizes and times are those of a link's target (find looks at the link itself); a folder\n"
     "counts as 0 bytes. A folder that cannot be read, or a ROOT that does not exist, is\n"
     "reported on standard error and the walk goes on; exit status 1 then.\n"
     "(The lookup of a file in a list of folders is \"vxfs lookup\".)\n"
     "Example: vxfs find src -name '*.cpp' -newer build.ninja -type f",
     &runFind, false, kOptions}};

} // namespace
} // namespace vxfs
