// The file copy on Windows, on real files: a copy whose process is killed leaves neither its
// hidden temporary nor a partial destination; a destination with another hard link is written
// in place, so that both names see the new data; a sparse source stays sparse where the file
// system reports its allocated ranges; an overwrite keeps the old file's DACL, named streams
// and creation time; copyFile onto a link to a file writes that file and leaves the link.
#if defined(_WIN32)

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <VxFileError.h>
#include <VxFileSystem.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using vxtest::TempDir;
using vxtest::text;

std::string bytesOf(const VxString& path) {
    return vxtest::readNativeFile(vxtest::nativeOf(path));
}

/// The names in `folder` that hold `part`.
std::vector<std::wstring> namesWith(const VxString& folder, const wchar_t* part) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((text(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (std::wstring(entry.cFileName).find(part) != std::wstring::npos)
            found.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return found;
}

/// Writes a file of `megabytes` MiB of non-zero bytes (so that it is stored densely).
void writeLargeFile(const VxString& path, unsigned megabytes) {
    const HANDLE file = ::CreateFileW(text(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    const std::string block(1 << 20, 'x');
    for (unsigned i = 0; i < megabytes; ++i) {
        DWORD wrote = 0;
        ASSERT_TRUE(
            ::WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &wrote, nullptr) &&
            wrote == block.size())
            << ::GetLastError();
    }
    ::CloseHandle(file);
}

/// A process started suspended from nothing but a command line, terminated when it goes.
class Child {
public:
    explicit Child(std::wstring commandLine) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &m_info)) {
            m_started = true;
        }
    }
    ~Child() {
        if (!m_started)
            return;
        kill();
        ::CloseHandle(m_info.hThread);
        ::CloseHandle(m_info.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_started; }
    bool running() const { return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }
    /// Terminates the process and waits (at most 60 s) until it is gone.
    bool kill() {
        ::TerminateProcess(m_info.hProcess, 9);
        return ::WaitForSingleObject(m_info.hProcess, 60000) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION m_info{};
    bool m_started = false;
};

// A vxfs.exe copy killed while it writes its temporary: the temporary goes with the process,
// and the destination is what it was (absent, or the old data), for a new file and for an
// overwrite.
TEST(WindowsCopies, AKillMidCopyLeavesNoTemporaryAndNoPartialDestination) {
    const std::wstring tool = text(VxFileSystem::executableFolderPath()) + L"\\vxfs.exe";
    struct Case {
        const char* what;
        bool overwrite;
    };
    for (const Case& c : {Case{"new destination", false}, Case{"overwrite", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const VxString source = dir / L"big.bin";
        writeLargeFile(source, 1024);
        const VxString canary = dir.file(L"canary.txt", "canary");
        const VxString target = dir / L"copy.bin";
        if (c.overwrite)
            dir.file(L"copy.bin", "old data");
        std::wstring line = L"\"" + tool + L"\" cp ";
        if (c.overwrite)
            line += L"--overwrite ";
        line += L"\"" + text(source) + L"\" \"" + text(target) + L"\"";

        Child child(line);
        ASSERT_TRUE(child.started()) << ::GetLastError();
        // Watchdog: the temporary must show up within 60 s, or the test fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool seen = false;
        while (!seen && child.running() && std::chrono::steady_clock::now() < deadline) {
            seen = !namesWith(dir.path(), L".vxcopy-").empty();
            if (!seen)
                ::Sleep(1);
        }
        ASSERT_TRUE(seen) << "the copy's temporary never appeared (the copy ended first?)";
        ::Sleep(20); // let some data reach the temporary
        ASSERT_TRUE(child.kill()) << "the child did not end";
        // The system deletes the temporary when the dead process's handles are closed.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!namesWith(dir.path(), L".vxcopy-").empty() &&
               std::chrono::steady_clock::now() < settle)
            ::Sleep(10);
        EXPECT_TRUE(namesWith(dir.path(), L".vxcopy-").empty());
        if (c.overwrite)
            EXPECT_EQ(bytesOf(target), "old data");
        else
            EXPECT_EQ(::GetFileAttributesW(text(target).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(bytesOf(canary), "canary");
    }
}

DWORD linkCountOf(const VxString& path) {
    const HANDLE file = ::CreateFileW(text(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return known ? info.nNumberOfLinks : 0;
}

// A destination with a second hard link is overwritten in place: both names see the new data
// (longer and shorter than the old), and they stay one file.
TEST(WindowsCopies, AHardLinkedDestinationIsOverwrittenInPlace) {
    for (const std::string& data : {std::string("new data, longer than the old"),
                                    std::string("new"), std::string(3 << 20, 'n')}) {
        TempDir dir;
        const VxString source = dir.file(L"src.txt", data);
        const VxString target = dir.file(L"dst.txt", "old data");
        const VxString other = dir / L"other.txt";
        const VxString canary = dir.file(L"canary.txt", "canary");
        ASSERT_TRUE(::CreateHardLinkW(text(other).c_str(), text(target).c_str(), nullptr))
            << ::GetLastError();
        ASSERT_EQ(linkCountOf(target), 2u);

        ASSERT_TRUE(VxFileSystem::copyFile(source, target, true))
            << VxFileSystem::lastError().code.value() << " "
            << VxFileSystem::lastError().code.message();
        EXPECT_EQ(bytesOf(target), data);
        EXPECT_EQ(bytesOf(other), data);
        EXPECT_EQ(linkCountOf(target), 2u);
        EXPECT_EQ(bytesOf(source), data);
        EXPECT_EQ(bytesOf(canary), "canary");
        EXPECT_TRUE(namesWith(dir.path(), L".vxcopy-").empty());
    }
}

LONGLONG allocationOf(const VxString& path) {
    const HANDLE file = ::CreateFileW(text(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    FILE_STANDARD_INFO info{};
    const bool known = file != INVALID_HANDLE_VALUE &&
                       ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return known ? info.AllocationSize.QuadPart : -1;
}

// A sparse source of 256 MiB with two small data ranges: the copy holds the same bytes, and,
// where the file system marks the source sparse and reports its ranges, it is sparse too and
// keeps the source's small allocation. Which path ran is printed.
TEST(WindowsCopies, ASparseSourceGivesASparseCopy) {
    TempDir dir;
    const VxString source = dir / L"sparse.bin";
    const VxString target = dir / L"copy.bin";
    constexpr LONGLONG kSize = 256LL << 20;
    constexpr LONGLONG kTail = kSize - 5;
    {
        const HANDLE file = ::CreateFileW(text(source).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
        DWORD bytes = 0;
        const bool markedSparse =
            ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr) != 0;
        const DWORD error = markedSparse ? 0 : ::GetLastError();
        std::cout << "FSCTL_SET_SPARSE on the source: "
                  << (markedSparse ? "accepted" : "refused, error " + std::to_string(error))
                  << "\n";
        ASSERT_TRUE(::WriteFile(file, "head!", 5, &bytes, nullptr));
        LARGE_INTEGER at;
        at.QuadPart = kTail;
        ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::WriteFile(file, "tail!", 5, &bytes, nullptr));
        ::CloseHandle(file);
    }
    const DWORD sourceAttributes = ::GetFileAttributesW(text(source).c_str());
    const bool sourceSparse = (sourceAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;

    ASSERT_TRUE(VxFileSystem::copyFile(source, target, false));
    const std::string copied = bytesOf(target);
    ASSERT_EQ(copied.size(), static_cast<std::size_t>(kSize));
    EXPECT_EQ(copied.substr(0, 5), "head!");
    EXPECT_EQ(copied.substr(static_cast<std::size_t>(kTail)), "tail!");
    EXPECT_EQ(copied.find_first_not_of('\0', 5), static_cast<std::size_t>(kTail));

    const DWORD targetAttributes = ::GetFileAttributesW(text(target).c_str());
    const LONGLONG sourceAllocation = allocationOf(source);
    const LONGLONG targetAllocation = allocationOf(target);
    std::cout << "source sparse attribute: " << sourceSparse
              << ", allocated bytes: " << sourceAllocation << "; copy sparse attribute: "
              << ((targetAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0)
              << ", allocated bytes: " << targetAllocation << "\n";
    if (!sourceSparse) {
        std::cout << "the file system does not mark the source sparse: the dense copy ran\n";
        return;
    }
    const HANDLE file =
        ::CreateFileW(text(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.Length.QuadPart = kSize;
    FILE_ALLOCATED_RANGE_BUFFER ranges[16];
    DWORD bytes = 0;
    const bool rangesKnown =
        ::DeviceIoControl(file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, ranges,
                          sizeof ranges, &bytes, nullptr) != 0;
    ::CloseHandle(file);
    if (!rangesKnown) {
        std::cout << "FSCTL_QUERY_ALLOCATED_RANGES refused: the dense copy ran\n";
        return;
    }
    std::cout << "allocated ranges reported: the sparse copy ran\n";
    EXPECT_NE(targetAttributes & FILE_ATTRIBUTE_SPARSE_FILE, 0u);
    EXPECT_LT(targetAllocation, kSize / 4);
}

// --- What an overwrite keeps of the file it replaces ----------------------------------------

/// The DACL of `path` in SDDL, or the empty text when it cannot be read.
std::wstring daclOf(const VxString& path) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (::GetNamedSecurityInfoW(text(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &security) != ERROR_SUCCESS)
        return {};
    LPWSTR sddl = nullptr;
    std::wstring result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
        result = sddl;
        ::LocalFree(sddl);
    }
    ::LocalFree(security);
    return result;
}

/// Gives `path` the protected DACL of the SDDL text `sddl`; the Win32 error or 0.
DWORD setDacl(const VxString& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security,
                                                                nullptr))
        return ::GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted);
    std::wstring name = text(path);
    const DWORD error =
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(security);
    return error;
}

/// The named streams of `path` as FindFirstStreamW lists them (":NAME:$DATA"), the unnamed
/// one left out; `listed` tells whether the file system lists streams at all.
std::vector<std::wstring> streamsOf(const VxString& path, bool* listed = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_STREAM_DATA entry;
    const HANDLE search = ::FindFirstStreamW(text(path).c_str(), FindStreamInfoStandard, &entry, 0);
    if (listed)
        *listed = search != INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::wstring(entry.cStreamName) != L"::$DATA")
            names.emplace_back(entry.cStreamName);
    } while (::FindNextStreamW(search, &entry));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

/// Writes `content` into the stream `stream` (":NAME") of `path`.
bool writeStream(const VxString& path, const wchar_t* stream, const std::string& content) {
    const HANDLE file = ::CreateFileW((text(path) + stream).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD wrote = 0;
    const bool done =
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr) &&
        wrote == content.size();
    ::CloseHandle(file);
    return done;
}

std::string readStream(const VxString& path, const wchar_t* stream) {
    return vxtest::readNativeFile(vxtest::nativeOf(path) + vxtest::nativeOf(VxString(stream)));
}

/// The creation time of `path` (100 ns units), or -1.
LONGLONG creationOf(const VxString& path) {
    const HANDLE file = ::CreateFileW(text(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    FILE_BASIC_INFO info{};
    const bool known = file != INVALID_HANDLE_VALUE &&
                       ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return known ? info.CreationTime.QuadPart : -1;
}

/// Sets the creation time of `path`; false when the file system did not keep it.
bool setCreation(const VxString& path, LONGLONG when) {
    const HANDLE file = ::CreateFileW(
        text(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO info{};
    bool done = ::GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != 0;
    info.CreationTime.QuadPart = when;
    done = done && ::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
    ::CloseHandle(file);
    return done && creationOf(path) == when;
}

/// A DACL unlike the one a new file inherits: everyone may do everything, and nothing is
/// inherited.
constexpr const wchar_t* kExplicitDacl = L"D:P(A;;FA;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)";
/// 1 January 2001 in FILETIME units: a creation time no new file has.
constexpr LONGLONG kOldCreation = 126227808000000000LL;

/// The old destination of an overwrite, made to carry what the overwrite must keep: an
/// explicit DACL, a named stream and an old creation time. Says which of them the file system
/// keeps at all.
struct MarkedDestination {
    std::wstring dacl;
    bool streams = false;
    bool creation = false;
};

MarkedDestination markDestination(TempDir& dir, const VxString& file) {
    MarkedDestination marked;
    EXPECT_EQ(setDacl(file, kExplicitDacl), 0u);
    marked.dacl = daclOf(file);
    const VxString fresh = dir.file(L"fresh.txt", "fresh");
    EXPECT_NE(marked.dacl, daclOf(fresh)) << "the explicit DACL reads back as a new file's";
    EXPECT_TRUE(::DeleteFileW(text(fresh).c_str()));
    EXPECT_TRUE(writeStream(file, L":keep", "old stream"));
    streamsOf(file, &marked.streams);
    marked.streams = marked.streams && streamsOf(file) == std::vector<std::wstring>{L":keep:$DATA"};
    marked.creation = setCreation(file, kOldCreation);
    return marked;
}

/// Checks that `file` kept what markDestination() gave it, printing what this file system
/// cannot show.
void expectKept(const VxString& file, const MarkedDestination& marked) {
    EXPECT_EQ(daclOf(file), marked.dacl);
    if (marked.streams) {
        EXPECT_EQ(streamsOf(file), std::vector<std::wstring>{L":keep:$DATA"});
        EXPECT_EQ(readStream(file, L":keep"), "old stream");
    } else {
        std::cout << "the file system lists no named streams (Wine 8 stores \"NAME:STREAM\" as a "
                     "file of its own and FindFirstStreamW fails): streams not checked\n";
    }
    if (marked.creation) {
        EXPECT_EQ(creationOf(file), kOldCreation);
    } else {
        std::cout << "the file system keeps no creation time that is set (Wine 8): creation "
                     "time not checked\n";
    }
}

// An overwrite by copyFile and by the tree copy replaces the data but keeps the old file's
// DACL (an explicit, protected one), its named stream and its creation time; the source's own
// named stream is not carried over. Nothing else in the folder changes and no temporary stays.
TEST(WindowsCopies, AnOverwriteKeepsTheOldFilesDaclStreamsAndCreationTime) {
    struct Case {
        const char* what;
        bool tree;
    };
    for (const Case& c : {Case{"copyFile", false}, Case{"tree copy", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const VxString source = dir.file(L"src\\f.txt", "new data, longer than the old");
        // Not carried over: expectKept() finds the old file's stream alone.
        EXPECT_TRUE(writeStream(source, L":own", "source stream"));
        const VxString target = dir.file(L"dst\\f.txt", "old");
        const VxString canary = dir.file(L"dst\\canary.txt", "canary");
        const MarkedDestination marked = markDestination(dir, target);

        if (c.tree) {
            ASSERT_TRUE(VxFileSystem::copyFolderRecursively(dir / L"src", dir / L"dst", true));
        } else {
            ASSERT_TRUE(VxFileSystem::copyFile(source, target, true))
                << VxFileSystem::lastError().code.value() << " "
                << VxFileSystem::lastError().code.message();
        }
        EXPECT_EQ(bytesOf(target), "new data, longer than the old");
        expectKept(target, marked);
        EXPECT_EQ(bytesOf(canary), "canary");
        EXPECT_TRUE(namesWith(dir / L"dst", L".vxcopy-").empty());
    }
}

// --- copyFile onto a link -------------------------------------------------------------------

/// Makes a symbolic link to a file; false when this Windows cannot (no privilege and no
/// developer mode), or when the call reports success without making anything (Wine 8).
bool makeFileLink(const VxString& link, const std::wstring& target) {
    return ::CreateSymbolicLinkW(text(link).c_str(), target.c_str(),
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           ::GetFileAttributesW(text(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isLink(const VxString& path) {
    const DWORD attributes = ::GetFileAttributesW(text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// copyFile with overwrite onto a symbolic link to a file (absolute or relative) writes the file
// it leads to, keeping that file's DACL, and the link stays a link to it; without overwrite it
// is refused. Onto a link that leads nowhere it is false and creates nothing.
TEST(WindowsCopies, CopyFileOntoALinkWritesTheFileItLeadsTo) {
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative link" : "absolute link");
        TempDir dir;
        const VxString source = dir.file(L"src.txt", "new data");
        const VxString real = dir.file(L"elsewhere\\real.txt", "old");
        const VxString canary = dir.file(L"elsewhere\\canary.txt", "canary");
        dir.folder(L"dst");
        const VxString link = dir / L"dst\\link.txt";
        const std::wstring to = relative ? L"..\\elsewhere\\real.txt" : text(real);
        if (!makeFileLink(link, to))
            GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError()
                         << "; Wine 8 reports success and makes none)";
        ASSERT_EQ(setDacl(real, kExplicitDacl), 0u);
        const std::wstring dacl = daclOf(real);

        EXPECT_FALSE(VxFileSystem::copyFile(source, link, false));
        EXPECT_EQ(bytesOf(real), "old");
        ASSERT_TRUE(VxFileSystem::copyFile(source, link, true))
            << VxFileSystem::lastError().code.value() << " "
            << VxFileSystem::lastError().code.message();
        EXPECT_EQ(bytesOf(real), "new data");
        EXPECT_EQ(daclOf(real), dacl);
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(bytesOf(link), "new data"); // through the link, still to real.txt
        EXPECT_EQ(bytesOf(canary), "canary");
        EXPECT_TRUE(namesWith(dir / L"dst", L".vxcopy-").empty());
        EXPECT_TRUE(namesWith(dir / L"elsewhere", L".vxcopy-").empty());

        const VxString dangling = dir / L"dst\\dangling.txt";
        ASSERT_TRUE(makeFileLink(dangling, text(real)));
        ASSERT_TRUE(::DeleteFileW(text(real).c_str()));
        EXPECT_FALSE(VxFileSystem::copyFile(source, dangling, true));
        EXPECT_EQ(::GetFileAttributesW(text(real).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(isLink(dangling));
    }
}
} // namespace

#endif
