// Free file names in a folder.
//
// The answer is the one a VxUniqueNamer gives for the wished-for stem after it has been fed,
// in listing order, the stem of every listed file with the same extension. Only a few of
// those stems can change that answer: the namer's search for a stem S reads only the entries
// S and "S (n)", and such an entry is made only by a stem of the same form or by a stem that
// S itself extends with " (n)" (its ancestors: "a" for "a (1)", "a" and "a (1)" for
// "a (1) (2)"), when that stem is taken. So only stems that begin with the shortest ancestor
// matter. When no ancestor occurs twice among them (always so on a disk that ignores case,
// and wherever no two files differ only in the case of their extension), no stem that
// matters is ever taken when it is added, the namer would hold exactly those stems, and the
// answer is S when S is not among them, else S with the smallest number n from 1 for which
// "S (n)" is not. Otherwise the stems that matter go through a namer as they are.
//
// On a disk that ignores letter case (fileNamesIgnoreCase), stems are compared in their
// folded form, so that a name that the disk would resolve to an existing file is never
// given out.
#include "internal/Diagnostics.h"
#include "internal/Facade.h"
#include "internal/NameRules.h"

#include "VxUniqueNamer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

void fold(std::wstring& text) noexcept {
    for (wchar_t& unit : text)
        unit = grammar::lowercaseUnit(unit);
}

/// Whether `stem` begins with the first `length` units of `key` (already folded when `folded`).
bool beginsWith(std::wstring_view stem, std::wstring_view key, std::size_t length,
                bool folded) noexcept {
    if (stem.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const wchar_t unit = folded ? grammar::lowercaseUnit(stem[i]) : stem[i];
        if (unit != key[i])
            return false;
    }
    return true;
}

} // namespace

VxString VxFileSystem::getUniqueFileRename(const VxString& path) {
    const OperationScope scope(path);
    const VxString folder = parentPath(path);
    const std::wstring stem(basename(path).view());
    const VxString lowered = lowercaseExtension(path);
    const std::wstring_view extension = lowered.view();

    const bool folded = fileNamesIgnoreCase();
    std::wstring key = stem; // the stem as names are compared
    if (folded)
        fold(key);
    const std::vector<std::size_t> ancestors = ancestorLengths(key);
    const std::size_t root = ancestors.back();

    std::size_t newNumber = 0; // 0: the stem itself is free
    std::wstring namerAnswer;
    {
        const VxBuffer<VxString> files = listEntries(folder, bfs::regular_file, false, true);
        const std::size_t bound =
            std::size_t(files.count()) + 1; // the answer's number is at most this
        std::vector<char> numbered;         // numbered[n]: "S (n)" is taken
        std::vector<unsigned> occurrences(ancestors.size(), 0);
        std::vector<std::uint32_t> matter; // the files whose stems can change the answer
        bool repeated = false;
        std::wstring scratch;
        for (std::uint32_t index = 0; index < files.count(); ++index) {
            const std::wstring_view text = pathText(files[index]);
            if (!lowersTo(grammar::extension(text), extension))
                continue;
            std::wstring_view fileStem = grammar::stem(text);
            if (!beginsWith(fileStem, key, root, folded))
                continue;
            matter.push_back(index);
            if (folded || fileStem.find(L'/') != std::wstring_view::npos) {
                scratch.assign(fileStem);
                grammar::makePreferred(scratch);
                if (folded)
                    fold(scratch);
                fileStem = scratch;
            }
            if (fileStem.size() > key.size()) {
                if (fileStem.compare(0, key.size(), key) == 0) {
                    const std::size_t n = numberAfter(fileStem, key.size());
                    if (n != 0 && n <= bound) {
                        if (numbered.size() <= n)
                            numbered.resize(std::max(n + 1, 2 * numbered.size()), 0);
                        numbered[n] = 1;
                    }
                }
                continue;
            }
            for (std::size_t a = 0; a < ancestors.size(); ++a) {
                if (ancestors[a] == fileStem.size() &&
                    key.compare(0, ancestors[a], fileStem) == 0) {
                    repeated = repeated || ++occurrences[a] > 1;
                    break;
                }
            }
        }
        if (repeated) {
            // Some stem that matters is taken when it is added: let a namer number them all.
            VxUniqueNamer namer;
            for (const std::uint32_t index : matter) {
                scratch.assign(grammar::stem(pathText(files[index])));
                grammar::makePreferred(scratch);
                if (folded)
                    fold(scratch);
                namer.add(scratch);
            }
            namerAnswer = namer.add(key);
        } else if (occurrences[0] != 0) {
            newNumber = 1;
            while (newNumber < numbered.size() && numbered[newNumber] != 0)
                ++newNumber;
        }
    }

    std::wstring name = stem;
    if (!namerAnswer.empty()) {
        name += std::wstring_view(namerAnswer).substr(key.size()); // the number the namer chose
    } else if (newNumber != 0) {
        name += L" (";
        name += std::to_wstring(newNumber);
        name += L')';
    }
    name += extension;
    return combine(folder, VxString(std::move(name)));
}

} // namespace Tavrin::Voxmere::Foundation
