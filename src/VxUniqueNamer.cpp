// Unique names within one namer.
#include "VxUniqueNamer.h"

#include <cstddef>
#include <map>
#include <utility>

namespace Tavrin::Voxmere::Foundation {

/// Every answer handed out so far, each with the number from which the next request for
/// it starts its search: 1 for a name whose last answer was the name itself, k for a name
/// whose last answer carried the number k.
class VxUniqueNamer::Table {
public:
    std::map<std::wstring, std::size_t> counters;
};

namespace {

/// Makes `candidate` `name` followed by " (", the decimal digits of `number` and ")".
void formNumbered(std::wstring& candidate, const std::wstring& name, std::size_t number) {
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

} // namespace

VxUniqueNamer::VxUniqueNamer() : m_table(new Table) {}

VxUniqueNamer::VxUniqueNamer(const VxUniqueNamer& other) : m_table(new Table(*other.m_table)) {}

VxUniqueNamer& VxUniqueNamer::operator=(const VxUniqueNamer& other) {
    // Copy first, so that a failure leaves this namer as it was; then put the copy in
    // place and destroy the old table. Assigning a namer to itself copies its table and
    // drops the original.
    Table* const copy = new Table(*other.m_table);
    delete std::exchange(m_table, copy);
    return *this;
}

VxUniqueNamer::~VxUniqueNamer() {
    delete m_table;
}

std::wstring VxUniqueNamer::add(const std::wstring& name) {
    auto& counters = m_table->counters;

    // A name that has not been handed out (its counter is 0) is free: it is the answer,
    // recorded with counter 1. The answer is copied before the table changes, so that a
    // failure to allocate leaves the table as it was.
    const auto named = counters.lower_bound(name);
    if (named == counters.end() || named->first != name) {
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
    while (slot != counters.end() && slot->first == candidate) {
        ++counter;
        formNumbered(candidate, name, counter);
        slot = counters.lower_bound(candidate);
    }

    // The answer is recorded with counter 1 (the only step that can fail, so it comes
    // first), and the name keeps the number its search ended at.
    counters.emplace_hint(slot, candidate, 1);
    named->second = counter;
    return candidate;
}

} // namespace Tavrin::Voxmere::Foundation
