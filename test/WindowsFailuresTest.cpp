// Failures on Windows name the entry that failed and the system's reason: a destination held
// open by another handle, a file locked inside a tree that is being removed.
#if defined(_WIN32)

#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <VxFileError.h>
#include <VxFileSystem.h>

#include <windows.h>

#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileError;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::text;

/// A handle on a file that lets others read and write it but not delete, rename or replace
/// it (no FILE_SHARE_DELETE), as an editor or a virus scanner holds one.
class HeldOpen {
public:
    explicit HeldOpen(const VxString& path)
        : m_handle(::CreateFileW(path.getWString(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (held())
            ::CloseHandle(m_handle);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

std::string bytesOf(const VxString& path) {
    return vxtest::readNativeFile(vxtest::nativeOf(path));
}

std::string described(const VxFileError& error) {
    return std::to_string(error.code.value()) + " (" + error.code.message() + ") at " +
           static_cast<const char*>(error.path);
}

TEST(WindowsFailures, AnOverwriteOfAHeldFileNamesThatFile) {
    TempDir dir;
    const VxString source = dir.file(L"src.txt", "new data");
    const VxString held = dir.file(L"held.txt", "old data");
    const VxString canary = dir.file(L"canary.txt", "canary");
    {
        const HeldOpen handle(held);
        ASSERT_TRUE(handle.held());
        EXPECT_FALSE(VxFileSystem::copyFile(source, held, true));
        const VxFileError error = VxFileSystem::lastError();
        EXPECT_EQ(text(error.path), text(held)) << described(error);
        EXPECT_EQ(error.code, std::error_code(ERROR_SHARING_VIOLATION, std::system_category()))
            << described(error);
    }
    // Nothing changed, and the copy's temporary was not left beside the file. (Wine's
    // ReplaceFileW, tried first, leaves a backup file of its own, rf*.tmp, when it fails.)
    EXPECT_EQ(bytesOf(held), "old data");
    EXPECT_EQ(bytesOf(source), "new data");
    EXPECT_EQ(bytesOf(canary), "canary");
    for (const VxString& name : VxFileSystem::listFilenames(dir.path(), false))
        EXPECT_EQ(text(name).find(L".vxcopy-"), std::wstring::npos)
            << static_cast<const char*>(name);
}

TEST(WindowsFailures, RemovingATreeWithALockedFileNamesThatFile) {
    TempDir dir;
    const VxString canary = dir.file(L"canary.txt", "canary");
    dir.file(L"tree\\a\\one.txt", "1");
    dir.file(L"tree\\b\\two.txt", "2");
    const VxString locked = dir.file(L"tree\\b\\locked.txt", "locked");
    const VxString tree = dir / L"tree";
    {
        const HeldOpen handle(locked);
        ASSERT_TRUE(handle.held());
        EXPECT_FALSE(VxFileSystem::removeAll(tree));
        const VxFileError error = VxFileSystem::lastError();
        EXPECT_EQ(text(error.path), text(locked)) << described(error);
        EXPECT_EQ(error.code, std::error_code(ERROR_SHARING_VIOLATION, std::system_category()))
            << described(error);
        EXPECT_EQ(bytesOf(locked), "locked");
    }
    // Once the handle is gone the tree goes; the canary beside it stays.
    EXPECT_TRUE(VxFileSystem::removeAll(tree));
    EXPECT_FALSE(VxFileSystem::exists(tree));
    EXPECT_EQ(bytesOf(canary), "canary");
}

TEST(WindowsFailures, RemovingALockedFileAloneNamesIt) {
    TempDir dir;
    const VxString locked = dir.file(L"locked.txt", "locked");
    const HeldOpen handle(locked);
    ASSERT_TRUE(handle.held());
    EXPECT_FALSE(VxFileSystem::removeAll(locked));
    const VxFileError error = VxFileSystem::lastError();
    EXPECT_EQ(text(error.path), text(locked)) << described(error);
    EXPECT_EQ(error.code, std::error_code(ERROR_SHARING_VIOLATION, std::system_category()))
        << described(error);
}

} // namespace

#endif
