// vxfs stat PATH...: what the library knows of one entry.
#include "Command.h"

#include <ctime>

namespace vxfs {
namespace {

std::string isoTime(std::int64_t seconds) {
    if (seconds < 0)
        return "unknown";
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

int runStat(const Args& args, std::ostream& out) {
    rejectOptions(args);
    if (args.empty())
        throw UsageError("missing PATH");
    int status = 0;
    for (const std::string& arg : args) {
        const VxString path = argument(arg);
        const bool exists = VxFileSystem::exists(path);
        out << printable(path) << "\n  exists:    " << yesNo(exists) << "\n";
        if (!exists) {
            status = 1;
            continue;
        }
        const char* kind = VxFileSystem::isFile(path)        ? "file"
                           : VxFileSystem::isDirectory(path) ? "directory"
                                                             : "other";
        out << "  kind:      " << kind << "\n"
            << "  empty:     " << yesNo(VxFileSystem::isEmpty(path)) << "\n"
            << "  size:      " << VxFileSystem::fileSize(path) << "\n"
            << "  modified:  " << isoTime(VxFileSystem::lastWriteTime(path)) << "\n"
            << "  read-only: " << yesNo(VxFileSystem::isReadOnly(path)) << "\n";
    }
    return status;
}

const Registration registration{
    {"stat", "stat PATH...",
     "Shows whether each entry exists, its kind, emptiness, size, "
     "last-write time (UTC) and read-only state.",
     "Links are followed. The size of a folder is -1. Exit status 1 when a PATH does not exist.",
     &runStat}};

} // namespace
} // namespace vxfs
