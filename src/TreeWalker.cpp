// VxTreeWalker: the public walker over the platform's serial walk (internal/SerialWalk.h).
//
// Read-ahead. With threads other than 1, the walk is split into streams: one per subtree that
// a worker walks (the top folder's first). A worker that meets a subfolder while the pool has
// room detaches it as a walk of its own (SerialWalk::detachSubtree), leaves a hole for it in
// its own stream and offers it to the pool (WorkerPool.h). The caller's next() reads the top
// stream and, at a hole, the hole's stream, so the entries come in the serial order. Each
// stream holds at most kStreamItems entries (its worker waits when it is full) and at most
// 4 x threads + 2 streams exist at once, so the read-ahead is bounded whatever the tree's
// size. A hole whose subtree no worker has started yet is walked by the caller itself, so the
// caller never waits for a worker that waits for it. skipSubtree() drops what was read of the
// subtree and stops its workers.
#include "VxTreeWalker.h"

#include "internal/Diagnostics.h"
#include "internal/PathGrammar.h"
#include "internal/SerialWalk.h"
#include "internal/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// Entries that one stream holds ahead of the caller, and how many wake it.
constexpr std::size_t kStreamItems = 2048;
constexpr std::size_t kWakeItems = 64;
/// Descriptors a worker's walk holds at most (its open folders and a subfolder), for the
/// budget of threads.
constexpr std::size_t kDescriptorsPerWorker = 12;

struct Stream;

/// One entry of a stream, or a hole: the subtree of the folder just before it.
struct Item {
    VxTreeEntry entry;
    std::shared_ptr<Stream> subtree;
};

/// The entries of one subtree, walked by one worker (or by the caller) at a time.
struct Stream {
    Stream(std::unique_ptr<walker::SerialWalk> serial, std::atomic<std::size_t>& count)
        : walk(std::move(serial)), live(count) {
        live.fetch_add(1, std::memory_order_relaxed);
    }
    ~Stream() { live.fetch_sub(1, std::memory_order_relaxed); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    /// Nobody wants the rest: the worker stops, and so do those of the holes it holds.
    void cancel() {
        std::deque<Item> dropped;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
            dropped.swap(items);
        }
        changed.notify_all();
        for (Item& item : dropped) {
            if (item.subtree)
                item.subtree->cancel();
        }
    }

    std::unique_ptr<walker::SerialWalk> walk;
    std::atomic<std::size_t>& live;
    std::atomic<bool> claimed{false}; ///< a worker or the caller walks it
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    bool cancelled = false;
    bool done = false;
    bool ready = false;           ///< a batch or a hole waits for the caller
    bool consumerWaiting = false; ///< the caller waits for `ready` or `done`
    bool producerWaiting = false; ///< the worker waits for room
    std::exception_ptr error;
};

class ReadAhead {
public:
    ReadAhead(std::unique_ptr<walker::SerialWalk> top, std::size_t threads)
        : m_maxStreams(4 * threads + 2),
          m_pool(threads - 1, [this](std::shared_ptr<Stream>& stream) { produce(stream); }) {
        auto root = std::make_shared<Stream>(std::move(top), m_live);
        remember(root);
        try {
            m_driver = std::thread([this, root]() mutable { m_pool.run(std::move(root)); });
            m_stack.push_back(Frame{root, false, {}});
        } catch (const std::system_error&) {
            // No thread to be had: the caller walks on its own.
            returnWorker();
            root->claimed = true;
            m_stack.push_back(Frame{root, true, {}});
        }
    }

