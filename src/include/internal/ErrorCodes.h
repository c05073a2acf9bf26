// The library's error codes, and the one boundary with those of Boost.Filesystem. Inside
// the library every failure is a std::error_code: std::system_category() for the system's
// error numbers (errno on POSIX, Win32 error codes on Windows), std::generic_category() for
// failures the library finds itself (std::errc). A Boost.Filesystem call keeps its Boost
// error code where it is made and hands it on through fromBoost(); the exceptions that the
// operations throw are made in one place (WalkMessages.h), through toBoost().
#pragma once

#include <boost/system/error_code.hpp>

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

/// The system's error number `value` (errno, or a Win32 error code on Windows).
inline std::error_code systemError(int value) noexcept {
    return std::error_code(value, std::system_category());
}

/// `code` as the library carries it: the same number, in std::generic_category() when Boost
/// gave it in its generic category, in std::system_category() when in its system category
/// (on Windows too, where Boost does not map its system category to the standard one), and
/// Boost's own conversion for any other category.
std::error_code fromBoost(const boost::system::error_code& code) noexcept;

/// The Boost error code that `code` stands for, the reverse of fromBoost(): its message is the
/// one that Boost.Filesystem would give for the same failure.
boost::system::error_code toBoost(const std::error_code& code) noexcept;

} // namespace Tavrin::Voxmere::Foundation::detail
