// The executable and the well-known folders on POSIX systems.
//
// The executable is the target of /proc/self/exe. The well-known folders follow the XDG
// base and user directories, the closest equivalent of the Windows known folders:
//
//   RoamingAppData  $XDG_CONFIG_HOME, else $HOME/.config
//   LocalAppData    $XDG_DATA_HOME, else $HOME/.local/share
//   Desktop         XDG_DESKTOP_DIR of user-dirs.dirs in the config folder, else $HOME/Desktop
//   Documents       XDG_DOCUMENTS_DIR, else $HOME/Documents
//   Downloads       XDG_DOWNLOAD_DIR, else $HOME/Downloads
//   ProgramFiles    /opt     (add-on applications, one folder per package or vendor)
//   ProgramData     /var/lib (machine-wide application state, one folder per application)
//
// A relative XDG_*_HOME is ignored, as the XDG base directories require; so is a relative
// HOME, and without an absolute HOME the password database gives the home folder. All path
// work happens on native bytes; the result becomes library text at the end.
#include "internal/PlatformLocations.h"

#include "internal/NativePath.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

using Native = std::string;

/// Modes of the folders created on request: the user's own folders are private, as the
/// XDG base directories ask; the machine's folders are readable by everyone.
constexpr mode_t kUserFolderMode = 0700;
constexpr mode_t kMachineFolderMode = 0755;

/// $name when it holds an absolute path.
std::optional<Native> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return Native(value);
}

/// The user's home folder: an absolute $HOME, else the password database's entry.
std::optional<Native> homeFolder() {
    if (std::optional<Native> home = absoluteVariable("HOME"))
        return home;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == EINTR)
            continue;
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
            return std::nullopt;
        return Native(entry.pw_dir);
    }
}

/// An XDG base folder: $variable when absolute, else `belowHome` in the home folder.
std::optional<Native> baseFolder(const char* variable, const char* belowHome,
                                 const std::optional<Native>& home) {
    if (std::optional<Native> value = absoluteVariable(variable))
        return value;
    if (!home)
        return std::nullopt;
    return *home + "/" + belowHome;
}

void skipBlanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

/// The folder that one line of user-dirs.dirs gives for `key`, or nothing when the line is
/// not a valid entry for it. Entries read KEY="$HOME/folder", KEY="$HOME" or KEY="/folder",
/// in shell double-quote syntax (a backslash escapes $ ` " and \); blanks may surround the
/// "=", and what follows the closing quote is ignored.
std::optional<Native> userDirsEntry(std::string_view line, std::string_view key,
                                    const std::optional<Native>& home) {
    skipBlanks(line);
    if (line.substr(0, key.size()) != key)
        return std::nullopt;
    line.remove_prefix(key.size());
    skipBlanks(line);
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line.remove_prefix(1);
    skipBlanks(line);
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    line.remove_prefix(1);

    Native folder;
    constexpr std::string_view kHome = "$HOME";
    if (line.substr(0, kHome.size()) == kHome && line.size() > kHome.size() &&
        (line[kHome.size()] == '/' || line[kHome.size()] == '"')) {
        if (!home)
            return std::nullopt;
        folder = *home;
        line.remove_prefix(kHome.size());
    } else if (line.empty() || line.front() != '/') {
        return std::nullopt; // relative values are not allowed
    }
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"')
            return folder;
        if (c == '\\' && !line.empty() &&
            (line.front() == '$' || line.front() == '`' || line.front() == '"' ||
             line.front() == '\\')) {
            c = line.front();
            line.remove_prefix(1);
        }
        folder += c;
    }
    return std::nullopt; // no closing quote
}

/// A user folder: the last valid entry for `key` in user-dirs.dirs of the config folder,
/// else `fallback` in the home folder.
std::optional<Native> userFolder(std::string_view key, const char* fallback) {
    const std::optional<Native> home = homeFolder();
    std::optional<Native> chosen;
    if (const std::optional<Native> config = baseFolder("XDG_CONFIG_HOME", ".config", home)) {
        std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
        for (std::string line; std::getline(file, line);) {
            if (std::optional<Native> entry = userDirsEntry(line, key, home))
                chosen = std::move(entry);
        }
    }
    if (chosen)
        return chosen;
    if (!home)
        return std::nullopt;
    return *home + "/" + fallback;
}

/// `path` with repeated separators merged and no trailing separator (except for "/").
Native tidy(const Native& path) {
    Native out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool isFolder(const Native& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// Creates the absolute folder `path` with every missing level.
bool createFolders(const Native& path, mode_t mode) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const Native level = path.substr(0, end);
        if (!isFolder(level) && ::mkdir(level.c_str(), mode) != 0 &&
            !(errno == EEXIST && isFolder(level)))
            return false;
        if (end == Native::npos)
            return true;
    }
}

} // namespace

std::wstring executableFilePath() {
    // The link's length is not known in advance: grow the buffer until the whole target fits.
    Native target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
        if (length < 0)
            return std::wstring();
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return fromNativeString(target);
        }
        target.resize(target.size() * 2);
    }
}

bool knownFolderPath(VxFileSystem::SystemLocation location, bool create, std::wstring& out) {
    std::optional<Native> folder;
    mode_t mode = kUserFolderMode;
    switch (location) {
    case VxFileSystem::Desktop:
        folder = userFolder("XDG_DESKTOP_DIR", "Desktop");
        break;
    case VxFileSystem::Documents:
        folder = userFolder("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case VxFileSystem::Downloads:
        folder = userFolder("XDG_DOWNLOAD_DIR", "Downloads");
        break;
    case VxFileSystem::RoamingAppData:
        folder = baseFolder("XDG_CONFIG_HOME", ".config", homeFolder());
        break;
    case VxFileSystem::LocalAppData:
        folder = baseFolder("XDG_DATA_HOME", ".local/share", homeFolder());
        break;
    case VxFileSystem::ProgramFiles:
        folder = "/opt";
        mode = kMachineFolderMode;
        break;
    case VxFileSystem::ProgramData:
        folder = "/var/lib";
        mode = kMachineFolderMode;
        break;
    default:
        return false;
    }
    if (!folder)
        return false;
    const Native path = tidy(*folder);
    if (!isFolder(path) && !(create && createFolders(path, mode)))
        return false;
    out = fromNativeString(path);
    return true;
}

} // namespace Tavrin::Voxmere::Foundation::detail
