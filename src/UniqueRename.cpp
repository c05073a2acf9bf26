// Free file names in a folder.
//
// The answer is the one a VxUniqueNamer gives for the wished-for stem after it has been fed,
// in listing order, the stem of every entry of the folder with the same extension, when names
// are told apart as the file system tells them apart (compareFileNames: ignoring letter case
// with the system's upper-case table on Windows, exactly on POSIX). Every entry counts, folders
// and links as well as files: a name that a folder holds is not free for a file either.
//
// Only a few of those stems can change that answer: the namer's search for a stem S reads
// only the entries S and "S (n)", and such an entry is made only by a stem of the same form
// or by a stem that S itself extends with " (n)" (its ancestors: "a" for "a (1)", "a" and
// "a (1)" for "a (1) (2)"), when that stem is taken. So only stems that begin with the
// shortest ancestor matter. When no ancestor occurs twice among them (always so on a disk
// that ignores case, and wherever no two entries differ only in the case of their extension),
// no stem that matters is ever taken when it is added, the namer would hold exactly those
// stems, and the answer is S when S is not among them, else S with the smallest number n from
// 1 for which "S (n)" is not. Otherwise the stems that matter go through a namer as they are.
//
// A name can also be taken without an entry of its own: on Windows a device name (CON.txt,
// nul) opens the device in every folder, and a name with trailing dots or spaces opens the
// entry without them. Such a name counts as handed out, and the search goes on with the next
// number. A device name whose device part lies before a dot inside the stem (CON.a.txt) keeps
// it whatever the number, so it is left to the caller as it is.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/NameRules.h"
#include "internal/NumberedNames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

bool lowersTo(std::wstring_view extension, std::wstring_view lowered) noexcept {
    if (extension.size() != lowered.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const wchar_t unit = extension[i] == L'/' ? grammar::kPreferredSeparator : extension[i];
        if (grammar::lowercaseUnit(unit) != lowered[i])
            return false;
    }
    return true;
}

/// Whether an entry's extension is the wished-for one, `lowered`: the same in lower case, or,
/// where the file system ignores letter case, the same name to it.
bool sameExtension(std::wstring_view extension, std::wstring_view lowered,
                   bool ignoreCase) noexcept {
    return lowersTo(extension, lowered) ||
           (ignoreCase && compareFileNames(extension, lowered) == 0);
}

/// Whether `text` begins with the first `length` units of `key`, as the file system compares.
bool beginsWith(std::wstring_view text, std::wstring_view key, std::size_t length) noexcept {
    return text.size() >= length &&
           compareFileNames(text.substr(0, length), key.substr(0, length)) == 0;
}

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

/// The number n when `text` is `text[0, prefix)` followed by " (n)", n written as the namer
/// writes numbers (decimal, from 1, no leading zero); kHuge for a number too large to count;
/// 0 when `text` has another form.
std::size_t numberAfter(std::wstring_view text, std::size_t prefix) noexcept {
    if (text.size() < prefix + 4 || text[prefix] != L' ' || text[prefix + 1] != L'(' ||
        text.back() != L')')
        return 0;
    const std::wstring_view digits = text.substr(prefix + 2, text.size() - prefix - 3);
    if (digits.empty() || digits.front() == L'0')
        return 0;
    std::size_t number = 0;
    for (const wchar_t d : digits) {
        if (d < L'0' || d > L'9')
            return 0;
        if (number > (kHuge - 9) / 10)
            number = kHuge;
        else if (number != kHuge)
            number = number * 10 + static_cast<std::size_t>(d - L'0');
    }
    return number;
}

/// The lengths of `stem` and of its ancestors: `stem` without its last " (n)", again and
/// again, as long as it ends in one.
std::vector<std::size_t> ancestorLengths(std::wstring_view stem) {
    std::vector<std::size_t> lengths{stem.size()};
    for (;;) {
        const std::wstring_view current = stem.substr(0, lengths.back());
        const std::size_t open = current.rfind(L" (");
        if (open == std::wstring_view::npos || numberAfter(current, open) == 0)
            return lengths;
        lengths.push_back(open);
    }
}

