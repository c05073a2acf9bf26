// The serial walk behind VxTreeWalker, one implementation per platform
// (src/platform/SerialWalk_posix.cpp, SerialWalk_win.cpp). Entries come in the order of the
// recursive listing: enumeration order, depth first, parents before children, links given
// and never entered. Entry paths are text only: no path of an entry is ever handed to the
// system, so a tree of any depth is walked whole.
#pragma once

#include "VxTreeWalker.h"
#include "internal/PathGrammar.h"

#include <memory>
#include <string>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail::walker {

class SerialWalk {
public:
    /// A walk of the folder `folder` (path text, "/" already turned into "\"); nothing is
    /// opened yet.
    static std::unique_ptr<SerialWalk> create(std::wstring folder);
    virtual ~SerialWalk() = default;

    /// Opens and starts reading the folder; false with `error` set when it cannot be opened
    /// or its first read fails.
    virtual bool start(std::error_code& error) = 0;
    /// The next entry; false at the end. A subfolder that cannot be opened is given as one
    /// entry of kind Error; a folder whose read fails after some entries is followed by an
    /// entry of kind Error with its own path.
    virtual bool next(VxTreeEntry& entry) = 0;
    /// The folder that next() gave last is not entered.
    virtual void skipSubtree() = 0;
    /// The folder that next() gave last, as a walk of its own that gives its entries (with
    /// their full paths and depths) instead of this one, which goes on after it; null when the
    /// last entry was no folder to enter. The new walk needs no start() and may be used on
    /// another thread.
    virtual std::unique_ptr<SerialWalk> detachSubtree() = 0;
};

/// The text of `folder` with the separator that entry names follow
/// (pathgrammar::appendJoinSeparator).
inline std::wstring entryPrefix(std::wstring folder) {
    pathgrammar::appendJoinSeparator(folder);
    return folder;
}

} // namespace Tavrin::Voxmere::Foundation::detail::walker
