// tree_ops: one tree operation of the library per process, for comparisons with the standard
// tools (bench/compare_tools.py). Prints a number that depends on all the work done.
//
//   tree_ops list-files DIR      recursive listFiles; prints the number of files
//   tree_ops folder-size DIR     getFolderSize; prints the bytes
//   tree_ops copy FROM TO        copyFolderRecursively (overwriting); prints 1 or 0
//   tree_ops copy-file FROM TO   copyFile (overwriting); prints 1 or 0
//   tree_ops remove-all DIR      removeAll; prints 1 or 0
#include "internal/NativePath.h"

#include <VxFileSystem.h>

#include <boost/filesystem/exception.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

VxString pathArgument(const char* native) {
    return Tavrin::Voxmere::Foundation::detail::fromNative(boost::filesystem::path(native));
}

int usage() {
    std::fputs("usage: tree_ops list-files DIR | folder-size DIR | copy FROM TO | copy-file FROM TO"
               " | remove-all DIR\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string operation = argv[1];
    try {
        if (operation == "list-files" && argc == 3) {
            std::printf("%u\n", VxFileSystem::listFiles(pathArgument(argv[2]), true).count());
        } else if (operation == "folder-size" && argc == 3) {
            unsigned long long total = 0;
            VxFileSystem::getFolderSize(pathArgument(argv[2]), total);
            std::printf("%llu\n", total);
        } else if (operation == "copy" && argc == 4) {
            std::printf("%d\n", VxFileSystem::copyFolderRecursively(pathArgument(argv[2]),
                                                                    pathArgument(argv[3]), true)
                                    ? 1
                                    : 0);
        } else if (operation == "copy-file" && argc == 4) {
            std::printf(
                "%d\n",
                VxFileSystem::copyFile(pathArgument(argv[2]), pathArgument(argv[3]), true) ? 1 : 0);
        } else if (operation == "remove-all" && argc == 3) {
            std::printf("%d\n", VxFileSystem::removeAll(pathArgument(argv[2])) ? 1 : 0);
        } else {
            return usage();
        }
    } catch (const boost::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "tree_ops %s: %s\n", operation.c_str(), error.what());
        return 1;
    }
    return 0;
}