    ~ReadAhead() {
        m_stop.store(true, std::memory_order_relaxed);
        m_stack.clear();
        std::vector<std::shared_ptr<Stream>> all;
        {
            const std::lock_guard<std::mutex> lock(m_registryMutex);
            for (const std::weak_ptr<Stream>& weak : m_all) {
                if (std::shared_ptr<Stream> stream = weak.lock())
                    all.push_back(std::move(stream));
            }
        }
        for (const std::shared_ptr<Stream>& stream : all)
            stream->cancel();
        all.clear();
        if (m_driver.joinable()) {
            m_driver.join();
            returnWorker();
        }
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool next(VxTreeEntry& entry) {
        while (!m_stack.empty()) {
            Frame& frame = m_stack.back();
            if (frame.direct) {
                if (frame.stream->walk->next(entry)) {
                    m_lastDirect = true;
                    m_lastFolder = kNone;
                    return true;
                }
                m_stack.pop_back();
                continue;
            }
            if (frame.local.empty() && !take(frame)) {
                m_stack.pop_back();
                continue;
            }
            Item item = std::move(frame.local.front());
            frame.local.pop_front();
            const unsigned depth = item.entry.depth;
            if (m_skipBelow != kNone) {
                if (depth > m_skipBelow) {
                    if (item.subtree)
                        item.subtree->cancel();
                    continue;
                }
                m_skipBelow = kNone;
            }
            if (item.subtree) {
                enter(std::move(item.subtree));
                continue;
            }
            entry = std::move(item.entry);
            m_lastDirect = false;
            m_lastFolder = entry.kind == VxTreeEntryKind::Folder ? entry.depth : kNone;
            return true;
        }
        return false;
    }

    void skipSubtree() {
        if (m_lastDirect) {
            if (!m_stack.empty())
                m_stack.back().stream->walk->skipSubtree();
        } else if (m_lastFolder != kNone) {
            m_skipBelow = m_lastFolder;
        }
        m_lastFolder = kNone;
    }

private:
    static constexpr unsigned kNone = std::numeric_limits<unsigned>::max();

    struct Frame {
        std::shared_ptr<Stream> stream;
        bool direct; ///< walked by the caller itself
        std::deque<Item> local;
    };

    void remember(const std::shared_ptr<Stream>& stream) {
        const std::lock_guard<std::mutex> lock(m_registryMutex);
        if (m_all.size() >= 4 * m_maxStreams) {
            std::vector<std::weak_ptr<Stream>> kept;
            for (std::weak_ptr<Stream>& weak : m_all) {
                if (!weak.expired())
                    kept.push_back(std::move(weak));
            }
            m_all.swap(kept);
        }
        m_all.push_back(stream);
    }

    /// The caller reached a hole: it reads the subtree's stream, or walks the subtree itself
    /// when no worker has started it.
    void enter(std::shared_ptr<Stream> stream) {
        const bool direct = !stream->claimed.exchange(true);
        m_stack.push_back(Frame{std::move(stream), direct, {}});
    }

    /// Moves what the frame's stream holds into the frame; false at its end.
    bool take(Frame& frame) {
        Stream& stream = *frame.stream;
        std::unique_lock<std::mutex> lock(stream.mutex);
        stream.consumerWaiting = true;
        stream.changed.wait(lock, [&] { return stream.ready || stream.done; });
        stream.consumerWaiting = false;
        stream.ready = false;
        if (stream.items.empty()) {
            if (stream.error)
                std::rethrow_exception(stream.error);
            return false;
        }
        frame.local.swap(stream.items);
        const bool wake = stream.producerWaiting;
        lock.unlock();
        if (wake)
            stream.changed.notify_all();
        return true;
    }

    /// A worker's job: walks the stream's subtree into it.
    void produce(std::shared_ptr<Stream>& stream) {
        if (stream->claimed.exchange(true))
            return; // the caller walks it
        try {
            Item item;
            while (!m_stop.load(std::memory_order_relaxed) && stream->walk->next(item.entry)) {
                std::shared_ptr<Stream> subtree;
                if (item.entry.kind == VxTreeEntryKind::Folder &&
                    m_live.load(std::memory_order_relaxed) < m_maxStreams && m_pool.wouldTake()) {
                    if (std::unique_ptr<walker::SerialWalk> detached =
                            stream->walk->detachSubtree()) {
                        subtree = std::make_shared<Stream>(std::move(detached), m_live);
                        remember(subtree);
                    }
                }
                const unsigned depth = item.entry.depth;
                if (!push(*stream, std::move(item)))
                    break;
                if (subtree) {
                    Item hole;
                    hole.entry.depth = depth + 1;
                    hole.subtree = subtree;
                    if (!push(*stream, std::move(hole))) {
                        subtree->cancel();
                        break;
                    }
                    std::shared_ptr<Stream> job = subtree;
                    if (!m_pool.offer(job))
                        produce(subtree);
                }
                item = Item();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(stream->mutex);
            stream->error = std::current_exception();
        }
        stream->walk.reset(); // its folders are closed at once
        {
            const std::lock_guard<std::mutex> lock(stream->mutex);
            stream->done = true;
        }
        stream->changed.notify_all();
    }

    /// Appends `item`, waiting while the stream is full; false when nobody wants it.
    bool push(Stream& stream, Item&& item) {
        std::unique_lock<std::mutex> lock(stream.mutex);
        stream.producerWaiting = true;
        stream.changed.wait(lock, [&] {
            return stream.cancelled || stream.items.size() < kStreamItems ||
                   m_stop.load(std::memory_order_relaxed);
        });
        stream.producerWaiting = false;
        if (stream.cancelled || m_stop.load(std::memory_order_relaxed)) {
            lock.unlock();
            if (item.subtree)
                item.subtree->cancel();
            return false;
        }
        // The caller is woken for a batch, not for every entry; a hole wakes it at once,
        // since this worker may now walk the hole's subtree instead of this stream.
        const bool hole = item.subtree != nullptr;
        stream.items.push_back(std::move(item));
        if (!stream.ready && (hole || stream.items.size() >= kWakeItems))
            stream.ready = true;
        const bool wake = stream.ready && stream.consumerWaiting;
        lock.unlock();
        if (wake)
            stream.changed.notify_all();
        return true;
    }

    const std::size_t m_maxStreams;
    std::atomic<std::size_t> m_live{0};
    std::atomic<bool> m_stop{false};
    JobPool<std::shared_ptr<Stream>> m_pool;
    std::thread m_driver;
    std::mutex m_registryMutex;
    std::vector<std::weak_ptr<Stream>> m_all;
    std::vector<Frame> m_stack;
    bool m_lastDirect = false;
    unsigned m_lastFolder = kNone;
    unsigned m_skipBelow = kNone;
};

} // namespace

class VxTreeWalker::Walk {
public:
    Walk(const VxString& folder, const VxTreeOptions& options)
        : m_folder(folder), m_threads(options.threads) {}

