// Behaviour that only the Windows build has: the Win32 path forms on the real disk, paths
// beyond MAX_PATH, the read-only attribute, text-mode files and the C run-time's case folding.
#if defined(_WIN32)

#include "internal/NativePath.h"
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace detail = Tavrin::Voxmere::Foundation::detail;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;

using vxtest::text;

/// The text as UTF-8, for failure messages.
std::string shown(const VxString& value) {
    return static_cast<const char*>(value);
}

VxString operator+(std::wstring_view prefix, const VxString& path) {
    return VxString(std::wstring(prefix) + text(path));
}

/// A file's bytes, read through Win32 (no C run-time in between).
std::string bytesOf(const VxString& path) {
    std::string bytes;
    const HANDLE file = ::CreateFileW(path.getWString(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

/// Whether the program runs under Wine (its ntdll exports wine_get_version).
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// --- The native-path boundary -------------------------------------------------------------

TEST(WindowsNativePath, ShortTextPassesUnchanged) {
    for (const wchar_t* path :
         {L"C:\\dir\\f.txt", L"C:/dir/../f.txt", L"\\\\server\\share\\x", L"\\\\?\\C:\\x\\..\\y",
          L"\\??\\C:\\x", L"\\\\.\\COM1", L"", L"f"}) {
        EXPECT_EQ(detail::toNativeString(path), path);
        EXPECT_EQ(detail::toNative(VxString(path)).native(), path);
    }
}

TEST(WindowsNativePath, LongTextGoesVerbatimResolvedAndWithBackslashes) {
    const std::wstring name(60, L'n');
    std::wstring body;
    for (int i = 0; i < 5; ++i)
        body += L"\\" + name;
    // Absolute on a drive, with "/", "." and "..": resolved, as \\?\ requires.
    EXPECT_EQ(detail::toNativeString(L"C:/top" + body + L"/./x/../file.txt"),
              L"\\\\?\\C:\\top" + body + L"\\file.txt");
    // A share: \\?\UNC\server\share\...; a device path: \\?\... .
    EXPECT_EQ(detail::toNativeString(L"\\\\server\\share" + body + L"\\..\\f"),
              L"\\\\?\\UNC\\server\\share" + body.substr(0, body.size() - name.size() - 1) +
                  L"\\f");
    EXPECT_EQ(detail::toNativeString(L"\\\\.\\C:" + body), L"\\\\?\\C:" + body);
    // Verbatim text is never touched, however long.
    const std::wstring verbatim = L"\\\\?\\C:" + body + L"\\..\\x";
    EXPECT_EQ(detail::toNativeString(verbatim), verbatim);
    // Relative text is measured, and made absolute, against the working folder.
    const std::wstring relative = body.substr(1) + L"\\f.txt";
    const std::wstring native = detail::toNativeString(relative);
    const std::wstring cwd = text(VxFileSystem::currentPath());
    EXPECT_EQ(native, L"\\\\?\\" + cwd + (cwd.back() == L'\\' ? L"" : L"\\") + relative);
}

// --- Drive letters and the Win32 path forms on the real disk ----------------------------------

TEST(WindowsPathForms, EveryFormOfOneFolderReachesTheSameFiles) {
    TempDir dir;
    const VxString file = dir.file(L"forms\\f.txt", "abc");
    ASSERT_EQ(text(dir.path()).substr(1, 2), L":\\"); // a drive letter: C:\ under Wine
    std::wstring slashed = text(dir / L"forms\\f.txt");
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    const VxString forms[] = {file, L"\\\\?\\" + file, L"\\\\.\\" + file, VxString(slashed)};
    for (const VxString& form : forms) {
        EXPECT_TRUE(VxFileSystem::exists(form)) << shown(form);
        EXPECT_TRUE(VxFileSystem::isFile(form)) << shown(form);
        EXPECT_EQ(VxFileSystem::fileSize(form), 3) << shown(form);
        EXPECT_TRUE(VxFileSystem::equivalent(form, file)) << shown(form);
    }
    const VxString folder = dir / L"forms";
    const VxString verbatimFolder = L"\\\\?\\" + folder;
    const VxBuffer<VxString> listed = VxFileSystem::listFiles(verbatimFolder, false);
    ASSERT_EQ(listed.count(), 1u);
    EXPECT_EQ(text(listed[0]), text(verbatimFolder) + L"\\f.txt"); // built from the given text
}

TEST(WindowsPathForms, TheLinuxRootIsDriveZUnderWine) {
    if (!underWine())
        GTEST_SKIP() << "drive Z: is the Linux root only under Wine";
    wchar_t prefix[1024];
    const DWORD size = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
    ASSERT_GT(size, 0u);
    ASSERT_LT(size, 1024u);
    // Wine's drive C: is the folder drive_c of its prefix, which drive Z: shows too.
    TempDir dir;
    const VxString onC = dir.file(L"both.txt", "seen from two drives");
    ASSERT_EQ(text(onC).substr(0, 3), L"C:\\");
    std::wstring viaZ = L"Z:" + std::wstring(prefix, size) + L"\\drive_c" + text(onC).substr(2);
    for (wchar_t& c : viaZ)
        if (c == L'/')
            c = L'\\';
    const VxString onZ(viaZ);
    EXPECT_TRUE(VxFileSystem::isFile(onZ)) << shown(onZ);
    EXPECT_EQ(VxFileSystem::fileSize(onZ), 20);
    EXPECT_TRUE(VxFileSystem::equivalent(onC, onZ));
    EXPECT_TRUE(VxFileSystem::isDirectory(L"Z:\\"));
    EXPECT_EQ(text(VxFileSystem::filename(L"Z:\\")), L"\\");
}

// --- Paths beyond MAX_PATH ------------------------------------------------------------------

/// A folder path of at least `size` characters below `base`, in 50-character steps.
std::wstring deepBelow(const VxString& base, std::size_t size) {
    std::wstring path = text(base);
    for (int level = 0; path.size() < size; ++level)
        path += L"\\level-" + std::to_wstring(level) + L"-" + std::wstring(40, L'x');
    return path;
}

TEST(WindowsLongPaths, EveryOperationWorksOnAThousandCharacters) {
    TempDir dir;
    const VxString deep(deepBelow(dir.path(), 1100));
    ASSERT_GT(deep.length(), 1000u);
    ASSERT_TRUE(VxFileSystem::createDirectory(deep, true));
    EXPECT_TRUE(VxFileSystem::isDirectory(deep));
    EXPECT_TRUE(VxFileSystem::isEmpty(deep));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(deep));

    const VxString file = VxFileSystem::combine(deep, L"data.bin");
    vxtest::writeNativeFile(vxtest::nativeOf(file), "0123456789");
    EXPECT_TRUE(VxFileSystem::exists(file));
    EXPECT_TRUE(VxFileSystem::isFile(file));
    EXPECT_EQ(VxFileSystem::fileSize(file), 10);
    EXPECT_TRUE(VxFileSystem::modifyLastWriteTime(file, 86400));
    EXPECT_EQ(VxFileSystem::lastWriteTime(file), 86400);
    EXPECT_TRUE(VxFileSystem::setWritePermissions(file, false));
    EXPECT_TRUE(VxFileSystem::isReadOnly(file));
    EXPECT_TRUE(VxFileSystem::setWritePermissions(file, true));
    EXPECT_FALSE(VxFileSystem::isReadOnly(file));

    // Listings give the caller's text, never the \\?\ form handed to Windows.
    const VxBuffer<VxString> files = VxFileSystem::listFiles(deep, false);
    ASSERT_EQ(files.count(), 1u);
    EXPECT_EQ(text(files[0]), text(file));
    const VxBuffer<VxString> all = VxFileSystem::list(dir.path(), true);
    EXPECT_EQ(text(all[all.count() - 1]), text(file));
    for (const VxString& entry : all)
        EXPECT_EQ(text(entry).rfind(text(dir.path()), 0), 0u) << shown(entry);
    unsigned long long total = 0;
    VxFileSystem::getFolderSize(dir.path(), total);
    EXPECT_EQ(total, 10u);

    // Copy, rename, unique names and removal.
    const VxString copied = VxFileSystem::combine(deep, L"copy.bin");
    EXPECT_TRUE(VxFileSystem::copyFile(file, copied, false));
    EXPECT_EQ(VxFileSystem::fileSize(copied), 10);
    EXPECT_TRUE(VxFileSystem::equivalent(copied, copied));
    EXPECT_FALSE(VxFileSystem::equivalent(copied, file));
    EXPECT_EQ(text(VxFileSystem::getUniqueFileRename(copied)),
              text(VxFileSystem::combine(deep, L"copy (1).bin")));
    const VxString renamed = VxFileSystem::combine(deep, L"renamed.bin");
    EXPECT_TRUE(VxFileSystem::rename(copied, renamed));
    EXPECT_TRUE(VxFileSystem::isFile(renamed));
    EXPECT_TRUE(VxFileSystem::remove(renamed));
    EXPECT_FALSE(VxFileSystem::exists(renamed));

    // The whole tree, copied and removed.
    const VxString top = VxFileSystem::combine(
        dir.path(), VxFileSystem::filename(VxString(text(deep).substr(
                        0, text(deep).find(L'\\', text(dir.path()).size() + 1)))));
    const VxString tree = dir / L"tree-copy";
    EXPECT_TRUE(VxFileSystem::copyFolderRecursively(top, tree, false));
    const VxString copiedFile(text(tree) + text(file).substr(text(top).size()));
    EXPECT_GT(copiedFile.length(), 1000u);
    EXPECT_EQ(VxFileSystem::fileSize(copiedFile), 10);
    VxString unique;
    EXPECT_TRUE(VxFileSystem::createUniqueSubdir(deep, unique));
    EXPECT_EQ(text(unique).rfind(text(deep), 0), 0u);
    EXPECT_TRUE(VxFileSystem::isDirectory(unique));

    EXPECT_TRUE(VxFileSystem::removeAll(top));
    EXPECT_FALSE(VxFileSystem::exists(deep));
    EXPECT_TRUE(VxFileSystem::removeAll(tree));
    EXPECT_FALSE(VxFileSystem::exists(copiedFile));
}

TEST(WindowsLongPaths, DotsSlashesAndRelativeTextWork) {
    TempDir dir;
    const std::wstring deep = deepBelow(dir.path(), 600);
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(deep), true));
    std::wstring slashed = deep + L"/sub/../sub/./f.txt";
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(deep + L"\\sub"), false));
    vxtest::writeNativeFile(vxtest::nativeOf(VxString(deep + L"\\sub\\f.txt")), "abc");
    EXPECT_EQ(VxFileSystem::fileSize(VxString(slashed)), 3);

    // Relative to the working folder: deep below it, so beyond MAX_PATH as a whole.
    const VxString previous = VxFileSystem::currentPath();
    ASSERT_TRUE(VxFileSystem::currentPath(dir.path()));
    const VxString relative(deep.substr(text(dir.path()).size() + 1) + L"\\sub\\f.txt");
    EXPECT_EQ(VxFileSystem::fileSize(relative), 3);
    EXPECT_TRUE(VxFileSystem::isFile(relative));
    EXPECT_TRUE(VxFileSystem::currentPath(previous));

    // Removed by the library, whose every call the long-path trace check follows.
    const std::size_t first = deep.find(L'\\', text(dir.path()).size() + 1);
    EXPECT_TRUE(VxFileSystem::removeAll(VxString(deep.substr(0, first))));
    EXPECT_FALSE(VxFileSystem::exists(VxString(deep)));
}

