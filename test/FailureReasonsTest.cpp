// VxFileSystem::lastError(): the reason and the failing entry of real failures, on real
// folders, and how long a reason lasts.
#include "support/TestSupport.h"

#if !defined(_WIN32)
#include "support/FaultSupport.h"
#else
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using Tavrin::Voxmere::Foundation::VxFileError;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using vxtest::TempDir;
using vxtest::VxFileSystem;
using vxtest::VxString;

// Each wide character gives one byte, and anything from 0x80 up becomes "?". The loss is harmless
// to the checks because the result goes into messages only, while mismatch compares the wide text.
std::string narrow(std::wstring_view text) {
    std::string out;
    for (const wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

#if !defined(_WIN32)
/// A native path (ASCII) as library path text that keeps its "/" separators.
[[maybe_unused]] VxString asWritten(const std::string& native) {
    // Widens byte by byte, which is right for ASCII only: a multi-byte UTF-8 character would
    // become several wrong wide characters.
    return VxString(std::wstring(native.begin(), native.end()));
}
#endif

// The result has the form "category value (message) at 'path'". The space is a std::string because
// name() returns a const char*, and two of those cannot be joined with +.
std::string describe(const VxFileError& error) {
    return error.code.category().name() + std::string(" ") + std::to_string(error.code.value()) +
           " (" + error.code.message() + ") at '" + narrow(error.path.view()) + "'";
}

/// What a failure should report. A system error is an errno value on POSIX and a Win32 code
/// on Windows, in the system category; a failure the library finds itself is a std::errc
/// value in the generic category on both.
struct Expected {
    // For a failure the library finds itself, this is the expected value on Windows too.
    std::errc posix;
    int win32;         ///< the Win32 code where it is a system error on Windows
    bool libraryFound; ///< the generic category on every host
    // Compared character by character, so "/" and "\" differ and a trailing separator matters.
    VxString path;
};

// Cases compiled only for POSIX pass 0 as win32, which is never compared there.
Expected systemError(std::errc posix, int win32, VxString path) {
    return {posix, win32, false, std::move(path)};
}

// The Win32 code stays 0 because mismatch does not read it when libraryFound is set.
Expected ownFinding(std::errc reason, VxString path) {
    return {reason, 0, true, std::move(path)};
}

/// Empty when `error` is what `expected` says, otherwise both.
std::string mismatch(const VxFileError& error, const Expected& expected) {
    bool codeOk = false;
    if (expected.libraryFound) {
        // Category and value are checked separately. Comparing the code with a std::errc would
        // also accept a system error that maps to the same condition, and so would hide who found
        // the failure.
        codeOk = error.code.category() == std::generic_category() &&
                 error.code.value() == static_cast<int>(expected.posix);
    } else {
#if defined(_WIN32)
        codeOk =
            error.code.category() == std::system_category() && error.code.value() == expected.win32;
#else
        // std::errc enumerators have the errno values, so the cast gives the number the system
        // would report.
        codeOk = error.code.category() == std::system_category() &&
                 error.code.value() == static_cast<int>(expected.posix);
#endif
    }
    // The right code with the wrong entry is still a mismatch.
    if (codeOk && error.path.view() == expected.path.view())
        return {};
    return "got " + describe(error) + ", want " + (expected.libraryFound ? "generic " : "system ") +
           std::to_string(static_cast<int>(expected.posix)) + " at '" +
           narrow(expected.path.view()) + "'";
}

// The runner calls prepare first, if it is set, then fail, and compares lastError() with what fail
// returned. The failing operation must therefore be the last VxFileSystem operation in fail, as a
// later one would replace its reason. Reading lastError() does not clear it.
struct ReasonCase {
    const char* what;
    bool unprivileged; ///< run where permission checks apply, as an ordinary user
    /// Builds the fixture in `dir`, runs the failing operation and says what it must report.
    std::function<Expected(const TempDir& dir)> fail;
    /// Builds what the failing operation's caller may not own, before the case runs (as the
    /// test runner's user).
    std::function<void(const TempDir& dir)> prepare = {};
};

#if !defined(_WIN32)
// The full-disk cases write a file of twice this size, 524288 bytes, so it cannot fit on a disk of
// 262144 bytes.
constexpr std::size_t kSmallDisk = 256 * 1024;

// Sets whatever mode it is given, not just an unreadable one: 0555 takes away writing, 0 takes
// away all access and 01777 makes a sticky folder open to everyone. The path is relative and uses
// "/". A failed ASSERT leaves only this function, so the calling case carries on.
void makeUnreadable(const TempDir& dir, const std::string& relative, mode_t mode) {
    ASSERT_EQ(::chmod(dir.native(relative).c_str(), mode), 0);
}
#endif

// The table is built on the first call and then shared. The lambdas capture nothing and work only
// through the TempDir passed in, so no case depends on another.
const std::vector<ReasonCase>& reasonCases() {
    static const std::vector<ReasonCase> cases = {
        {"a missing source file", false,
         [](const TempDir& dir) {
             EXPECT_FALSE(VxFileSystem::copyFile(dir / L"missing", dir / L"copy", false));
             // The missing source is named, not the destination. POSIX uses one errno for a
             // missing entry and a missing folder on the way to it, while Win32 separates them as
             // 2 and 3, which is why later cases pass 3.
             return systemError(std::errc::no_such_file_or_directory, 2, dir / L"missing");
         }},
        {"a missing source folder", false,
         [](const TempDir& dir) {
             EXPECT_FALSE(VxFileSystem::copyFolderRecursively(dir / L"missing", dir / L"X", true));
             return systemError(std::errc::no_such_file_or_directory, 2, dir / L"missing");
         }},
        {"a missing folder listed", false,
         [](const TempDir& dir) {
             // A missing top folder gives an empty list and a reason. An unreadable folder further
             // down throws instead, as later cases show.
             EXPECT_EQ(VxFileSystem::list(dir / L"missing", true).count(), 0u);
             return systemError(std::errc::no_such_file_or_directory, 2, dir / L"missing");
         }},
        {"a file listed as a folder", false,
         [](const TempDir& dir) {
             const VxString file = dir.file(L"file.txt", "x");
             EXPECT_EQ(VxFileSystem::list(file, false).count(), 0u);
             return ownFinding(std::errc::not_a_directory, file);
         }},
        {"a missing folder measured", false,
         [](const TempDir& dir) {
             unsigned long long total = 0;
             // Only the recorded reason is checked here, not the returned value or the total.
             VxFileSystem::getFolderSize(dir / L"missing", total);
             return systemError(std::errc::no_such_file_or_directory, 2, dir / L"missing");
         }},
        {"an existing destination without overwrite", false,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"from.txt", "new");
             const VxString to = dir.file(L"to.txt", "old");
             EXPECT_FALSE(VxFileSystem::copyFile(from, to, false));
             return systemError(std::errc::file_exists, 80, to);
         }},
        {"a folder copied onto itself", false,
         [](const TempDir& dir) {
             const VxString folder = dir.folder(L"tree");
             dir.file(L"tree\\a.txt", "a");
             // The trailing separator does not hide that both operands are the same folder, and
             // the reason keeps that separator as the caller wrote it.
             EXPECT_FALSE(VxFileSystem::copyFolderRecursively(folder, dir / L"tree\\", true));
             return ownFinding(std::errc::invalid_argument, dir / L"tree\\");
         }},
        {"a temporary name that leaves the temporary folder", false,
         [](const TempDir&) {
             VxString out;
             EXPECT_FALSE(VxFileSystem::createTempDirectory(out, L"..\\escaped"));
             return ownFinding(std::errc::invalid_argument, VxString(L"..\\escaped"));
         }},
        {"a copy into a folder that is missing", false,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"from.txt", "f");
             EXPECT_FALSE(VxFileSystem::copyFile(from, dir / L"missing\\to.txt", false));
             // The source exists, so the destination is the entry to blame, and the full
             // destination path is reported rather than its missing parent.
             return systemError(std::errc::no_such_file_or_directory, 3, dir / L"missing\\to.txt");
         }},
        {"a missing source renamed", false,
         [](const TempDir& dir) {
             EXPECT_FALSE(VxFileSystem::rename(dir / L"missing", dir / L"to"));
             return systemError(std::errc::no_such_file_or_directory, 2, dir / L"missing");
         }},
        {"a rename into a folder that is missing", false,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"from.txt", "f");
             EXPECT_FALSE(VxFileSystem::rename(from, dir / L"missing\\to.txt"));
             return systemError(std::errc::no_such_file_or_directory, 3, dir / L"missing\\to.txt");
         }},
        {"a folder renamed onto an existing file", false,
         [](const TempDir& dir) {
             const VxString from = dir.folder(L"folder");
             const VxString to = dir.file(L"taken.txt", "t");
             EXPECT_FALSE(VxFileSystem::rename(from, to));
             // Win32 has two codes for an existing target: 183 is expected for this rename, but 80
             // for the copy without overwrite above.
             return systemError(std::errc::file_exists, 183, to);
         }},
