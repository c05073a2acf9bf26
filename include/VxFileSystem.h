// VxFileSystem: paths and the file system in one place.
//
// Every operation is static. Paths are VxString text in the Windows path grammar: "\" and
// "/" both separate elements, "\" is preferred, and drive (C:), network (\\server) and
// device (\\?\, \\.\) root names are recognised on every host. Failures show only in
// the result (false, -1, an empty text or list, an untouched output); the operations that
// walk folders may throw boost::filesystem::filesystem_error as documented below.
#pragma once

#include "IVxFileProtocol.h"
#include "VxFileError.h"
#include "VxFileSystemExport.h"
#include "VxTreeOptions.h"
#include "VxTreeWalker.h"

#include <VxBuffer.h>
#include <VxString.h>

#include <cstdint>

namespace Tavrin::Voxmere::Foundation {

VX_EXPORTED_CLASSES_BEGIN
/// Paths and the file system: every operation is a static member. Path text follows the
/// Windows grammar on every host; failures show only in the result, except where a walk is
/// documented to throw boost::filesystem::filesystem_error.
class VX_FILESYSTEM_API VxFileSystem {
public:
    /// A byte count as mantissa * 1024^exponent.
    struct Base1024 {
        /// Below 1024; 0 for a count of 0. At least 1 except just below 2^50 and 2^60, where
        /// the exponent comes from a logarithm rounded up to the next power of 1024 and the
        /// mantissa falls just short of 1 (2^50 - 1 gives 0.99999999999999911 * 1024^5).
        double mantissa;
        int exponent; ///< The power of 1024, from 0 (bytes) to 6 (exbibytes).
    };

    /// The user's and the machine's well-known folders.
    enum SystemLocation : std::int32_t {
        Desktop = 0,
        Documents = 1,
        ProgramFiles = 2,
        ProgramData = 3,
        RoamingAppData = 4,
        LocalAppData = 5,
        Downloads = 6,
    };

    // --- Why the last operation failed --------------------------------------------------------

    /// The last failure of an operation on the calling thread. Every operation that reads or
    /// changes the file system clears it when it starts and sets it when it fails: a false or
    /// -1 that means failure, an empty result where there was something to do (a listing of a
    /// folder that cannot be read), or a thrown exception. The path-text operations (from
    /// parentPath() to makeRelative(), and getHumanReadableSize()) never touch it, so a
    /// message may be built with them after a failure.
    ///
    /// The path names the entry that failed, as the caller wrote it: an entry deep inside a
    /// walked tree; the destination of a copy or a rename when the failure is there (its folder
    /// is missing, full or refuses the caller, or what is at it may not be replaced); the
    /// first folder that could not be made by createDirectory() with `parents`; otherwise the
    /// source (missing, unreadable, or in a folder that refuses the caller).
    ///
    /// Answers that are not failures leave it clear: exists(), isFile() or isDirectory() false
    /// for a missing path, removeAll() of a missing path, an empty folder listed. Two false
    /// answers say why: std::errc::file_exists for createDirectory() of a folder that exists
    /// already, std::errc::no_such_file_or_directory for remove() of a missing path.
    static VxFileError lastError();

    // --- External file protocol ----------------------------------------------------------

    /// The installed protocol, or null.
    static IVxFileProtocol* externalFileProtocol();
    /// Installs `protocol` (null removes it). The library never deletes it.
    static void externalFileProtocol(IVxFileProtocol* protocol);

    // --- Path text: decomposition and joining (no disk access) -----------------------------

