// VxTreeWalker: the public walker over the platform's part (internal/SerialWalk.h).
//
// With threads 1 the walk is the platform's serial walk, on the calling thread.
//
// Read-ahead (any other value, where the platform has an AheadReader). The walk is cut into
// jobs, each of which reads one batch of one folder: a subfolder's first job opens it (which
// completes the subfolder's own entry: a folder, an entry of kind Error, or what replaced it)
// and reads its first entries; a folder with more entries gets a job for its next batch. Every
// entry of a batch is complete (its size and time asked where needed), so the caller's next()
// only moves text, and asks the processor for the text of the entries it gives next. Jobs wait
// in one queue ordered by the walk's order (a key: the positions of the entries on the way
// down, and of the batch in its folder), and workers always take the first, so what is read
// ahead is what the caller needs next. The caller runs a job itself when it needs one that no
// worker has started, so it never waits for a worker that waits for it. Workers rest while
// kAheadEntries entries, or a bounded number of batches (each holds its folder's descriptor),
// are read and not yet taken by the caller: memory and descriptors stay bounded whatever the
// tree's size. A batch the caller is done with goes back to the worker that made it, which
// frees it (or empties it to fill again): memory is freed by the thread that allocated it, so
// no thread waits on the allocator's lock of another. skipSubtree() drops what was read of the
// subtree, and its jobs still queued are dropped unread: they lie before the caller's position
// in the walk's order. Folders below kAheadDepth are walked by the caller's serial walk, whose
// descriptors stay bounded at any depth.
#include "VxTreeWalker.h"

#include "internal/Diagnostics.h"
#include "internal/PathGrammar.h"
#include "internal/SerialWalk.h"
#include "internal/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

namespace {

/// Entries read ahead and not yet taken by the caller, at most (about 300 bytes each).
constexpr std::size_t kAheadEntries = 32 * 1024;
/// Batches read ahead and not yet taken, at most; each holds its folder open.
constexpr std::size_t kAheadBatches = 256;
/// A job reads on while its batch has fewer entries than this and the folder has more.
constexpr std::size_t kBatchEntries = 1024;
/// Batches the caller is done with that it hands to the workers to be freed at once.
constexpr std::size_t kFinishedBatches = 16;
/// Emptied batches a worker keeps to fill again (their entries keep their room).
constexpr std::size_t kPooledBatches = 4;
/// Who made a batch: a worker's number from 0 up, or this for the caller.
constexpr std::size_t kCaller = static_cast<std::size_t>(-1);
/// Folders whose entries lie this deep or deeper are walked by the caller alone.
constexpr unsigned kAheadDepth = 48;
/// Descriptors a worker holds at most while it reads (a folder and a subfolder being opened).
constexpr std::size_t kDescriptorsPerWorker = 4;
/// How many entries ahead of the one it gives the caller asks for the text of an entry: a
/// worker wrote it, so it is in another core's cache, and each string is a block of its own
/// that no hardware prefetcher would guess.
constexpr std::size_t kPrefetchDistance = 8;

/// Asks the processor to bring an entry's texts closer (a hint only).
inline void prefetchText(const VxTreeEntry& entry) {
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::size_t kLine = 64 / sizeof(wchar_t);
    const wchar_t* const path = entry.path.getWString();
    const std::size_t length = std::min<std::size_t>(entry.path.length() + 1, 16 * kLine);
    for (std::size_t at = 0; at < length; at += kLine)
        __builtin_prefetch(path + at);
    __builtin_prefetch(entry.name.getWString());
#else
    static_cast<void>(entry);
#endif
}

/// What the read-ahead holds that the caller has not taken yet.
struct Held {
    std::atomic<std::size_t> entries{0};
    std::atomic<std::size_t> batches{0};
};

struct Job;

/// One batch of a folder's entries, with the jobs of its subfolders (one for each entry of kind
/// Folder, in order) and of the folder's next batch.
struct Batch {
    walker::FolderBatch read;
    std::vector<std::shared_ptr<Job>> subfolders;
    std::shared_ptr<Job> rest;
    /// The thread that made it, and frees it: freeing memory where it was allocated takes no
    /// lock that the allocating thread holds.
    std::size_t maker = kCaller;
    /// The text that the caller's entry held when the caller was done with the batch: one of
    /// the batch's own, which would otherwise go on to the next batch (give() trades texts).
    VxString handedPath;
    VxString handedName;

