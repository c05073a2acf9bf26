// The parts of a parallel recursive listing that know nothing of the platform (used by
// src/platform/TreeWalk_posix.cpp and TreeWalk_win.cpp; implemented in src/ListingChunks.cpp).
//
// A listing on workers (WorkerPool.h) lists each subtree handed on into a chunk of its own:
// finished strings in the listing's order, a hole wherever the subtree's walk handed a deeper
// subfolder on in turn, and the first failure met (the walk lists nothing after it). Once the
// workers have ended, one pass on the calling thread moves the chunks' entries into the result
// in order, holes filled, or throws the first failure in that order: the serial walk's result,
// or the serial walk's exception.
#pragma once

#include "internal/TreeCall.h"

#include <VxBuffer.h>
#include <VxString.h>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

/// Entries a walk visits before it hands subfolders to other workers: a small tree, or a
/// small subtree, is listed by one thread.
inline constexpr std::size_t kEntriesBeforeOffers = 512;

/// One subtree's share of a parallel listing.
struct Chunk {
    /// A failure, as the serial walk throws it: the message, the path as the exception names
    /// it, the error, and the entry in the caller's form.
    struct Failure {
        const char* what;
        boost::filesystem::path path;
        boost::system::error_code code;
        std::wstring text;
    };
    /// What comes before entries[at], in the order met: a subtree's chunk, or (chunk null)
    /// failures[failure].
    struct Hole {
        std::size_t at;
        Chunk* chunk;
        std::size_t failure;
    };
    std::vector<VxString> entries;
    std::vector<Hole> holes;
    std::vector<Failure> failures;

    /// Records a failure at the current end of the entries.
    void fail(const char* what, boost::filesystem::path path, const boost::system::error_code& code,
              std::wstring text) {
        failures.push_back({what, std::move(path), code, std::move(text)});
        holes.push_back({entries.size(), nullptr, failures.size() - 1});
    }
};

/// What the workers of one parallel listing share: the chunks, which outlive the workers.
class ListRun {
public:
    ListRun() = default;
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    /// A new empty chunk; its address stays valid until the run ends. The first one made is
    /// the top folder's.
    Chunk* newChunk();

    /// Tells `call` of the failures in the listing's order: without call.keepGoing() only the
    /// first, which it then throws (filesystem_error). Otherwise, when there was none, moves
    /// every entry into `result` in that order: a chunk's entries, with each hole filled by
    /// its subtree's chunk. The result grows once, to its final size. Only called once every
    /// worker has ended.
    void splice(VxBuffer<VxString>& result, TreeCall& call);

private:
    std::mutex m_mutex;
    std::deque<Chunk> m_chunks; ///< the top folder's first
};

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
