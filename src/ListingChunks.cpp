// The chunks of a parallel recursive listing and their splice (internal/ListingChunks.h).
#include "internal/ListingChunks.h"

#include <boost/filesystem/exception.hpp>

#include <cstdint>
#include <stdexcept>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

Chunk* ListRun::newChunk() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return &m_chunks.emplace_back();
}

void ListRun::splice(VxBuffer<VxString>& result, TreeCall& call) {
    if (m_chunks.empty())
        return;
    struct Frame {
        Chunk* chunk;
        std::size_t hole;
        std::size_t entry;
    };
    // The failures in order: a chunk's holes are in the order its walk met them, and its
    // subtrees' come where their holes are.
    bool failed = false;
    std::vector<Frame> stack{{&m_chunks.front(), 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.hole == frame.chunk->holes.size()) {
            stack.pop_back();
            continue;
        }
        const Chunk::Hole& hole = frame.chunk->holes[frame.hole++];
        if (hole.chunk) {
            stack.push_back({hole.chunk, 0, 0});
            continue;
        }
        const Chunk::Failure& failure = frame.chunk->failures[hole.failure];
        call.fail(failure.code, failure.text);
        if (!call.keepGoing())
            throw boost::filesystem::filesystem_error(failure.what, failure.path, failure.code);
        failed = true;
    }
    if (failed)
        return; // the failure result: the empty list
    // The result grows once: doubling would move every entry again and again.
    std::size_t count = result.count();
    for (const Chunk& chunk : m_chunks)
        count += chunk.entries.size();
    if (count > UINT32_MAX)
        throw std::length_error("VxBuffer: too many elements");
    result.reserve(static_cast<std::uint32_t>(count));
    stack.push_back({&m_chunks.front(), 0, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Chunk& chunk = *frame.chunk;
        const bool hole = frame.hole < chunk.holes.size();
        const std::size_t end = hole ? chunk.holes[frame.hole].at : chunk.entries.size();
        for (; frame.entry < end; ++frame.entry)
            result.append(std::move(chunk.entries[frame.entry]));
        if (hole) {
            if (Chunk* below = chunk.holes[frame.hole++].chunk)
                stack.push_back({below, 0, 0});
            continue;
        }
        std::vector<VxString>().swap(chunk.entries);
        stack.pop_back();
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
