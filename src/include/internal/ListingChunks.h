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
    struct Hole {
        std::size_t at; ///< the subtree's entries go before entries[at]
        Chunk* chunk;
    };
    std::vector<VxString> entries;
    std::vector<Hole> holes;
    /// The first failure, as the serial walk throws it: the message (null while none), the
    /// path as the exception names it, and the error.
    const char* what = nullptr;
    boost::filesystem::path failedPath;
    boost::system::error_code code;

    bool failed() const noexcept { return what != nullptr; }
    /// Records the chunk's failure; its walk lists nothing more.
    void fail(const char* message, boost::filesystem::path path,
              const boost::system::error_code& error) {
        what = message;
        failedPath = std::move(path);
        code = error;
    }
};

/// What the workers of one parallel listing share: the chunks, which outlive the workers, and
/// the count of entries listed so far.
class ListRun {
public:
    ListRun() = default;
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    /// A new empty chunk; its address stays valid until the run ends. The first one made is
    /// the top folder's.
    Chunk* newChunk();

    /// `count` more entries were listed (by any worker).
    void listed(std::size_t count) noexcept {
        m_listed.fetch_add(count, std::memory_order_relaxed);
    }
    /// The entries listed so far.
    std::size_t listedSoFar() const noexcept { return m_listed.load(std::memory_order_relaxed); }

    /// Throws the first failure in the listing's order (filesystem_error, recorded as this
    /// thread's failure), or moves every entry into `result` in that order: a chunk's entries,
    /// with each hole filled by its subtree's chunk. The result grows once, to its final size.
    /// Only called once every worker has ended.
    void splice(VxBuffer<VxString>& result);

private:
    std::mutex m_mutex;
    std::deque<Chunk> m_chunks; ///< the top folder's first
    std::atomic<std::size_t> m_listed{0};
};

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
