// Demo steps: copying the work area's tree, then creating, renaming and removing.
#include "Demo.h"

namespace vxfs::demo {
namespace {

/// The copy of the work area, beside it in the work folder.
VxString areaCopy(const Context& c) {
    // Both steps below take the path from here: changing() works on the tree that copying() leaves
    // behind.
    return c.at(L"area copy");
}

std::string sizeOf(const VxString& path) {
    return std::to_string(VxFileSystem::fileSize(path));
}

// Writes report.txt anew, so its content does not depend on what the naming step put there. The
// size of the copied report then tells which version it is: 10 bytes for version 1 and 18 for
// version 2.
void copying(Context& c) {
    const VxString report = VxFileSystem::combine(c.area, L"report.txt");
    const VxString copy = areaCopy(c);
    const VxString copied = VxFileSystem::combine(copy, L"report.txt");
    writeFile(report, "version 1\n");
    // Two levels are missing, chapters and one, hence the true; the draft is written only after
    // its folder has been made.
    VxFileSystem::createDirectory(VxFileSystem::combine(c.area, L"chapters\\one"), true);
    writeFile(VxFileSystem::combine(c.area, L"chapters\\one\\draft.txt"), "draft\n");

    c.show("copyFolderRecursively(area, area copy, false)",
           VxFileSystem::copyFolderRecursively(c.area, copy, false));
    c.show("fileSize(area copy\\report.txt)", sizeOf(copied));
    c.show("isFile(area copy\\chapters\\one\\draft.txt)",
           VxFileSystem::isFile(VxFileSystem::combine(copy, L"chapters\\one\\draft.txt")));

    // The source changes between the copies. The merge that keeps existing files should leave 10
    // bytes at the destination, the one that replaces them 18.
    writeFile(report, "version 2, longer\n");
    c.out << "  (report.txt in the area now holds 18 bytes)\n";
    c.show("copyFolderRecursively(area, area copy, false)  -- merges, keeps existing files",
           VxFileSystem::copyFolderRecursively(c.area, copy, false));
    c.show("fileSize(area copy\\report.txt)", sizeOf(copied));
    c.show("copyFolderRecursively(area, area copy, true)   -- merges, replaces them",
           VxFileSystem::copyFolderRecursively(c.area, copy, true));
    c.show("fileSize(area copy\\report.txt)", sizeOf(copied));

    // The copied report exists by now, so this call and the next show how each function answers
    // when the destination is taken. The third uses a new name with nothing in the way.
    c.show("copyFile(report.txt, area copy\\report.txt, false)",
           VxFileSystem::copyFile(report, copied, false));
    c.show("copy(report.txt, area copy\\report.txt)  -- the destination exists",
           VxFileSystem::copy(report, copied));
    c.show("copy(report.txt, area copy\\report copy.txt)",
           VxFileSystem::copy(report, VxFileSystem::combine(copy, L"report copy.txt")));
    c.show("copyFolderRecursively(missing, area copy, false)",
           VxFileSystem::copyFolderRecursively(c.at(L"missing"), copy, false));
}

void changing(Context& c) {
    const VxString copy = areaCopy(c);
    // Neither made nor deeper exists yet, so the first call, which may not create parents, and the
    // second, which may, show the difference. The third repeats the second on a folder that is
    // there.
    const VxString made = VxFileSystem::combine(copy, L"made\\deeper");
    c.show("createDirectory(area copy\\made\\deeper, false)",
           VxFileSystem::createDirectory(made, false));
    c.show("createDirectory(area copy\\made\\deeper, true)",
           VxFileSystem::createDirectory(made, true));
    c.show("createDirectory(area copy\\made\\deeper, true)  -- it exists now",
           VxFileSystem::createDirectory(made, true));
    // Only the last element changes. After this call the path in made no longer names the folder,
    // so later lines must not use it.
    const VxString renamed = VxFileSystem::combine(copy, L"made\\renamed");
    c.show("rename(made\\deeper, made\\renamed)", VxFileSystem::rename(made, renamed));
    // The file is left read-only, so the removeAll further down also has to deal with a read-only
    // file.
    c.show("setWritePermissions(area copy\\report.txt, false)",
           VxFileSystem::setWritePermissions(VxFileSystem::combine(copy, L"report.txt"), false));
    c.show("isReadOnly(area copy\\report.txt)",
           VxFileSystem::isReadOnly(VxFileSystem::combine(copy, L"report.txt")));
    c.show("canWriteDirectory(area copy)", VxFileSystem::canWriteDirectory(copy));

    // The order matters: remove is tried while the folder still has entries, removeAll then clears
    // it, and the last call meets a path with nothing at it.
    c.show("remove(area copy)  -- it holds entries", VxFileSystem::remove(copy));
    c.show("removeAll(area copy)", VxFileSystem::removeAll(copy));
    c.show("exists(area copy)", VxFileSystem::exists(copy));
    c.show("removeAll(area copy)  -- nothing there: no error", VxFileSystem::removeAll(copy));
}

// 60 must stay below 70, since the second step needs the tree copied by the first.
const StepRegistration copyStep{{60, "Copying folder trees", &copying}};
const StepRegistration changeStep{{70, "Creating, renaming and removing", &changing}};

} // namespace
} // namespace vxfs::demo
