// vxfs where PLACE [--create]: the executable and the well-known folders.
#include "Command.h"

#include <map>

namespace vxfs {
namespace {

using Location = VxFileSystem::SystemLocation;

// Built on the first call and kept for the whole run, so the iterators that runWhere takes from
// separate calls belong to the same map and may be compared.
const std::map<std::string, Location>& locations() {
    static const std::map<std::string, Location> all{
        {"desktop", VxFileSystem::Desktop},
        {"documents", VxFileSystem::Documents},
        {"program-files", VxFileSystem::ProgramFiles},
        {"program-data", VxFileSystem::ProgramData},
        {"roaming-app-data", VxFileSystem::RoamingAppData},
        {"local-app-data", VxFileSystem::LocalAppData},
        {"downloads", VxFileSystem::Downloads},
    };
    return all;
}

// Shared by the parser and the registration below, so that what is accepted and what is announced
// stay the same.
const Options kOptions = {{0, "create"}};

int runWhere(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    const bool create = parsed.has("create");
    const Args& args = parsed.operands;
    // Exactly one operand is taken; none and several are both usage errors, which dispatch ends
    // with status 2.
    if (args.size() != 1)
        throw UsageError(args.empty() ? "missing PLACE" : "only one PLACE at a time");
    const std::string& place = args.front();
    if (place == "exe" || place == "exe-folder") {
        // Asking to create one of these two is bad usage (status 2), not a failure of the place
        // (status 1).
        if (create)
            throw UsageError("--create applies to the well-known folders only");
        const VxString path =
            place == "exe" ? VxFileSystem::executablePath() : VxFileSystem::executableFolderPath();
        if (path.isEmpty()) {
            reportFailure(argument(place).view(), "the executable's path is not available");
            return 1;
        }
        out << shown(path) << "\n";
        return 0;
    }
    // The match is exact, so "desktop" is found while "Desktop" is an unknown PLACE.
    const auto found = locations().find(place);
    if (found == locations().end())
        throw UsageError("unknown PLACE '" + place + "'");
    VxString path;
    // The path is printed only after a true result; on false the reason depends on create, as the
    // hint to use --create is of no use once it was given.
    if (!VxFileSystem::getSystemPath(found->second, path, create)) {
        reportFailure(argument(place).view(), create ? "the folder cannot be created"
                                                     : "no such folder (--create makes it)");
        return 1;
    }
    out << shown(path) << "\n";
    return 0;
}

// The words at the end are the keys of locations() with exe and exe-folder before them; a new
// place belongs in the map, in this list and in the synopsis.
const Registration registration{
    {"where",
     "where exe|exe-folder\n"
     "       vxfs where desktop|documents|program-files|program-data|roaming-app-data|\n"
     "                  local-app-data|downloads [--create]",
     "Shows the running executable, its folder, or one of the well-known folders.",
     "A well-known folder that does not exist gives exit status 1, unless --create is\n"
     "given, which creates it (with missing parents) first.\n"
     "On POSIX systems the folders come from the XDG base and user directories:\n"
     "  roaming-app-data  $XDG_CONFIG_HOME or ~/.config\n"
     "  local-app-data    $XDG_DATA_HOME or ~/.local/share\n"
     "  desktop, documents, downloads  user-dirs.dirs, or ~/Desktop, ~/Documents, ~/Downloads\n"
     "  program-files     /opt\n"
     "  program-data      /var/lib",
     &runWhere,
     false,
     kOptions,
     {"exe", "exe-folder", "desktop", "documents", "program-files", "program-data",
      "roaming-app-data", "local-app-data", "downloads"}}};

} // namespace
} // namespace vxfs
