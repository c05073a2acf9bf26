// The executable and the well-known folders on Windows: GetModuleFileNameW and the shell's
// known folders.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shlobj.h>

#include "internal/PlatformLocations.h"

#include <memory>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

// The known-folder identifiers, as Windows publishes them (KNOWNFOLDERID).
// FOLDERID_Desktop {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}
constexpr GUID kDesktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
// FOLDERID_Documents {FDD39AD0-238F-46AF-ADB4-6C85480369C7}
constexpr GUID kDocuments = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
// FOLDERID_ProgramFiles {905E63B6-C1BF-494E-B29C-65B732D3D21A}
constexpr GUID kProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
// FOLDERID_ProgramData {62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}
constexpr GUID kProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
// FOLDERID_RoamingAppData {3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}
constexpr GUID kRoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
// FOLDERID_LocalAppData {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}
constexpr GUID kLocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
// FOLDERID_Downloads {374DE290-123F-4565-9164-39C4925E467B}
constexpr GUID kDownloads = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

/// KF_FLAG_CREATE: create the folder when it does not exist yet.
constexpr DWORD kCreateFolder = 0x00008000;

/// Path lengths beyond this cannot occur (the longest Windows path is 32,767 characters).
constexpr DWORD kLongestModulePath = 0x10000;

const GUID* folderId(VxFileSystem::SystemLocation location) {
    switch (location) {
    case VxFileSystem::Desktop:
        return &kDesktop;
    case VxFileSystem::Documents:
        return &kDocuments;
    case VxFileSystem::ProgramFiles:
        return &kProgramFiles;
    case VxFileSystem::ProgramData:
        return &kProgramData;
    case VxFileSystem::RoamingAppData:
        return &kRoamingAppData;
    case VxFileSystem::LocalAppData:
        return &kLocalAppData;
    case VxFileSystem::Downloads:
        return &kDownloads;
    default:
        return nullptr;
    }
}

struct TaskMemoryFree {
    void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};

} // namespace

std::wstring executableFilePath() {
    // 261 characters hold every path of classic length; a longer one comes back cut to the
    // buffer's size (with ERROR_INSUFFICIENT_BUFFER), so grow the buffer until it fits.
    std::wstring buffer(261, L'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            return std::wstring();
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
        // length == size: the text was cut (the error is ERROR_INSUFFICIENT_BUFFER).
        if (size >= kLongestModulePath)
            return std::wstring();
        buffer.resize(static_cast<std::size_t>(size) * 2);
    }
}

bool knownFolderPath(VxFileSystem::SystemLocation location, bool create, std::wstring& out) {
    const GUID* id = folderId(location);
    if (id == nullptr)
        return false;
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(*id, create ? kCreateFolder : 0, nullptr, &raw);
    // The text is released in every case: Windows may allocate it even when the call fails.
    const std::unique_ptr<wchar_t, TaskMemoryFree> text(raw);
    if (result != S_OK || !text)
        return false;
    out = text.get();
    return true;
}

} // namespace Tavrin::Voxmere::Foundation::detail
