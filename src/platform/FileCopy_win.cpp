// The file copy on Windows.
//
// The library copies the data itself, between handles, with a 1 MiB buffer. Every copy goes
// into a new hidden name in the destination's folder first, created marked for deletion
// (FileDispositionInfo), so that a copy that fails or whose process is killed leaves nothing:
// the system deletes the file when its last handle closes. Only when the data, the attributes
// and the last-write time are complete is the mark cleared, and MoveFileExW puts the file in
// place in one step: without MOVEFILE_REPLACE_EXISTING for a new destination (so that nothing
// that appeared meanwhile is replaced), with it for an overwrite.
//
// An overwrite keeps what the replaced file is, as an overwrite in place would: before the
// hidden file replaces it, it takes the old file's security descriptor (owner, group and DACL,
// as they are, protection and inheritance flags included; GetKernelObjectSecurity and
// SetKernelObjectSecurity), its named data streams (each "NAME:$DATA" other than the unnamed
// one, copied into the hidden file) and its creation time. The source's own named streams are
// not copied, neither for an overwrite nor for a new file: a copy carries the source's data,
// attributes and last-write time, and the destination keeps what belonged to it. The system
// access list (auditing, integrity label) is not carried: reading it needs a privilege. A move
// to another volume replaces the destination as a rename would, with none of the old file's
// identity.
//
// A sparse source gives a sparse copy: only the ranges the file system reports as allocated
// (FSCTL_QUERY_ALLOCATED_RANGES) are copied into a file marked sparse; where either control
// is refused the copy is dense.
//
// Where the replace would lose what the destination is or cannot be done (the destination
// has other hard links; its security descriptor or named streams cannot be read or given to
// the hidden file, an owner the caller may not set for instance; the folder takes no new
// entry or refuses the replace), the copy writes into the destination in place, after
// reserving room for the whole new size, so that a full disk fails before the first old byte
// changes.
//
// A copy onto a link to an existing file writes the file the link leads to (found with
// GetFinalPathNameByHandleW), by the same rules, and the link stays; onto a link that leads
// nowhere it fails. The tree copy never writes through a link; a move replaces the link.
#include "internal/ErrorCodes.h"
#include "internal/FileCopy.h"
#include "internal/NativeChanges.h"
#include "internal/NativePath.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>
#include <winioctl.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

void setError(std::error_code& ec, DWORD error) {
    ec = systemError(static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE));
}

/// The Win32 error `error`.
std::error_code win32Error(DWORD error) {
    return systemError(static_cast<int>(error));
}

