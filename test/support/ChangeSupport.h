// Helpers for the tests of creating, copying, moving and removing: native trees and folders
// whose entries cannot be removed (small thread stacks and descriptor limits: TreeSupport.h).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace vxtest {

/// Every entry below the native folder `root`, by path relative to it ("a/b"), with a
/// short description: "dir", "file:CONTENT" or "link->TARGET". Links are not followed.
std::map<std::string, std::string> treeOf(const std::string& root);

/// Creates a chain of `depth` nested folders named "d" below the native folder `base`
/// (the walk tests' chain of one-letter names is makeChain() in TreeSupport.h),
/// with the files "a" and "z" at every level, working relative to open folders so that
/// the chain may be deeper than PATH_MAX allows for a path.
void makeFolderChain(const std::string& base, std::size_t depth);
/// How many nested "d" folders `base` holds, or -1 when a level does not hold exactly
/// the files "a" and "z" and (except the last) a real folder "d".
long folderChainDepth(const std::string& base);

/// A native folder whose entries can be created but not removed (the file system's
/// append-only attribute, which needs root). The attribute is cleared at the end.
class UndeletableFolder {
public:
    explicit UndeletableFolder(std::string folder);
    ~UndeletableFolder();
    UndeletableFolder(const UndeletableFolder&) = delete;
    UndeletableFolder& operator=(const UndeletableFolder&) = delete;

    /// Empty when the attribute is set; otherwise why it could not be.
    const std::string& error() const { return m_error; }

private:
    bool setAppendOnly(bool on);
    std::string m_folder;
    std::string m_error;
};

} // namespace vxtest