    /// Empty again, with the room its entries had.
    void clear() {
        read.entries.clear();
        read.natives.clear();
        read.end = false;
        read.error.clear();
        subfolders.clear();
        rest.reset();
        const VxString path(std::move(handedPath)); // freed here, not only emptied
        const VxString name(std::move(handedName));
    }
};

/// A thread's emptied batches.
using BatchPool = std::vector<std::unique_ptr<Batch>>;

/// Frees `batches`, keeping a few emptied in `pool` (may be null) to be filled again.
void recycle(std::vector<std::unique_ptr<Batch>>& batches, BatchPool* pool) {
    for (std::unique_ptr<Batch>& batch : batches) {
        if (pool && pool->size() < kPooledBatches) {
            batch->clear();
            pool->push_back(std::move(batch));
        } else {
            batch.reset();
        }
    }
    batches.clear();
}

struct Job {
    enum class State { Queued, Running, Done };

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() { release(); }

    /// The caller took the batch (or nobody will): it no longer counts as read ahead.
    void release() {
        if (held && batch) {
            held->entries.fetch_sub(batch->read.entries.size(), std::memory_order_relaxed);
            held->batches.fetch_sub(1, std::memory_order_relaxed);
        }
        held = nullptr;
    }

    std::vector<std::uint64_t> key; ///< its place in the walk's order
    bool continuation = false;      ///< a further batch of an open folder
    bool serial = false;            ///< too deep: only opened, then walked serially
    unsigned depth = 0;             ///< of the folder's entries
    std::uint64_t base = 0;         ///< the folder's entries before the batch
    std::wstring text;              ///< the folder's text with the separator its entries follow
    std::shared_ptr<walker::AheadFolder> parent; ///< a subfolder's job: the folder holding it
    std::string native;                          ///< and its native name there
    std::shared_ptr<walker::AheadFolder> folder; ///< the folder to read, once open
    /// Who does it: claimed by one thread (Queued to Running); Done is stored once what it
    /// made is complete, so that a thread that sees Done reads it without the lock.
    std::atomic<State> state{State::Queued};
    walker::OpenedFolder opened;  ///< a subfolder's own entry
    std::unique_ptr<Batch> batch; ///< what was read, until the caller takes it
    std::exception_ptr failure;
    Held* held = nullptr; ///< counts the batch as read ahead until released
};

/// Does `job` on the thread `maker`: opens the subfolder (unless it is open already), then
/// reads a batch of it (into one from `pool`, may be null) and makes the jobs that follow.
void run(Job& job, walker::AheadReader& reader, std::size_t maker, BatchPool* pool) {
    if (job.parent) {
        job.opened = reader.openSubfolder(*job.parent, job.native.c_str());
        job.parent.reset();
        job.folder = std::move(job.opened.folder);
    }
    if (!job.folder || job.serial)
        return;
    std::unique_ptr<Batch> batch;
    if (pool && !pool->empty()) {
        batch = std::move(pool->back());
        pool->pop_back();
    } else {
        batch = std::make_unique<Batch>();
    }
    batch->maker = maker;
    walker::FolderBatch& read = batch->read;
    do
        reader.read(*job.folder, job.text, job.depth, read);
    while (!read.end && read.entries.size() < kBatchEntries);
    const auto keyEnd = job.key.end() - (job.continuation ? 1 : 0);
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        const walker::BatchEntry& listed = read.entries[i];
        if (listed.entry.kind != VxTreeEntryKind::Folder)
            continue;
        auto sub = std::make_shared<Job>();
        sub->key.reserve(static_cast<std::size_t>(keyEnd - job.key.begin()) + 1);
        sub->key.assign(job.key.begin(), keyEnd);
        sub->key.push_back(2 * (job.base + i) + 1);
        sub->depth = job.depth + 1;
        sub->serial = sub->depth >= kAheadDepth;
        sub->text.reserve(listed.entry.path.length() + 1);
        sub->text.assign(listed.entry.path.view());
        sub->text += L'\\';
        sub->parent = job.folder;
        sub->native = read.natives.c_str() + listed.native;
        batch->subfolders.push_back(std::move(sub));
    }
    if (!read.end) {
        auto rest = std::make_shared<Job>();
        rest->key.assign(job.key.begin(), keyEnd);
        rest->key.push_back(2 * (job.base + read.entries.size()));
        rest->continuation = true;
        rest->depth = job.depth;
        rest->base = job.base + read.entries.size();
        rest->text = job.text;
        rest->folder = job.folder;
        batch->rest = std::move(rest);
    }
    read.natives = std::string(); // only the subfolders' jobs needed them
    job.folder.reset();
    job.batch = std::move(batch);
}