/// The calling thread's last Win32 error.
std::error_code lastWin32Error() {
    return win32Error(::GetLastError());
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

/// A fresh hidden name in the folder of `to`, as the native-path boundary hands it over: the
/// name is longer than the destination's, so it may need the "\\?\" form where `to` did not.
std::wstring temporaryPath(const boost::filesystem::path& to) {
    static std::atomic<unsigned long> s_counter{0};
    const std::wstring& text = to.native();
    std::size_t cut = text.find_last_of(L"\\/");
    cut = cut == std::wstring::npos ? 0 : cut + 1;
    std::wstring name = text.substr(cut, 16);
    std::wstring hidden = text.substr(0, cut);
    hidden += L'.';
    hidden += name;
    hidden += L".vxcopy-";
    hidden += std::to_wstring(::GetCurrentProcessId());
    hidden += L'-';
    hidden += std::to_wstring(s_counter.fetch_add(1) + 1);
    return toNativeString(hidden);
}

/// A handle that is closed when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

/// The copy loop's buffer: large enough that a copy makes few system calls.
constexpr DWORD kBufferSize = 1u << 20;

/// The attributes a copy carries over from its source (CopyFileW's set); applied last, so
/// that a read-only source does not stop the copy's own writes.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

/// What one copy step failed at: the source (reading) or the destination (writing).
struct StepFailure {
    std::error_code error;
    bool atSource = false;
};

bool markForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

bool moveTo(HANDLE file, LONGLONG offset) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

bool setEndOfFile(HANDLE file, LONGLONG size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

/// Copies `length` bytes (or up to the source's end, for a negative length) from the current
/// positions of `from` to `to`; `*copied` receives the bytes written.
bool copyBytes(HANDLE from, HANDLE to, LONGLONG length, char* buffer, LONGLONG* copied,
               StepFailure& failure) {
    LONGLONG done = 0;
    while (length < 0 || done < length) {
        DWORD want = kBufferSize;
        if (length >= 0 && length - done < static_cast<LONGLONG>(want))
            want = static_cast<DWORD>(length - done);
        DWORD got = 0;
        if (!::ReadFile(from, buffer, want, &got, nullptr)) {
            failure = {lastWin32Error(), true};
            return false;
        }
        if (got == 0)
            break; // the source ended (it may have shrunk while it was copied)
        DWORD offset = 0;
        while (offset < got) {
            DWORD wrote = 0;
            if (!::WriteFile(to, buffer + offset, got - offset, &wrote, nullptr) || wrote == 0) {
                failure = {lastWin32Error(), false};
                return false;
            }
            offset += wrote;
        }
        done += got;
    }
    if (copied)
        *copied += done;
    return true;
}

/// The allocated ranges of the sparse file `file`, or false where the file system does not
/// report them.
bool allocatedRanges(HANDLE file, LONGLONG size, std::vector<FILE_ALLOCATED_RANGE_BUFFER>& out) {
    out.clear();
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = 0;
    query.Length.QuadPart = size;
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> chunk(64);
    for (;;) {
        DWORD bytes = 0;
        const BOOL done = ::DeviceIoControl(
            file, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, chunk.data(),
            static_cast<DWORD>(chunk.size() * sizeof chunk[0]), &bytes, nullptr);
        const DWORD error = done ? 0 : ::GetLastError();
        if (!done && error != ERROR_MORE_DATA)
            return false;
        const std::size_t count = bytes / sizeof chunk[0];
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
        if (done)
            return true;
        if (count == 0)
            return false; // no progress: treat the answer as unusable
        const FILE_ALLOCATED_RANGE_BUFFER& last = chunk[count - 1];
        const LONGLONG next = last.FileOffset.QuadPart + last.Length.QuadPart;
        query.FileOffset.QuadPart = next;
        query.Length.QuadPart = size - next;
        if (query.Length.QuadPart <= 0)
            return true;
    }
}

/// Copies the source's data into `to` (at its start): only the allocated ranges of a sparse
/// source into a sparse `to` where the file system allows it, else every byte. Leaves `to`'s
/// end of file at the source's end.
bool copyData(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source, HANDLE to, bool sparseOk,
              char* buffer, StepFailure& failure) {
    const LONGLONG size = (static_cast<LONGLONG>(source.nFileSizeHigh) << 32) | source.nFileSizeLow;
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges;
    DWORD ignored = 0;
    if (sparseOk && (source.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 &&
        allocatedRanges(from, size, ranges) &&
        ::DeviceIoControl(to, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr)) {
        for (const FILE_ALLOCATED_RANGE_BUFFER& range : ranges) {
            const LONGLONG start = range.FileOffset.QuadPart;
            const LONGLONG length = std::min(range.Length.QuadPart, size - start);
            if (length <= 0)
                continue;
            if (!moveTo(from, start)) {
                failure = {lastWin32Error(), true};
                return false;
            }
            if (!moveTo(to, start) || !copyBytes(from, to, length, buffer, nullptr, failure)) {
                if (!failure.error)
                    failure = {lastWin32Error(), false};
                return false;
            }
        }
        if (!setEndOfFile(to, size)) {
            failure = {lastWin32Error(), false};
            return false;
        }
        return true;
    }
    LONGLONG copied = 0;
    if (!moveTo(from, 0) || !moveTo(to, 0)) {
        failure = {lastWin32Error(), false};
        return false;
    }
    if (!copyBytes(from, to, -1, buffer, &copied, failure))
        return false;
    if (!setEndOfFile(to, copied)) {
        failure = {lastWin32Error(), false};
        return false;
    }
    return true;
}

/// Gives `to` the source's last-write time and attributes (after its data), and the creation
/// time `created` where one is given (not 0).
bool finish(HANDLE to, const BY_HANDLE_FILE_INFORMATION& source, StepFailure& failure,
            LONGLONG created = 0) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(to, FileBasicInfo, &basic, sizeof basic)) {
        failure = {lastWin32Error(), false};
        return false;
    }
    if (created != 0)
        basic.CreationTime.QuadPart = created;
    basic.LastWriteTime.LowPart = source.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(source.ftLastWriteTime.dwHighDateTime);
    const DWORD kept = basic.FileAttributes & ~kCopiedAttributes;
    basic.FileAttributes = kept | (source.dwFileAttributes & kCopiedAttributes);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic)) {
        failure = {lastWin32Error(), false};
        return false;
    }
    return true;
}