    bool next(VxTreeEntry& entry) {
        if (!m_started && !start())
            return false;
        if (!m_serial && !m_readAhead)
            return false;
        if (m_readAhead) {
            if (m_readAhead->next(entry))
                return true;
            m_readAhead.reset(); // the walk is over: its workers are joined at once
            m_serial.reset();
            return false;
        }
        if (m_serial->next(entry))
            return true;
        m_serial.reset(); // the walk is over: its folders are closed at once
        return false;
    }

    void skipSubtree() {
        if (m_readAhead)
            m_readAhead->skipSubtree();
        else if (m_serial)
            m_serial->skipSubtree();
    }

private:
    /// The first next(): an operation of its own, which clears the thread's last failure and
    /// records why the folder itself cannot be walked.
    bool start() {
        m_started = true;
        const OperationScope scope(m_folder);
        m_serial = walker::SerialWalk::create(pathgrammar::preferred(pathText(m_folder)));
        std::error_code error;
        if (!m_serial->start(error)) {
            m_serial.reset();
            recordFailure(error);
            return false;
        }
        // The thread that runs the pool counts in the process's budget of workers like the
        // pool's own; without room for it the walk stays on the calling thread.
        const std::size_t threads = threadsFor(m_threads, kDescriptorsPerWorker);
        if (threads > 1 && takeWorker())
            m_readAhead = std::make_unique<ReadAhead>(std::move(m_serial), threads);
        return true;
    }

    const VxString m_folder;
    const unsigned m_threads;
    bool m_started = false;
    std::unique_ptr<walker::SerialWalk> m_serial;
    std::unique_ptr<ReadAhead> m_readAhead;
};

VxTreeWalker::VxTreeWalker(const VxString& folder, const VxTreeOptions& options)
    : m_walk(new Walk(folder, options)) {}

VxTreeWalker::~VxTreeWalker() {
    delete m_walk;
}

VxTreeWalker::VxTreeWalker(VxTreeWalker&& other) noexcept
    : m_walk(std::exchange(other.m_walk, nullptr)) {}

VxTreeWalker& VxTreeWalker::operator=(VxTreeWalker&& other) noexcept {
    if (this != &other) {
        delete m_walk;
        m_walk = std::exchange(other.m_walk, nullptr);
    }
    return *this;
}

bool VxTreeWalker::next(VxTreeEntry& entry) {
    return m_walk && m_walk->next(entry);
}

void VxTreeWalker::skipSubtree() {
    if (m_walk)
        m_walk->skipSubtree();
}

} // namespace Tavrin::Voxmere::Foundation
