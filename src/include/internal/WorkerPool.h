// The bounded pool of workers behind the tree walks that a caller runs on threads.
//
// A walk runs as jobs (for example: one open folder to measure). The calling thread takes the
// first job and works like any worker; a job may offer further jobs to the pool, which takes
// one only while its bounded queue has room and the job would not otherwise wait; an offer
// that is refused is done by the offering worker itself, at once. Workers are started only
// while more than one job is waiting and none is idle, never more than the call's thread count,
// and only while the process-wide budget of workers (takeWorker) has room; every one of them is
// joined before run() returns. The first exception of any job stops the others (stopping()
// turns true; the jobs still queued are dropped, their destructors run) and passes out of run()
// once every worker has ended. Nothing on a worker's failure path allocates, so a
// std::bad_alloc reaches the caller like any other exception.
#pragma once

#include "internal/TreeCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

/// How many threads (the caller's included) a walk may use: the machine's hardware threads,
/// or the processors the process may run on when fewer (affinity), at most 16, and fewer
/// when the process's limit of open descriptors is low, so that `descriptorsPerWorker` each
/// stay well inside it (POSIX). 1 means: walk serially.
std::size_t workerBudget(std::size_t descriptorsPerWorker);

/// The threads of one call that asked for `requested` (VxTreeOptions::threads): 1 for 1 (the
/// calling thread alone), workerBudget() for 0, and for any other N at most N and at most
/// workerBudget().
std::size_t threadsFor(unsigned requested, std::size_t descriptorsPerWorker);

/// The process-wide budget of workers, shared by every call that runs on threads: at most one
/// fewer started workers at once, over all calls, than the machine has hardware threads (or
/// the process may run on, when fewer), so that one call with its own thread fills the machine
/// and any number of calls at once never start more workers than it has threads.
/// takeWorker() is true when one more may start, and then returnWorker() must follow once it
/// has been joined.
bool takeWorker() noexcept;
void returnWorker() noexcept;

/// What the host allows (src/platform/WorkerPool_posix.cpp, WorkerPool_win.cpp): the
/// processors this process may run on (0 when the host does not say), and how many
/// descriptors it may have open (0 for no limit that the walks need to keep to).
std::size_t processorsAllowed() noexcept;
std::size_t openDescriptorLimit() noexcept;

template <class Job, class Work> class WorkerPool {
public:
    /// `threads` workers at most, the caller's thread included; `work(job)` does one job.
    /// While the caller's thread waits for the workers, it tells `call` (may be null) of the
    /// progress.
    WorkerPool(std::size_t threads, Work work, TreeCall* call = nullptr)
        : m_maxThreads(threads < 1 ? 1 : threads), m_capacity(2 * m_maxThreads),
          m_work(std::move(work)), m_call(call) {
        // Everything a failure or a new worker needs is allocated here, never later.
        m_threads.reserve(m_maxThreads);
    }
    ~WorkerPool() { joinAll(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Does `first` and every job offered meanwhile; rethrows the first exception of a job.
    void run(Job first) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(first));
        }
        // Told once before any worker starts, so that a cancel from the start stops the call
        // before it does anything, however late the caller's thread gets to run.
        if (m_call && m_call->watched())
            m_call->tickNow();
        serve(true);
        joinAll();
        if (m_error)
            std::rethrow_exception(m_error);
    }

    /// Hands `job` to another worker when one can take it soon; true when it was taken (then
    /// `job` was moved from), false when the caller should do it itself.
    bool offer(Job& job) {
        if (m_maxThreads == 1)
            return false;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || !hungry())
            return false;
        m_jobs.push_back(std::move(job));
        if (m_idle > 0) {
            m_wake.notify_one();
        } else if (m_jobs.size() > 1 && m_threads.size() + 1 < m_maxThreads && takeWorker()) {
            try {
                m_threads.emplace_back([this] { serve(false); });
            } catch (...) {
                // No thread to be had (system_error, bad_alloc): the workers there are take
                // the job.
                returnWorker();
            }
        }
        updateHungry();
        return true;
    }

    /// A cheap guess whether offer() would take a job now (to spare building one).
    bool wouldTake() const noexcept { return m_hungry.load(std::memory_order_relaxed); }

    /// True once a job failed: the other jobs should end soon.
    bool stopping() const noexcept { return m_stopping.load(std::memory_order_relaxed); }

