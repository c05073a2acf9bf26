// The executable's path, the well-known folders and finding a file in a list of folders.
#include "support/RecordingProtocol.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::RecordingProtocol;
using vxtest::ScopedEnvironment;
using vxtest::TempDir;
using Location = VxFileSystem::SystemLocation;
namespace bfs = boost::filesystem;

// --- executablePath, executableFolderPath ---------------------------------------------------

TEST(Locations, ExecutableIsTheRunningProgram) {
    const VxString exe = VxFileSystem::executablePath();
    ASSERT_FALSE(exe.isEmpty());
#if !defined(_WIN32)
    // On POSIX the library writes an absolute path with a backslash where the native form has "/",
    // so the root shows up as a leading backslash.
    EXPECT_EQ(exe.view().front(), L'\\');
#endif
    EXPECT_EQ(exe.view().find(L'/'), std::wstring_view::npos);
    EXPECT_EQ(VxFileSystem::basename(exe), VxString(L"vx_tests"));
    EXPECT_TRUE(VxFileSystem::isFile(exe));
#if !defined(_WIN32)
    // Compares file identity rather than text, because the two paths may be spelled differently
    // and still name the same file.
    EXPECT_TRUE(bfs::equivalent(vxtest::nativeOf(exe), "/proc/self/exe"));
#endif

    EXPECT_EQ(VxFileSystem::executableFolderPath(), VxFileSystem::parentPath(exe));
    EXPECT_TRUE(VxFileSystem::isDirectory(VxFileSystem::executableFolderPath()));
}

// --- getSystemPath --------------------------------------------------------------------------

