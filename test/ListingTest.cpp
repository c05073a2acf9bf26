// Folder listings on real trees: what is listed, in which order and form, and what fails.
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "support/TreeSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::sorted;
using vxtest::TempDir;
using vxtest::texts;
namespace bfs = boost::filesystem;
using Texts = std::vector<std::wstring>;

using vxtest::text;

// Goes through the string's UTF-8 conversion to make a path printable in failure messages. The
// result is a copy, since the temporary string does not outlive the return.
std::string shown(const std::wstring& path) {
    return static_cast<const char*>(VxString(path.c_str()));
}
// Its caller is in a POSIX-only test, so elsewhere it has none; the attribute keeps the compiler
// from warning about that.
[[maybe_unused]] std::string shown(const VxString& path) {
    return shown(text(path));
}

// The tail is added before the replacement, so backslashes in it are turned as well.
VxString withSlashes(const VxString& path, const wchar_t* tail = L"") {
    std::wstring slashed = text(path) + tail;
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    return VxString(slashed.c_str());
}

/// The same path text with every name prefixed by the folder text and a backslash.
Texts under(const VxString& folder, const Texts& names) {
    // Keeps the order of the names. A caller that compares with a sorted listing must pass them
    // sorted already; the common prefix does not change their order.
    Texts all;
    for (const std::wstring& name : names)
        all.push_back(text(folder) + L"\\" + name);
    return all;
}

/// The walk the straightforward way, on the dependency's own iterators: the order and
/// written form the lister keeps.
Texts dependencyListing(const VxString& folder, bfs::file_type filter, bool recursive,
                        bool fullPaths) {
    Texts out;
    const bfs::path root(vxtest::nativeOf(folder));
    const auto name = [](const bfs::path& entry) {
        return text(vxtest::fromNativePath(entry.filename().string()));
    };
    // bfs::status_error stands for "no filter". status() follows links, so a link to a folder
    // counts as a folder, while a dangling link passes only when nothing is filtered.
    const auto kept = [&](const bfs::directory_entry& entry) {
        return filter == bfs::status_error || entry.status().type() == filter;
    };
    if (!recursive) {
        // A default-constructed iterator is the end. The folder text is joined with a backslash as
        // it stands, so callers pass it without a trailing separator.
        for (bfs::directory_iterator it(root), end; it != end; ++it) {
            if (kept(*it))
                out.push_back(fullPaths ? text(folder) + L"\\" + name(it->path())
                                        : name(it->path()));
        }
        return out;
    }
    // prefixes[d] is the text written before a name at depth d. With the folder "top", the entry b
    // at depth 0 sets prefixes[1] to "top\b\", and c.txt at depth 1 then becomes "top\b\c.txt".
    std::vector<std::wstring> prefixes{text(folder) + L"\\"};
    // By default this iterator does not descend through links to folders, and the lister is held
    // to the same rule.
    for (bfs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const auto depth = static_cast<std::size_t>(it.depth());
        const std::wstring full = prefixes[depth] + name(it->path());
        if (kept(*it))
            out.push_back(fullPaths ? full : name(it->path()));
        // Drops the prefixes of branches already left and makes room for this entry's own. It is
        // set for files too, where no child will read it. The walk goes down one level at a time,
        // so prefixes[depth] is filled before it is used.
        prefixes.resize(depth + 2);
        prefixes[depth + 1] = full + L"\\";
    }
    return out;
}

/// top: a.txt, b\c.txt, b\d\e.txt, empty\, to-a -> a.txt, to-b -> b, dangling -> missing
class SampleTree : public ::testing::Test {
protected:
    SampleTree() {
        top = dir.folder(L"top");
        dir.file(L"top\\a.txt", "aaa");
        dir.file(L"top\\b\\c.txt", "cc");
        dir.file(L"top\\b\\d\\e.txt", "e");
        dir.folder(L"top\\empty");
        // A relative target is resolved from the folder that holds the link, so "a.txt" means the
        // file beside it in top.
        vxtest::makeLink("a.txt", dir.native("top/to-a"));
        vxtest::makeLink("b", dir.native("top/to-b"));
        vxtest::makeLink("missing", dir.native("top/dangling"));
    }
    TempDir dir;
    VxString top;
};