    /// The path without its last element: `C:\dir\f.txt` -> `C:\dir`, `C:\` -> `C:`,
    /// `C:` -> "".
    static const VxString parentPath(const VxString& path);
    /// `second` appended to `first`, both with `/` turned into `\`; a `\` is inserted unless
    /// either is empty, `second` starts with a separator or `first` ends in ":" or a separator.
    /// Nothing is resolved.
    static const VxString combine(const VxString& first, const VxString& second);
    /// The last element: "." for a trailing separator, `\` for a drive root, the root name
    /// itself for a bare root name.
    static const VxString filename(const VxString& path);
    /// The last element without its extension (the stem); .settings has an empty stem.
    static const VxString basename(const VxString& path);
    /// basename() in lower case (towlower of each UTF-16 code unit).
    static const VxString lowercaseBasename(const VxString& path);
    /// The extension of the last element with its dot, or "".
    static const VxString extension(const VxString& path);
    /// extension() in lower case (towlower of each UTF-16 code unit).
    static const VxString lowercaseExtension(const VxString& path);
    /// The argument, unchanged.
    static VxString nativePathFromWindowsPath(const VxString& path);
    /// The preferred separator, `\`.
    static VxString pathSeparator();

    // --- Path text: extension editing ---------------------------------------------------

    /// The extension replaced by `newExtension` (with or without its dot; "" removes it).
    static const VxString replaceExtension(const VxString& path, const VxString& newExtension);
    /// `extension` (lower case, with dot) added unless the path already has it in any case.
    static VxString addExtension(const VxString& path, const VxString& extension);
    /// Whether the path's extension equals `extension`, ignoring letter case.
    static bool hasExtension(const VxString& path, const VxString& extension);

    // --- Path resolution ----------------------------------------------------------------

    /// `path` joined onto `base` with "." and ".." resolved; at most 259 characters.
    static const VxString canonical(const VxString& path, const VxString& base);
    /// `to` relative to `from` (a file when `fromIsFile`, else a folder), or "" when the two
    /// share no root or the result would not fit in 259 characters.
    static const VxString makeRelative(const VxString& from, const VxString& to, bool fromIsFile);
    /// True when both paths exist and name the same file-system object.
    static bool equivalent(const VxString& first, const VxString& second);

    // --- Status of one entry (links are followed) -----------------------------------------

    /// True when an entry exists at `path` (a link by its target); an installed
    /// IVxFileProtocol answers instead of the disk.
    static bool exists(const VxString& path);
    /// True for a folder without entries and for a file of 0 bytes. A folder that cannot be
    /// listed (access denied) counts as empty; a missing path gives false.
    static bool isEmpty(const VxString& path);
    /// Seconds since 1970-01-01 UTC, or -1.
    static std::int64_t lastWriteTime(const VxString& path);
    /// Sets the last write time to `time` seconds since 1970-01-01 UTC; true when it was set.
    static bool modifyLastWriteTime(const VxString& path, std::uint64_t time);
    /// True when `path` is a regular file (or a link to one).
    static bool isFile(const VxString& path);
    /// True when `path` is a folder (or a link to one).
    static bool isDirectory(const VxString& path);
    /// Bytes of a regular file, or -1 (missing path, folder, unreadable entry).
    static std::int64_t fileSize(const VxString& path);
    /// Sum of the positive sizes of the listed paths.
    static std::int64_t fileSize(const VxBuffer<VxString>& paths);
    /// True when the entry exists and lacks owner write permission (read-only attribute).
    static bool isReadOnly(const VxString& path);

    /// True when a file can really be created and written in `directory`: a probe file
    /// named by a fresh VxUUID is written and removed again (it stays only when it cannot
    /// be removed, and the answer is then still true).
    static bool canWriteDirectory(const VxString& directory);

    // --- Listing ------------------------------------------------------------------------
    // Full paths use backslashes only. A folder that cannot be opened gives an empty list;
    // a failure during the walk throws boost::filesystem::filesystem_error.

    /// Full paths of all entries of `folder` (of its whole tree when `recursive`), in the
    /// file system's order, depth first; links are listed, never entered.
    static const VxBuffer<VxString> list(const VxString& folder, bool recursive);
    /// Full paths of the regular files (and links to them), as list() walks.
    static const VxBuffer<VxString> listFiles(const VxString& folder, bool recursive);
    /// Full paths of the folders (and links to them), as list() walks.
    static const VxBuffer<VxString> listDirectories(const VxString& folder, bool recursive);
    /// Bare names of all entries.
    static const VxBuffer<VxString> listFilenames(const VxString& folder, bool recursive);

