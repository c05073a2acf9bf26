// The numbering rule of VxUniqueNamer over a table of handed-out names that tells names apart
// with its own order: exactly for the namer, as the file system does for free file names.
#pragma once

#include <cstddef>
#include <string>

namespace Tavrin::Voxmere::Foundation::detail {

/// Makes `candidate` `name` followed by " (", the decimal digits of `number` and ")".
inline void formNumbered(std::wstring& candidate, const std::wstring& name, std::size_t number) {
    wchar_t digits[24];
    wchar_t* const end = digits + sizeof digits / sizeof digits[0];
    wchar_t* first = end;
    do {
        *--first = static_cast<wchar_t>(L'0' + number % 10);
        number /= 10;
    } while (number != 0);
    candidate.assign(name);
    candidate += L" (";
    candidate.append(first, end);
    candidate += L')';
}

/// The answer of a namer whose handed-out names are the keys of `counters` (a std::map from
/// name to the number from which the next request for it starts its search: 1 for a name whose
/// last answer was the name itself, k for a name whose last answer carried the number k):
/// `name` when no key is the same name in the map's order, else "name (c)" with the smallest
/// c from that name's counter on that is not a key. The answer is recorded; a failure to
/// allocate leaves the table as it was.
template <typename Counters>
std::wstring addNumbered(Counters& counters, const std::wstring& name) {
    const auto same = [&](const auto& slot, const std::wstring& text) {
        return slot != counters.end() && !counters.key_comp()(text, slot->first);
    };

    // A name that has not been handed out is free: it is the answer, recorded with counter 1.
    // The answer is copied before the table changes.
    const auto named = counters.lower_bound(name);
    if (!same(named, name)) {
        std::wstring answer(name);
        counters.emplace_hint(named, name, 1);
        return answer;
    }

    // Otherwise the search starts at the name's counter (at least 1), where its last search
    // ended, and goes on while the candidate "name (c)" is taken.
    std::size_t counter = named->second;
    std::wstring candidate;
    candidate.reserve(name.size() + 24);
    formNumbered(candidate, name, counter);
    auto slot = counters.lower_bound(candidate);
    while (same(slot, candidate)) {
        ++counter;
        formNumbered(candidate, name, counter);
        slot = counters.lower_bound(candidate);
    }

    // The answer is recorded with counter 1 (the only step that can fail, so it comes first),
    // and the name keeps the number its search ended at.
    counters.emplace_hint(slot, candidate, 1);
    named->second = counter;
    return candidate;
}

} // namespace Tavrin::Voxmere::Foundation::detail