TEST(Listing, FoldersThatCannotBeOpenedGiveEmptyLists) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "x");
    const VxString empty = dir.folder(L"empty");
    dir.folder(L"only-folders\\a\\b");
    // An empty path, a missing folder, a missing parent, a regular file in both spellings and a
    // folder without entries all give empty lists. None of them may throw.
    for (const VxString& folder :
         {VxString(), dir / L"missing", dir / L"missing\\deeper", file, empty, withSlashes(file)}) {
        for (const bool recursive : {false, true}) {
            SCOPED_TRACE(vxtest::nativeOf(folder) + (recursive ? " recursive" : " flat"));
            EXPECT_TRUE(VxFileSystem::list(folder, recursive).isEmpty());
            EXPECT_TRUE(VxFileSystem::listFiles(folder, recursive).isEmpty());
            EXPECT_TRUE(VxFileSystem::listDirectories(folder, recursive).isEmpty());
            EXPECT_TRUE(VxFileSystem::listFilenames(folder, recursive).isEmpty());
        }
    }
    // The recursive walk passes through a and b, but folders must not be reported as files.
    EXPECT_TRUE(VxFileSystem::listFiles(dir / L"only-folders", true).isEmpty());
    // A single chain has just one possible order, parent before child, so this needs no sorting.
    EXPECT_EQ(texts(VxFileSystem::listDirectories(dir / L"only-folders", true)),
              under(dir / L"only-folders", {L"a", L"a\\b"}));
}

#if !defined(_WIN32) // the sample tree's links, made by the test, are POSIX-only

TEST_F(SampleTree, FlatListingKeepsEachEntryUnderItsFollowedType) {
    // Sorted because the file system decides the order. The dangling link has no target type, so
    // it shows up here but in neither of the filtered lists below.
    EXPECT_EQ(sorted(VxFileSystem::list(top, false)),
              under(top, {L"a.txt", L"b", L"dangling", L"empty", L"to-a", L"to-b"}));
    EXPECT_EQ(sorted(VxFileSystem::listFiles(top, false)), under(top, {L"a.txt", L"to-a"}));
    EXPECT_EQ(sorted(VxFileSystem::listDirectories(top, false)),
              under(top, {L"b", L"empty", L"to-b"}));
    EXPECT_EQ(sorted(VxFileSystem::listFilenames(top, false)),
              (Texts{L"a.txt", L"b", L"dangling", L"empty", L"to-a", L"to-b"}));
}

TEST_F(SampleTree, RecursiveListingDoesNotWalkLinks) {
    // to-b is listed as an entry, but c.txt and d do not appear a second time below it.
    EXPECT_EQ(sorted(VxFileSystem::list(top, true)),
              under(top, {L"a.txt", L"b", L"b\\c.txt", L"b\\d", L"b\\d\\e.txt", L"dangling",
                          L"empty", L"to-a", L"to-b"}));
    EXPECT_EQ(sorted(VxFileSystem::listFiles(top, true)),
              under(top, {L"a.txt", L"b\\c.txt", L"b\\d\\e.txt", L"to-a"}));
    EXPECT_EQ(sorted(VxFileSystem::listDirectories(top, true)),
              under(top, {L"b", L"b\\d", L"empty", L"to-b"}));
    // The same nine entries as in the full list. They sort differently here because only the last
    // name of each path is compared.
    EXPECT_EQ(
        sorted(VxFileSystem::listFilenames(top, true)),
        (Texts{L"a.txt", L"b", L"c.txt", L"d", L"dangling", L"e.txt", L"empty", L"to-a", L"to-b"}));
    // A listing of the link itself walks the folder it points to.
    EXPECT_EQ(sorted(VxFileSystem::listFiles(top + L"\\to-b", true)),
              under(top + L"\\to-b", {L"c.txt", L"d\\e.txt"}));
}

#endif