    /// list() with `options`: the same entries in the same order for any thread count. With
    /// options.keepGoing a subfolder that cannot be read is reported and skipped, and the
    /// result is then the empty list; a cancel gives the empty list.
    static const VxBuffer<VxString> list(const VxString& folder, bool recursive,
                                         const VxTreeOptions& options);
    /// listFiles() with `options`, as list() with options.
    static const VxBuffer<VxString> listFiles(const VxString& folder, bool recursive,
                                              const VxTreeOptions& options);
    /// listDirectories() with `options`, as list() with options.
    static const VxBuffer<VxString> listDirectories(const VxString& folder, bool recursive,
                                                    const VxTreeOptions& options);
    /// listFilenames() with `options`, as list() with options.
    static const VxBuffer<VxString> listFilenames(const VxString& folder, bool recursive,
                                                  const VxTreeOptions& options);

    // --- Folder sizes -------------------------------------------------------------------

    /// Adds the bytes of the files of the tree to `total`. Entries that cannot be measured
    /// are skipped; a folder that cannot be opened throws boost::filesystem::filesystem_error.
    static void getFolderSize(const VxString& folder, unsigned long long& total);
    /// getFolderSize() of each folder of the list, added to `total`.
    static void getFolderSizes(const VxBuffer<VxString>& folders, unsigned long long& total);
    /// getFolderSize() with `options`: the same total for any thread count. With
    /// options.keepGoing a subfolder that cannot be read is reported and skipped; a cancel
    /// keeps in `total` what was counted.
    static void getFolderSize(const VxString& folder, unsigned long long& total,
                              const VxTreeOptions& options);
    /// getFolderSizes() with `options`, as getFolderSize() with options.
    static void getFolderSizes(const VxBuffer<VxString>& folders, unsigned long long& total,
                               const VxTreeOptions& options);

    // --- Create, remove, rename, permissions ----------------------------------------------

    /// True only when the folder was created by this call (false when it already existed).
    /// `parents` creates every missing folder above it too.
    static bool createDirectory(const VxString& folder, bool parents);
    /// True when an entry (a file or an empty folder) was removed. A path whose last element
    /// is "." or ".." (separators at its end aside) is refused: false, nothing removed.
    static bool remove(const VxString& path);
    /// True when no error occurred, including when nothing existed. Links are removed,
    /// never followed; the first entry that cannot be removed stops the removal. A path
    /// whose last element is "." or ".." ("sub\..", ".", "..\") is refused: false, nothing
    /// removed.
    static bool removeAll(const VxString& path);
    /// removeAll() with `options`. With options.keepGoing an entry that cannot be removed is
    /// reported and the removal goes on with the rest (the result is then false); a cancel
    /// gives false and leaves what was not yet removed.
    static bool removeAll(const VxString& path, const VxTreeOptions& options);
    /// True when no error occurred. A file at `to` is replaced; a folder never replaces
    /// anything; a file may move to another volume, and when its source cannot be removed
    /// there the result is false and the copy stays.
    static bool rename(const VxString& from, const VxString& to);
    /// False when the path does not exist; true otherwise, even when the change failed.
    static bool setWritePermissions(const VxString& path, bool writable);

    // --- Copying ------------------------------------------------------------------------