/// Overwrites the existing file `to` in place: room for the whole new size is reserved
/// before the first old byte changes.
bool overwriteInPlace(HANDLE from, const BY_HANDLE_FILE_INFORMATION& source,
                      const boost::filesystem::path& to, char* buffer, StepFailure& failure) {
    Handle target(::CreateFileW(to.c_str(), GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
    if (!target.valid()) {
        failure = {lastWin32Error(), false};
        return false;
    }
    const LONGLONG size = (static_cast<LONGLONG>(source.nFileSizeHigh) << 32) | source.nFileSizeLow;
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(target.get(), FileStandardInfo, &standard,
                                        sizeof standard)) {
        failure = {lastWin32Error(), false};
        return false;
    }
    if (size > standard.AllocationSize.QuadPart) {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = size;
        // Where the allocation cannot be set (Wine does not implement it), the longer end of
        // file is the reservation: a file that is not sparse gets its room with it.
        if ((!::SetFileInformationByHandle(target.get(), FileAllocationInfo, &allocation,
                                           sizeof allocation) &&
             ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) ||
            (size > standard.EndOfFile.QuadPart && !setEndOfFile(target.get(), size))) {
            failure = {lastWin32Error(), false};
            return false;
        }
    }
    return copyData(from, source, target.get(), false, buffer, failure) &&
           finish(target.get(), source, failure);
}

/// The number of hard links of the file `path` leads to (1 where it cannot be told).
DWORD linkCount(const boost::filesystem::path& path) {
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info))
        return 1;
    return info.nNumberOfLinks;
}

/// Whether the link `path` leads to nothing.
bool leadsNowhere(const boost::filesystem::path& path) {
    const HANDLE target = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target != INVALID_HANDLE_VALUE) {
        ::CloseHandle(target);
        return false;
    }
    return isMissing(::GetLastError());
}