bool later(const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) {
    return b->key < a->key;
}

class ReadAhead {
public:
    /// Goes on from `top`, whose first batch the caller read; `topText` is the folder as given.
    /// `threads` counts the caller's; `share` tells whether the walk took a share of the
    /// process's workers for the first worker.
    ReadAhead(std::unique_ptr<walker::AheadReader> reader, std::shared_ptr<Job> top,
              std::wstring topText, std::size_t threads, bool details, bool share)
        : m_reader(std::move(reader)), m_details(details), m_maxWorkers(threads - 1),
          m_maxBatches(batchBound()), m_topText(std::move(topText)), m_spare(share ? 1 : 0) {
        m_workers.reserve(m_maxWorkers);
        m_returned.resize(m_maxWorkers);
        Frame frame;
        frame.batch = std::move(top->batch);
        frame.origin = std::move(top);
        const std::lock_guard<std::mutex> lock(m_mutex);
        queue(*frame.batch); // nobody to wake yet
        m_frames.push_back(std::move(frame));
        startWorkers();
    }

    ~ReadAhead() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& worker : m_workers) {
            worker.join();
            returnWorker();
        }
        if (m_spare > 0)
            returnWorker();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool next(VxTreeEntry& entry) {
        if (m_enter)
            enter();
        while (!m_frames.empty()) {
            Frame& frame = m_frames.back();
            if (frame.serial) {
                if (frame.serial->next(entry)) {
                    m_lastSerial = true;
                    return true;
                }
                m_frames.pop_back();
                continue;
            }
            Batch& batch = *frame.batch;
            if (frame.at < batch.read.entries.size()) {
                if (frame.at + kPrefetchDistance < batch.read.entries.size())
                    prefetchText(batch.read.entries[frame.at + kPrefetchDistance].entry);
                VxTreeEntry& listed = batch.read.entries[frame.at++].entry;
                m_lastSerial = false;
                if (listed.kind != VxTreeEntryKind::Folder) {
                    give(entry, listed);
                    return true;
                }
                // The job stays in the batch, so that the thread that made it frees it.
                const std::shared_ptr<Job>& job = batch.subfolders[frame.subfolder++];
                await(*job);
                const walker::OpenedFolder& opened = job->opened;
                if (opened.gone)
                    continue;
                listed.kind = opened.kind;
                listed.size = opened.size;
                listed.lastWriteTime = opened.lastWriteTime;
                listed.error = opened.error;
                give(entry, listed);
                if (job->batch || (job->serial && job->folder))
                    m_enter = job;
                return true;
            }
            if (batch.rest) {
                // The job goes with the batch it follows to the thread that made both.
                Job& rest = *batch.rest;
                await(rest);
                std::unique_ptr<Batch> following = std::move(rest.batch);
                finished(std::move(frame.batch), entry);
                frame.batch = std::move(following);
                frame.at = 0;
                frame.subfolder = 0;
                continue;
            }
            if (batch.read.error) {
                giveFolderError(entry, std::exchange(batch.read.error, std::error_code()));
                return true;
            }
            finished(std::move(frame.batch), entry);
            m_frames.pop_back();
        }
        return false;
    }

    void skipSubtree() {
        if (m_enter) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_skipMark = m_enter->key;
            // What was read of it is dropped by a worker, like every finished batch; the job
            // itself stays in its batch.
            if (m_enter->batch)
                m_trash.push_back(std::shared_ptr<Batch>(std::move(m_enter->batch)));
            if (m_enter->folder)
                m_trash.push_back(std::move(m_enter->folder));
            m_enter.reset();
            if (m_idle > 0)
                m_work.notify_all();
        } else if (m_lastSerial && !m_frames.empty() && m_frames.back().serial) {
            m_frames.back().serial->skipSubtree();
        }
    }

