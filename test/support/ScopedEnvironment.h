// Environment variables and the working folder changed for one test, restored afterwards.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

/// Sets and removes environment variables; the destructor restores every variable it
/// touched to its earlier value, or removes it again when it was not set.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

/// Remembers the process's working folder and returns to it in the destructor (a failure to
/// return ends the process: every later test would run in the wrong folder).
class ScopedWorkingFolder {
public:
    ScopedWorkingFolder();
    /// Also makes the native folder `folder` the working folder.
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    boost::filesystem::path m_folder;
};

} // namespace vxtest
