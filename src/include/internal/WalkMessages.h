// The errors the tree walks throw (listings, sizes, copy): boost::filesystem::filesystem_error
// with the messages of the dependency's iterators, status query, folder creation and working
// folder query in the same situations. One place for every walk: the messages, and the one
// function that makes the exception from the library's error code.
#pragma once

#include "internal/ErrorCodes.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail::walkmessages {

inline constexpr const char* kOpenError = "boost::filesystem::directory_iterator::construct";
inline constexpr const char* kReadError = "boost::filesystem::directory_iterator::operator++";
inline constexpr const char* kRecursiveError =
    "filesystem::recursive_directory_iterator increment error";
inline constexpr const char* kStatusError = "boost::filesystem::status";
inline constexpr const char* kCreateError = "boost::filesystem::create_directory";
inline constexpr const char* kCurrentPathError = "boost::filesystem::current_path";

/// The exception of a walk that failed with `code` at `path` (native), `what` one of the
/// messages above.
inline boost::filesystem::filesystem_error
walkError(const char* what, const boost::filesystem::path& path, const std::error_code& code) {
    return boost::filesystem::filesystem_error(what, path, toBoost(code));
}

/// The same without a path.
inline boost::filesystem::filesystem_error walkError(const char* what,
                                                     const std::error_code& code) {
    return boost::filesystem::filesystem_error(what, toBoost(code));
}

/// The library's error code of a caught `error`.
inline std::error_code codeOf(const boost::filesystem::filesystem_error& error) noexcept {
    return fromBoost(error.code());
}

} // namespace Tavrin::Voxmere::Foundation::detail::walkmessages