private:
    struct Frame {
        std::unique_ptr<Batch> batch; ///< the batch being given (none in a serial frame)
        std::size_t at = 0;           ///< its next entry
        std::size_t subfolder = 0;    ///< the job of its next entry of kind Folder
        /// The folder's first job (held by its parent's batch too), whose text it uses.
        std::shared_ptr<Job> origin;
        unsigned depth = 0;
        std::unique_ptr<walker::SerialWalk> serial; ///< a folder walked serially

        /// The folder's text with its separator.
        const std::wstring& text() const { return origin->text; }
    };

    /// Batches that may be read ahead: each holds a descriptor, so a low limit of open
    /// descriptors lowers the bound.
    static std::size_t batchBound() {
        const std::size_t limit = openDescriptorLimit();
        return limit == 0 ? kAheadBatches
                          : std::max<std::size_t>(8, std::min(kAheadBatches, limit / 8));
    }

    /// Moves the entry out of the batch. libstdc++'s strings change places when both hold
    /// text of their own, so neither side allocates or frees, and the text that `entry` held
    /// goes back to the batch, to be freed by the thread that made the batch.
    static void give(VxTreeEntry& entry, VxTreeEntry& listed) {
        entry.path = std::move(listed.path);
        entry.name = std::move(listed.name);
        entry.kind = listed.kind;
        entry.size = listed.size;
        entry.lastWriteTime = listed.lastWriteTime;
        entry.depth = listed.depth;
        entry.error = listed.error;
    }

    /// An entry of kind Error for the deepest folder itself, whose read failed.
    void giveFolderError(VxTreeEntry& entry, const std::error_code& error) {
        if (m_frames.size() == 1) {
            entry.path = VxString(m_topText);
            const std::size_t cut = m_topText.find_last_of(L"\\:");
            entry.name =
                VxString(cut == std::wstring::npos ? m_topText : m_topText.substr(cut + 1));
            entry.depth = 0;
        } else {
            const Frame& frame = m_frames.back();
            const std::wstring& text = frame.text();
            const std::size_t from = m_frames[m_frames.size() - 2].text().size();
            entry.path = VxString(text.data(), text.size() - 1);
            entry.name = VxString(text.data() + from, text.size() - 1 - from);
            entry.depth = frame.depth - 1;
        }
        entry.kind = VxTreeEntryKind::Error;
        entry.size = 0;
        entry.lastWriteTime = -1;
        entry.error = error;
        m_lastSerial = false;
    }

    /// Enters the folder that next() gave last.
    void enter() {
        Frame frame;
        frame.depth = m_enter->depth;
        if (m_enter->serial) {
            frame.serial = m_reader->walkSerially(*m_enter->folder, m_enter->text, m_enter->depth);
            m_enter->folder.reset(); // the serial walk has its own descriptor
        } else {
            frame.batch = std::move(m_enter->batch);
        }
        frame.origin = std::move(m_enter);
        m_frames.push_back(std::move(frame));
    }

    /// A batch the caller is done with, to be freed by a worker (handed over at the next
    /// await()).
    /// The texts of the caller's `entry`, whose last entry next() is about to replace, go
    /// with it: the next batch's first entry then takes no text of this batch's.
    void finished(std::unique_ptr<Batch> batch, VxTreeEntry& entry) {
        if (m_maxWorkers > 0) {
            batch->handedPath = std::move(entry.path);
            batch->handedName = std::move(entry.name);
            m_finished.push_back(std::move(batch));
        }
    }

    /// Waits until `job` is done, doing it here when no worker has started it. A job already
    /// done costs no lock.
    void await(Job& job) {
        Job::State state = Job::State::Queued;
        if (job.state.compare_exchange_strong(state, Job::State::Running)) {
            runJob(job, *m_reader, kCaller, nullptr);
            std::size_t wake = 0;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                wake = complete(job, false);
            }
            for (std::size_t woken = 0; woken < wake; ++woken)
                m_work.notify_one();
        } else if (state != Job::State::Done) {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (job.state.load() != Job::State::Done) {
                m_awaited = &job;
                m_ready.wait(lock);
                m_awaited = nullptr;
            }
        }
        if (job.held) {
            // Workers that rest at a full read-ahead go on once it is down to half, all at
            // once, not one wake-up per batch the caller takes.
            const bool above = !atMostHalf();
            job.release();
            if (above && atMostHalf())
                m_work.notify_all();
        }
        if (m_finished.size() >= kFinishedBatches || m_workers.size() < m_maxWorkers) {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (std::unique_ptr<Batch>& batch : m_finished) {
                if (batch->maker < m_returned.size())
                    m_returned[batch->maker].push_back(std::move(batch));
                else
                    m_trash.push_back(std::move(batch));
            }
            m_finished.clear();
            startWorkers();
        }
        if (job.failure)
            std::rethrow_exception(job.failure);
    }

    /// Does `job`, which this thread claimed, without the lock.
    static void runJob(Job& job, walker::AheadReader& reader, std::size_t maker, BatchPool* pool) {
        try {
            run(job, reader, maker, pool);
        } catch (...) {
            job.failure = std::current_exception();
        }
    }

    /// Marks `job` done (with the lock held) and queues the jobs it made; a job done ahead
    /// counts as held until the caller takes it. Returns how many idle workers to wake.
    std::size_t complete(Job& job, bool ahead) {
        std::size_t wake = 0;
        if (job.batch) {
            if (ahead) {
                job.held = &m_held;
                m_held.entries.fetch_add(job.batch->read.entries.size(), std::memory_order_relaxed);
                m_held.batches.fetch_add(1, std::memory_order_relaxed);
            }
            wake = queue(*job.batch);
            if (!room())
                wake = 0; // idle workers rest at a full read-ahead: none would take a job
        }
        job.state.store(Job::State::Done);
        if (m_awaited == &job)
            m_ready.notify_one();
        return wake;
    }

    /// Queues the jobs of `batch` (with the lock held); how many idle workers to wake.
    std::size_t queue(Batch& batch) {
        if (m_maxWorkers == 0)
            return 0; // the caller does every job
        std::size_t added = 0;
        // A job that finds no room in the queue (memory ran out, on a worker that has no
        // caller to throw to) is simply not read ahead: it stays queued in its batch, and the
        // caller runs it itself when it gets there.
        const auto add = [this, &added](const std::shared_ptr<Job>& job) {
            try {
                m_heap.push_back(job);
            } catch (const std::bad_alloc&) {
                return false;
            }
            std::push_heap(m_heap.begin(), m_heap.end(), later);
            ++added;
            return true;
        };
        for (const std::shared_ptr<Job>& sub : batch.subfolders) {
            if (!sub->serial && !add(sub))
                return std::min(added, m_idle);
        }
        if (batch.rest)
            add(batch.rest);
        return std::min(added, m_idle);
    }

    /// The first job of the walk's order that is still wanted and not started, while there is
    /// room ahead (with the lock held); null when there is none.
    std::shared_ptr<Job> takeFirst() {
        while (!m_heap.empty() && room()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), later);
            std::shared_ptr<Job> job = std::move(m_heap.back());
            m_heap.pop_back();
            if (behind(job->key))
                continue;
            Job::State state = Job::State::Queued;
            if (job->state.compare_exchange_strong(state, Job::State::Running))
                return job;
        }
        return nullptr;
    }

    /// True when `key` lies at or before the subtree skipped last: nobody wants it.
    bool behind(const std::vector<std::uint64_t>& key) const {
        if (m_skipMark.empty())
            return false;
        const std::size_t common = std::min(key.size(), m_skipMark.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (key[i] != m_skipMark[i])
                return key[i] < m_skipMark[i];
        }
        return true;
    }

    bool room() const {
        return m_held.entries.load(std::memory_order_relaxed) < kAheadEntries &&
               m_held.batches.load(std::memory_order_relaxed) < m_maxBatches;
    }

    /// Whether at most half of the read-ahead is held.
    bool atMostHalf() const {
        return m_held.entries.load(std::memory_order_relaxed) <= kAheadEntries / 2 &&
               m_held.batches.load(std::memory_order_relaxed) <= m_maxBatches / 2;
    }

    /// Starts workers while more jobs wait than workers are idle, within the call's threads and
    /// the process's budget (with the lock held).
    void startWorkers() {
        while (m_workers.size() < m_maxWorkers && m_heap.size() > m_idle) {
            if (m_spare == 0) {
                if (!takeWorker())
                    return;
                m_spare = 1;
            }
            try {
                std::unique_ptr<walker::AheadReader> reader =
                    walker::AheadReader::create(m_details);
                // Its room is made here: a worker has no caller to give a failed allocation
                // to, so nothing on its way to the first job allocates.
                BatchPool pool;
                pool.reserve(kPooledBatches);
                const std::size_t self = m_workers.size();
                m_workers.emplace_back(
                    [this, self, own = std::move(reader), pool = std::move(pool)]() mutable {
                        serve(*own, self, pool);
                    });
            } catch (...) {
                return; // no thread or no memory to be had: those there are do the work
            }
            m_spare = 0;
            ++m_idle; // counted at once: it takes a job as soon as it runs
        }
    }

    /// A worker: does the first job of the walk's order while there is room ahead, and frees
    /// what the caller is done with, keeping a few emptied batches in `pool` (its room made).
    void serve(walker::AheadReader& reader, std::size_t self, BatchPool& pool) {
        std::vector<std::unique_ptr<Batch>> returned;
        std::vector<std::shared_ptr<void>> trash;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(
                lock, [this] { return m_stop || !m_trash.empty() || (!m_heap.empty() && room()); });
            --m_idle;
            // One hold of the lock both ends a job and takes the next.
            while (!m_stop) {
                trash.swap(m_trash);
                returned.swap(m_returned[self]);
                const std::shared_ptr<Job> job = takeFirst();
                if (!job && trash.empty() && returned.empty())
                    break;
                lock.unlock();
                trash.clear();
                recycle(returned, &pool);
                if (job)
                    runJob(*job, reader, self, &pool);
                lock.lock();
                if (!job)
                    continue;
                for (std::size_t wake = complete(*job, true); wake > 0; --wake)
                    m_work.notify_one();
            }
            if (m_stop)
                return;
            ++m_idle;
        }
    }

    // Declared first, destroyed last: every job counts itself out of it.
    Held m_held;
    const std::unique_ptr<walker::AheadReader> m_reader; ///< the caller's
    const bool m_details;
    const std::size_t m_maxWorkers;
    const std::size_t m_maxBatches;
    const std::wstring m_topText;
    std::mutex m_mutex;
    std::condition_variable m_work;           ///< workers wait for jobs and room
    std::condition_variable m_ready;          ///< the caller waits for a job a worker runs
    std::vector<std::shared_ptr<Job>> m_heap; ///< queued jobs, the first in the walk's order on top
    std::vector<std::shared_ptr<void>> m_trash; ///< what the caller is done with, to be freed
    /// Batches the caller is done with, one list for each worker that made them.
    std::vector<std::vector<std::unique_ptr<Batch>>> m_returned;
    std::vector<std::uint64_t> m_skipMark; ///< the subtree skipped last
    const Job* m_awaited = nullptr;
    std::size_t m_idle = 0;  ///< workers waiting for a job, or about to take one
    std::size_t m_spare = 0; ///< a share of the process's workers taken and not used yet
    bool m_stop = false;
    std::vector<std::thread> m_workers;
    // The caller's side.
    std::vector<Frame> m_frames;
    std::vector<std::unique_ptr<Batch>> m_finished; ///< for m_trash at the next await()
    std::shared_ptr<Job> m_enter; ///< the folder that next() gave last, to be entered
    bool m_lastSerial = false;    ///< the last entry came from a serial frame
};

} // namespace

