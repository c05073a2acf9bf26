// vxfs stat PATH...: what the library knows of each entry.
#include "Command.h"

#include <ctime>

namespace vxfs {
namespace {

// Negative seconds mean that no time is known, and 0 gives "1970-01-01T00:00:00Z". runStat tests
// for negative values itself in JSON, where null is wanted instead of a word.
std::string isoTime(std::int64_t seconds) {
    if (seconds < 0)
        return "unknown";
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
#if defined(_WIN32)
    // The two functions take their arguments in opposite order: the result comes first here, the
    // time first in gmtime_r.
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    // A four-digit year needs 20 characters and the terminator, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// These words are JSON literals and go into the object without quotes, unlike the yes and no of
// the plain listing.
const char* trueFalse(bool value) {
    return value ? "true" : "false";
}

const Options kOptions = {{0, "json"}};

int runStat(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    if (parsed.operands.empty())
        throw UsageError("missing PATH");
    const bool json = parsed.has("json");
    int status = 0;
    for (const std::string& arg : parsed.operands) {
        const VxString path = operand(arg);
        // Asked first, so that a missing entry gives an error line and status 1 instead of a
        // record of placeholder values.
        if (!VxFileSystem::exists(path)) {
            reportOperationFailure(path, "No such file or directory");
            status = 1;
            continue;
        }
        // "other" is what remains when an entry that exists is neither a file nor a directory.
        const char* kind = VxFileSystem::isFile(path)        ? "file"
                           : VxFileSystem::isDirectory(path) ? "directory"
                                                             : "other";
        // Everything is queried before the output form is chosen, so both forms report the same
        // facts.
        const bool empty = VxFileSystem::isEmpty(path);
        const std::int64_t size = VxFileSystem::fileSize(path);
        const std::int64_t modified = VxFileSystem::lastWriteTime(path);
        const bool readOnly = VxFileSystem::isReadOnly(path);
        if (json) {
            std::string line = "{";
            // The path member comes first, which is why the text appended next begins with a
            // comma.
            appendJsonPath(line, "path", path.view());
            // The leading std::string makes the chain a string concatenation, as two character
            // pointers cannot be added. An unknown time gives null in both "modified" and
            // "modified_seconds", while the size is written as it came, -1 for a folder included.
            line += std::string(",\"kind\":\"") + kind + "\",\"empty\":" + trueFalse(empty) +
                    ",\"size\":" + std::to_string(size) + ",\"modified\":" +
                    (modified < 0 ? std::string("null") : "\"" + isoTime(modified) + "\"") +
                    ",\"modified_seconds\":" +
                    (modified < 0 ? std::string("null") : std::to_string(modified)) +
                    ",\"read_only\":" + trueFalse(readOnly) + "}\n";
            out << line;
            continue;
        }
        out << shown(path) << "\n  exists:    yes\n"
            << "  kind:      " << kind << "\n"
            << "  empty:     " << yesNo(empty) << "\n"
            << "  size:      " << size << "\n"
            << "  modified:  " << isoTime(modified) << "\n"
            << "  read-only: " << yesNo(readOnly) << "\n";
    }
    return status;
}

const Registration registration{
    {"stat", "stat [--json] PATH...",
     "Shows each entry's kind, emptiness, size, last-write time (UTC) and read-only state.",
     "Links are followed. The size of a folder is -1.\n"
     "  --json  one JSON object per line: {\"path\":...,\"kind\":...,\"empty\":...,\"size\":N,\n"
     "          \"modified\":\"...Z\",\"modified_seconds\":N,\"read_only\":...}; a path whose\n"
     "          native form is not UTF-8 adds \"path_base64\", its exact native bytes.\n"
     "A PATH that does not exist is reported on standard error; exit status 1 then.",
     &runStat, false, kOptions}};

} // namespace
} // namespace vxfs
