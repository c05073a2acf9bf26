// Demo steps: listing a small tree and measuring it.
#include "Demo.h"

namespace vxfs::demo {
namespace {

/// The step's small tree in the work area: readme.txt, docs\guide.txt,
/// docs\drafts\notes.txt, images\logo.svg. Returns its path.
VxString sampleTree(const Context& c) {
    // Both steps call this, and the second call meets the tree of the first: the folders are
    // already there and the files are rewritten with the same content, so either step can run
    // alone.
    const VxString tree = VxFileSystem::combine(c.area, L"tree");
    VxFileSystem::createDirectory(VxFileSystem::combine(tree, L"docs\\drafts"), true);
    VxFileSystem::createDirectory(VxFileSystem::combine(tree, L"images"), true);
    // The four files hold 15, 21, 17 and 1500 bytes, 1553 in all; the sizes step prints sums of
    // these.
    writeFile(VxFileSystem::combine(tree, L"readme.txt"), "Read me first.\n");
    writeFile(VxFileSystem::combine(tree, L"docs\\guide.txt"), "How to use the tree.\n");
    writeFile(VxFileSystem::combine(tree, L"docs\\drafts\\notes.txt"), "Notes, 3 lines\n\n\n");
    writeFile(VxFileSystem::combine(tree, L"images\\logo.svg"), std::string(1500, '<'));
    return tree;
}

/// The entries, each shortened to what follows the tree's path.
std::string entries(const VxBuffer<VxString>& list, const VxString& tree) {
    // The separator belongs to the prefix, so a neighbour such as tree2 is not taken for part of
    // the tree.
    const std::wstring prefix = std::wstring(tree.view()) + L"\\";
    std::string out = std::to_string(list.count()) + (list.count() == 1 ? " entry" : " entries");
    for (const VxString& entry : list) {
        std::wstring text(entry.view());
        // An entry below the tree is shown from "tree\" on, for example tree\docs\guide.txt. One
        // without the prefix, such as a bare name, is printed as it is.
        if (text.compare(0, prefix.size(), prefix) == 0)
            text = L"tree\\" + text.substr(prefix.size());
        // Nine spaces line the entries up with the text after the arrow that show() prints.
        out += "\n         " + printable(text);
    }
    return out;
}

void listing(Context& c) {
    const VxString tree = sampleTree(c);
    c.out << "  (tree = " << printable(tree) << "; entries come in the file system's order)\n";
    c.show("list(tree, false)", entries(VxFileSystem::list(tree, false), tree));
    c.show("listFiles(tree, true)", entries(VxFileSystem::listFiles(tree, true), tree));
    c.show("listDirectories(tree, true)", entries(VxFileSystem::listDirectories(tree, true), tree));
    c.show("listFilenames(tree, true)", entries(VxFileSystem::listFilenames(tree, true), tree));
    c.show("listFiles(tree\\missing, true)",
           entries(VxFileSystem::listFiles(VxFileSystem::combine(tree, L"missing"), true), tree));
}

void sizes(Context& c) {
    const VxString tree = sampleTree(c);
    unsigned long long total = 0;
    VxFileSystem::getFolderSize(tree, total);
    c.show("getFolderSize(tree, total = 0)", "total = " + std::to_string(total));
    // The total is deliberately not reset, so this line shows whether the call adds to it: 1553
    // becomes 3106 if it does.
    VxFileSystem::getFolderSize(tree, total);
    c.show("getFolderSize(tree, total) again", "total = " + std::to_string(total));
    VxBuffer<VxString> parts;
    // docs brings 21 + 17 bytes with its subfolder and images 1500, so the two make 1538;
    // readme.txt lies outside both.
    parts.append(VxFileSystem::combine(tree, L"docs"));
    parts.append(VxFileSystem::combine(tree, L"images"));
    unsigned long long both = 0;
    VxFileSystem::getFolderSizes(parts, both);
    c.show("getFolderSizes([tree\\docs, tree\\images], total = 0)",
           "total = " + std::to_string(both));
    c.show("getHumanReadableSize(" + std::to_string(both) + ")",
           VxFileSystem::getHumanReadableSize(both));
    // Starts at 100 rather than 0 so that a total left alone can be told from one set to zero.
    unsigned long long unchanged = 100;
    VxFileSystem::getFolderSize(VxFileSystem::combine(tree, L"missing"), unchanged);
    c.show("getFolderSize(tree\\missing, total = 100)", "total = " + std::to_string(unchanged));
    try {
        unsigned long long ignored = 0;
        VxFileSystem::getFolderSize(VxFileSystem::combine(tree, L"readme.txt"), ignored);
        // Needs the explicit std::string: a plain literal would pick the bool overload of show()
        // and print "true".
        c.show("getFolderSize(tree\\readme.txt, ...)", std::string("no exception"));
    } catch (const std::exception&) {
        // The last error is read here, before another library call can replace it.
        c.show("getFolderSize(tree\\readme.txt, ...)",
               "throws filesystem_error: " + VxFileSystem::lastError().code.message());
    }
}

const StepRegistration listingStep{{40, "Listing folders", &listing}};
const StepRegistration sizesStep{{50, "Folder sizes", &sizes}};

} // namespace
} // namespace vxfs::demo
