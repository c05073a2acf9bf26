// Failure reasons (VxFileSystem::lastError(), internal/Diagnostics.h).
#include "internal/Diagnostics.h"

#include "VxFileSystem.h"

#include <exception>
#include <new>

namespace Tavrin::Voxmere::Foundation {
namespace detail {

struct ScopeAccess {
    static OperationScope* outer(const OperationScope& scope) { return scope.m_outer; }
    static const std::wstring_view* operands(const OperationScope& scope) {
        return scope.m_operands;
    }
};

namespace {

thread_local Failure t_failure;
/// The innermost operation running on this thread, or null.
thread_local OperationScope* t_scope = nullptr;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

/// Whether `path` is `prefix` or lies below it.
bool beginsWith(std::wstring_view path, std::wstring_view prefix) {
    if (prefix.empty() || path.substr(0, prefix.size()) != prefix)
        return false;
    return path.size() == prefix.size() || isSeparator(prefix.back()) ||
           isSeparator(path[prefix.size()]);
}

/// How much of `path` the text form of the native path of `operand` covers: its length when
/// `path` is or lies below it, 0 otherwise.
std::size_t nativePrefix(std::wstring_view path, std::wstring_view operand) {
    if (operand.empty())
        return 0;
    const std::wstring native = fromNativeString(toNativeString(operand));
    return beginsWith(path, native) ? native.size() : 0;
}

/// `path` in the caller's form: the operand that it lies in (the longest) as the caller wrote
/// it, then the names below it.
void assignCallersForm(std::wstring& out, std::wstring_view path) {
    const OperationScope* const scope = t_scope;
    if (!scope) {
        out.assign(path);
        return;
    }
    const std::wstring_view* operands = ScopeAccess::operands(*scope);
    if (path.empty()) {
        out.assign(operands[0]);
        return;
    }
    std::size_t best = 0;
    std::wstring_view operand;
    for (int i = 0; i < 2; ++i) {
        // Already in the caller's form.
        if (beginsWith(path, operands[i])) {
            out.assign(path);
            return;
        }
        const std::size_t covered = nativePrefix(path, operands[i]);
        if (covered > best) {
            best = covered;
            operand = operands[i];
        }
    }
    out.assign(operand);
    out.append(path.substr(best));
}

} // namespace

OperationScope::OperationScope(std::wstring_view first, std::wstring_view second) noexcept
    : m_outer(t_scope), m_operands{first, second}, m_exceptions(std::uncaught_exceptions()) {
    if (!m_outer)
        clearFailure();
    t_scope = this;
}

OperationScope::~OperationScope() {
    if (!m_outer && !t_failure.code && std::uncaught_exceptions() > m_exceptions)
        recordFailure(std::errc::io_error);
    t_scope = m_outer;
}

void recordFailure(const std::error_code& code, std::wstring_view path) noexcept {
    t_failure.code = code;
    try {
        assignCallersForm(t_failure.path, path);
    } catch (const std::bad_alloc&) {
        t_failure.path.clear();
    }
}

void recordFailure(std::errc reason, std::wstring_view path) noexcept {
    recordFailure(std::make_error_code(reason), path);
}

void clearFailure() noexcept {
    t_failure.code.clear();
    t_failure.path.clear();
}

const Failure& lastFailure() noexcept {
    return t_failure;
}

VxFileError lastFileError() {
    VxFileError error;
    if (!t_failure.code)
        return error;
    error.code = t_failure.code;
    error.path = VxString(t_failure.path);
    return error;
}

} // namespace detail

VxFileError VxFileSystem::lastError() {
    return detail::lastFileError();
}

} // namespace Tavrin::Voxmere::Foundation
