// Unique names within one namer. (Not implemented yet.)
#include "VxUniqueNamer.h"

namespace Tavrin::Voxmere::Foundation {

class VxUniqueNamer::Table {};

VxUniqueNamer::VxUniqueNamer() : m_table(new Table) {}
VxUniqueNamer::VxUniqueNamer(const VxUniqueNamer& other) : m_table(new Table(*other.m_table)) {}
VxUniqueNamer& VxUniqueNamer::operator=(const VxUniqueNamer& other) {
    if (this != &other)
        *m_table = *other.m_table;
    return *this;
}
VxUniqueNamer::~VxUniqueNamer() {
    delete m_table;
}

std::wstring VxUniqueNamer::add(const std::wstring& name) {
    return name;
}

} // namespace Tavrin::Voxmere::Foundation
