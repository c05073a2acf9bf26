// Byte counts for people.
#include "internal/Facade.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace Tavrin::Voxmere::Foundation {

namespace {

/// The unit of each power of 1024 that a 64-bit count can reach (2^64 is 16 EB).
constexpr const wchar_t* kUnits[] = {L"B", L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};

} // namespace

VxFileSystem::Base1024 VxFileSystem::scientificNotationBase1024(const unsigned long long& bytes) {
    if (bytes == 0)
        return {0.0, 0};
    // Rounds to the nearest double: exact up to 2^53, and 2^64 - 1 becomes 2^64.
    const double count = static_cast<double>(bytes);
    // Taken from the logarithm, without correction: just below a large power of 1024 the
    // logarithm rounds up to it, so the larger exponent comes with a mantissa just below 1
    // (2^50 - 1 gives 0.99999999999999911 and exponent 5).
    const int exponent = static_cast<int>(std::log2(count) / 10.0);
    return {count / std::pow(1024.0, exponent), exponent};
}

VxString VxFileSystem::getHumanReadableSize(const unsigned long long& bytes) {
    const Base1024 size = scientificNotationBase1024(bytes);
    // 0 <= exponent <= 6 for every count from 1 to 2^64 - 1 (log2 lies in [0, 64]).
    const VxString unit(kUnits[size.exponent]);

    // The stream carries the global locale of the moment: its decimal point and grouping.
    std::wstringstream stream;
    stream << std::fixed << std::setprecision(size.exponent == 0 ? 0 : 1) << size.mantissa << L" "
           << static_cast<const char*>(unit); // ASCII, widened by the stream
    return VxString(stream.str());
}

} // namespace Tavrin::Voxmere::Foundation
