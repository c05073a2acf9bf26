// The library's error codes and those of Boost.Filesystem (internal/ErrorCodes.h).
#include "internal/ErrorCodes.h"

namespace Tavrin::Voxmere::Foundation::detail {

// Translates error codes between Boost.System and the standard library, in both directions. Codes
// of the generic and system categories keep their number and get the other library's matching
// category, so they compare equal to that library's own codes. Other categories go through Boost's
// conversion. A success code becomes a default one, whatever category it carried.
std::error_code fromBoost(const boost::system::error_code& code) noexcept {
    if (!code)
        return std::error_code();
    if (code.category() == boost::system::generic_category())
        return std::error_code(code.value(), std::generic_category());
    if (code.category() == boost::system::system_category())
        return std::error_code(code.value(), std::system_category());
    return std::error_code(code);
}

boost::system::error_code toBoost(const std::error_code& code) noexcept {
    if (!code)
        return boost::system::error_code();
    if (code.category() == std::generic_category())
        return boost::system::error_code(code.value(), boost::system::generic_category());
    if (code.category() == std::system_category())
        return boost::system::error_code(code.value(), boost::system::system_category());
    return boost::system::error_code(code);
}

} // namespace Tavrin::Voxmere::Foundation::detail
