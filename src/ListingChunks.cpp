// The chunks of a parallel recursive listing and their splice (internal/ListingChunks.h).
#include "internal/ListingChunks.h"

#include "internal/Diagnostics.h"
#include "internal/NativePath.h"

#include <boost/filesystem/exception.hpp>

#include <cstdint>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail::treewalk {

namespace {

/// Entries listed between two wake-ups of the thread that grows the result.
constexpr std::size_t kGrowStep = 4096;

} // namespace

Chunk* ListRun::newChunk() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return &m_chunks.emplace_back();
}

void ListRun::startGrowing() {
    const std::lock_guard<std::mutex> lock(m_growMutex);
    if (m_growing || m_stop)
        return;
    m_growing = true;
    try {
        m_grower = std::thread([this] { grow(); });
    } catch (const std::system_error&) {
        // No thread to be had: the splice grows the result.
    }
}

void ListRun::listed(std::size_t count) {
    const std::size_t total = m_listed.fetch_add(count) + count;
    if (total >= m_wakeAt.load()) {
        const std::lock_guard<std::mutex> lock(m_growMutex);
        m_wake.notify_one();
    }
}

void ListRun::stopGrowing() {
    {
        const std::lock_guard<std::mutex> lock(m_growMutex);
        m_stop = true;
        m_wake.notify_one();
    }
    if (m_grower.joinable())
        m_grower.join();
}

void ListRun::splice(VxBuffer<VxString>& result) {
    stopGrowing();
    if (m_chunks.empty())
        return;
    struct Frame {
        Chunk* chunk;
        std::size_t hole;
        std::size_t entry;
    };
    // A chunk's failure comes after everything it lists, subtrees included.
    std::vector<Frame> stack{{&m_chunks.front(), 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.hole < frame.chunk->holes.size()) {
            stack.push_back({frame.chunk->holes[frame.hole++].chunk, 0, 0});
            continue;
        }
        if (const Chunk& chunk = *frame.chunk; chunk.failed()) {
            recordFailure(chunk.code, fromNativeString(chunk.failedPath.native()));
            throw boost::filesystem::filesystem_error(chunk.what, chunk.failedPath, chunk.code);
        }
        stack.pop_back();
    }
    // The grown slots are used when the result holds nothing yet (as from the listing).
    std::uint32_t slot = 0;
    std::uint32_t slots = 0;
    if (result.isEmpty()) {
        result.swap(m_slots);
        slots = result.count();
    }
    stack.push_back({&m_chunks.front(), 0, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Chunk& chunk = *frame.chunk;
        const bool hole = frame.hole < chunk.holes.size();
        const std::size_t end = hole ? chunk.holes[frame.hole].at : chunk.entries.size();
        for (; frame.entry < end && slot < slots; ++frame.entry)
            result[slot++] = std::move(chunk.entries[frame.entry]);
        for (; frame.entry < end; ++frame.entry)
            result.append(std::move(chunk.entries[frame.entry]));
        if (hole) {
            stack.push_back({chunk.holes[frame.hole++].chunk, 0, 0});
            continue;
        }
        std::vector<VxString>().swap(chunk.entries);
        stack.pop_back();
    }
}

/// The grower's thread: empty slots up to the entries listed, never more. When memory runs
/// out it just stops; the splice then meets the same shortage, on the caller's thread.
void ListRun::grow() {
    std::unique_lock<std::mutex> lock(m_growMutex);
    while (!m_stop) {
        const std::size_t target = m_listed.load();
        if (target > m_slots.count()) {
            lock.unlock();
            try {
                while (m_slots.count() < target)
                    m_slots.append(VxString());
            } catch (...) {
                return;
            }
            lock.lock();
            continue;
        }
        m_wakeAt.store(target + kGrowStep);
        m_wake.wait(lock, [this] { return m_stop || m_listed.load() >= m_wakeAt.load(); });
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail::treewalk
