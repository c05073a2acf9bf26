// What the library tells its own tool beyond the public results: why the last operation on
// this thread failed, and how far the walks of this process have come. Not installed; the
// public operations keep reporting failures through their results only.
#pragma once

#include "VxFileSystemExport.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace Tavrin::Voxmere::Foundation::detail {

/// Why an operation failed: the system's error and the path (caller's text form) of the entry
/// that failed, or an empty path when it is the operand itself.
struct Failure {
    boost::system::error_code code;
    std::wstring path;
};

/// Records the reason of the current failure on this thread; a later record replaces it.
void recordFailure(const boost::system::error_code& code, std::wstring_view path = {}) noexcept;
void recordFailure(int error, std::wstring_view path = {}) noexcept;
/// Forgets the failure recorded on this thread.
VX_FILESYSTEM_API void clearFailure() noexcept;
/// The failure recorded on this thread since the last clearFailure(); code is 0 when none was.
VX_FILESYSTEM_API const Failure& lastFailure() noexcept;

/// Progress of the walks (sizes, copies, removals), counted only while enabled; the counters
/// are shared by every thread of the process and read by the tool's display thread.
struct Progress {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::wstring folder; ///< the folder most recently entered, caller's text form
};

VX_FILESYSTEM_API void enableProgress(bool on) noexcept;
/// The counters since progress was last enabled.
VX_FILESYSTEM_API Progress progressSnapshot();

/// For the walks: whether anyone counts (one relaxed load), and the counting itself.
bool progressEnabled() noexcept;
void addProgress(std::uint64_t entries, std::uint64_t bytes) noexcept;
void setProgressFolder(std::wstring_view folder) noexcept;

} // namespace Tavrin::Voxmere::Foundation::detail