/// The path a walk's filesystem_error names, or "(none)" when nothing was thrown.
template <typename Body> std::wstring errorPathOf(Body body) {
    try {
        body();
    } catch (const boost::filesystem::filesystem_error& error) {
        return error.path1().wstring();
    }
    return L"(none)";
}

// Errors of the walks name the path as the caller wrote it (as a listing would show it),
// never the \\?\ form that the library hands to Windows for a long path.
TEST(WindowsLongPaths, WalkErrorsNameTheCallersText) {
    TempDir dir;
    const std::wstring deep = deepBelow(dir.path(), 400);
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(deep), true));
    const VxString file(deep + L"\\plain.txt");
    vxtest::writeNativeFile(vxtest::nativeOf(file), "12345");

    unsigned long long total = 0;
    EXPECT_EQ(errorPathOf([&] { VxFileSystem::getFolderSize(file, total); }), text(file));
    EXPECT_EQ(total, 0u);
    // Copying into a folder whose parent does not exist.
    const VxString orphan(deep + L"\\missing\\copy");
    EXPECT_EQ(
        errorPathOf([&] { VxFileSystem::copyFolderRecursively(VxString(deep), orphan, false); }),
        text(orphan));
    // The same with "/" in the caller's text: the error keeps it as given.
    std::wstring slashed = text(file);
    for (wchar_t& c : slashed)
        if (c == L'\\')
            c = L'/';
    EXPECT_EQ(errorPathOf([&] { VxFileSystem::getFolderSize(VxString(slashed), total); }), slashed);

    // Removed by the library, whose every call the long-path trace check follows.
    const std::size_t first = deep.find(L'\\', text(dir.path()).size() + 1);
    EXPECT_TRUE(VxFileSystem::removeAll(VxString(deep.substr(0, first))));
}