TEST_F(SampleTree, WrittenFormsUseBackslashesOnly) {
    const Texts flat = texts(VxFileSystem::list(top, false));
    const Texts deep = texts(VxFileSystem::list(top, true));
    // Compared unsorted: the spelling of the folder may change neither the paths nor their order.
    EXPECT_EQ(texts(VxFileSystem::list(withSlashes(top), false)), flat);
    EXPECT_EQ(texts(VxFileSystem::list(withSlashes(top, L"/"), true)), deep);
    EXPECT_EQ(texts(VxFileSystem::list(top + L"\\", false)), flat);
    EXPECT_EQ(texts(VxFileSystem::list(top + L"\\", true)), deep);
    for (const std::wstring& path : deep) {
        EXPECT_EQ(path.find(L'/'), std::wstring::npos) << shown(path);
        // A folder text that already ends in a separator must not get a second one at the join.
        EXPECT_EQ(path.find(L"\\\\"), std::wstring::npos);
    }
    // Text after an embedded NUL is not part of the path.
    EXPECT_EQ(texts(VxFileSystem::list(VxString(text(top) + std::wstring(L"\0junk", 5)), false)),
              flat);
}

#if !defined(_WIN32) // the sample tree's links, made by the test, are POSIX-only

TEST_F(SampleTree, RelativeFolders) {
    Texts relative, dotted, parent;
    {
        // A relative path is resolved while listing, so the calls must run inside this block; only
        // their results are used after it.
        const vxtest::ScopedWorkingFolder in(dir.native());
        relative = texts(VxFileSystem::listFiles(L"top", true));
        dotted = texts(VxFileSystem::listFiles(L".\\top", true));
    }
    {
        const vxtest::ScopedWorkingFolder in(dir.native("top/b"));
        // Run from top/b, ".." is top itself, so b is among the entries.
        parent = sorted(VxFileSystem::list(L"..", false));
    }
    std::sort(relative.begin(), relative.end());
    EXPECT_EQ(relative,
              (Texts{L"top\\a.txt", L"top\\b\\c.txt", L"top\\b\\d\\e.txt", L"top\\to-a"}));
    ASSERT_EQ(dotted.size(), relative.size());
    // The folder is repeated as it was written, "." included, and not normalized: the prefix is
    // the six characters ".\top\".
    for (const std::wstring& path : dotted)
        EXPECT_EQ(path.compare(0, 6, L".\\top\\"), 0) << shown(path);
    EXPECT_EQ(parent, (Texts{L"..\\a.txt", L"..\\b", L"..\\dangling", L"..\\empty", L"..\\to-a",
                             L"..\\to-b"}));
}

#endif

TEST(Listing, FollowsTheEnumerationOrderOfTheDependency) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    for (int i = 0; i < 40; ++i)
        dir.file((L"top\\file" + std::to_wstring(i) + L".txt").c_str(), "x");
    for (int i = 0; i < 6; ++i) {
        const std::wstring folder = L"top\\folder" + std::to_wstring(i);
        for (int j = 0; j < 5; ++j)
            dir.file((folder + L"\\inner" + std::to_wstring(j) + L"\\leaf.bin").c_str(), "yy");
        dir.file((folder + L"\\note.txt").c_str(), "z");
    }
    vxtest::makeLink("folder1", dir.native("top/link-to-folder"));
    vxtest::makeLink("file1.txt", dir.native("top/folder2/link-to-file"));
    vxtest::makeLink("nowhere", dir.native("top/folder3/dangling"));
    for (const bool recursive : {false, true}) {
        // bfs::status_error again stands for the unfiltered list. Each filter is paired with the
        // method that should apply it.
        for (const bfs::file_type filter :
             {bfs::status_error, bfs::regular_file, bfs::directory_file}) {
            SCOPED_TRACE(std::to_string(filter) + (recursive ? " recursive" : " flat"));
            const Texts expected = dependencyListing(top, filter, recursive, true);
            const VxBuffer<VxString> listed =
                filter == bfs::status_error   ? VxFileSystem::list(top, recursive)
                : filter == bfs::regular_file ? VxFileSystem::listFiles(top, recursive)
                                              : VxFileSystem::listDirectories(top, recursive);
            // Neither side is sorted, so this also fails when the entries are right but their
            // order differs from the iterators'.
            EXPECT_EQ(texts(listed), expected);
        }
        // Filenames have no type filter: folders and links are included, by last name only.
        EXPECT_EQ(texts(VxFileSystem::listFilenames(top, recursive)),
                  dependencyListing(top, bfs::status_error, recursive, false));
    }
}

