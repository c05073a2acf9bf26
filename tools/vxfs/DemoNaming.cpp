// Demo steps: free names and byte counts for people.
#include "Demo.h"

#include <VxUniqueNamer.h>

namespace vxfs::demo {
namespace {

// Occupies both report.txt and report (1).txt, so a free name for the report has to go past the
// first numbered one. The upper-case query shows how letter case is treated, and summary.txt is a
// name that no demo step creates.
void uniqueNames(Context& c) {
    const VxString report = VxFileSystem::combine(c.area, L"report.txt");
    writeFile(report, "first\n");
    writeFile(VxFileSystem::combine(c.area, L"report (1).txt"), "second\n");
    c.out << "  (the work area holds report.txt and report (1).txt)\n";
    c.show("getUniqueFileRename(report.txt)", VxFileSystem::getUniqueFileRename(report));
    c.show("getUniqueFileRename(REPORT.TXT)",
           VxFileSystem::getUniqueFileRename(VxFileSystem::combine(c.area, L"REPORT.TXT")));
    c.show("getUniqueFileRename(summary.txt)",
           VxFileSystem::getUniqueFileRename(VxFileSystem::combine(c.area, L"summary.txt")));

    Tavrin::Voxmere::Foundation::VxUniqueNamer namer;
    std::string answers;
    // The order is the point: the third name, "plan (1)", is one that numbering the second "plan"
    // could already have used up.
    for (const wchar_t* name : {L"plan", L"plan", L"plan (1)", L"plan"})
        answers += (answers.empty() ? "" : ", ") + printable(namer.add(name));
    c.show("VxUniqueNamer: add plan, plan, plan (1), plan", answers);
}

void sizes(Context& c) {
    // The values sit at edges: zero, one below 1024, one and a half times 1024, one below 1024 *
    // 1024, and the largest 64-bit number.
    for (const unsigned long long bytes :
         {0ULL, 1023ULL, 1536ULL, 1048575ULL, 123456789ULL, 18446744073709551615ULL})
        c.show("getHumanReadableSize(" + std::to_string(bytes) + ")",
               VxFileSystem::getHumanReadableSize(bytes));
}

const StepRegistration namesStep{{30, "Free names", &uniqueNames}};
const StepRegistration sizesStep{{31, "Byte counts for people", &sizes}};

} // namespace
} // namespace vxfs::demo
