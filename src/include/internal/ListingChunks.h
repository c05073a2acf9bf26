// Where a recursive listing gathers its entries before they become the result (used by
// src/platform/TreeWalk_posix.cpp and TreeWalk_win.cpp; implemented in src/ListingChunks.cpp).
//
// A walk writes its entries into a chunk: their names as the platform gives them, end to end,
// in large blocks, each run of entries of one folder with that folder's text (its prefix),
// so that listing an entry costs no allocation of its own. A listing on workers (WorkerPool.h)
// lists each subtree handed on into a chunk of its own, with a hole wherever the subtree's walk
// handed a deeper subfolder on in turn, and the first failure met (the walk lists nothing after
// it). Once the walk has ended, one pass on the calling thread throws the first failure in the
// listing's order, or places every chunk's entries in the result in that order, holes filled; the
// result is sized once, to its final count, and each entry then becomes its string (one allocation,
// of its exact size), on the call's threads: the serial walk's result, or the serial walk's
// exception.
#pragma once

#include "internal/NativePath.h"
#include "internal/TreeCall.h"

#include <VxBuffer.h>
#include <VxString.h>

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

/// Entries a walk visits before it hands subfolders to other workers: a small tree, or a
/// small subtree, is listed by one thread.
inline constexpr std::size_t kEntriesBeforeOffers = 512;

/// One walk's share of a listing: its entries in the listing's order, the subtrees handed on
/// from it, and its failures.
class Chunk {
public:
    /// A failure, as the serial walk throws it: the message, the path as the exception names
    /// it, the error, and the entry in the caller's form.
    struct Failure {
        const char* what;
        boost::filesystem::path path;
        std::error_code code;
        std::wstring text;
    };

    Chunk() = default;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    using Unit = NativeString::value_type;

    /// The text that each entry added from now on starts with (a folder's text and its "\");
    /// copied. Until it is first set, entries are their names alone.
    void setPrefix(std::wstring_view prefix);
    /// Adds an entry: the prefix followed by `name`, native (appendFromNative() makes it
    /// text; on Windows the native form is the text itself). Throws std::length_error for a
    /// name of kMaxName units or more, which no folder entry has.
    void add(std::basic_string_view<Unit> name) {
        const std::size_t units = kHeaderUnits + name.size();
        if (name.size() >= kMaxName)
            throw std::length_error("listing: name too long");
        if (!m_open || static_cast<std::size_t>(m_end - m_at) < units)
            openSegment(units);
        m_at[0] = static_cast<Unit>(name.size() & kUnitMask);
        m_at[1] = static_cast<Unit>(name.size() >> kUnitBits);
        name.copy(m_at + kHeaderUnits, name.size());
        m_at += units;
        Segment& segment = m_segments.back();
        segment.end = m_at;
        ++segment.count;
        ++m_count;
    }
    /// The entries added so far.
    std::size_t count() const noexcept { return m_count; }

    /// Records that the entries of `below`, a subtree's chunk, come here, after those added so
    /// far.
    void handedOn(Chunk* below);
    /// Records a failure after the entries added so far.
    void fail(const char* what, boost::filesystem::path path, const std::error_code& code,
              std::wstring text);

private:
    friend class ListRun;

    /// Two units before each entry's name hold its length, kUnitBits in each.
    static constexpr std::size_t kHeaderUnits = 2;
    static constexpr unsigned kUnitBits = sizeof(Unit) == 1 ? 8 : 16;
    static constexpr std::size_t kUnitMask = (std::size_t(1) << kUnitBits) - 1;
    static constexpr std::size_t kMaxName = std::size_t(1) << (2 * kUnitBits);
    /// Bytes of one block (where an entry longer than that gets a block of its own).
    static constexpr std::size_t kBlockUnits = 64 * 1024 / sizeof(Unit);

    /// Entries of one folder, end to end in one block, and where they go in the result.
    struct Segment {
        const Unit* begin;
        const Unit* end;
        std::size_t count;
        const std::wstring* prefix; ///< null for none
        std::size_t block;
        std::size_t start = 0; ///< the result's index of the first entry
    };
    /// What comes before segments[segment], in the order met: a subtree's chunk, or (chunk
    /// null) failures[failure].
    struct Hole {
        std::size_t segment;
        Chunk* chunk;
        std::size_t failure;
    };

    void openSegment(std::size_t units);
    /// Makes each of the entries of the segments [first, last), all in one block, its string
    /// in the result, then drops that block.
    void build(std::size_t first, std::size_t last, VxBuffer<VxString>& result);

    std::vector<std::unique_ptr<Unit[]>> m_blocks;
    Unit* m_at = nullptr; ///< where the current block is written next
    Unit* m_end = nullptr;
    std::deque<std::wstring> m_prefixes; ///< the last one is the current prefix
    bool m_open = false;                 ///< entries added next continue the last segment
    std::size_t m_count = 0;
    std::vector<Segment> m_segments;
    std::vector<Hole> m_holes;
    std::vector<Failure> m_failures;
};

/// The chunks of one listing, which outlive its walks.
class ListRun {
public:
    ListRun() = default;
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    /// A new empty chunk; its address stays valid until the run ends; from any thread. The
    /// first one made is the top folder's.
    Chunk* newChunk();

    /// Tells `call` of the failures in the listing's order: without call.keepGoing() only the
    /// first, which it then throws (filesystem_error). Otherwise, when there was none and the
    /// call was not cancelled, appends every entry to `result` in that order: a chunk's
    /// entries, with each hole filled by its subtree's chunk. The result grows once, to its
    /// final size; the entries' strings are then made on up to `threads` threads (the
    /// caller's included; see threadsFor()). Only called once every walk has ended.
    void splice(VxBuffer<VxString>& result, TreeCall& call, std::size_t threads);

private:
    std::mutex m_mutex;
    std::deque<Chunk> m_chunks; ///< the top folder's first
};

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