TEST(Listing, RecursiveDirectoriesComeBeforeTheirDescendants) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    for (const wchar_t* folder :
         {L"top\\a\\a1\\a11", L"top\\a\\a2", L"top\\b", L"top\\c\\c1\\c11\\c111", L"top\\c\\c2"})
        dir.folder(folder);
    const Texts all = texts(VxFileSystem::listDirectories(top, true));
    // Four folders under a counting a itself, then b, then five under c counting c itself.
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The descendants of each folder form one block right after it.
        const std::wstring prefix = all[i] + L"\\";
        // Ends at the last entry of the unbroken run of descendants after i, or stays at i for a
        // folder without subfolders. The order among siblings is left open, since the file system
        // decides it.
        std::size_t last = i;
        for (std::size_t j = i + 1; j < all.size() && all[j].compare(0, prefix.size(), prefix) == 0;
             ++j)
            last = j;
        // A descendant found after the gap would mean that the walk left this folder and came back
        // to it.
        for (std::size_t j = last + 1; j < all.size(); ++j)
            EXPECT_NE(all[j].compare(0, prefix.size(), prefix), 0) << shown(all[j]);
        // A descendant found before i would have been listed ahead of its own parent.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(all[j].compare(0, prefix.size(), prefix), 0) << shown(all[j]);
    }
}

TEST(Listing, RecursiveFilenamesRepeatEqualNames) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"top\\same.txt");
    dir.file(L"top\\x\\same.txt");
    dir.file(L"top\\x\\y\\same.txt");
    // Names are not merged: three files and two folders give five entries, even though three of
    // the names are equal.
    EXPECT_EQ(sorted(VxFileSystem::listFilenames(top, true)),
              (Texts{L"same.txt", L"same.txt", L"same.txt", L"x", L"y"}));
    EXPECT_EQ(sorted(VxFileSystem::listFilenames(top, false)), (Texts{L"same.txt", L"x"}));
}

#if !defined(_WIN32)

// What only a POSIX file system has: names that are not text, permission bits, paths longer
// than the system takes, a limit of open descriptors.

TEST_F(SampleTree, AJoinAfterAColon) {
    // On POSIX a colon is an ordinary character, so this makes a real folder whose name looks like
    // a drive.
    dir.file(L"drive:\\x.txt", "x");
    dir.file(L"top\\ends-in:\\y.txt", "y");
    Texts names, paths;
    {
        const vxtest::ScopedWorkingFolder in(dir.native());
        names = texts(VxFileSystem::listFilenames(L"drive:", false));
        paths = texts(VxFileSystem::listFiles(L"drive:", false));
    }
    // After a folder text that ends in a colon no backslash is put in, as after a drive
    // name; below the folder every name is followed by one, whatever it ends in.
    EXPECT_EQ(names, Texts{L"x.txt"});
    EXPECT_EQ(paths, Texts{L"drive:x.txt"});
    const Texts files = sorted(VxFileSystem::listFiles(top, true));
    // Searched for rather than compared as a whole list, because the fixture's own files are
    // listed too.
    EXPECT_NE(std::find(files.begin(), files.end(), text(top) + L"\\ends-in:\\y.txt"), files.end());
    // The listed path must lead back to the file, so the backslash after the inner colon is needed
    // for more than display.
    EXPECT_TRUE(VxFileSystem::isFile(top + L"\\ends-in:\\y.txt"));
}

