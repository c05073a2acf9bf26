// The facade frame: the external file protocol and the value semantics of the facade.
#include "support/TestSupport.h"

#include <IVxFileProtocol.h>
#include <VxFileSystem.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace {

using Tavrin::Voxmere::Foundation::IVxFileProtocol;
using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

/// Answers every path with fixed values and counts the calls it receives.
class FixedProtocol : public IVxFileProtocol {
public:
    // The two answers are independent, so a test can combine "does not exist" with a size.
    FixedProtocol(bool exists, std::int64_t size) : m_exists(exists), m_size(size) {}
    ~FixedProtocol() override { ++destroyed; }

    // The call is counted and its path stored before the throw, so a failing call leaves a trace
    // as well. The path is copied into a string, which lets a test read it after the call has
    // returned.
    bool exists(const wchar_t* path) const override {
        ++calls;
        lastPath = path;
        if (throws)
            throw std::runtime_error("protocol failure");
        return m_exists;
    }
    // This leaves lastPath and throws alone: the stored path is the one from the latest exists
    // call, and a size query does not fail.
    std::int64_t fileSize(const wchar_t*) const override {
        ++calls;
        return m_size;
    }
    // The remaining overrides give fixed answers and are not counted, so calls covers exists and
    // fileSize only.
    bool isDirectory(const wchar_t*) const override { return false; }
    std::int64_t lastWriteTime(const wchar_t*) const override { return 0; }
    bool remove(const wchar_t*) override { return false; }
    bool createDirectory(const wchar_t*) override { return false; }

    bool throws = false;
    // Mutable, because the queries that record into these fields are const.
    mutable int calls = 0;
    mutable std::wstring lastPath;
    // Shared by all instances so that it can be read after one is gone. It is not reset, so a test
    // compares it with a value taken earlier.
    static inline int destroyed = 0;

private:
    bool m_exists;
    std::int64_t m_size;
};

/// Restores "no protocol" after each test.
class ProtocolTest : public ::testing::Test {
protected:
    // The protocols are locals of the test bodies and are already destroyed when this runs;
    // clearing the pointer keeps the next test from calling into one.
    void TearDown() override { VxFileSystem::externalFileProtocol(nullptr); }
    vxtest::TempDir dir;
};

TEST_F(ProtocolTest, NoneIsInstalledAtFirst) {
    EXPECT_EQ(VxFileSystem::externalFileProtocol(), nullptr);
}

// The file is never created, so a positive answer can only come from the protocol, and isFile and
// isDirectory show that they do not take theirs from it.
TEST_F(ProtocolTest, AnswersExistsAndFileSizeButNotTheOtherQueries) {
    FixedProtocol protocol(true, 5);
    VxFileSystem::externalFileProtocol(&protocol);
    EXPECT_EQ(VxFileSystem::externalFileProtocol(), &protocol);
    const VxString missing = dir / L"not-on-disk.txt";
    EXPECT_TRUE(VxFileSystem::exists(missing));
    EXPECT_EQ(protocol.lastPath, std::wstring(missing.view()));
    EXPECT_EQ(VxFileSystem::fileSize(missing), 5);
    EXPECT_FALSE(VxFileSystem::isFile(missing));
    EXPECT_FALSE(VxFileSystem::isDirectory(missing));

    VxBuffer<VxString> three;
    for (const wchar_t* name : {L"a", L"b", L"c"})
        three.append(dir / name);
    // Three paths at 5 bytes each.
    EXPECT_EQ(VxFileSystem::fileSize(three), 15);
    // isReadOnly asks the protocol, then the local disk, which finds nothing: no permissions.
    EXPECT_TRUE(VxFileSystem::isReadOnly(missing));
}

TEST_F(ProtocolTest, RemovingItReturnsToTheDiskWithoutTouchingIt) {
    const VxString file = dir.file(L"real.txt", "1234567");
    const int destroyedBefore = FixedProtocol::destroyed;
    {
        // Both answers contradict the disk, where the file exists with 7 bytes, so each result
        // shows which side gave it.
        FixedProtocol protocol(false, 99);
        VxFileSystem::externalFileProtocol(&protocol);
        EXPECT_FALSE(VxFileSystem::exists(file));
        VxFileSystem::externalFileProtocol(nullptr);
        // Taken after the removal, so an unchanged count proves that the two queries below went
        // past the protocol.
        const int callsBefore = protocol.calls;
        EXPECT_TRUE(VxFileSystem::exists(file));
        EXPECT_EQ(VxFileSystem::fileSize(file), 7);
        EXPECT_EQ(protocol.calls, callsBefore);
        // This has to stay inside the block, since leaving it destroys the local protocol and
        // raises the count.
        EXPECT_EQ(FixedProtocol::destroyed, destroyedBefore); // the library never deletes it
    }
}

// Only exists throws here, so the last two expectations also show that isReadOnly and
// setWritePermissions ask it. The file is on the disk, so a silent fallback would not throw and
// would fail the test.
TEST_F(ProtocolTest, ItsExceptionsReachTheCallerUnchanged) {
    FixedProtocol protocol(true, 0);
    protocol.throws = true;
    VxFileSystem::externalFileProtocol(&protocol);
    const VxString file = dir.file(L"f.txt");
    EXPECT_THROW(VxFileSystem::exists(file), std::runtime_error);
    EXPECT_THROW(VxFileSystem::isReadOnly(file), std::runtime_error);
    EXPECT_THROW(VxFileSystem::setWritePermissions(file, true), std::runtime_error);
}

TEST(FacadeTest, AssignmentDoesNothing) {
    // An empty class has no state of its own to copy or move; what remains to check is that both
    // assignments return their left operand.
    static_assert(std::is_empty_v<VxFileSystem>);
    VxFileSystem a, b;
    EXPECT_EQ(&(a = b), &a);
    EXPECT_EQ(&(a = std::move(b)), &a);
}

} // namespace