class VxTreeWalker::Walk {
public:
    Walk(const VxString& folder, const VxTreeOptions& options, VxTreeEntryDetails details)
        : m_folder(folder), m_threads(options.threads),
          m_details(details == VxTreeEntryDetails::SizeAndTime) {}

    bool next(VxTreeEntry& entry) {
        if (!m_started && !start())
            return false;
        if (m_readAhead) {
            if (m_readAhead->next(entry))
                return true;
            m_readAhead.reset(); // the walk is over: its workers are joined at once
            return false;
        }
        if (!m_serial)
            return false;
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
        std::wstring text = pathgrammar::preferred(pathText(m_folder));
        std::error_code error;
        const std::size_t threads = threadsFor(m_threads, kDescriptorsPerWorker);
        if (threads > 1 && startAhead(text, threads, error))
            return true;
        if (error) {
            recordFailure(error);
            return false;
        }
        m_serial = walker::SerialWalk::create(std::move(text), m_details);
        if (!m_serial->start(error)) {
            m_serial.reset();
            recordFailure(error);
            return false;
        }
        return true;
    }

    /// Reads the folder's first batch and hands the rest of the walk to the read-ahead; false
    /// where the host has none or no worker may start (`error` clear: walk serially) or the
    /// folder cannot be read (`error` set).
    bool startAhead(const std::wstring& text, std::size_t threads, std::error_code& error) {
        std::unique_ptr<walker::AheadReader> reader = walker::AheadReader::create(m_details);
        if (!reader)
            return false;
        auto top = std::make_shared<Job>();
        top->text = walker::entryPrefix(text);
        top->folder = reader->openTop(text, error);
        if (!top->folder)
            return false;
        run(*top, *reader, kCaller, nullptr);
        if (top->batch->read.entries.empty() && top->batch->read.error) {
            error = top->batch->read.error;
            return false;
        }
        if (!takeWorker()) {
            // No worker may start: the caller walks on its own, from the batch it read.
            m_readAhead = std::make_unique<ReadAhead>(std::move(reader), std::move(top), text, 1,
                                                      m_details, false);
            return true;
        }
        m_readAhead = std::make_unique<ReadAhead>(std::move(reader), std::move(top), text, threads,
                                                  m_details, true);
        return true;
    }

    const VxString m_folder;
    const unsigned m_threads;
    const bool m_details;
    bool m_started = false;
    std::unique_ptr<walker::SerialWalk> m_serial;
    std::unique_ptr<ReadAhead> m_readAhead;
};

VxTreeWalker::VxTreeWalker(const VxString& folder, const VxTreeOptions& options)
    : m_walk(new Walk(folder, options, VxTreeEntryDetails::SizeAndTime)) {}

VxTreeWalker::VxTreeWalker(const VxString& folder, const VxTreeOptions& options,
                           VxTreeEntryDetails details)
    : m_walk(new Walk(folder, options, details)) {}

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