#if !defined(_WIN32)
        {"a file renamed onto an existing folder", false,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"from.txt", "f");
             const VxString to = dir.folder(L"folder");
             EXPECT_FALSE(VxFileSystem::rename(from, to));
             return systemError(std::errc::is_a_directory, 0, to);
         }},
        {"a rename into a folder the caller cannot write", true,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"f", "f");
             dir.folder(L"ro");
             // Mode 0555 still allows listing and entering the folder but not adding an entry. The
             // case runs unprivileged because root passes such permission checks.
             makeUnreadable(dir, "ro", 0555);
             EXPECT_FALSE(VxFileSystem::rename(from, dir / L"ro\\f"));
             return systemError(std::errc::permission_denied, 0, dir / L"ro\\f");
         }},
        {"a rename out of a folder the caller cannot write", true,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"ro\\f", "f");
             makeUnreadable(dir, "ro", 0555);
             EXPECT_FALSE(VxFileSystem::rename(from, dir / L"f"));
             // The system gives the same errno whichever folder refuses the rename, so the path
             // has to tell the cases apart: the source here, the destination in the case before.
             return systemError(std::errc::permission_denied, 0, from);
         }},
        {"a rename out of a sticky folder of another owner's file", true,
         [](const TempDir& dir) {
             // In a sticky folder, an ordinary user may move a file only as owner of the file or
             // of the folder. The child owns neither, so the system answers "operation not
             // permitted" rather than "permission denied".
             EXPECT_FALSE(VxFileSystem::rename(dir / L"sticky\\f", dir / L"f"));
             return systemError(std::errc::operation_not_permitted, 0, dir / L"sticky\\f");
         },
         [](const TempDir& dir) {
             // This has to be created in prepare, before the switch to the ordinary user. Built
             // inside fail, the file would belong to the caller and the rename would be allowed.
             dir.file(L"sticky\\f", "f");
             makeUnreadable(dir, "sticky", 01777);
         }},
        {"a folder that may not be written moved to another parent", true,
         [](const TempDir& dir) {
             const VxString from = dir.folder(L"a\\sub");
             dir.folder(L"b");
             // Both parents stay writable. Moving a folder to a new parent changes its own ".."
             // entry, so the system wants write permission on the folder being moved.
             makeUnreadable(dir, "a/sub", 0555);
             EXPECT_FALSE(VxFileSystem::rename(from, dir / L"b\\sub"));
             return systemError(std::errc::permission_denied, 0, from);
         }},
        {"folders created below a folder the caller cannot write", true,
         [](const TempDir& dir) {
             dir.folder(L"ro");
             makeUnreadable(dir, "ro", 0555);
             EXPECT_FALSE(VxFileSystem::createDirectory(dir / L"ro\\a\\b\\", true));
             // Creation goes from the top down and stops at the first folder that cannot be made.
             // The reason names "ro\a", neither the full path asked for nor the existing "ro".
             return systemError(std::errc::permission_denied, 0, dir / L"ro\\a");
         }},
        {"folders created below a file", false,
         [](const TempDir& dir) {
             dir.file(L"file", "f");
             EXPECT_FALSE(VxFileSystem::createDirectory(dir / L"file\\a\\b", true));
             // Any value other than file_exists leads to not_a_directory being expected, so an
             // unrelated error still shows up as a mismatch.
             const VxFileError error = VxFileSystem::lastError();
             // The system says "not a folder" or "exists" for the file in the way.
             const std::errc reason = error.code.value() == static_cast<int>(std::errc::file_exists)
                                          ? std::errc::file_exists
                                          : std::errc::not_a_directory;
             return systemError(reason, 0, dir / L"file\\a");
         }},
        {"a file deep in a removed tree that its folder keeps", true,
         [](const TempDir& dir) {
             dir.file(L"w\\sub\\f", "f");
             // Deleting a file needs write permission on its folder, not on the file. The folder
             // "sub" can still be read, so the removal reaches "f" and fails there, and "f" is the
             // entry named.
             makeUnreadable(dir, "w/sub", 0555);
             EXPECT_FALSE(VxFileSystem::removeAll(dir / L"w"));
             return systemError(std::errc::permission_denied, 0, dir / L"w\\sub\\f");
         }},
        {"a file deep in a removed tree named with /", true,
         [](const TempDir& dir) {
             dir.file(L"w\\sub\\f", "f");
             makeUnreadable(dir, "w/sub", 0555);
             const VxString tree(asWritten(dir.native("w")));
             EXPECT_FALSE(VxFileSystem::removeAll(tree));
             // The root keeps the caller's "/" separators while the part below it is joined with
             // "\", so the expected path mixes both.
             return systemError(std::errc::permission_denied, 0, tree + L"\\sub\\f");
         }},
        {"a file deep in a tree removed on every core", true,
         [](const TempDir& dir) {
             dir.file(L"w\\a\\one", "1");
             dir.file(L"w\\sub\\f", "f");
             makeUnreadable(dir, "w/sub", 0555);
             VxTreeOptions options;
             // The two subfolders give the workers separate branches. Only "sub\f" can fail, so
             // the expected entry does not depend on which branch runs first. Reasons are kept per
             // thread, so one met on a worker has to reach the calling thread to be seen here.
             options.threads = 0;
             EXPECT_FALSE(VxFileSystem::removeAll(dir / L"w", options));
             return systemError(std::errc::permission_denied, 0, dir / L"w\\sub\\f");
         }},
        {"an unreadable source", true,
         [](const TempDir& dir) {
             const VxString secret = dir.file(L"secret.txt", "s");
             // Mode 0 blocks opening the file even for its owner, as long as that owner is not
             // root.
             makeUnreadable(dir, "secret.txt", 0);
             EXPECT_FALSE(VxFileSystem::copyFile(secret, dir / L"copy.txt", false));
             return systemError(std::errc::permission_denied, 0, secret);
         }},
        {"an unwritable destination folder, operands as the system writes them", true,
         [](const TempDir& dir) {
             // The reason names the destination as the caller wrote it, "/" and all.
             dir.file(L"FILE", "data");
             dir.folder(L"RO");
             makeUnreadable(dir, "RO", 0555);
             const VxString to(asWritten(dir.native("RO/copy")));
             EXPECT_FALSE(VxFileSystem::copyFile(asWritten(dir.native("FILE")), to, true));
             return systemError(std::errc::permission_denied, 0, to);
         }},
        {"an unwritable destination folder for a tree copy", true,
         [](const TempDir& dir) {
             dir.file(L"src\\a.txt", "a");
             dir.folder(L"RO");
             makeUnreadable(dir, "RO", 0555);
             // This failure is thrown, not returned as false, yet the reason must still be
             // recorded for the caller to read afterwards.
             EXPECT_ANY_THROW(
                 VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"RO\\dst", false));
             return systemError(std::errc::permission_denied, 0, dir / L"RO\\dst");
         }},
        {"an unreadable folder deep in a listed tree", true,
         [](const TempDir& dir) {
             dir.file(L"tree\\a\\b\\locked\\inside.txt", "i");
             dir.file(L"tree\\a\\z.txt", "z");
             // Only "locked" itself is closed. Its parents stay readable, so the walk gets three
             // levels down before it fails, and the reason must name that folder instead of the
             // root passed in.
             makeUnreadable(dir, "tree/a/b/locked", 0);
             EXPECT_ANY_THROW(VxFileSystem::list(dir / L"tree", true));
             return systemError(std::errc::permission_denied, 0, dir / L"tree\\a\\b\\locked");
         }},
        {"an unreadable folder deep in a tree named with /", true,
         [](const TempDir& dir) {
             dir.file(L"tree\\a\\b\\locked\\inside.txt", "i");
             makeUnreadable(dir, "tree/a/b/locked", 0);
             const VxString tree(asWritten(dir.native("tree")));
             EXPECT_ANY_THROW(VxFileSystem::listFiles(tree, true));
             return systemError(std::errc::permission_denied, 0, tree + L"\\a\\b\\locked");
         }},
        {"an unreadable folder deep in a copied tree", true,
         [](const TempDir& dir) {
             dir.file(L"tree\\a\\b\\locked\\inside.txt", "i");
             makeUnreadable(dir, "tree/a/b/locked", 0);
             // The unreadable folder is in the source tree, so the source path is named, although
             // a destination is being written as well.
             EXPECT_ANY_THROW(
                 VxFileSystem::copyFolderRecursively(dir / L"tree", dir / L"dst", false));
             return systemError(std::errc::permission_denied, 0, dir / L"tree\\a\\b\\locked");
         }},
        {"a FIFO as the source", false,
         [](const TempDir& dir) {
             // Opening a FIFO for reading normally waits for a writer, so the copy has to refuse
             // it by its type. That makes it the library's own finding, not a system error.
             EXPECT_EQ(::mkfifo(dir.native("fifo").c_str(), 0666), 0);
             EXPECT_FALSE(VxFileSystem::copyFile(dir / L"fifo", dir / L"copy", false));
             return ownFinding(std::errc::operation_not_supported, dir / L"fifo");
         }},
        {"a full disk", false,
         [](const TempDir& dir) {
             vxtest::ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
             EXPECT_TRUE(disk.mounted()) << disk.error();
             // The source lies outside the small disk, so only the copy can run out of space, and
             // the destination is the entry named.
             vxtest::writeNativeFile(dir.native("big.bin"), std::string(2 * kSmallDisk, 'b'));
             EXPECT_FALSE(VxFileSystem::copyFile(dir / L"big.bin", dir / L"disk\\new.bin", false));
             return systemError(std::errc::no_space_on_device, 0, dir / L"disk\\new.bin");
         }},
        {"a full disk deep in a copied tree", false,
         [](const TempDir& dir) {
             vxtest::ScopedTmpfs disk(dir.native("disk"), kSmallDisk);
             EXPECT_TRUE(disk.mounted()) << disk.error();
             vxtest::writeNativeFile(dir.native("tree/a/b/big.bin"),
                                     std::string(2 * kSmallDisk, 'b'));
             // Running out of space makes the tree copy return false, whereas an unreadable source
             // folder makes it throw. The reason names the destination file being written, four
             // levels below the mount.
             EXPECT_FALSE(
                 VxFileSystem::copyFolderRecursively(dir / L"tree", dir / L"disk\\dst", false));
             return systemError(std::errc::no_space_on_device, 0,
                                dir / L"disk\\dst\\a\\b\\big.bin");
         }},
