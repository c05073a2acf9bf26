// A job folder in the temporary folder: path text, a tree copy that fails and says why, a copy
// that tells its progress, a walk of the tree, a free name, and everything removed at the end.
#include <VxFileSystem.h>

#include <boost/filesystem/exception.hpp>

#include <iostream>
#include <string>

using namespace Tavrin::Voxmere::Foundation;
using FS = VxFileSystem;

// A path as the system writes it. Path text separates with `\`; POSIX with `/` (the whole rule,
// for names that hold a `\` or bytes that are not UTF-8, is in docs/paths-on-posix.md).
static std::string native(const VxString& path) {
    std::string text = static_cast<const char*>(FS::nativePathFromWindowsPath(path));
#ifndef _WIN32
    for (char& c : text)
        c = c == '\\' ? '/' : c;
#endif
    return text;
}

// Told of a tree operation's progress, on the calling thread: at its start, at least every
// 100 ms while it runs, and at its end. Returning false would cancel it.
class Progress final : public IVxTreeProgress {
public:
    bool onProgress(const VxTreeProgress& done) override {
        std::cout << "copy progress: " << done.entries << " entries, "
                  << static_cast<const char*>(FS::getHumanReadableSize(done.bytes)) << "\n";
        return true;
    }
};

int main() {
    const VxString report = FS::combine(L"jobs/2026", L"report.txt"); // path text, no disk
    std::cout << static_cast<const char*>(report) << ": folder "
              << static_cast<const char*>(FS::parentPath(report)) << ", extension "
              << static_cast<const char*>(FS::extension(report)) << "\n";

    const VxString temp = FS::tempPath();
    if (temp == VxString(L"\\")) { // the system names no temporary folder that exists
        std::cerr << "no temporary folder: TMPDIR (TMP or TEMP on Windows) names a missing one\n";
        return 1;
    }
    const VxString base = FS::combine(temp, L"vx-example");
    VxString job;
    if (!FS::createTempDirectory(job, L"vx-example")) {
        std::cerr << "cannot create a folder in " << native(base) << ": "
                  << FS::lastError().code.message() << "\n";
        return 1;
    }
    int status = 0;
    try {
        const VxString data = FS::combine(job, L"data");
        FS::createDirectory(FS::combine(data, L"2026\\12"), true);
        FS::copyFile(FS::executablePath(), FS::combine(data, L"2026\\tool"), false);
        // The destination's parent is missing: the copy fails, and lastError() says why.
        try {
            FS::copyFolderRecursively(data, FS::combine(job, L"no\\copy"), false);
        } catch (const boost::filesystem::filesystem_error&) {
            const VxFileError why = FS::lastError();
            std::cout << "copy failed: " << why.code.message() << ": " << native(why.path) << "\n";
        }
        // The copy on as many threads as the machine allows, telling its progress.
        Progress progress;
        VxTreeOptions options;
        options.threads = 0;
        options.progress = &progress;
        if (!FS::copyFolderRecursively(data, FS::combine(job, L"copy"), false, options))
            std::cout << "not all was copied: " << FS::lastError().code.message() << "\n";
        // The tree one entry at a time, in the order of a recursive listing.
        VxTreeWalker walk(job);
        VxTreeEntry entry;
        while (walk.next(entry)) {
            const std::string indent(2 * entry.depth + 2, ' ');
            if (entry.kind == VxTreeEntryKind::Error) // a folder that could not be read
                std::cout << native(entry.path) << ": " << entry.error.message() << "\n";
            else if (entry.kind == VxTreeEntryKind::File)
                std::cout << indent << static_cast<const char*>(entry.name) << ", "
                          << static_cast<const char*>(FS::getHumanReadableSize(entry.size)) << "\n";
            else
                std::cout << indent << static_cast<const char*>(entry.name) << "/\n";
        }
        std::cout << "a free name: "
                  << native(FS::getUniqueFileRename(FS::combine(data, L"2026\\tool"))) << "\n";
    } catch (const boost::filesystem::filesystem_error& error) {
        std::cerr << "failed: " << error.what() << "\n";
        status = 1;
    }
    FS::removeAll(job);
    FS::remove(base); // only when no other run still uses it
    return status;
}
