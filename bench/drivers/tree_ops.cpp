// tree_ops: one tree operation of the library per process, for comparisons with the standard
// tools (bench/compare_tools.py). Prints a number that depends on all the work done.
//
//   tree_ops list-files DIR      recursive listFiles; prints the number of files
//   tree_ops folder-size DIR     getFolderSize; prints the bytes
//   tree_ops copy FROM TO        copyFolderRecursively (overwriting); prints 1 or 0
//   tree_ops copy-file FROM TO   copyFile (overwriting); prints 1 or 0
//   tree_ops remove-all DIR      removeAll; prints 1 or 0
//   tree_ops walk DIR            VxTreeWalker with sizes and times; prints the number of files
//   tree_ops walk-kinds DIR      VxTreeWalker with VxTreeEntryDetails::KindOnly; the same
//
// The calls run on the calling thread, as without options; `--threads N` before the
// operation calls them with VxTreeOptions::threads = N instead (0: as many threads as the
// machine and the process allow).
#include "internal/NativePath.h"

#include <VxFileSystem.h>

#include <boost/filesystem/exception.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;
using Tavrin::Voxmere::Foundation::VxTreeEntry;
using Tavrin::Voxmere::Foundation::VxTreeEntryDetails;
using Tavrin::Voxmere::Foundation::VxTreeEntryKind;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxTreeWalker;

VxString pathArgument(const char* native) {
    return Tavrin::Voxmere::Foundation::detail::fromNative(boost::filesystem::path(native));
}

int usage() {
    std::fputs("usage: tree_ops [--threads N] list-files DIR | folder-size DIR | copy FROM TO |"
               " copy-file FROM TO | remove-all DIR | walk DIR | walk-kinds DIR\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool withOptions = false;
    VxTreeOptions options;
    if (argc >= 3 && std::strcmp(argv[1], "--threads") == 0) {
        char* end = nullptr;
        options.threads = static_cast<unsigned>(std::strtoul(argv[2], &end, 10));
        if (end == argv[2] || *end != '\0')
            return usage();
        withOptions = true;
        argc -= 2;
        argv += 2;
    }
    if (argc < 3)
        return usage();
    const std::string operation = argv[1];
    try {
        if (operation == "list-files" && argc == 3) {
            const VxString folder = pathArgument(argv[2]);
            std::printf("%u\n", (withOptions ? VxFileSystem::listFiles(folder, true, options)
                                             : VxFileSystem::listFiles(folder, true))
                                    .count());
        } else if (operation == "folder-size" && argc == 3) {
            unsigned long long total = 0;
            if (withOptions)
                VxFileSystem::getFolderSize(pathArgument(argv[2]), total, options);
            else
                VxFileSystem::getFolderSize(pathArgument(argv[2]), total);
            std::printf("%llu\n", total);
        } else if (operation == "copy" && argc == 4) {
            const VxString from = pathArgument(argv[2]), to = pathArgument(argv[3]);
            const bool copied = withOptions
                                    ? VxFileSystem::copyFolderRecursively(from, to, true, options)
                                    : VxFileSystem::copyFolderRecursively(from, to, true);
            std::printf("%d\n", copied ? 1 : 0);
        } else if (operation == "copy-file" && argc == 4) {
            std::printf(
                "%d\n",
                VxFileSystem::copyFile(pathArgument(argv[2]), pathArgument(argv[3]), true) ? 1 : 0);
        } else if (operation == "remove-all" && argc == 3) {
            const VxString path = pathArgument(argv[2]);
            const bool removed = withOptions ? VxFileSystem::removeAll(path, options)
                                             : VxFileSystem::removeAll(path);
            std::printf("%d\n", removed ? 1 : 0);
        } else if ((operation == "walk" || operation == "walk-kinds") && argc == 3) {
            VxTreeWalker walker(pathArgument(argv[2]), options,
                                operation == "walk" ? VxTreeEntryDetails::SizeAndTime
                                                    : VxTreeEntryDetails::KindOnly);
            VxTreeEntry entry;
            unsigned long long files = 0;
            while (walker.next(entry))
                files += entry.kind == VxTreeEntryKind::File ? 1 : 0;
            std::printf("%llu\n", files);
        } else {
            return usage();
        }
    } catch (const boost::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "tree_ops %s: %s\n", operation.c_str(), error.what());
        return 1;
    }
    return 0;
}