#else
        {"a destination held open by another handle", false,
         [](const TempDir& dir) {
             const VxString from = dir.file(L"src.txt", "new");
             const VxString held = dir.file(L"held.txt", "old");
             // A share mode of 0 refuses every other open of the file while this handle exists, so
             // the overwrite cannot replace it.
             const HANDLE handle = ::CreateFileW(held.getWString(), GENERIC_READ, 0, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(handle, INVALID_HANDLE_VALUE);
             EXPECT_FALSE(VxFileSystem::copyFile(from, held, true));
             // Taken here because the expected Win32 code is chosen from what was actually
             // recorded. A code that is neither of the two still fails, since a sharing violation
             // is then expected.
             const VxFileError error = VxFileSystem::lastError();
             ::CloseHandle(handle);
             // The move onto the held file is refused: a sharing violation or access denied.
             const int win32 = error.code.value() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED
                                                                         : ERROR_SHARING_VIOLATION;
             // On Windows mismatch compares only the Win32 code for a system error, so the errc
             // value here merely fills the field.
             return systemError(std::errc::permission_denied, win32, held);
         }},
#endif
    };
    return cases;
}

TEST(FailureReasons, NameTheReasonAndTheFailingEntry) {
    for (const ReasonCase& c : reasonCases()) {
        // A new folder for each case keeps changed modes and leftover files from affecting the
        // next one.
        TempDir dir;
        // Runs in this process, before the child starts, so what it creates belongs to the user
        // running the tests.
        if (c.prepare)
            c.prepare(dir);
        const vxtest::ChildResult result = vxtest::runInChild(
            [&]() -> std::string {
                // The failing call needs its own statement. As arguments of a single mismatch
                // call, lastError() could be evaluated before the operation had run, because C++
                // leaves that order open.
                const Expected expected = c.fail(dir);
                return mismatch(VxFileSystem::lastError(), expected);
            },
            c.unprivileged, 60);
        EXPECT_TRUE(result.completed) << c.what << ": " << result.output;
        // An empty string is mismatch's answer for agreement, so any output is the description of
        // what differed. Completion is checked separately, since a child that died early could
        // also leave no output.
        EXPECT_EQ(result.output, "") << c.what;
    }
}