/// The reason why `to` could not be replaced: a replacement refused as access denied may be
/// refused because someone holds the file open without letting it be deleted, which an open
/// for deletion tells as a sharing violation.
DWORD whyNotReplaced(const boost::filesystem::path& to, DWORD error) {
    if (error != ERROR_ACCESS_DENIED)
        return error;
    const HANDLE target =
        ::CreateFileW(to.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target != INVALID_HANDLE_VALUE) {
        ::CloseHandle(target);
        return error;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

/// The path of the file that the link `path` leads to (through every link on the way), as the
/// native-path boundary hands it over; false with `error` where it cannot be told.
bool finalPathOf(const boost::filesystem::path& path, boost::filesystem::path& out, DWORD& error) {
    const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        error = ::GetLastError();
        return false;
    }
    std::wstring text(MAX_PATH, L'\0');
    for (DWORD kind : {DWORD(FILE_NAME_NORMALIZED), DWORD(FILE_NAME_OPENED)}) {
        for (;;) {
            // The size without the NUL when the path fitted; with it when the buffer was small.
            const DWORD size = ::GetFinalPathNameByHandleW(
                file.get(), text.data(), static_cast<DWORD>(text.size()), kind | VOLUME_NAME_DOS);
            if (size == 0)
                break;
            if (size < text.size()) {
                text.resize(size);
                out = boost::filesystem::path(toNativeString(text));
                return true;
            }
            text.resize(size);
        }
        error = ::GetLastError();
    }
    return false;
}

/// The path of the named stream `stream` (":NAME:$DATA") of the file `file`, as the native-path
/// boundary hands it over. A bare relative name gets ".\" first, so that a one-letter name is
/// not read as a drive.
std::wstring streamPath(const std::wstring& file, const std::wstring& stream) {
    std::wstring text;
    if (file.find_first_of(L"\\/:") == std::wstring::npos)
        text = L".\\";
    text += file;
    text += stream;
    return toNativeString(text);
}

/// What an overwrite carries over from the file it replaces: its security descriptor, its
/// named data streams and its creation time.
struct OldIdentity {
    /// The self-relative security descriptor: owner, group and DACL.
    std::vector<BYTE> security;
    /// The names of the named data streams, each as ":NAME:$DATA".
    std::vector<std::wstring> streams;
    LONGLONG created = 0;
    /// The hidden file's streams of the same names, created before it is marked for deletion
    /// (a file marked for deletion takes no new open).
    std::vector<std::unique_ptr<Handle>> copies;
};

/// Errors with which a file system tells that it keeps no named streams at all.
bool noStreams(DWORD error) {
    return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

/// Reads the security descriptor, the named data streams and the creation time of the file
/// `path`. False when one of them cannot be read.
bool readIdentity(const boost::filesystem::path& path, OldIdentity& out) {
    const Handle file(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return false;
    constexpr SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    out.security.resize(256);
    while (!::GetKernelObjectSecurity(file.get(), parts, out.security.data(),
                                      static_cast<DWORD>(out.security.size()), &needed)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= out.security.size())
            return false;
        out.security.resize(needed);
    }
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
        return false;
    out.created = basic.CreationTime.QuadPart;
    // FILE_STREAM_INFO entries, 8-byte aligned: a buffer of 64-bit units keeps them so.
    std::vector<unsigned long long> entries(512);
    while (!::GetFileInformationByHandleEx(file.get(), FileStreamInfo, entries.data(),
                                           static_cast<DWORD>(entries.size() * 8))) {
        const DWORD error = ::GetLastError();
        if (noStreams(error))
            return true;
        if (error != ERROR_MORE_DATA || entries.size() >= (std::size_t(1) << 24))
            return false;
        entries.resize(entries.size() * 4);
    }
    static constexpr std::wstring_view kData = L":$DATA";
    const char* at = reinterpret_cast<const char*>(entries.data());
    for (;;) {
        const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(at);
        const std::wstring_view name(entry->StreamName, entry->StreamNameLength / sizeof(WCHAR));
        // "::$DATA" is the unnamed stream, the file's data itself.
        if (name.size() > 1 + kData.size() && name[0] == L':' &&
            name.substr(name.size() - kData.size()) == kData)
            out.streams.emplace_back(name);
        if (entry->NextEntryOffset == 0)
            break;
        at += entry->NextEntryOffset;
    }
    return true;
}

/// Creates the named streams of `identity` in the hidden file `hidden` (empty, open for
/// writing). False when one cannot be created.
bool createStreams(const std::wstring& hidden, OldIdentity& identity) {
    for (const std::wstring& stream : identity.streams) {
        auto copy = std::make_unique<Handle>(
            ::CreateFileW(streamPath(hidden, stream).c_str(), GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!copy->valid())
            return false;
        identity.copies.push_back(std::move(copy));
    }
    return true;
}

/// The owner (or group) of the self-relative security descriptor `security`, or null.
PSID ownerOf(const void* security, bool group) {
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    auto* descriptor = const_cast<void*>(security);
    const BOOL done = group ? ::GetSecurityDescriptorGroup(descriptor, &sid, &defaulted)
                            : ::GetSecurityDescriptorOwner(descriptor, &sid, &defaulted);
    return done ? sid : nullptr;
}

/// Gives the hidden file `hidden` the security descriptor of `identity`: the DACL always, the
/// owner and the group where they differ from the hidden file's own. False when a part is
/// refused (an owner the caller may not set, for instance); nothing is changed then.
bool giveSecurity(HANDLE hidden, const OldIdentity& identity) {
    SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
    std::vector<BYTE> mine(256);
    DWORD needed = 0;
    while (!::GetKernelObjectSecurity(hidden,
                                      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                                      mine.data(), static_cast<DWORD>(mine.size()), &needed)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= mine.size())
            return false;
        mine.resize(needed);
    }
    for (const bool group : {false, true}) {
        const PSID old = ownerOf(identity.security.data(), group);
        const PSID now = ownerOf(mine.data(), group);
        if (old != nullptr && (now == nullptr || !::EqualSid(old, now)))
            parts |= group ? GROUP_SECURITY_INFORMATION : OWNER_SECURITY_INFORMATION;
    }
    return ::SetKernelObjectSecurity(hidden, parts, const_cast<BYTE*>(identity.security.data())) !=
           0;
}

/// Copies the named streams of the file `from` into the hidden file's streams of `identity`
/// and closes them. `*refused` tells a stream that may not be read.
bool copyStreams(const boost::filesystem::path& from, OldIdentity& identity, char* buffer,
                 StepFailure& failure, bool* refused) {
    *refused = false;
    for (std::size_t i = 0; i < identity.streams.size(); ++i) {
        const Handle input(
            ::CreateFileW(streamPath(from.native(), identity.streams[i]).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!input.valid()) {
            const DWORD error = ::GetLastError();
            if (isMissing(error)) { // removed meanwhile: the copy goes too
                markForDeletion(identity.copies[i]->get(), true);
                identity.copies[i]->reset();
                continue;
            }
            *refused = error == ERROR_ACCESS_DENIED;
            failure = {win32Error(error), false};
            return false;
        }
        if (!copyBytes(input.get(), identity.copies[i]->get(), -1, buffer, nullptr, failure)) {
            failure.atSource = false; // the old destination's stream, or the hidden file's
            return false;
        }
        identity.copies[i]->reset();
    }
    return true;
}

} // namespace

CopyOutcome copyOneFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                        bool overwrite, std::error_code& ec, TargetLink links, bool* atTarget) {
    ec.clear();
    if (atTarget)
        *atTarget = false;
    const DWORD source = ::GetFileAttributesW(from.c_str());
    if (source == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        setError(ec, error);
        return isMissing(error) ? CopyOutcome::missing : CopyOutcome::failed;
    }
    if ((source & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        setError(ec, ERROR_ACCESS_DENIED);
        return CopyOutcome::notRegular;
    }
    // From here on a failure is the destination's, unless the source cannot be read.
    if (atTarget)
        *atTarget = true;
    // The file written: `to`, or the file that the link at `to` leads to.
    boost::filesystem::path destination = to;
    DWORD target = ::GetFileAttributesW(to.c_str());
    bool link = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (target != INVALID_FILE_ATTRIBUTES) {
        if (!overwrite) {
            setError(ec, ERROR_FILE_EXISTS);
            return CopyOutcome::exists;
        }
        std::error_code idError;
        const FileIdentity targetId = identityOf(to, idError);
        if (!idError) {
            const FileIdentity sourceId = identityOf(from, idError);
            if (!idError && sourceId == targetId) {
                setError(ec, ERROR_FILE_EXISTS);
                return CopyOutcome::sameFile;
            }
        }
        if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            setError(ec, ERROR_ACCESS_DENIED);
            return CopyOutcome::failed;
        }
        // A link at the destination: the tree copy never writes through one, and no copy
        // writes through one that leads nowhere.
        if (link && links != TargetLink::replace &&
            (links == TargetLink::refuse || leadsNowhere(to))) {
            setError(ec, ERROR_CANT_RESOLVE_FILENAME);
            return CopyOutcome::failed;
        }
        // copyFile writes the file the link leads to, by the same rules, and the link stays.
        if (link && links == TargetLink::follow) {
            DWORD error = 0;
            if (!finalPathOf(to, destination, error)) {
                setError(ec, error);
                return CopyOutcome::failed;
            }
            target = ::GetFileAttributesW(destination.c_str());
            if (target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                setError(ec, target == INVALID_FILE_ATTRIBUTES ? ::GetLastError()
                                                               : ERROR_ACCESS_DENIED);
                return CopyOutcome::failed;
            }
            link = false;
        }
    }

    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    Handle input(::CreateFileW(from.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!input.valid() || !::GetFileInformationByHandle(input.get(), &info)) {
        const DWORD error = ::GetLastError();
        setError(ec, error);
        if (atTarget)
            *atTarget = false;
        return isMissing(error) ? CopyOutcome::missing : CopyOutcome::failed;
    }
    const auto failedStep = [&](const StepFailure& failure) {
        ec = failure.error ? failure.error : win32Error(ERROR_GEN_FAILURE);
        if (atTarget)
            *atTarget = !failure.atSource;
        return CopyOutcome::failed;
    };
    const auto inPlace = [&]() {
        StepFailure failure;
        if (!overwriteInPlace(input.get(), info, destination, buffer.get(), failure))
            return failedStep(failure);
        return CopyOutcome::copied;
    };
    const bool existing = target != INVALID_FILE_ATTRIBUTES;
    // Other hard links to the destination keep seeing it only if it is written in place.
    if (existing && !link && linkCount(destination) > 1)
        return inPlace();
    // An overwrite keeps the old file's identity; a move replaces it, as a rename would.
    const bool keepIdentity = existing && !link && links != TargetLink::replace;
    OldIdentity identity;
    if (keepIdentity && !readIdentity(destination, identity))
        return inPlace();

    std::wstring hidden;
    Handle output;
    const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE |
                         (keepIdentity ? READ_CONTROL | WRITE_DAC | WRITE_OWNER : 0);
    for (int attempt = 0; attempt < 100 && !output.valid(); ++attempt) {
        hidden = temporaryPath(destination);
        output.reset(::CreateFileW(hidden.c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.valid())
            break;
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED && existing && !link)
            return inPlace(); // a folder that takes no new entry
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return failedStep({win32Error(error), false});
    }
    if (!output.valid())
        return failedStep({win32Error(ERROR_FILE_EXISTS), false});
    // Removes the hidden file again: marked for deletion, it goes when its handles close.
    const auto discard = [&]() {
        // A read-only copy takes no deletion mark: its attributes go first.
        FILE_BASIC_INFO plain{};
        plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(output.get(), FileBasicInfo, &plain, sizeof plain);
        markForDeletion(output.get(), true);
        identity.copies.clear();
        output.reset();
        ::DeleteFileW(hidden.c_str()); // where the mark could not be set
    };
    // The old file's streams are created while the hidden file still takes new opens, and
    // before the old security descriptor, which may not let the caller open it again.
    if (keepIdentity &&
        (!createStreams(hidden, identity) || !giveSecurity(output.get(), identity))) {
        discard();
        return inPlace(); // the identity cannot be given: the file keeps its own
    }
    // From now on the file goes when its handle closes, however the process ends, until the
    // mark is cleared below.
    if (!markForDeletion(output.get(), true)) {
        const DWORD error = ::GetLastError();
        discard();
        return failedStep({win32Error(error), false});
    }
    StepFailure failure;
    if (keepIdentity) {
        bool refused = false;
        if (!copyStreams(destination, identity, buffer.get(), failure, &refused)) {
            discard();
            return refused ? inPlace() : failedStep(failure);
        }
    }
    if (!copyData(input.get(), info, output.get(), true, buffer.get(), failure) ||
        !finish(output.get(), info, failure, keepIdentity ? identity.created : 0)) {
        discard();
        return failedStep(failure);
    }
    if (!markForDeletion(output.get(), false)) {
        const DWORD error = ::GetLastError();
        discard();
        return failedStep({win32Error(error), false});
    }
    const DWORD flags = overwrite ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!::MoveFileExW(hidden.c_str(), destination.c_str(), flags)) {
        const DWORD moveError = ::GetLastError();
        const DWORD error = whyNotReplaced(destination, moveError);
        discard();
        if (overwrite && existing && !link && error == ERROR_ACCESS_DENIED &&
            moveError == ERROR_ACCESS_DENIED && (target & FILE_ATTRIBUTE_READONLY) == 0)
            return inPlace(); // the folder refuses the replace, the file takes the data
        setError(ec, error);
        return !overwrite && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                   ? CopyOutcome::exists
                   : CopyOutcome::failed;
    }
    return CopyOutcome::copied;
}

} // namespace Tavrin::Voxmere::Foundation::detail
