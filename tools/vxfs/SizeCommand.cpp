// vxfs size BYTES...: byte counts for people.
#include "Command.h"

#include <cstdint>
#include <limits>

namespace vxfs {
namespace {

/// A decimal count from 0 to 2^64 - 1: digits only, no sign, no spaces.
unsigned long long byteCount(const std::string& arg) {
    // The range is that of a 64-bit count, the same bound that the message below spells out.
    constexpr unsigned long long kMax = std::numeric_limits<std::uint64_t>::max();
    if (arg.empty())
        throw UsageError("an empty BYTES is not a byte count");
    unsigned long long value = 0;
    for (const char c : arg) {
        if (c < '0' || c > '9')
            throw UsageError("'" + arg + "' is not a byte count (digits 0-9 only)");
        const auto digit = static_cast<unsigned long long>(c - '0');
        // Tests before multiplying, because unsigned overflow would wrap unnoticed. After
        // 1844674407370955161, a digit 5 gives the limit (kMax - 5) / 10 = 1844674407370955161 and
        // passes, reaching exactly the maximum; a digit 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (value > (kMax - digit) / 10)
            throw UsageError("'" + arg + "' is larger than 18446744073709551615");
        value = value * 10 + digit;
    }
    return value;
}

int runSize(const Args& given, std::ostream& out) {
    const Args args = parseArguments(given, {}).operands;
    if (args.empty())
        throw UsageError("missing BYTES");
    // All arguments are converted before anything is printed, so one bad BYTES leaves no partial
    // output.
    std::vector<unsigned long long> counts;
    for (const std::string& arg : args)
        counts.push_back(byteCount(arg));
    for (const unsigned long long count : counts)
        out << printable(VxFileSystem::getHumanReadableSize(count)) << "\n";
    return 0;
}

const Registration registration{
    {"size", "size BYTES...", "Prints byte counts in units of B, KB, MB, ... EB (powers of 1024).",
     "Each BYTES (a whole number from 0 to 18446744073709551615) gives one line: bytes as a\n"
     "whole number, larger counts with one decimal.\n"
     "Example: vxfs size 1536  ->  1.5 KB",
     &runSize}};

} // namespace
} // namespace vxfs
