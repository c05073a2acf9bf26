// VxUniqueNamer: hands out names that are unique within one namer.
#pragma once

#include "VxFileSystemExport.h"

#include <string>

namespace Tavrin::Voxmere::Foundation {

VX_EXPORTED_CLASSES_BEGIN
/// add("report") gives "report", then "report (1)", "report (2)", ..., skipping any
/// numbered name already handed out. Names compare exactly (letter case included).
/// A copy takes a snapshot of the table, which then evolves separately.
class VX_FILESYSTEM_API VxUniqueNamer {
public:
    /// A namer that has handed out no name yet.
    VxUniqueNamer();
    /// A namer with a snapshot of the names `other` has handed out.
    VxUniqueNamer(const VxUniqueNamer& other);
    /// Replaces the table by a snapshot of `other`'s.
    VxUniqueNamer& operator=(const VxUniqueNamer& other);
    virtual ~VxUniqueNamer();

    /// A name this namer has not returned before, derived from `name`; recorded as taken.
    std::wstring add(const std::wstring& name);

private:
    class Table;
    Table* m_table;
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
