// Trees for the walk tests: chains of folders deeper than a path may be long, and running a
// body on a small stack or under a low limit of open descriptors.
#pragma once

#include "support/TestSupport.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vxtest {

/// Creates the symbolic link `link` (a native path) to `target` (kept as given, so it may be
/// relative to the link's folder or missing); a link to a folder where the target is one.
void makeLink(const std::string& target, const std::string& link);

/// Creates below the native folder `root` a chain of `levels` nested folders, each holding a
/// file of one byte and a link to it. All names are one letter and change from level to
/// level, so that the order in which a level's three entries come varies too. Works relative
/// to the open folders, so the chain may go deeper than any path can name. With a
/// `folderLink`, every level holds a link to that folder as well.
void makeChain(const std::string& root, std::size_t levels, const std::string& folderLink = "");

/// A random tree of `folders` folders below `root` (native), with files of random sizes and,
/// at random places, links to folders of the tree (cycles among them) and to files. Returns
/// the bytes that a size walk that measures each folder once must find. Without
/// `folderLinks`, the only links are those to files.
unsigned long long makeRandomTree(const std::string& root, unsigned seed, int folders,
                                  std::vector<std::string>* made = nullptr,
                                  bool folderLinks = true);

/// Removes the native folder `path` and everything below it, at any depth, without following
/// links; a path that is not a folder is unlinked.
void removeTree(const std::string& path);

/// A chain made by makeChain() in the folder "chain" of a TempDir: as deep as paths may name
/// (the deepest file's path has PATH_MAX - 1 bytes at most), and `extraLevels` levels
/// deeper. Removed again at the end.
struct DeepChain {
    DeepChain(const TempDir& dir, std::size_t extraLevels);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    std::string native;        ///< native path of "chain"
    VxString path;             ///< its path text
    std::size_t reachable = 0; ///< levels whose file a path can name
    std::size_t levels = 0;    ///< all levels
};

/// Runs `body` on a new thread whose stack holds `stackSize` bytes, waits for it and rethrows
/// what it threw.
void runOnThread(std::size_t stackSize, const std::function<void()>& body);

/// Lowers the calling process's soft limit of open descriptors; throws when it cannot. Use it
/// only in a child process (runUnprivileged): it is never raised again.
void limitOpenDescriptors(std::size_t limit);

/// How many descriptors the process has open.
std::size_t openDescriptorCount();

} // namespace vxtest
