// The messages of the errors the tree walks throw (listings, sizes, copy): those of the
// dependency's iterators, status query, folder creation and working folder query in the same
// situations. One place for every walk.
#pragma once

namespace Tavrin::Voxmere::Foundation::detail::walkmessages {

inline constexpr const char* kOpenError = "boost::filesystem::directory_iterator::construct";
inline constexpr const char* kReadError = "boost::filesystem::directory_iterator::operator++";
inline constexpr const char* kRecursiveError =
    "filesystem::recursive_directory_iterator increment error";
inline constexpr const char* kStatusError = "boost::filesystem::status";
inline constexpr const char* kCreateError = "boost::filesystem::create_directory";
inline constexpr const char* kCurrentPathError = "boost::filesystem::current_path";

} // namespace Tavrin::Voxmere::Foundation::detail::walkmessages