TEST(Locations, SystemPathsAreAbsoluteFolders) {
    const Location all[] = {VxFileSystem::Desktop,        VxFileSystem::Documents,
                            VxFileSystem::ProgramFiles,   VxFileSystem::ProgramData,
                            VxFileSystem::RoamingAppData, VxFileSystem::LocalAppData,
                            VxFileSystem::Downloads};
    // Which of these folders exist depends on the machine running the test, so a false result is
    // accepted, provided that out keeps its old value.
    for (const Location location : all) {
        SCOPED_TRACE(static_cast<int>(location));
        VxString out(L"untouched");
        if (!VxFileSystem::getSystemPath(location, out, false)) {
            EXPECT_EQ(out, VxString(L"untouched"));
            continue;
        }
        EXPECT_TRUE(VxFileSystem::isDirectory(out));
        EXPECT_EQ(out.view().find(L'/'), std::wstring_view::npos);
        // Callers append elements to the result, so it comes back without a trailing separator.
        EXPECT_NE(out.view().back(), L'\\');
    }

    // Values outside the enumeration.
    for (const std::int32_t value : {-1, 7, 8, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(value);
        // A value outside the enumeration must fail in both modes; asking for creation must not
        // turn it into some folder.
        for (const bool create : {false, true}) {
            VxString out(L"untouched");
            EXPECT_FALSE(VxFileSystem::getSystemPath(static_cast<Location>(value), out, create));
            EXPECT_EQ(out, VxString(L"untouched"));
        }
    }
}

// --- findFirstExisting ----------------------------------------------------------------------

VxBuffer<VxString> listOf(std::initializer_list<VxString> items) {
    // Keeps the order of the items, which matters because findFirstExisting searches the folders
    // in list order.
    VxBuffer<VxString> list;
    for (const VxString& item : items)
        list.append(item);
    return list;
}

// The name itself is tried before the folder list. If it exists, it is returned exactly as passed,
// even when a listed folder also holds a file with the same last element.
TEST(FindFirstExisting, ExistingNameIsTakenAsGiven) {
    TempDir dir;
    dir.file(L"tools\\convert.exe", "x");
    dir.file(L"other\\convert.exe", "x");
    // Forward slashes make the verbatim return visible: a lookup that normalised the name would
    // hand back backslashes and fail the comparison with name.
    std::wstring slashed((dir / L"tools\\convert.exe").view());
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    const VxString name(slashed.c_str());
    VxString out;
    ASSERT_TRUE(VxFileSystem::findFirstExisting(out, name, listOf({dir / L"other"})));
    EXPECT_EQ(out, name);
    ASSERT_TRUE(VxFileSystem::findFirstExisting(out, name, VxBuffer<VxString>()));
    EXPECT_EQ(out, name);
    // A folder counts as well.
    ASSERT_TRUE(VxFileSystem::findFirstExisting(out, dir / L"tools", VxBuffer<VxString>()));
    EXPECT_EQ(out, dir / L"tools");
}

// When the name does not exist as given, its last element is joined to each folder in turn and the
// first hit is returned. The cases rely on the working folder holding no tools\convert.exe, as
// that would be found first.
TEST(FindFirstExisting, FirstFolderHoldingTheLastElementWins) {
    TempDir dir;
    dir.folder(L"a");
    dir.file(L"b\\convert.exe", "b");
    dir.file(L"c\\convert.exe", "c");
    struct Case {
        const char* what;
        VxBuffer<VxString> folders;
        VxString expected; // empty: not found
    };
    // The "empty text" entry is two characters long but starts with a null character, so it counts
    // as empty and is skipped; the search goes on to folder c. A folder that does not exist, or
    // that lacks the file, is passed over in the same way.
    const Case cases[] = {
        {"skips the empty entry", listOf({VxString(), dir / L"a", dir / L"b"}),
         dir / L"b\\convert.exe"},
        {"earliest wins", listOf({dir / L"c", dir / L"b"}), dir / L"c\\convert.exe"},
        {"forward slashes", listOf({VxString((std::wstring((dir / L"b").view()) + L"/").c_str())}),
         dir / L"b\\convert.exe"},
        {"entry that is empty text", listOf({VxString(L"\0x", 2), dir / L"c"}),
         dir / L"c\\convert.exe"},
        {"none holds it", listOf({dir / L"a", dir / L"missing"}), VxString()},
        {"only empty entries", listOf({VxString(), VxString()}), VxString()},
        {"empty list", VxBuffer<VxString>(), VxString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded afresh for each case, so that a failed search can be seen to leave out alone.
        VxString out(L"untouched");
        const bool found = VxFileSystem::findFirstExisting(out, L"tools\\convert.exe", c.folders);
        EXPECT_EQ(found, !c.expected.isEmpty());
        EXPECT_EQ(out, c.expected.isEmpty() ? VxString(L"untouched") : c.expected);
    }
}

// The listed folder does exist, and folders count as hits, so joining an empty name to it could
// wrongly report the folder itself as found.
TEST(FindFirstExisting, EmptyNameIsNotSearched) {
    TempDir dir;
    VxString out(L"untouched");
    EXPECT_FALSE(VxFileSystem::findFirstExisting(out, VxString(), listOf({dir.path()})));
    EXPECT_EQ(out, VxString(L"untouched"));
}

TEST(FindFirstExisting, FollowsTheProtocol) {
    TempDir dir;
    // The predicate stands in for the file system and admits one path, so the result does not
    // depend on real files or drives.
    RecordingProtocol protocol(
        [](const std::wstring& path) { return path == L"D:\\b\\convert.exe"; });
    VxFileSystem::externalFileProtocol(&protocol);
    VxString out;
    const bool found = VxFileSystem::findFirstExisting(
        out, L"tools/convert.exe", listOf({VxString(), L"D:\\a", L"D:\\b", L"D:\\c"}));
    // The library holds a plain pointer to a local object, so it has to be cleared before that
    // object goes out of scope. Doing it ahead of the checks also keeps them off the protocol.
    VxFileSystem::externalFileProtocol(nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(out, VxString(L"D:\\b\\convert.exe"));
    // The order of questions is part of the contract: first the name as given, slash included,
    // then one joined path per folder. The empty entry causes no question, and D:\c is not asked
    // about because the search stops at D:\b.
    EXPECT_EQ(protocol.asked,
              (std::vector<std::wstring>{L"tools/convert.exe", L"D:\\a\\convert.exe",
                                         L"D:\\b\\convert.exe"}));

    RecordingProtocol failing(
        [](const std::wstring&) -> bool { throw std::runtime_error("protocol failure"); });
    VxFileSystem::externalFileProtocol(&failing);
    // An exception thrown by the protocol has to reach the caller instead of being taken for "not
    // found".
    EXPECT_THROW(VxFileSystem::findFirstExisting(out, L"x", listOf({L"D:\\a"})),
                 std::runtime_error);
    VxFileSystem::externalFileProtocol(nullptr);
}

#if !defined(_WIN32)

// --- POSIX: the XDG folders, the executable of a long path, the vxfs commands -------------

VxString libraryText(const std::string& nativePath) {
    return vxtest::fromNativePath(nativePath);
}

mode_t modeOf(const std::string& nativePath) {
    struct stat info {};
    ::stat(nativePath.c_str(), &info);
    // Drops the file type bits and keeps the permissions together with the set-id and sticky bits.
    return info.st_mode & 07777;
}

/// Runs a shell command line and returns its standard output and exit status.
std::pair<std::string, int> run(const std::string& commandLine) {
    // popen hands the line to the shell, so callers must quote paths. It captures standard output
    // alone; commands expected to print errors add 2>/dev/null to keep them out of the test log.
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("popen failed");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A program ended by a signal has no exit status; -1 lies outside 0 to 255 and so cannot be
    // mistaken for one.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Inside single quotes the shell takes everything literally except the quote itself. Each quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// What vxfs prints for path text that is ASCII apart from escaped bytes of native names: the
/// native form, with "/" between the elements.
std::string printed(const VxString& path) {
    std::string out;
    for (const wchar_t c : path.view()) {
        const auto cp = static_cast<unsigned>(c);
        char escape[16];
        // Code units in this range stand for native bytes that are not valid UTF-8. The byte is
        // the distance from 0xDC00, so 0xDCFF is printed as \x{FF}.
        if (cp >= 0xDC80 && cp <= 0xDCFF) {
            std::snprintf(escape, sizeof escape, "\\x{%X}", cp - 0xDC00);
            out += escape;
        } else if (cp == 0xF05C) {
            // 0xF05C stands for a backslash that is part of a native name. It needs its own code
            // because a plain backslash in library text is the separator, which the next branch
            // prints as "/".
            out += "\\x{5C}";
        } else {
            out += c == L'\\' ? '/' : static_cast<char>(c);
        }
    }
    return out;
}

/// The vxfs tool of this build (build/tools/vxfs/vxfs next to build/test/vx_tests).
std::string vxfsTool() {
    return vxtest::nativeOf(
        VxFileSystem::combine(VxFileSystem::executableFolderPath(), L"..\\tools\\vxfs\\vxfs"));
}

// Runs a copy of the tool from a deep folder, so that the path is worked out by a separate process
// and compared with the one built here.
TEST(Locations, LongExecutablePathIsNeverCut) {
    const std::string tool = vxfsTool();
    if (!bfs::is_regular_file(tool))
        GTEST_SKIP() << "the vxfs tool is not built";
    TempDir dir;
    // Longer than any first buffer, with a byte that is not UTF-8 in one folder's name.
    std::string folder = dir.native("odd\xff");
    // The length comes from many short names, as Linux limits a single name to 255 bytes. Each
    // round adds 45 bytes, so the loop stops soon after 900, well below the usual limit for a
    // whole path.
    while (folder.size() < 900)
        folder += "/a-rather-long-folder-name-for-the-executable";
    bfs::create_directories(folder);
    const std::string copy = folder + "/vxfs-copy";
    bfs::copy_file(tool, copy);
    // Sets the mode to exactly 0700, so the copy can be run whatever mode copy_file gave it.
    bfs::permissions(copy, bfs::perms::owner_all);

    // The conversion turns the byte 0xFF into the code unit 0xDCFF, and printed shows that as
    // \x{FF}, so the expected output contains "odd\x{FF}".
    const VxString expected = libraryText(copy);
    const auto [exe, exeStatus] = run(quoted(copy) + " where exe");
    EXPECT_EQ(exeStatus, 0);
    EXPECT_EQ(exe, printed(expected) + "\n");
    const auto [parent, parentStatus] = run(quoted(copy) + " where exe-folder");
    EXPECT_EQ(parentStatus, 0);
    EXPECT_EQ(parent, printed(VxFileSystem::parentPath(expected)) + "\n");
}

/// A fixture home folder (HOME) with no XDG variables set.
class SystemPaths : public ::testing::Test {
protected:
    // Clearing the XDG variables matters as much as setting HOME: a value inherited from the
    // machine would take precedence over the folders below the fixture's home.
    void SetUp() override {
        home = dir.folder(L"home");
        env.set("HOME", dir.native("home"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.unset(name);
    }
    /// getSystemPath's result for `location`, or "false".
    static std::string query(Location location, bool create = false) {
        // Packs the outcome into one string, so that a single comparison covers the return value,
        // the path and an untouched out after failure.
        VxString out(L"untouched");
        if (!VxFileSystem::getSystemPath(location, out, create))
            return out == VxString(L"untouched") ? "false" : "false, but out changed";
        // The native form uses "/" itself and would hide a separator left unconverted in the
        // library text, so the suffix makes such a result fail the comparison.
        return vxtest::nativeOf(out) +
               (out.view().find(L'/') == std::wstring_view::npos ? "" : " (has a forward slash)");
    }
    void writeUserDirs(const std::string& nativeConfig, const std::string& content) const {
        vxtest::writeNativeFile(nativeConfig + "/user-dirs.dirs", content);
    }

    // Members are destroyed in reverse order, so env goes before the folder that its variables
    // point into.
    TempDir dir;
    ScopedEnvironment env;
    VxString home;
};

struct DefaultCase {
    Location location;
    const char* belowHome;
};

// ProgramFiles and ProgramData are absent because they do not depend on HOME; MachineFolders
// covers them.
const DefaultCase kDefaults[] = {
    {VxFileSystem::Desktop, "Desktop"},           {VxFileSystem::Documents, "Documents"},
    {VxFileSystem::Downloads, "Downloads"},       {VxFileSystem::RoamingAppData, ".config"},
    {VxFileSystem::LocalAppData, ".local/share"},
};

TEST_F(SystemPaths, UserFoldersBelowHome) {
    for (const DefaultCase& c : kDefaults) {
        SCOPED_TRACE(c.belowHome);
        const std::string expected = dir.native("home/") + c.belowHome;
        EXPECT_EQ(query(c.location), "false");
        // A plain query must have no side effect: asking for a missing folder does not create it.
        EXPECT_FALSE(bfs::exists(expected));

        // Created on request with its missing parents, private to the user.
        EXPECT_EQ(query(c.location, true), expected);
        EXPECT_TRUE(bfs::is_directory(expected));
        // Masks the group and other bits: 0700 gives 0 and passes, while 0755 would leave 055 and
        // fail.
        EXPECT_EQ(modeOf(expected) & 077, 0u);
        EXPECT_EQ(query(c.location), expected);

        VxString out;
        ASSERT_TRUE(VxFileSystem::getSystemPath(c.location, out, false));
        EXPECT_EQ(out, libraryText(expected));
        EXPECT_NE(out.view().back(), L'\\');
    }
}

// An absolute variable replaces the default below HOME. An empty or relative value is ignored in
// favour of the default, but an absolute path to a missing folder gives "false" and does not fall
// back.
TEST_F(SystemPaths, BaseFoldersFromXdgVariables) {
    dir.folder(L"config");
    dir.folder(L"data");
    // The default folders exist too, so a wrong choice between variable and default shows up as a
    // different path rather than as a plain failure.
    dir.folder(L"home\\.config");
    dir.folder(L"home\\.local\\share");
    struct Case {
        const char* variable;
        std::string value;
        Location location;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", dir.native("config"), VxFileSystem::RoamingAppData,
         dir.native("config")},
        {"XDG_CONFIG_HOME", dir.native("config") + "//", VxFileSystem::RoamingAppData,
         dir.native("config")},
        {"XDG_CONFIG_HOME", "relative/config", VxFileSystem::RoamingAppData,
         dir.native("home/.config")},
        {"XDG_CONFIG_HOME", "", VxFileSystem::RoamingAppData, dir.native("home/.config")},
        {"XDG_DATA_HOME", dir.native("data"), VxFileSystem::LocalAppData, dir.native("data")},
        {"XDG_DATA_HOME", "./data", VxFileSystem::LocalAppData, dir.native("home/.local/share")},
        {"XDG_DATA_HOME", "", VxFileSystem::LocalAppData, dir.native("home/.local/share")},
        {"XDG_DATA_HOME", dir.native("data-missing"), VxFileSystem::LocalAppData, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        ScopedEnvironment scoped;
        scoped.set(c.variable, c.value);
        EXPECT_EQ(query(c.location), c.expected);
    }
    EXPECT_FALSE(bfs::exists(dir.native("data-missing")));

    // Creation with every missing level.
    env.set("XDG_DATA_HOME", dir.native("deep/a/b/"));
    // The value ends in a slash, which is trimmed from the result just as the double slash was in
    // the cases above.
    EXPECT_EQ(query(VxFileSystem::LocalAppData, true), dir.native("deep/a/b"));
    EXPECT_TRUE(bfs::is_directory(dir.native("deep/a/b")));
}

// Each case rewrites user-dirs.dirs and asks for Desktop. Only a quoted value that is absolute or
// starts with $HOME as a whole element is taken; otherwise the entry is ignored and the default
// applies.
TEST_F(SystemPaths, UserDirsFileEntries) {
    const std::string config = dir.native("config");
    const std::string elsewhere = dir.native("elsewhere");
    env.set("XDG_CONFIG_HOME", config);
    const std::string desktop = dir.native("home/Desktop"); // the default
    struct Case {
        std::string content;
        std::string expected; // the native folder that Desktop names
    };
    // The last valid entry wins, so a later relative one does not displace "kept". A backslash
    // escapes a quote, a backslash or a dollar sign, and stays in place before other characters
    // such as x. The garbage case passes its length, 11, because the null character would
    // otherwise end the text after two bytes.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", dir.native("home/Schreibtisch")},
        {"# written by hand\n  XDG_DESKTOP_DIR = \"$HOME/Work Desk\"  # the desk\n",
         dir.native("home/Work Desk")},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", dir.native("home")},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", dir.native("home")},
        {"XDG_DESKTOP_DIR=\"" + elsewhere + "\"\n", elsewhere},
        {"XDG_DESKTOP_DIR=\"" + elsewhere + "/\"\r\n", elsewhere},
        {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n",
         dir.native("home/second")},
        {"XDG_DESKTOP_DIR=\"$HOME/kept\"\nXDG_DESKTOP_DIR=\"relative\"\n", dir.native("home/kept")},
        {"XDG_DESKTOP_DIR=\"$HOME/a \\\"q\\\" \\\\ \\$HOME \\x\"\n",
         dir.native("home/a \"q\" \\ $HOME \\x")},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", desktop},
        {"# XDG_DESKTOP_DIR=\"" + elsewhere + "\"\n", desktop},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", desktop},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", desktop},
        {"XDG_DESKTOP_DIRECTORY=\"$HOME/other\"\n", desktop},
        {"XDG_DESKTOP_DIR=\"$HOMEWARD/desk\"\n", desktop},
        {"XDG_DESKTOP_DIR=\"~/desk\"\n", desktop},
        {"XDG_DOCUMENTS_DIR=\"$HOME/docs\"\n", desktop},
        {"", desktop},
        {std::string("\xff\xfe\0garbage\n", 11), desktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeUserDirs(config, c.content);
        // The query does not create, so the expected folder must exist first; a misread entry then
        // gives another path or "false".
        bfs::create_directories(c.expected);
        EXPECT_EQ(query(VxFileSystem::Desktop), c.expected);
    }
    // To the native file system this is one folder directly below home, as its name contains
    // backslashes but no slash.
    EXPECT_TRUE(bfs::is_directory(dir.native("home/a \"q\" \\ $HOME \\x")));
    EXPECT_EQ(libraryText(dir.native("home/a \"q\" \\ $HOME \\x")).view().back(), L'x');
}

TEST_F(SystemPaths, UserDirsFileNamesEachFolder) {
    // The file of the default config folder, $HOME/.config.
    writeUserDirs(dir.native("home/.config"), "XDG_DESKTOP_DIR=\"$HOME/Pult\"\n"
                                              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                              "XDG_DOWNLOAD_DIR=\"$HOME/Ablage\"\n"
                                              "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    // Both the named folders and the defaults exist, so using the wrong source gives a different
    // path instead of a failure.
    for (const char* name : {"Pult", "Dokumente", "Ablage", "Desktop", "Documents", "Downloads"})
        bfs::create_directories(dir.native("home/") + name);
    EXPECT_EQ(query(VxFileSystem::Desktop), dir.native("home/Pult"));
    EXPECT_EQ(query(VxFileSystem::Documents), dir.native("home/Dokumente"));
    EXPECT_EQ(query(VxFileSystem::Downloads), dir.native("home/Ablage"));

    // Another config folder has no file: the defaults apply.
    env.set("XDG_CONFIG_HOME", dir.native("empty-config"));
    // The same process now gets other answers, so the variable and the file must be consulted at
    // each call and not remembered from the first.
    EXPECT_EQ(query(VxFileSystem::Desktop), dir.native("home/Desktop"));
    EXPECT_EQ(query(VxFileSystem::Documents), dir.native("home/Documents"));
    EXPECT_EQ(query(VxFileSystem::Downloads), dir.native("home/Downloads"));

    // A folder named by the file is created on request.
    writeUserDirs(dir.native("empty-config"), "XDG_DOWNLOAD_DIR=\"$HOME/new/inbox\"\n");
    // home/Downloads exists at this point, yet the result is "false": a valid entry naming a
    // missing folder is not replaced by the default.
    EXPECT_EQ(query(VxFileSystem::Downloads), "false");
    EXPECT_EQ(query(VxFileSystem::Downloads, true), dir.native("home/new/inbox"));
}

// When HOME is unset, empty or relative, the home folder comes from the account's password entry
// instead.
TEST_F(SystemPaths, HomeFromThePasswordDatabase) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(1 << 16);
    ASSERT_EQ(::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    // getpwuid_r also returns 0 when there is no entry for the user; a null result is what tells
    // the two apart.
    ASSERT_NE(found, nullptr);
    // pw_dir points into buffer, so the text is copied while the buffer is alive.
    const std::string accountHome = entry.pw_dir;
    ASSERT_TRUE(bfs::is_directory(accountHome)) << accountHome;

    env.set("XDG_CONFIG_HOME", dir.native("config"));
    // With the entry "$HOME", Desktop is the home folder itself, so the fallback can be checked
    // without creating anything in the real account's home.
    writeUserDirs(dir.native("config"), "XDG_DESKTOP_DIR=\"$HOME\"\n");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnvironment scoped;
        if (value)
            scoped.set("HOME", value);
        else
            scoped.unset("HOME");
        EXPECT_EQ(query(VxFileSystem::Desktop), accountHome);
        const std::string data = accountHome + "/.local/share";
        // This looks into the real home folder, where .local/share may or may not exist, so the
        // expectation is taken from the disk.
        EXPECT_EQ(query(VxFileSystem::LocalAppData),
                  bfs::is_directory(data) ? data : std::string("false"));
    }
}

TEST_F(SystemPaths, HomeThroughTheNativeBoundary) {
    // A single folder name holding a byte that is not UTF-8 and a backslash, both legal in POSIX
    // names.
    const std::string odd = dir.native("h\xff\\x");
    bfs::create_directories(odd + "/.local/share");
    env.set("HOME", odd);
    VxString out;
    ASSERT_TRUE(VxFileSystem::getSystemPath(VxFileSystem::LocalAppData, out, false));
    EXPECT_EQ(out, libraryText(odd + "/.local/share"));
    EXPECT_NE(out.view().find(L'\xDCFF'), std::wstring_view::npos);
    EXPECT_NE(out.view().find(L'\xF05C'), std::wstring_view::npos);
}

TEST_F(SystemPaths, MachineFolders) {
    // These folders are fixed paths outside the fixture, so either outcome is right, depending on
    // the machine.
    EXPECT_EQ(query(VxFileSystem::ProgramFiles), bfs::is_directory("/opt") ? "/opt" : "false");
    EXPECT_EQ(query(VxFileSystem::ProgramData),
              bfs::is_directory("/var/lib") ? "/var/lib" : "false");
    VxString out;
    if (VxFileSystem::getSystemPath(VxFileSystem::ProgramData, out, false)) {
        EXPECT_EQ(out, VxString(L"\\var\\lib"));
    }
}

TEST_F(SystemPaths, FailuresLeaveOutUntouched) {
    // Something that is not a folder stands where the folder belongs.
    dir.file(L"home\\Desktop", "x");
    EXPECT_EQ(query(VxFileSystem::Desktop), "false");
    // Asking for creation does not replace the file that occupies the name.
    EXPECT_EQ(query(VxFileSystem::Desktop, true), "false");
    dir.file(L"home\\.local", "x");
    EXPECT_EQ(query(VxFileSystem::LocalAppData, true), "false");

    // A parent that is a file.
    env.set("XDG_DATA_HOME", dir.native("home/Desktop/below-a-file"));
    // Desktop is the file made above, so no folder can be created beneath it.
    EXPECT_EQ(query(VxFileSystem::LocalAppData, true), "false");
}

TEST_F(SystemPaths, CreationWithoutWriteAccess) {
    ::chmod(dir.native("home").c_str(), 0555);
    // Root may write despite the mode 0555, so the queries run in a child process without
    // privileges, and their results come back as its output.
    const vxtest::ChildResult result = vxtest::runUnprivileged([] {
        return query(VxFileSystem::Documents, true) + " " + query(VxFileSystem::LocalAppData, true);
    });
    ASSERT_TRUE(result.completed) << result.output;
    EXPECT_EQ(result.output, "false false");
    // The failed creation of .local/share must not leave .local behind either.
    EXPECT_TRUE(bfs::is_empty(dir.native("home")));
}

// --- the vxfs commands ----------------------------------------------------------------------

TEST(LocationCommands, ExitStatusFollowsTheResult) {
    const std::string tool = vxfsTool();
    if (!bfs::is_regular_file(tool))
        GTEST_SKIP() << "the vxfs tool is not built";
    TempDir dir;
    dir.file(L"b\\convert.exe", "b");
    const std::string vxfs = quoted(tool);
    ScopedEnvironment env;
    env.set("TMPDIR", dir.native());
    env.set("XDG_DATA_HOME", dir.native("data"));

    EXPECT_EQ(run(vxfs + " tmp").first, printed(dir.path()) + "/\n");
    const auto [created, status] = run(vxfs + " tmp new jobs/42");
    EXPECT_EQ(status, 0);
    // The part after the opening brace differs from run to run, so only the start is compared:
    // rfind with position 0 matches at the beginning or not at all.
    EXPECT_EQ(created.rfind(printed(dir / L"jobs\\42") + "/{", 0), 0u) << created;
    EXPECT_TRUE(bfs::is_directory(dir.native("jobs/42")));
    // b/convert.exe is a file, so it cannot serve as the parent folder.
    EXPECT_EQ(run(vxfs + " tmp new b/convert.exe 2>/dev/null").second, 1);

    // On failure, standard output stays empty, so a script capturing it does not pick up an error
    // text as a path.
    EXPECT_EQ(run(vxfs + " where local-app-data 2>/dev/null"), std::make_pair(std::string(), 1));
    EXPECT_EQ(run(vxfs + " where local-app-data --create"),
              std::make_pair(printed(dir / L"data") + "\n", 0));
    EXPECT_EQ(run(vxfs + " where nowhere 2>/dev/null").second, 2);

    // An empty entry, a folder that does not exist and the one holding the file: the lookup has to
    // pass the first two without failing.
    const std::string folders = " '' " + quoted(dir.native("a")) + " " + quoted(dir.native("b"));
    EXPECT_EQ(run(vxfs + " lookup tools/convert.exe" + folders),
              std::make_pair(printed(dir / L"b\\convert.exe") + "\n", 0));
    EXPECT_EQ(run(vxfs + " lookup missing.exe" + folders + " 2>/dev/null").second, 1);
    EXPECT_EQ(run(vxfs + " lookup 2>/dev/null").second, 2);
}

#endif

} // namespace