    /// False when anything exists at `to`; throws filesystem_error when that cannot be told.
    /// A folder is copied one level deep.
    static bool copy(const VxString& from, const VxString& to);
    /// True when the file was copied. `overwrite` replaces a file at `to`, but never the
    /// source itself (the same path, a link to it or another hard link).
    static bool copyFile(const VxString& from, const VxString& to, bool overwrite);
    /// Copies the tree of `from` into `to`, creating `to` (its parent must exist) or merging
    /// into it; files already there stay unless `overwrite`. False when `from` is not an
    /// existing folder, when `to` is `from` itself with `overwrite`, and when any entry below
    /// could not be copied (an unreadable file, a full disk, an I/O error, a link inside `to`
    /// where the copy would put a folder or, with `overwrite`, a file): the walk still copies
    /// the rest, leaves no partial file and never follows a link inside `to`. Files kept
    /// without `overwrite`, entries that vanish, links that lead nowhere, FIFOs, sockets and
    /// devices are skipped and keep the result true; a folder copied onto itself without
    /// `overwrite` is true and changes nothing. A folder already on the way down (a link
    /// cycle), `to` itself and folders the copy made are not entered. Throws filesystem_error
    /// when a source folder cannot be opened or read, or when `to` or a folder below it cannot
    /// be created or opened (a missing parent, a regular file at `to`); what was copied stays.
    static bool copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite);
    /// copyFolderRecursively() with `options`: the same copy for any thread count. With
    /// options.keepGoing a folder that cannot be read or created is reported and the copy goes
    /// on with the rest (the result is then false); a cancel gives false and leaves no partial
    /// file (whole files stay).
    static bool copyFolderRecursively(const VxString& from, const VxString& to, bool overwrite,
                                      const VxTreeOptions& options);

    // --- Temporary and working folders ----------------------------------------------------

    /// The override set by setTempPath(), unchanged; else the system temporary folder with
    /// backslashes and one appended `\` (a lone `\` when it cannot be determined).
    static const VxString tempPath();
    /// Makes `path` the temporary folder for the whole library, exactly as given. A missing
    /// last level is created; the folder must accept a new file. False changes nothing.
    static bool setTempPath(const VxString& path);
    /// Returns to the system temporary folder.
    static void resetTempPath();
    /// The process's working folder with backslashes.
    static const VxString currentPath();
    /// Changes the working folder of the whole process.
    static bool currentPath(const VxString& path);
    /// Creates `parent\{UUID}\` and puts its path (ending in `\`) into `out`. `out` holds the
    /// last name tried whatever the result; after 100 names that exists() reports as taken
    /// the call gives up with false.
    static bool createUniqueSubdir(const VxString& parent, VxString& out);
    /// Creates a unique folder inside tempPath() (below `name`, whose missing levels are
    /// created first). `out` is untouched when that base folder cannot be made, and when
    /// `name` would leave the temporary folder: a name with a root, a drive or other root
    /// name, a ".." element, or an element of dots and spaces only with two dots or more
    /// ("...", ". .", " ..", which Windows may read as "..") gives false and creates nothing.
    static bool createTempDirectory(VxString& out, VxString name);

    // --- Executable and system locations ---------------------------------------------------

    /// The full path of the executable that started the process (not of this library).
    static VxString executablePath();
    /// parentPath(executablePath()).
    static VxString executableFolderPath();
    /// The well-known folder `location`, without a trailing separator. A folder that does
    /// not exist gives false unless `create` is set; `out` is untouched on failure.
    static bool getSystemPath(SystemLocation location, VxString& out, bool create);
    /// `name` when it exists, else the first folder that holds its last element.
    static bool findFirstExisting(VxString& out, const VxString& name,
                                  const VxBuffer<VxString>& folders);

    // --- Unique names and sizes for people --------------------------------------------------

    /// A path in the folder of `path` that no entry (file, folder or link) holds yet, with
    /// names told apart as the file system does (on Windows ignoring letter case with the
    /// system's upper-case table; there a device name such as nul.txt and a name that
    /// trailing dots or spaces make an existing one's are taken too): report.txt ->
    /// report (1).txt. The extension comes back in lower case.
    static VxString getUniqueFileRename(const VxString& path);
    /// `bytes` as a mantissa and a power of 1024, e.g. 1536 -> {1.5, 1}.
    static Base1024 scientificNotationBase1024(const unsigned long long& bytes);
    /// "0 B", "1023 B", "1.5 KB", ... "16.0 EB", in the global std::locale.
    static VxString getHumanReadableSize(const unsigned long long& bytes);
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
