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

    // The counter of `name`, or 0 when it has not been handed out.
    const auto named = counters.find(name);
    std::size_t counter = named == counters.end() ? 0 : named->second;

    // The first candidate, then further numbers while a candidate is taken.
    std::wstring candidate;
    candidate.reserve(name.size() + 24);
    if (counter == 0)
        candidate = name;
    else
        formNumbered(candidate, name, counter);
    auto slot = counters.lower_bound(candidate);
    while (slot != counters.end() && slot->first == candidate) {
        ++counter;
        formNumbered(candidate, name, counter);
        slot = counters.lower_bound(candidate);
    }

    // Record the answer with counter 1, and `name` with the counter its search ended at.
    // The answer's insertion is the only step that can fail (out of memory), so it comes
    // first and a failure leaves the table unchanged. When the answer is `name` itself, its
    // counter is the answer's: 1.
    counters.emplace_hint(slot, candidate, 1);
    if (named != counters.end())
        named->second = counter;
    return candidate;
}

} // namespace Tavrin::Voxmere::Foundation