TEST(Listing, NamesThatAreNotTextAreListedLosslessly) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    // The bytes FF and FE never occur in valid UTF-8. A backslash is legal in a POSIX name, but in
    // path text it would read as a separator.
    const std::vector<std::string> names{"bad\xff.txt", "back\\slash.txt", "sub\xfe"};
    vxtest::writeNativeFile(dir.native("top/" + names[0]), "12");
    vxtest::writeNativeFile(dir.native("top/" + names[1]), "345");
    vxtest::writeNativeFile(dir.native("top/" + names[2] + "/" + names[1]), "6");
    Texts expected;
    for (const std::string& native : {"top/" + names[0], "top/" + names[1], "top/" + names[2],
                                      "top/" + names[2] + "/" + names[1]})
        expected.push_back(text(vxtest::fromNativePath(dir.native(native))));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted(VxFileSystem::list(top, true)), expected);
    // Each of the three listed paths is turned back into a native one here. A name that was
    // altered or dropped on the way would no longer find its file.
    for (const VxString& file : VxFileSystem::listFiles(top, true)) {
        EXPECT_TRUE(VxFileSystem::isFile(file)) << shown(file);
        EXPECT_EQ(file.view().find(L'/'), std::wstring::npos);
    }
    const Texts names1 = sorted(VxFileSystem::listFilenames(top, false));
    ASSERT_EQ(names1.size(), 3u);
    // The name's own backslash, 5C, is carried as the private-use character F05C (F000 + 5C), so
    // it cannot be taken for a separator. This name sorts first because "bac" comes before "bad".
    EXPECT_EQ(names1[0], L"back\xF05Cslash.txt");
}

TEST(Listing, AccessDenied) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"top\\open\\f.txt", "f");
    dir.file(L"top\\locked\\hidden.txt", "h");
    dir.file(L"unsearchable\\g.txt", "g");
    dir.folder(L"unsearchable\\sub");
    dir.file(L"unsearchable-link\\target.txt", "t");
    vxtest::makeLink("target.txt", dir.native("unsearchable-link/link"));
    ::chmod(dir.native("top/locked").c_str(), 0);
    ::chmod(dir.native("unsearchable").c_str(), 0444);
    ::chmod(dir.native("unsearchable-link").c_str(), 0444);

    // Reduces a failure to its error number and the last name of the path it reports, so the
    // expected text does not depend on the temporary folder. An exception of another type is not
    // caught here.
    const auto failure = [](const std::function<void()>& body) -> std::string {
        try {
            body();
        } catch (const bfs::filesystem_error& error) {
            return std::to_string(error.code().value()) + " " + error.path1().filename().string();
        }
        return "no error";
    };
    // Permission bits do not stop a privileged user, so the calls run without privileges. The
    // findings come back as one joined string, which is checked after the child has ended.
    const vxtest::ChildResult child = vxtest::runUnprivileged([&]() -> std::string {
        const std::size_t before = vxtest::openDescriptorCount();
        std::vector<std::string> out;
        // A starting folder that cannot be opened gives an empty list, flat or recursive, and no
        // exception.
        out.push_back(std::to_string(VxFileSystem::list(top + L"\\locked", false).count()));
        out.push_back(std::to_string(VxFileSystem::list(top + L"\\locked", true).count()));
        // Listing top needs no access to the inside of locked, so both open and locked are
        // counted.
        out.push_back(std::to_string(VxFileSystem::listDirectories(top, false).count()));
        // Unlike the starting folder, a subfolder that cannot be opened ends the walk with an
        // exception that names it.
        out.push_back(failure([&] { VxFileSystem::listFiles(top, true); }));
        out.push_back(failure([&] { VxFileSystem::listDirectories(top + L"\\open", true); }));
        // A folder that can be read but not searched: the entries' types come from the
        // folder itself, but a link's target cannot be reached, nor a subfolder opened.
        out.push_back(
            std::to_string(VxFileSystem::listFilenames(dir / L"unsearchable", false).count()));
        // The name sub can be read, but opening it needs search permission on its parent, so the
        // walk fails there.
        out.push_back(failure([&] { VxFileSystem::list(dir / L"unsearchable", true); }));
        // Filtering by type has to follow the link, and reaching target.txt needs the search
        // permission that is missing. So even a flat listing can throw.
        out.push_back(failure([&] { VxFileSystem::listFiles(dir / L"unsearchable-link", false); }));
        // Zero shows that the walks ended by an exception have closed their folders too.
        out.push_back(std::to_string(vxtest::openDescriptorCount() - before));
        std::string joined;
        for (const std::string& part : out)
            joined += part + ";";
        return joined;
    });
    ASSERT_TRUE(child.completed) << child.output;
    const std::string denied = std::to_string(EACCES);
    // One field for each value pushed above, in the same order; inserting a call there shifts
    // every field after it.
    EXPECT_EQ(child.output,
              "0;0;2;" + denied + " locked;no error;2;" + denied + " sub;" + denied + " link;0;");
}

