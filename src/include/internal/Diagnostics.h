// Why the last operation on this thread failed (behind VxFileSystem::lastError()). Not
// installed. (The progress of a tree operation is its call's own: TreeCall.h.)
#pragma once

#include "VxFileError.h"
#include "internal/NativePath.h"

#include <string>
#include <string_view>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// Why an operation failed: the system's error and the path (caller's text form) of the entry
/// that failed, or an empty path when it is the operand itself.
struct Failure {
    std::error_code code; ///< in std::system_category() or std::generic_category()
    std::wstring path;
};

/// Records the reason of the current failure on this thread; a later record replaces it.
/// Inside an OperationScope an empty `path` names the scope's first operand, and a path that
/// begins with the text form of an operand's native path (as fromNativeString() gives it)
/// begins with the operand as the caller wrote it instead.
/// `code` is in std::system_category() (the system's error) or std::generic_category().
void recordFailure(const std::error_code& code, std::wstring_view path = {}) noexcept;
/// A failure the library finds itself (a FIFO refused, a copy into itself, a cancel): the
/// reason in the generic category, the same on every host.
void recordFailure(std::errc reason, std::wstring_view path = {}) noexcept;
/// Forgets the failure recorded on this thread.
void clearFailure() noexcept;
/// The failure recorded on this thread since the last clearFailure(); code is 0 when none was.
const Failure& lastFailure() noexcept;
/// lastFailure() as the public VxFileError.
VxFileError lastFileError();

/// Marks one public operation on the calling thread, for the reasons it records. The outermost
/// scope clears the thread's failure when it starts; scopes of operations that an operation
/// calls (exists() inside copy()) only name their own operands. An exception that leaves the
/// outermost scope without a recorded reason (where it was thrown nothing knew one: memory
/// ran out, an installed protocol threw) records errc::io_error naming the first operand.
class OperationScope {
public:
    OperationScope() noexcept : OperationScope(std::wstring_view(), std::wstring_view()) {}
    explicit OperationScope(const VxString& operand) noexcept
        : OperationScope(pathText(operand), {}) {}
    OperationScope(const VxString& first, const VxString& second) noexcept
        : OperationScope(pathText(first), pathText(second)) {}
    OperationScope(std::wstring_view first, std::wstring_view second) noexcept;
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    friend struct ScopeAccess;
    OperationScope* m_outer;
    std::wstring_view m_operands[2];
    int m_exceptions;
};

} // namespace Tavrin::Voxmere::Foundation::detail
