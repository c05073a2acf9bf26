// Real faults for the tests: a small file system that fills up, and a watchdog for work that
// could hang. POSIX only.
#pragma once

#if !defined(_WIN32)

#include <cstddef>
#include <functional>
#include <string>

namespace vxtest {

/// A tmpfs of `bytes` bytes mounted on a fresh folder `mountPoint` (needs root). It is
/// unmounted (lazily, so that nothing can keep it) and the folder removed when this goes away,
/// whatever happened meanwhile.
class ScopedTmpfs {
public:
    ScopedTmpfs(std::string mountPoint, std::size_t bytes);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return m_mounted; }
    /// Why the mount failed (empty when it worked).
    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_error;
    bool m_mounted = false;
};

/// Writes zeros to the new file `path` until the file system refuses more; returns the bytes
/// written.
std::size_t fillUp(const std::string& path);

/// Outcome of runWithWatchdog().
struct WatchedResult {
    bool finished = false; ///< the body returned in time
    std::string output;    ///< what it returned, or why it did not
};

/// Runs `body` in a child process and kills it when it has not finished after `seconds`.
WatchedResult runWithWatchdog(unsigned seconds, const std::function<std::string()>& body);

/// Whole-file contents of a native path, or "<missing>".
std::string contentsOrMissing(const std::string& nativePath);

} // namespace vxtest

#endif