TEST(Listing, DeepTreesOnASmallStackWithFewDescriptors) {
    TempDir dir;
    const vxtest::DeepChain chain(dir, 0);
    // The stack and descriptor checks below prove something only if the chain is really deep.
    ASSERT_GT(chain.levels, 1900u);
    // Every level holds a folder (but the deepest), a file and a link to it, in the file
    // system's order: many levels have entries left after their subfolder's.
    const std::size_t before = vxtest::openDescriptorCount();
    // 1048576 bytes of stack over more than 1900 levels leave under 552 bytes a level, so a walk
    // that recursed with an ordinary frame per level would overflow.
    vxtest::runOnThread(1 << 20, [&] {
        // The deepest folder holds no further one, but the starting folder holds the first, so
        // there are as many folders as files and as links.
        EXPECT_EQ(VxFileSystem::list(chain.path, true).count(), 3 * chain.levels);
        const Texts folders = texts(VxFileSystem::listDirectories(chain.path, true));
        // An ASSERT inside the lambda leaves only the lambda; the descriptor check after the
        // thread still runs.
        ASSERT_EQ(folders.size(), chain.levels);
        // With one folder at each level and parents listed before their children, the last entry
        // is the deepest.
        const std::wstring& deepest = folders.back();
        // Each level adds two characters, a backslash and a one-letter name.
        EXPECT_EQ(deepest.size(), text(chain.path).size() + 2 * chain.levels);
        const Texts files = texts(VxFileSystem::listFiles(chain.path, true));
        // The link at each level leads to a regular file, so it counts as a file along with its
        // target.
        ASSERT_EQ(files.size(), 2 * chain.levels);
        const Texts bottom = texts(VxFileSystem::listFiles(VxString(deepest.c_str()), false));
        ASSERT_EQ(bottom.size(), 2u);
        // The flat listing of the deepest folder must write its paths exactly as the recursive
        // walk from the top does.
        EXPECT_NE(std::find(files.begin(), files.end(), bottom[1]), files.end());
        EXPECT_EQ(VxFileSystem::listFilenames(chain.path, true).count(), 3 * chain.levels);
        // The starting folder itself holds only the first folder of the chain.
        EXPECT_EQ(VxFileSystem::list(chain.path, false).count(), 1u);
    });
    EXPECT_EQ(vxtest::openDescriptorCount(), before);

    // Far fewer descriptors than levels are enough.
    const vxtest::ChildResult child = vxtest::runUnprivileged([&] {
        // Must come before the listing. With 64 descriptors for more than 1900 levels, the walk
        // cannot hold one open for each level and still has to find every entry.
        vxtest::limitOpenDescriptors(64);
        return std::to_string(VxFileSystem::list(chain.path, true).count());
    });
    ASSERT_TRUE(child.completed) << child.output;
    EXPECT_EQ(child.output, std::to_string(3 * chain.levels));
}

TEST(Listing, PathsLongerThanTheSystemTakesEndARecursiveWalk) {
    TempDir dir;
    const vxtest::DeepChain chain(dir, 3);
    // A flat listing opens only the starting folder, so the overlong paths further down do not
    // matter to it.
    EXPECT_EQ(VxFileSystem::list(chain.path, false).count(), 1u);
    try {
        // The entries found before the failure are not returned: the exception takes the place of
        // the whole list.
        VxFileSystem::listFiles(chain.path, true);
        ADD_FAILURE() << "no exception";
    } catch (const bfs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), ENAMETOOLONG);
        // PATH_MAX counts the terminating NUL, so a path of exactly that many bytes is already too
        // long. With 4096, the longest usable path has 4095 bytes.
        EXPECT_GE(error.path1().native().size(), static_cast<std::size_t>(PATH_MAX));
    }
}

#endif // !defined(_WIN32)

} // namespace
