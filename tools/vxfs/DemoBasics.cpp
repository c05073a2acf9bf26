// Demo steps: path text and status queries.
#include "Demo.h"

namespace vxfs::demo {
namespace {

// Works on text alone, so the sample need not exist. Its two dots and upper-case extension make
// visible where the name is split and what happens to letter case.
void pathText(Context& c) {
    const VxString sample(L"C:/Projects/report.final.TXT");
    c.show("parentPath(\"C:/Projects/report.final.TXT\")", VxFileSystem::parentPath(sample));
    c.show("filename(...)", VxFileSystem::filename(sample));
    c.show("basename(...)", VxFileSystem::basename(sample));
    c.show("lowercaseExtension(...)", VxFileSystem::lowercaseExtension(sample));
    c.show("combine(\"C:\", \"file.txt\")", VxFileSystem::combine(L"C:", L"file.txt"));
    c.show("combine(\"\\\\server\", \"share\")", VxFileSystem::combine(L"\\\\server", L"share"));
}

// Builds its entries in the work folder rather than the area, so it does not depend on what
// earlier steps left. The text written is nine characters and a newline, giving a file size of 10.
void statusQueries(Context& c) {
    const VxString notes = c.at(L"notes.txt");
    writeFile(notes, "ten bytes\n");
    VxFileSystem::createDirectory(c.at(L"empty folder"), false);
    c.show("exists(notes.txt)", VxFileSystem::exists(notes));
    c.show("isFile(notes.txt)", VxFileSystem::isFile(notes));
    c.show("fileSize(notes.txt)", std::to_string(VxFileSystem::fileSize(notes)));
    c.show("isDirectory(empty folder)", VxFileSystem::isDirectory(c.at(L"empty folder")));
    c.show("isEmpty(empty folder)", VxFileSystem::isEmpty(c.at(L"empty folder")));
    // The time is set before it is read back, so the next line shows the effect of this call.
    c.show("modifyLastWriteTime(notes.txt, 86400)",
           VxFileSystem::modifyLastWriteTime(notes, 86400));
    c.show("lastWriteTime(notes.txt)", std::to_string(VxFileSystem::lastWriteTime(notes)));
    // Nothing here creates missing.txt; the last two calls show the answers for an absent entry.
    c.show("exists(missing.txt)", VxFileSystem::exists(c.at(L"missing.txt")));
    c.show("fileSize(missing.txt)", std::to_string(VxFileSystem::fileSize(c.at(L"missing.txt"))));
}

const StepRegistration pathStep{{80, "Path text", &pathText}};
const StepRegistration statusStep{{81, "Status of one entry", &statusQueries}};

} // namespace
} // namespace vxfs::demo
