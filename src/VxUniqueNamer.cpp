// Unique names within one namer.
#include "VxUniqueNamer.h"

#include "internal/NumberedNames.h"

#include <cstddef>
#include <map>
#include <utility>

namespace Tavrin::Voxmere::Foundation {

/// Every answer handed out so far, each with the number from which the next request for
/// it starts its search: 1 for a name whose last answer was the name itself, k for a name
/// whose last answer carried the number k. Names compare exactly.
class VxUniqueNamer::Table {
public:
    std::map<std::wstring, std::size_t> counters;
};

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
    return detail::addNumbered(m_table->counters, name);
}

} // namespace Tavrin::Voxmere::Foundation