/// A folder of its own on another volume than the temporary folder, removed with all it
/// holds when it goes: under Wine Z:\dev\shm (a tmpfs, while drive C: lies on the disk);
/// nothing where there is no such folder.
class OtherVolumeFolder {
public:
    OtherVolumeFolder() {
        if (!underWine() || !VxFileSystem::isDirectory(L"Z:\\dev\\shm"))
            return;
        const VxString folder(L"Z:\\dev\\shm\\vxtest-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(::GetTickCount64()));
        if (VxFileSystem::createDirectory(folder, false))
            m_path = folder;
    }
    ~OtherVolumeFolder() {
        if (!text(m_path).empty())
            VxFileSystem::removeAll(m_path);
    }
    OtherVolumeFolder(const OtherVolumeFolder&) = delete;
    OtherVolumeFolder& operator=(const OtherVolumeFolder&) = delete;
    const VxString& path() const { return m_path; }

private:
    VxString m_path;
};

/// A folder below `root` that makes `root\...\name` exactly `length` characters long.
VxString folderFor(const VxString& root, std::size_t length, std::wstring_view name) {
    std::wstring folder = text(root) + L"\\len-" + std::to_wstring(length) + L"-";
    const std::size_t wanted = length - 1 - name.size();
    folder.append(wanted > folder.size() ? wanted - folder.size() : 0, L'x');
    return VxString(folder);
}

// The hidden temporary beside a destination (the folder, ".", part of the name, the process
// and a counter) is longer than the destination: for destinations just under the long-path
// limit it goes over it, and must then be handed to Windows in its \\?\ form too. The trace
// check (scripts/windows/check-long-paths.sh) runs this and counts every long path without it.
TEST(WindowsLongPaths, CopiesAndMovesNearTheLimitKeepTheirTemporariesPrefixed) {
    TempDir dir;
    const OtherVolumeFolder other;
    const VxString first = dir.file(L"first.bin", "first");
    const VxString second = dir.file(L"second.bin", "second data");
    const VxString tree = dir.folder(L"tree");
    dir.file(L"tree\\target-file.bin", "in the tree");
    const std::wstring name = L"target-file.bin";
    std::vector<VxString> roots{dir.path()};
    if (!text(other.path()).empty())
        roots.push_back(other.path());

    for (const VxString& root : roots) {
        for (std::size_t length = 225; length <= 250; ++length) {
            SCOPED_TRACE(std::to_string(length) + " characters below " + shown(root));
            const VxString folder = folderFor(root, length, name);
            ASSERT_TRUE(VxFileSystem::createDirectory(folder, true));
            const VxString canary = VxFileSystem::combine(folder, L"canary");
            vxtest::writeNativeFile(vxtest::nativeOf(canary), "canary");
            const VxString target = VxFileSystem::combine(folder, VxString(name.c_str()));
            ASSERT_EQ(target.length(), length);

            // A new destination, then an overwrite.
            ASSERT_TRUE(VxFileSystem::copyFile(first, target, false));
            EXPECT_EQ(bytesOf(target), "first");
            ASSERT_TRUE(VxFileSystem::copyFile(second, target, true));
            EXPECT_EQ(bytesOf(target), "second data");
            // A tree copied over it.
            ASSERT_TRUE(VxFileSystem::copyFolderRecursively(tree, folder, true));
            EXPECT_EQ(bytesOf(target), "in the tree");
            // A move onto it: to another volume a copy replaces it, then the source goes.
            const VxString moved = dir.file(L"moved.bin", "moved");
            ASSERT_TRUE(VxFileSystem::rename(moved, target));
            EXPECT_EQ(bytesOf(target), "moved");
            EXPECT_FALSE(VxFileSystem::exists(moved));

            // Nothing else is left beside it: no temporary, the canary as it was.
            EXPECT_EQ(VxFileSystem::listFilenames(folder, false).count(), 2u);
            EXPECT_EQ(bytesOf(canary), "canary");
            EXPECT_TRUE(VxFileSystem::removeAll(folder));
        }
    }
    EXPECT_EQ(bytesOf(first), "first");
    if (roots.size() < 2)
        std::printf("no second volume here: the move stayed on one volume\n");
}

// --- Links: symbolic links to folders ------------------------------------------------------

/// Makes a symbolic link to a folder; false when this Windows cannot (no privilege and no
/// developer mode), or when the call reports success without making anything (Wine 8).
bool makeFolderLink(const VxString& link, const VxString& target) {
    return ::CreateSymbolicLinkW(link.getWString(), target.getWString(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY |
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           vxtest::windows::attributes(link) != 0xFFFFFFFFu;
}

// A link to a folder is a link: listed under its target's type and never entered by the
// listing, followed by the sizes (a link back to an ancestor is measured once), and removed by
// removeAll as the link alone, the target left whole.
TEST(WindowsLinks, FolderLinksAreListedFollowedAndRemovedAsLinks) {
    TempDir dir;
    const VxString top = dir.folder(L"top");
    dir.file(L"top\\a.bin", std::string(100, 'a'));
    dir.file(L"outside\\b.bin", std::string(20, 'b'));
    if (!makeFolderLink(dir / L"top\\to-outside", dir / L"outside"))
        GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError()
                     << "; Wine 8 reports success and makes none)";
    ASSERT_TRUE(makeFolderLink(dir / L"top\\back-up", top));

    const VxBuffer<VxString> folders = VxFileSystem::listDirectories(top, true);
    std::vector<std::wstring> listed;
    for (const VxString& entry : folders)
        listed.push_back(text(entry));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::wstring>{text(dir / L"top\\back-up"),
                                                 text(dir / L"top\\to-outside")}));
    EXPECT_EQ(VxFileSystem::listFiles(top, true).count(), 1u); // only a.bin: links not entered

    unsigned long long total = 0;
    VxFileSystem::getFolderSize(top, total);
    EXPECT_EQ(total, 120u); // a.bin, and b.bin through the link; the cycle adds nothing

    EXPECT_TRUE(VxFileSystem::removeAll(top));
    EXPECT_FALSE(VxFileSystem::exists(top));
    EXPECT_TRUE(VxFileSystem::isFile(dir / L"outside\\b.bin"));
}

// A folder link inside the destination of a tree copy is never entered: the copy of the
// folder it stands for fails, the walk goes on, and the folder it points to stays as it was.
TEST(WindowsLinks, TheTreeCopyNeverWritesThroughALinkInItsDestination) {
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
        TempDir dir;
        dir.file(L"src\\sub\\f0", "new");
        dir.file(L"src\\z.txt", "z");
        dir.file(L"canary\\f0", "canary");
        dir.folder(L"dst");
        if (!makeFolderLink(dir / L"dst\\sub", dir / L"canary"))
            GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError()
                         << "; Wine 8 reports success and makes none)";
        EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", overwrite));
        EXPECT_EQ(vxtest::readNativeFile(dir.native("canary/f0")), "canary");
        EXPECT_EQ(vxtest::readNativeFile(dir.native("dst/z.txt")), "z");
    }
}

