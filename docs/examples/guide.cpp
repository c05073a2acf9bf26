// The examples of the API reference's main page (docs/mainpage.md shows the parts between the
// [name] markers). The installed-package test builds this program and runs it: every check()
// states a result that the library gives, and the program fails when one does not hold.
#include <IVxFileProtocol.h>
#include <VxFileSystem.h>
#include <VxUniqueNamer.h>

#include <boost/filesystem/exception.hpp>

#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>

using namespace Tavrin::Voxmere::Foundation;

namespace {

int g_failures = 0;

void check(bool holds, const char* what) {
    if (!holds) {
        std::cerr << "does not hold: " << what << "\n";
        ++g_failures;
    }
}
#define CHECK(expression) check(expression, #expression)
#define CHECK_TEXT(text, expected) check((text) == VxString(expected), #text " is " #expected)

void pathText() {
    //! [path-text]
    // Path text in the Windows grammar, on every host: `\` and `/` both separate, nothing is
    // read from the disk.
    const VxString path = L"C:\\reports/2026\\Summary.TXT";
    CHECK_TEXT(VxFileSystem::filename(path), L"Summary.TXT");
    CHECK_TEXT(VxFileSystem::basename(path), L"Summary");
    CHECK_TEXT(VxFileSystem::extension(path), L".TXT");
    CHECK_TEXT(VxFileSystem::lowercaseExtension(path), L".txt");
    CHECK_TEXT(VxFileSystem::parentPath(path), L"C:\\reports\\2026"); // preferred form
    CHECK_TEXT(VxFileSystem::combine(L"C:\\reports", L"2026.txt"), L"C:\\reports\\2026.txt");
    CHECK_TEXT(VxFileSystem::combine(L"C:", L"file.txt"), L"C:file.txt"); // appended exactly
    //! [path-text]
}

void extensions() {
    //! [extensions]
    CHECK_TEXT(VxFileSystem::replaceExtension(L"C:/dir/file.txt", L"bak"), L"C:\\dir\\file.bak");
    CHECK_TEXT(VxFileSystem::replaceExtension(L"file.txt", L""), L"file");
    CHECK_TEXT(VxFileSystem::addExtension(L"archive.tar", L".gz"), L"archive.tar.gz");
    CHECK_TEXT(VxFileSystem::addExtension(L"photo.JPG", L".jpg"), L"photo.JPG"); // has it already
    CHECK(VxFileSystem::hasExtension(L"photo.JPG", L".jpg"));         // ignoring letter case
    CHECK(!VxFileSystem::hasExtension(L"backup.tar.gz", L".tar.gz")); // one extension only
    //! [extensions]
}

void resolution() {
    //! [resolution]
    // Joined and resolved as text: `.` and `..` go, never above the root.
    CHECK_TEXT(VxFileSystem::canonical(L"..\\b\\.\\c.txt", L"C:\\x\\a"), L"C:\\x\\b\\c.txt");
    CHECK_TEXT(VxFileSystem::canonical(L"\\top", L"D:\\x"), L"D:\\top");
    // `to` relative to the folder `from`; the empty text when they share no root.
    CHECK_TEXT(VxFileSystem::makeRelative(L"C:\\a\\b", L"C:\\a\\x\\file", false), L"..\\x\\file");
    CHECK_TEXT(VxFileSystem::makeRelative(L"C:\\a", L"D:\\a\\file", false), L"");
    //! [resolution]
}

void entries(const VxString& work) {
    //! [entries]
    // Questions about one entry follow links; a missing entry gives false or -1.
    const VxString file = VxFileSystem::combine(work, L"notes.txt");
    VxFileSystem::copyFile(VxFileSystem::executablePath(), file, false);
    CHECK(VxFileSystem::exists(file) && VxFileSystem::isFile(file));
    CHECK(VxFileSystem::isDirectory(work) && !VxFileSystem::isEmpty(work));
    CHECK(VxFileSystem::fileSize(file) > 0);
    CHECK(VxFileSystem::lastWriteTime(file) > 0); // seconds since 1970-01-01 UTC
    CHECK(VxFileSystem::fileSize(VxFileSystem::combine(work, L"missing")) == -1);
    //! [entries]
}

void listingAndSizes(const VxString& work) {
    //! [listing]
    // Listings return full paths in the file system's order; a folder that cannot be opened
    // gives the empty list, a failure inside a recursive walk throws.
    VxFileSystem::createDirectory(VxFileSystem::combine(work, L"data\\2026"), true);
    try {
        const VxBuffer<VxString> files = VxFileSystem::listFiles(work, true);
        const VxBuffer<VxString> names = VxFileSystem::listFilenames(work, false);
        CHECK(files.count() == 1 && names.count() == 2); // notes.txt; notes.txt and data
        unsigned long long bytes = 0;                    // getFolderSize adds to it
        VxFileSystem::getFolderSize(work, bytes);
        CHECK(bytes == static_cast<unsigned long long>(
                           VxFileSystem::fileSize(VxFileSystem::combine(work, L"notes.txt"))));
    } catch (const boost::filesystem::filesystem_error& error) {
        std::cerr << error.code().message() << ": " << error.path1().string() << "\n";
    }
    CHECK(VxFileSystem::list(VxFileSystem::combine(work, L"missing"), true).count() == 0);
    //! [listing]
}

void changing(const VxString& work) {
    //! [changing]
    // Each operation answers with a bool of its own meaning and never throws for a file
    // system error; only the tree copy throws, for a folder it cannot read or create.
    const VxString data = VxFileSystem::combine(work, L"data");
    const VxString copy = VxFileSystem::combine(work, L"copy");
    CHECK(!VxFileSystem::createDirectory(data, false)); // it existed already
    CHECK(VxFileSystem::copyFile(VxFileSystem::combine(work, L"notes.txt"),
                                 VxFileSystem::combine(data, L"notes.txt"), false));
    try {
        CHECK(VxFileSystem::copyFolderRecursively(data, copy, false)); // true: all copied
    } catch (const boost::filesystem::filesystem_error& error) {
        std::cerr << "copy failed: " << error.code().message() << "\n";
    }
    CHECK(VxFileSystem::rename(VxFileSystem::combine(copy, L"notes.txt"),
                               VxFileSystem::combine(copy, L"read-me.txt")));
    CHECK(VxFileSystem::removeAll(copy) && !VxFileSystem::exists(copy));
    CHECK(VxFileSystem::removeAll(copy)); // nothing there is no error
    //! [changing]
}

void failures(const VxString& work) {
    //! [failures]
    // Why the last operation on this thread failed: the system's error and the entry, as the
    // caller wrote it.
    const VxString missing = VxFileSystem::combine(work, L"missing.txt");
    if (!VxFileSystem::copyFile(missing, VxFileSystem::combine(work, L"copy.txt"), false)) {
        const VxFileError why = VxFileSystem::lastError();
        CHECK(why.code == std::errc::no_such_file_or_directory);
        CHECK(why.path == missing);
    }
    CHECK(VxFileSystem::exists(work) && !VxFileSystem::lastError().code); // cleared by each call
    //! [failures]
}

void walking(const VxString& work) {
    //! [walker]
    // A tree one entry at a time, in the order of the recursive listing, with memory bounded by
    // the tree's depth; a folder can be left out.
    VxTreeWalker walk(work);
    VxTreeEntry entry;
    unsigned files = 0;
    while (walk.next(entry)) {
        if (entry.kind == VxTreeEntryKind::Folder && entry.name == VxString(L"data"))
            walk.skipSubtree(); // what data holds is not met
        else if (entry.kind == VxTreeEntryKind::File)
            ++files;
    }
    CHECK(files == 1); // notes.txt
    //! [walker]
}

//! [progress]
// Told of a tree operation's progress on the calling thread; returning false cancels it.
class CountingProgress final : public IVxTreeProgress {
public:
    bool onProgress(const VxTreeProgress& done) override {
        ++calls;
        entries = done.entries; // counts only grow
        return true;
    }
    unsigned calls = 0;
    unsigned long long entries = 0;
};
//! [progress]

void withOptions(const VxString& work) {
    //! [options]
    // The tree operations run on the calling thread; with options they may use workers too,
    // with the same results.
    VxTreeOptions options;
    options.threads = 0; // as many as the machine and the process allow
    unsigned long long serial = 0, parallel = 0;
    VxFileSystem::getFolderSize(work, serial);
    VxFileSystem::getFolderSize(work, parallel, options);
    CHECK(serial == parallel);
    CHECK(VxFileSystem::listFiles(work, true, options).count() ==
          VxFileSystem::listFiles(work, true).count());
    CountingProgress progress;
    options.progress = &progress;
    CHECK(VxFileSystem::copyFolderRecursively(VxFileSystem::combine(work, L"data"),
                                              VxFileSystem::combine(work, L"copied"), false,
                                              options));
    CHECK(progress.calls >= 1 && progress.entries > 0); // once at the end at least
    //! [options]
}

void temporaryFolders() {
    //! [temporary]
    // A fresh folder below the temporary folder: tempPath() + name + a unique identifier.
    VxString job;
    if (VxFileSystem::createTempDirectory(job, L"guide")) {
        CHECK(VxFileSystem::isDirectory(job)); // such as C:\Temp\guide\{...}
        VxFileSystem::removeAll(job);
        VxFileSystem::remove(VxFileSystem::combine(VxFileSystem::tempPath(), L"guide"));
    }
    VxString out;
    CHECK(!VxFileSystem::createTempDirectory(out, L"..\\elsewhere")); // would leave it
    //! [temporary]
}

void wellKnownFolders() {
    //! [well-known]
    // The program's own folder, and the user's and the machine's well-known folders.
    CHECK(VxFileSystem::isDirectory(VxFileSystem::executableFolderPath()));
    VxString documents;
    if (VxFileSystem::getSystemPath(VxFileSystem::Documents, documents, false))
        CHECK(VxFileSystem::isDirectory(documents)); // false when it does not exist
    //! [well-known]
}

void namesAndSizes(const VxString& work) {
    //! [names]
    // Names that are free in a folder, or within one namer; sizes for people.
    CHECK(VxFileSystem::getUniqueFileRename(VxFileSystem::combine(work, L"notes.TXT")) ==
          VxFileSystem::combine(work, L"notes (1).txt"));
    VxUniqueNamer namer;
    CHECK(namer.add(L"report") == L"report");
    CHECK(namer.add(L"report") == L"report (1)");
    CHECK_TEXT(VxFileSystem::getHumanReadableSize(1536), L"1.5 KB");
    CHECK(VxFileSystem::scientificNotationBase1024(1536).exponent == 1);
    //! [names]
}

//! [protocol]
// A host that answers exists() and fileSize() itself: here, one virtual file.
class OneFileProtocol final : public IVxFileProtocol {
public:
    bool exists(const wchar_t* path) const override { return std::wstring(path) == L"V:\\a"; }
    std::int64_t fileSize(const wchar_t* path) const override { return exists(path) ? 42 : -1; }
    bool isDirectory(const wchar_t*) const override { return false; }
    std::int64_t lastWriteTime(const wchar_t*) const override { return -1; }
    bool remove(const wchar_t*) override { return false; }
    bool createDirectory(const wchar_t*) override { return false; }
};

void protocol() {
    OneFileProtocol host;
    VxFileSystem::externalFileProtocol(&host); // the host keeps the object alive
    CHECK(VxFileSystem::exists(L"V:\\a") && VxFileSystem::fileSize(L"V:\\a") == 42);
    VxFileSystem::externalFileProtocol(nullptr); // the local disk again
}
//! [protocol]

} // namespace

int main() {
    pathText();
    extensions();
    resolution();
    VxString work;
    if (!VxFileSystem::createTempDirectory(work, L"vx-guide")) {
        std::cerr << "cannot create a folder in the temporary folder "
                  << static_cast<const char*>(VxFileSystem::tempPath()) << "\n";
        return 1;
    }
    entries(work);
    listingAndSizes(work);
    changing(work);
    failures(work);
    walking(work);
    withOptions(work);
    namesAndSizes(work);
    VxFileSystem::removeAll(work);
    VxFileSystem::remove(VxFileSystem::combine(VxFileSystem::tempPath(), L"vx-guide"));
    temporaryFolders();
    wellKnownFolders();
    protocol();
    if (g_failures != 0)
        return 1;
    std::cout << "guide ok\n";
    return 0;
}
