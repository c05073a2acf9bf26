// The tree removal on Windows (internal/TreeRemove.h).
//
// Boost.Filesystem already does here what the POSIX side builds itself: remove_all() opens
// every entry by handle without following reparse points and deletes it through that handle.
// A call that is watched or goes on past failures walks the tree itself, on the calling
// thread: links and junctions are removed themselves (symlink_status), folders emptied first.
#include "internal/TreeRemove.h"

#include <boost/filesystem/operations.hpp>

#include <string>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

namespace bfs = boost::filesystem;

namespace {

using boost::system::error_code;

/// Removes what is inside `folder` (named `text` for the caller), then the folder; false when
/// something stayed. The first failure goes into `first`.
bool removeWalked(const bfs::path& folder, const std::wstring& text, TreeCall& call,
                  error_code& first) {
    const auto failed = [&](const error_code& ec, const std::wstring& entry) {
        call.fail(ec, entry);
        if (!first)
            first = ec;
        return false;
    };
    error_code ec;
    const bfs::file_status status = bfs::symlink_status(folder, ec);
    if (ec)
        return ec == boost::system::errc::no_such_file_or_directory || failed(ec, text);
    if (status.type() == bfs::directory_file) {
        call.tickNow(text);
        std::vector<bfs::path> entries;
        for (bfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec)
            return failed(ec, text);
        bool whole = true;
        for (const bfs::path& entry : entries) {
            if (call.cancelled())
                return false;
            std::wstring below = text;
            if (!below.empty() && below.back() != L'\\' && below.back() != L'/')
                below += L'\\';
            below += entry.filename().wstring();
            if (!removeWalked(entry, below, call, first)) {
                whole = false;
                if (!call.keepGoing() || call.cancelled())
                    return false;
            }
        }
        if (!whole)
            return false;
    }
    bfs::remove(folder, ec);
    if (ec && ec != boost::system::errc::no_such_file_or_directory)
        return failed(ec, text);
    call.count(1);
    return true;
}

} // namespace

void removeTree(const bfs::path& path, std::wstring_view text, error_code& ec, TreeCall& call) {
    ec.clear();
    if (!call.watched() && !call.keepGoing()) {
        bfs::remove_all(path, ec);
        return;
    }
    error_code first;
    removeWalked(path, std::wstring(text), call, first);
    if (call.cancelled() && !first)
        first = make_error_code(boost::system::errc::operation_canceled);
    ec = first;
}

} // namespace Tavrin::Voxmere::Foundation::detail