private:
    /// Whether a further job is worth queueing (with the lock held): there is room, and some
    /// worker is idle or can still be started, or few jobs are waiting.
    bool hungry() const {
        if (m_jobs.size() >= m_capacity)
            return false;
        return m_idle > 0 || m_threads.size() + 1 < m_maxThreads || m_jobs.size() < m_maxThreads;
    }
    void updateHungry() { m_hungry.store(!m_stop && hungry(), std::memory_order_relaxed); }

    void serve(bool caller) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ready = [this] { return m_stop || !m_jobs.empty() || m_busy == 0; };
        for (;;) {
            ++m_idle;
            updateHungry();
            if (caller && m_call && m_call->watched()) {
                // The caller's thread tells the progress while the workers work.
                while (!m_wake.wait_for(lock, std::chrono::milliseconds(25), ready)) {
                    lock.unlock();
                    m_call->tickNow();
                    lock.lock();
                }
            } else {
                m_wake.wait(lock, ready);
            }
            --m_idle;
            if (m_stop || m_jobs.empty()) {
                m_wake.notify_all();
                return;
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            ++m_busy;
            updateHungry();
            lock.unlock();
            try {
                m_work(job);
            } catch (...) {
                // No allocation from here on: this may be a std::bad_alloc, and a second one
                // would escape the thread and end the process.
                lock.lock();
                const bool first = !m_error;
                if (first) {
                    m_error = std::current_exception();
                    // The queued jobs go to a queue made beforehand; no job is queued after
                    // m_stop, so only the first failure drops any.
                    m_dropped.swap(m_jobs);
                }
                m_stop = true;
                m_stopping.store(true, std::memory_order_relaxed);
                m_hungry.store(false, std::memory_order_relaxed);
                --m_busy;
                lock.unlock();
                if (first)
                    m_dropped.clear();
                m_wake.notify_all();
                return;
            }
            lock.lock();
            if (--m_busy == 0 && m_jobs.empty())
                m_wake.notify_all();
        }
    }

    void joinAll() {
        // Only jobs start threads, and no job runs once serve() returned on the caller's
        // thread, so the list no longer changes here.
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
                returnWorker();
            }
        }
        m_threads.clear();
    }

    const std::size_t m_maxThreads;
    const std::size_t m_capacity;
    Work m_work;
    TreeCall* const m_call;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::deque<Job> m_dropped; ///< the jobs dropped at the first failure
    std::vector<std::thread> m_threads;
    std::size_t m_busy = 0;
    std::size_t m_idle = 0;
    bool m_stop = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_hungry{true};
    std::exception_ptr m_error;
};

/// The pool of a walk whose jobs are each done by one call.
template <class Job> using JobPool = WorkerPool<Job, std::function<void(Job&)>>;

/// Does `first`, and every job offered meanwhile, with at most `threads` threads (the caller's
/// included; see threadsFor()): `work(pool, job)` does one job and may offer further ones to
/// `pool`. With one thread there is no pool: `work(nullptr, first)` runs on the calling thread
/// alone. Rethrows the first exception of a job once every worker has ended.
template <class Job, class Work>
void runJobs(std::size_t threads, Job first, Work work, TreeCall* call = nullptr) {
    if (threads <= 1) {
        work(static_cast<JobPool<Job>*>(nullptr), first);
        return;
    }
    JobPool<Job>* self = nullptr;
    JobPool<Job> pool(
        threads, [&work, &self](Job& job) { work(self, job); }, call);
    self = &pool;
    pool.run(std::move(first));
}

} // namespace Tavrin::Voxmere::Foundation::detail
