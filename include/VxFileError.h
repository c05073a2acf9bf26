// VxFileError: why the last operation on this thread failed, and which entry failed.
#pragma once

#include <VxString.h>

#include <system_error>

namespace Tavrin::Voxmere::Foundation {

/// The reason of a failure, as VxFileSystem::lastError() and IVxTreeProgress::onFailure()
/// report it.
struct VxFileError {
    /// The system's error (errno on POSIX, the Win32 error code on Windows, both in
    /// std::system_category()), or a std::errc value (std::generic_category()) for a failure
    /// the library finds itself, such as a FIFO refused, a copy into itself or a cancel.
    /// Zero when nothing failed.
    std::error_code code;
    /// The entry that failed, in the caller's form: the operand as it was given or, for an
    /// entry inside a walked tree, the operand joined with the names below it. Empty when
    /// nothing failed.
    VxString path;
};

} // namespace Tavrin::Voxmere::Foundation