TEST(FailureReasons, TheNextOperationClearsTheReason) {
    TempDir dir;
    const VxString file = dir.file(L"file.txt", "x");
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"missing", dir / L"copy", false));
    EXPECT_TRUE(VxFileSystem::lastError().code);
    // A successful query is enough to clear the earlier failure, so a caller must read lastError()
    // before any other operation.
    EXPECT_TRUE(VxFileSystem::exists(file));
    EXPECT_FALSE(VxFileSystem::lastError().code);
    EXPECT_TRUE(VxFileSystem::lastError().path.isEmpty());

    // An answer that is not a failure records nothing.
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"missing", dir / L"copy", false));
    EXPECT_FALSE(VxFileSystem::isDirectory(file));
    EXPECT_FALSE(VxFileSystem::lastError().code);
    EXPECT_EQ(VxFileSystem::list(dir.folder(L"empty"), true).count(), 0u);
    EXPECT_FALSE(VxFileSystem::lastError().code);

    EXPECT_FALSE(VxFileSystem::exists(dir / L"missing"));
    EXPECT_FALSE(VxFileSystem::lastError().code);

    // The answers the header documents: a folder already there, nothing to remove.
    EXPECT_FALSE(VxFileSystem::createDirectory(dir.path(), false));
    // Comparing with std::errc goes through the error condition, so the check holds on each system
    // whatever its native code is.
    EXPECT_EQ(VxFileSystem::lastError().code, std::errc::file_exists);
    EXPECT_EQ(vxtest::text(VxFileSystem::lastError().path), vxtest::text(dir.path()));
    EXPECT_FALSE(VxFileSystem::remove(dir / L"missing"));
    EXPECT_EQ(VxFileSystem::lastError().code, std::errc::no_such_file_or_directory);
    // For removeAll a missing entry counts as success, while remove returns false and records a
    // reason. The next check also shows that the reason left by remove is gone.
    EXPECT_TRUE(VxFileSystem::removeAll(dir / L"missing"));
    EXPECT_FALSE(VxFileSystem::lastError().code);
}

TEST(FailureReasons, EachThreadKeepsItsOwn) {
    TempDir dir;
    EXPECT_FALSE(VxFileSystem::copyFile(dir / L"missing", dir / L"copy", false));
    VxFileError seen;
    std::thread other([&] {
        // Must come before the copy: it shows that a new thread starts with no reason, although
        // the main thread has just recorded one.
        seen = VxFileSystem::lastError();
        EXPECT_FALSE(VxFileSystem::copyFile(dir / L"other", dir / L"copy", false));
    });
    // After the join, seen can be read without a lock.
    other.join();
    EXPECT_FALSE(seen.code);
    // The other thread failed on "other", so still finding "missing" here shows that its failure
    // did not overwrite this thread's reason.
    EXPECT_EQ(vxtest::text(VxFileSystem::lastError().path), vxtest::text(dir / L"missing"));
}

} // namespace