// --- The read-only attribute ----------------------------------------------------------------

TEST(WindowsReadOnly, IsTheAttributeOfTheEntry) {
    TempDir dir;
    const VxString file = dir.file(L"r.txt", "x");
    const VxString folder = dir.folder(L"ro");
    EXPECT_FALSE(VxFileSystem::isReadOnly(file));
    ASSERT_TRUE(::SetFileAttributesW(file.getWString(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(VxFileSystem::isReadOnly(file));

    EXPECT_TRUE(VxFileSystem::setWritePermissions(file, true));
    EXPECT_FALSE(vxtest::windows::hasReadOnlyAttribute(file));
    EXPECT_FALSE(VxFileSystem::isReadOnly(file));
    EXPECT_TRUE(VxFileSystem::setWritePermissions(file, false));
    EXPECT_TRUE(vxtest::windows::hasReadOnlyAttribute(file));
    EXPECT_TRUE(VxFileSystem::isReadOnly(file));

    // Windows lets files be created in a folder with the attribute (Wine does not keep it on
    // folders at all); the answer is whatever attribute the folder carries.
    ::SetFileAttributesW(folder.getWString(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(VxFileSystem::isReadOnly(folder), vxtest::windows::hasReadOnlyAttribute(folder));
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(folder));
    ::SetFileAttributesW(folder.getWString(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(VxFileSystem::setWritePermissions(file, true));
}

// --- Text-mode output -----------------------------------------------------------------------

TEST(WindowsTextMode, TheProbeRouteWritesCarriageReturnAndLineFeed) {
    // The write probe opens its file this way, in text mode; it removes the file again, so
    // the bytes are checked on a file of our own opened through the same call.
    TempDir dir;
    const VxString path = dir / L"probe-\u00E9\u0416.txt";
    std::ofstream stream;
    detail::openOutput(stream, detail::toNative(path), std::ios::out);
    ASSERT_TRUE(stream.is_open());
    stream << "HELLO, WORLD!\n";
    stream.close();
    EXPECT_EQ(bytesOf(path), "HELLO, WORLD!\r\n");

    // The probe itself leaves nothing behind, in a folder with a name outside ASCII too.
    const VxString folder = dir.folder(L"\u00E9t\u00E9");
    EXPECT_TRUE(VxFileSystem::canWriteDirectory(folder));
    EXPECT_TRUE(VxFileSystem::isEmpty(folder));
}

// --- The executable and the known folders, from Windows itself ---------------------------------

TEST(WindowsLocations, TheExecutableIsWhatGetModuleFileNameWReports) {
    wchar_t module[MAX_PATH + 1];
    const DWORD size = ::GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
    ASSERT_GT(size, 0u);
    const VxString exe = VxFileSystem::executablePath();
    EXPECT_EQ(text(exe), std::wstring(module, size));
    EXPECT_EQ(text(exe).substr(1, 2), L":\\"); // Z:\... under Wine, which maps Z: to "/"
    EXPECT_EQ(text(VxFileSystem::filename(exe)), L"vx_tests.exe");
    std::printf("executable: %s\n", shown(exe).c_str());
}

TEST(WindowsLocations, KnownFoldersAreWhatSHGetKnownFolderPathReports) {
    const struct {
        VxFileSystem::SystemLocation location;
        const KNOWNFOLDERID& id;
    } all[] = {
        {VxFileSystem::Desktop, FOLDERID_Desktop},
        {VxFileSystem::Documents, FOLDERID_Documents},
        {VxFileSystem::ProgramFiles, FOLDERID_ProgramFiles},
        {VxFileSystem::ProgramData, FOLDERID_ProgramData},
        {VxFileSystem::RoamingAppData, FOLDERID_RoamingAppData},
        {VxFileSystem::LocalAppData, FOLDERID_LocalAppData},
        {VxFileSystem::Downloads, FOLDERID_Downloads},
    };
    for (const auto& known : all) {
        SCOPED_TRACE(static_cast<int>(known.location));
        PWSTR raw = nullptr;
        const HRESULT result = ::SHGetKnownFolderPath(known.id, 0, nullptr, &raw);
        const std::wstring expected = result == S_OK && raw ? raw : L"";
        ::CoTaskMemFree(raw);
        VxString out(L"untouched");
        EXPECT_EQ(VxFileSystem::getSystemPath(known.location, out, false), result == S_OK);
        EXPECT_EQ(text(out), result == S_OK ? expected : L"untouched");
    }
    VxString local;
    ASSERT_TRUE(VxFileSystem::getSystemPath(VxFileSystem::LocalAppData, local, false));
    EXPECT_EQ(text(local).substr(1, 2), L":\\");
    EXPECT_NE(text(local).back(), L'\\');
}

TEST(WindowsLocations, AnExecutableBeyondMaxPathKnowsItsWholePath) {
    // vxfs.exe and the DLLs it needs, copied into a folder whose path has over 300 characters;
    // "vxfs where exe" prints what the library finds for it.
    TempDir dir;
    const std::wstring folder = deepBelow(dir.path(), 320);
    ASSERT_TRUE(VxFileSystem::createDirectory(VxString(folder), true));
    const std::wstring from = text(VxFileSystem::executableFolderPath());
    const std::wstring exe = folder + L"\\vxfs.exe";
    std::vector<std::wstring> names{L"vxfs.exe"};
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((from + L"\\*.dll").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.emplace_back(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::wstring& name : names) {
        const std::wstring source = from + L"\\" + name;
        const std::wstring target = detail::toNativeString(folder + L"\\" + name);
        ASSERT_TRUE(::CopyFileW(source.c_str(), target.c_str(), TRUE)) << shown(VxString(name));
    }
    std::string output;
    const long status = vxtest::windows::runProcess(exe, L"\"" + exe + L"\" where exe", output);
    ASSERT_EQ(status, 0) << output;
    ASSERT_GT(exe.size(), 300u);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    EXPECT_EQ(output, shown(VxString(exe)));
    std::printf("long executable path: %zu characters, ends %s\n", exe.size(),
                shown(VxString(exe.substr(exe.size() - 70))).c_str());
}

// --- Case folding ---------------------------------------------------------------------------

TEST(WindowsCaseFolding, TheCLocaleFoldsOnlyAToZ) {
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(text(VxFileSystem::lowercaseExtension(L"photo.\u00C9T\u00C9")), L".\u00C9t\u00C9");
    ASSERT_NE(std::setlocale(LC_CTYPE, ".1252"), nullptr);
    EXPECT_EQ(text(VxFileSystem::lowercaseExtension(L"photo.\u00C9T\u00C9")), L".\u00E9t\u00E9");
    // Each unit on its own: the upper half of a surrogate pair is no letter.
    EXPECT_EQ(text(VxFileSystem::lowercaseExtension(L"a.\xD801\xDC00")), L".\xD801\xDC00");
    std::setlocale(LC_CTYPE, previous.c_str());
}

} // namespace

#endif
