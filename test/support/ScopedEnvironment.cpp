#include "support/ScopedEnvironment.h"

#include "support/TestSupport.h"

#include <cstdlib>

#include <boost/filesystem/operations.hpp>

namespace vxtest {

namespace {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

} // namespace

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        setVariable(it->first, it->second);
}

namespace {

/// The variable's value, or none when it is not set. MSVC deprecates std::getenv (C4996) for
/// its shared static buffer; _dupenv_s gives a copy of the value instead. MinGW-w64's C
/// runtime has no _dupenv_s: it reads std::getenv, which its headers mark as MSVC does.
std::optional<std::string> environmentValue(const std::string& name) {
#if defined(_MSC_VER)
    char* value = nullptr;
    std::size_t size = 0;
    if (_dupenv_s(&value, &size, name.c_str()) != 0 || value == nullptr)
        return std::nullopt;
    std::string copy(value);
    std::free(value);
    return copy;
#else
#if defined(__MINGW32__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const char* value = std::getenv(name.c_str());
#if defined(__MINGW32__)
#pragma GCC diagnostic pop
#endif
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

} // namespace

void ScopedEnvironment::remember(const std::string& name) {
    for (const auto& saved : m_saved) {
        if (saved.first == name)
            return;
    }
    m_saved.emplace_back(name, environmentValue(name));
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    remember(name);
    setVariable(name, value);
}

void ScopedEnvironment::unset(const std::string& name) {
    remember(name);
    setVariable(name, std::nullopt);
}

ScopedWorkingFolder::ScopedWorkingFolder() : m_folder(boost::filesystem::current_path()) {}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) : ScopedWorkingFolder() {
    boost::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    boost::system::error_code ec;
    boost::filesystem::current_path(m_folder, ec);
    // Every later test would run in the wrong folder; a child of runInChild() (which may not
    // be allowed back into the folder it started in) ends without running another test.
    if (ec && !inChildProcess())
        std::abort();
}

} // namespace vxtest