/// The names that the system gives to something else than an entry of that very name: the
/// wished-for name when it is a device name that a number frees, and every name with trailing
/// dots or spaces whose shortened form an entry of the folder has.
class SystemNames {
public:
    SystemNames(const std::wstring& stem, std::wstring_view extension,
                const VxBuffer<VxString>& entries)
        : m_stem(stem), m_extension(extension) {
        const std::wstring wished = stem + std::wstring(extension);
        std::wstring numbered = stem + L" (1)";
        numbered += extension;
        m_device = namesDevice(wished) && !namesDevice(numbered);
        // A number goes before the extension, so only the bare name ends as the wished-for
        // one when there is no extension.
        if (resolvedNameLength(wished) < wished.size()) {
            m_names.reserve(entries.count());
            for (std::uint32_t index = 0; index < entries.count(); ++index)
                m_names.emplace_back(grammar::filename(pathText(entries[index])));
            std::sort(m_names.begin(), m_names.end(), FileNameLess{});
        }
    }

    /// Whether `stem` followed by the extension is taken this way (`stem` is the wished-for
    /// stem, perhaps with a number).
    bool take(const std::wstring& stem) const {
        if (m_device && stem.size() == m_stem.size())
            return true;
        if (m_names.empty())
            return false;
        std::wstring name = stem;
        name += m_extension;
        const std::size_t length = resolvedNameLength(name);
        if (length == name.size() || length == 0)
            return false;
        return std::binary_search(m_names.begin(), m_names.end(),
                                  std::wstring_view(name).substr(0, length), FileNameLess{});
    }

private:
    std::wstring_view m_stem;
    std::wstring_view m_extension;
    bool m_device = false;
    std::vector<std::wstring_view> m_names; // every entry's name, in compareFileNames order
};

} // namespace

VxString VxFileSystem::getUniqueFileRename(const VxString& path) {
    const OperationScope scope(path);
    const VxString folder = parentPath(path);
    const std::wstring stem(basename(path).view());
    const VxString lowered = lowercaseExtension(path);
    const std::wstring_view extension = lowered.view();

    const bool ignoreCase = fileNamesIgnoreCase();
    const std::vector<std::size_t> ancestors = ancestorLengths(stem);
    const std::size_t root = ancestors.back();

    std::wstring name; // the new stem
    {
        const VxBuffer<VxString> entries = listEntries(folder, bfs::status_error, false, true);
        const SystemNames system(stem, extension, entries);
        // The answer's number is at most one more than the names taken by entries of the
        // same extension and by the system (at most one each).
        const std::size_t bound = 2 * std::size_t(entries.count()) + 2;
        std::vector<char> numbered; // numbered[n]: "S (n)" is taken
        std::vector<unsigned> occurrences(ancestors.size(), 0);
        std::vector<std::uint32_t> matter; // the entries whose stems can change the answer
        bool repeated = false;
        std::wstring scratch;
        for (std::uint32_t index = 0; index < entries.count(); ++index) {
            const std::wstring_view text = pathText(entries[index]);
            if (!sameExtension(grammar::extension(text), extension, ignoreCase))
                continue;
            std::wstring_view entryStem = grammar::stem(text);
            if (!beginsWith(entryStem, stem, root))
                continue;
            matter.push_back(index);
            if (entryStem.find(L'/') != std::wstring_view::npos) {
                scratch.assign(entryStem);
                grammar::makePreferred(scratch);
                entryStem = scratch;
            }
            if (entryStem.size() > stem.size()) {
                if (beginsWith(entryStem, stem, stem.size())) {
                    const std::size_t n = numberAfter(entryStem, stem.size());
                    if (n != 0 && n <= bound) {
                        if (numbered.size() <= n)
                            numbered.resize(std::max(n + 1, 2 * numbered.size()), 0);
                        numbered[n] = 1;
                    }
                }
                continue;
            }
            for (std::size_t a = 0; a < ancestors.size(); ++a) {
                if (ancestors[a] == entryStem.size() && beginsWith(stem, entryStem, ancestors[a])) {
                    repeated = repeated || ++occurrences[a] > 1;
                    break;
                }
            }
        }
        if (repeated) {
            // Some stem that matters is taken when it is added: let a namer that compares as
            // the file system does number them all.
            std::map<std::wstring, std::size_t, FileNameLess> namer;
            for (const std::uint32_t index : matter) {
                scratch.assign(grammar::stem(pathText(entries[index])));
                grammar::makePreferred(scratch);
                addNumbered(namer, scratch);
            }
            name = addNumbered(namer, stem);
            while (system.take(name))
                name = addNumbered(namer, stem);
        } else {
            name = stem;
            if (occurrences[0] != 0 || system.take(name)) {
                std::size_t number = 1;
                for (;; ++number) {
                    if (number < numbered.size() && numbered[number] != 0)
                        continue;
                    formNumbered(name, stem, number);
                    if (!system.take(name))
                        break;
                }
            }
        }
    }

    name += extension;
    return combine(folder, VxString(std::move(name)));
}

} // namespace Tavrin::Voxmere::Foundation
