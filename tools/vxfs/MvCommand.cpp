// vxfs mv SRC DST, or SRC... DIR: renames or moves entries.
#include "Command.h"
#include "Files.h"

namespace vxfs {
namespace {

const Options kOptions = {{'T', "no-target-directory"}, {'v', "verbose"}};

/// Whether the two names differ in letter case only: a rename that a file system which
/// ignores case sees as the same file, and which is still wanted.
bool onlyCaseDiffers(const std::string& a, const std::string& b) {
    if (a == b || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

/// Reports a source that stayed after its copy to the destination was made.
void reportSourceKept(const Transfer& move) {
    const Reason failure = lastReason();
    reportFailure(failure.path.empty() ? move.from.view() : std::wstring_view(failure.path),
                  "copied to " + shown(move.to) + ", but the source could not be removed" +
                      (failure.code ? ": " + failure.code.message() : std::string()));
}

/// A folder moved to another file system: its tree copied, then removed. False (reported)
/// when the copy failed, or when the source could not be removed (the copy then stays).
bool moveTreeAcross(const Transfer& move) {
    if (files::exists(move.toTyped)) {
        reportFailure(move.to.view(), "File exists");
        return false;
    }
    try {
        if (!VxFileSystem::copyFolderRecursively(move.from, move.to, false)) {
            reportOperationFailure(move.from, "cannot be copied to " + shown(move.to));
            return false;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        reportThrown(error);
        return false;
    }
    if (!VxFileSystem::removeAll(move.from)) {
        reportSourceKept(move);
        return false;
    }
    return true;
}

bool moveOne(const Transfer& move) {
    if (files::sameFile(move.fromTyped, move.toTyped) &&
        !onlyCaseDiffers(files::lastElement(move.fromTyped), files::lastElement(move.toTyped))) {
        reportSameFile(move);
        return false;
    }
    const bool destinationWasThere = files::exists(move.toTyped);
    if (VxFileSystem::rename(move.from, move.to)) {
        if (files::exists(move.fromTyped) && !files::sameFile(move.fromTyped, move.toTyped)) {
            reportSourceKept(move); // copied to another volume, and the source stayed
            return false;
        }
        return true;
    }
    if (lastReason().code == std::errc::cross_device_link && files::isRealFolder(move.fromTyped))
        return moveTreeAcross(move);
    if (!destinationWasThere && files::exists(move.toTyped) && files::exists(move.fromTyped)) {
        reportSourceKept(move);
        return false;
    }
    const std::error_code code = lastReason().code;
    if ((code == std::errc::file_exists || code == std::errc::directory_not_empty ||
         code == std::errc::is_a_directory)) {
        reportFailure(move.to.view(), code); // what is in the way is the destination
        return false;
    }
    reportOperationFailure(move.from, "cannot be moved to " + shown(move.to));
    return false;
}

int runMv(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    if (parsed.operands.size() < 2)
        throw UsageError("expected SRC and DST");
    std::vector<Transfer> moves;
    if (!transfersOf(parsed.operands, parsed.has("no-target-directory"), moves))
        return 1;
    int status = 0;
    for (const Transfer& move : moves) {
        if (!moveOne(move))
            status = 1;
        else if (parsed.has("verbose"))
            out << "moved: " << shown(move.from) << " -> " << shown(move.to) << "\n";
    }
    return status;
}

const Registration registration{
    {"mv", "mv [-T] [-v] SRC DST\n       vxfs mv [-v] SRC... DIR", "Renames or moves entries.",
     "A file at DST is replaced; a folder never replaces anything. When DST is an existing\n"
     "folder (a link to one included), or with three operands or more, each SRC moves into\n"
     "it as DIR/NAME, NAME being the last element of SRC, as mv(1) does.\n"
     "A file may move to another volume (copied, then removed). So may a folder: its tree is\n"
     "copied as cp -r copies it (links inside become what they point at), then removed; an\n"
     "entry that cannot be removed is reported, and the copy stays.\n"
     "  -T, --no-target-directory  DST is the destination itself, also when it is a folder\n"
     "  -v, --verbose  print \"moved: SRC -> DST\" for each move made\n"
     "Exit status 1 when a move failed, SRC and DST are the same file, or a source could not\n"
     "be removed after its copy to another volume.",
     &runMv, false, kOptions}};

} // namespace
} // namespace vxfs
