// The tool's standard streams, one implementation per platform (platform/Console_*.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace vxfs::console {

constexpr int kOut = 1; ///< standard output
constexpr int kErr = 2; ///< standard error

/// Writes all `size` bytes to the stream; returns 0, or the system's error number.
int writeAll(int stream, const char* data, std::size_t size) noexcept;
/// Whether the stream is a terminal.
bool isTerminal(int stream) noexcept;
/// Makes the stream write bytes as they are (no line-end translation where there is one).
void setBinary(int stream) noexcept;
/// The system's text for an error number from writeAll (such as "No space left on device").
std::string errorText(int error);

} // namespace vxfs::console
