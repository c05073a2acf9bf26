// The chunks of a recursive listing and their splice (internal/ListingChunks.h).
#include "internal/ListingChunks.h"
#include "internal/BufferAccess.h"
#include "internal/WalkMessages.h"
#include "internal/WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {
namespace {

/// Entries below which the strings are made on the calling thread alone: starting workers
/// would cost more than they save.
constexpr std::size_t kEntriesForWorkers = 8 * 1024;

/// The segments [first, last) of one chunk that lie in one block: what one thread makes into
/// strings at a time.
struct Piece {
    Chunk* chunk;
    std::size_t first;
    std::size_t last;
};

/// A run of pieces for one thread; it hands the upper half of what is left to another worker
/// whenever one would take it.
struct BuildJob {
    std::size_t first = 0;
    std::size_t last = 0;
};

} // namespace

void Chunk::setPrefix(std::wstring_view prefix) {
    m_prefixes.emplace_back(prefix);
    m_open = false;
}

void Chunk::handedOn(Chunk* below) {
    m_holes.push_back({m_segments.size(), below, 0});
    m_open = false;
}

void Chunk::fail(const char* what, boost::filesystem::path path, const std::error_code& code,
                 std::wstring text) {
    m_failures.push_back({what, std::move(path), code, std::move(text)});
    m_holes.push_back({m_segments.size(), nullptr, m_failures.size() - 1});
    m_open = false;
}

void Chunk::openSegment(std::size_t units) {
    if (!m_at || static_cast<std::size_t>(m_end - m_at) < units) {
        const std::size_t size = std::max(kBlockUnits, units);
        // Not value-initialised: every unit read was written before.
        std::unique_ptr<Unit[]> block(new Unit[size]);
        m_blocks.push_back(std::move(block));
        m_at = m_blocks.back().get();
        m_end = m_at + size;
    }
    m_segments.push_back(
        {m_at, m_at, 0, m_prefixes.empty() ? nullptr : &m_prefixes.back(), m_blocks.size() - 1});
    m_open = true;
}

void Chunk::build(std::size_t first, std::size_t last, VxBuffer<VxString>& result) {
    using Bits = std::make_unsigned_t<Unit>;
    std::wstring name;
    for (std::size_t s = first; s < last; ++s) {
        const Segment& segment = m_segments[s];
        const std::size_t prefixSize = segment.prefix ? segment.prefix->size() : 0;
        auto index = static_cast<std::uint32_t>(segment.start);
        for (const Unit* at = segment.begin; at != segment.end; ++index) {
            const std::size_t size = static_cast<std::size_t>(static_cast<Bits>(at[0])) |
                                     static_cast<std::size_t>(static_cast<Bits>(at[1]))
                                         << kUnitBits;
            at += kHeaderUnits;
            name.clear();
            appendFromNative(name, at, size);
            at += size;
            // Exactly the room the string needs.
            std::wstring text;
            text.reserve(prefixSize + name.size());
            if (segment.prefix)
                text.append(*segment.prefix);
            text.append(name);
            result[index] = VxString(std::move(text));
        }
    }
    m_blocks[m_segments[first].block].reset();
}

Chunk* ListRun::newChunk() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return &m_chunks.emplace_back();
}

void ListRun::splice(VxBuffer<VxString>& result, TreeCall& call, std::size_t threads) {
    if (m_chunks.empty())
        return;
    struct Frame {
        Chunk* chunk;
        std::size_t hole;
        std::size_t segment;
    };
    // The failures in order: a chunk's holes are in the order its walk met them, and its
    // subtrees' come where their holes are.
    bool failed = false;
    std::vector<Frame> stack{{&m_chunks.front(), 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.hole == frame.chunk->m_holes.size()) {
            stack.pop_back();
            continue;
        }
        const Chunk::Hole& hole = frame.chunk->m_holes[frame.hole++];
        if (hole.chunk) {
            stack.push_back({hole.chunk, 0, 0});
            continue;
        }
        const Chunk::Failure& failure = frame.chunk->m_failures[hole.failure];
        call.fail(failure.code, failure.text);
        if (!call.keepGoing())
            throw walkmessages::walkError(failure.what, failure.path, failure.code);
        failed = true;
    }
    if (failed || call.cancelled())
        return; // the failure result, given by the caller: nothing to make

    // Where each segment goes: in its chunk's order, each hole filled by its subtree's chunk.
    std::size_t count = result.count();
    stack.push_back({&m_chunks.front(), 0, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Chunk& chunk = *frame.chunk;
        const bool hole = frame.hole < chunk.m_holes.size();
        const std::size_t end = hole ? chunk.m_holes[frame.hole].segment : chunk.m_segments.size();
        for (; frame.segment < end; ++frame.segment) {
            Chunk::Segment& segment = chunk.m_segments[frame.segment];
            segment.start = count;
            count += segment.count;
        }
        if (hole) {
            if (Chunk* below = chunk.m_holes[frame.hole++].chunk)
                stack.push_back({below, 0, 0});
            continue;
        }
        stack.pop_back();
    }
    if (count > UINT32_MAX)
        throw std::length_error("VxBuffer: too many elements");
    // The result grows once; its new elements are then replaced in place, in any order.
    const std::size_t made = result.count();
    VxBufferAccess::resize(result, static_cast<std::uint32_t>(count));

    std::vector<Piece> pieces;
    for (Chunk& chunk : m_chunks) {
        const std::size_t segments = chunk.m_segments.size();
        for (std::size_t first = 0; first < segments;) {
            std::size_t last = first + 1;
            while (last < segments && chunk.m_segments[last].block == chunk.m_segments[first].block)
                ++last;
            pieces.push_back({&chunk, first, last});
            first = last;
        }
    }
    const auto build = [&pieces, &result](JobPool<BuildJob>* pool, BuildJob& job) {
        for (std::size_t p = job.first; p < job.last; ++p) {
            while (pool && job.last - p > 1 && pool->wouldTake()) {
                BuildJob rest{p + (job.last - p + 1) / 2, job.last};
                const std::size_t middle = rest.first;
                if (!pool->offer(rest))
                    break;
                job.last = middle;
            }
            const Piece& piece = pieces[p];
            piece.chunk->build(piece.first, piece.last, result);
        }
    };
    runJobs(count - made >= kEntriesForWorkers ? threads : 1, BuildJob{0, pieces.size()}, build,
            &call);
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
