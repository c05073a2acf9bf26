// The write probe's file: created, written and really stored, one implementation per platform
// (src/platform/ProbeFile_posix.cpp, ProbeFile_win.cpp).
#pragma once

#include <boost/filesystem/path.hpp>

#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

enum class ProbeOutcome {
    notCreated, ///< the file could not be created: nothing is left
    stored,     ///< the text reached the disk and the file was closed without error
    failed,     ///< the file exists but writing, storing or closing it failed
};

/// Creates (or truncates) the file `path`, writes the probe text "HELLO, WORLD!" and a line end
/// into it, makes the system store it (POSIX fdatasync, Windows FlushFileBuffers) and closes
/// it, checking every step. Sets `ec` unless the outcome is `stored`.
ProbeOutcome writeProbeFile(const boost::filesystem::path& path, std::error_code& ec);

} // namespace Tavrin::Voxmere::Foundation::detail
