// One call of a tree operation: its progress, cancel and failures (internal/TreeCall.h).
#include "internal/TreeCall.h"

#include "internal/Diagnostics.h"
#include "internal/PathGrammar.h"

#include <algorithm>
#include <system_error>

namespace Tavrin::Voxmere::Foundation::detail {

namespace {

/// How often the caller hears of the progress while the call runs.
constexpr std::chrono::milliseconds kProgressEvery{100};

} // namespace

// An empty name leaves the text as it is, without a separator at its end.
void appendEntryName(std::wstring& text, const NativeString::value_type* name, std::size_t size) {
    if (size > 0)
        pathgrammar::appendJoinSeparator(text);
    appendFromNative(text, name, size);
}

// The constructing thread becomes the caller: tickNow() does nothing on other threads, so build
// this on the thread that is to receive the progress.
TreeCall::TreeCall(const VxTreeOptions& options)
    : m_threads(options.threads), m_keepGoing(options.keepGoing), m_progress(options.progress),
      m_caller(std::this_thread::get_id()),
      // The first tick tells the caller at once: a walk can be cancelled from its start.
      m_lastTold(std::chrono::steady_clock::now() - kProgressEvery) {}

void TreeCall::tickNow(std::wstring_view current) {
    if (!m_progress || std::this_thread::get_id() != m_caller || cancelled())
        return;
    // Kept before the time check, so a tick too early to be told still updates the path. With
    // ticks at 0, 60 and 130 ms, the second tells nothing and the third is told.
    if (!current.empty())
        m_current = VxString(std::wstring(current));
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastTold < kProgressEvery)
        return;
    m_lastTold = now;
    VxTreeProgress progress;
    // Counts that only grow, also when a worker adds between the two loads.
    m_toldEntries = std::max(m_toldEntries, m_entries.load(std::memory_order_relaxed));
    m_toldBytes = std::max(m_toldBytes, m_bytes.load(std::memory_order_relaxed));
    progress.entries = m_toldEntries;
    progress.bytes = m_toldBytes;
    progress.current = m_current;
    try {
        if (!m_progress->onProgress(progress))
            m_cancelled.store(true, std::memory_order_relaxed);
    } catch (...) {
        // Passed on by finish(), once the workers are done.
        m_thrown = std::current_exception();
        // Cancelling also makes later ticks return early, so onProgress is not called again from
        // here and the stored exception is not replaced.
        m_cancelled.store(true, std::memory_order_relaxed);
    }
}

// Only a call with threads 1 reports at once, on its caller's thread. Otherwise failures wait in
// m_pending with their place in the walk, and finish() reports them in that order whichever thread
// met them first.
void TreeCall::fail(const std::error_code& code, std::wstring_view path, WalkOrder order) {
    m_failed.store(true, std::memory_order_relaxed);
    if (m_threads == 1 && std::this_thread::get_id() == m_caller) {
        report(code, path);
        return;
    }
    Pending pending{std::move(order), code, std::wstring(path)};
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(pending));
}

void TreeCall::failFinally(const std::error_code& code, std::wstring_view path,
                           const WalkOrder& order) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Drops only failures that come after this one in the walk; those before it or at the same
        // place stay. With places 3, 5 and 8 pending and a final failure at 5, only 8 goes.
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [&order](const Pending& p) { return order < p.order; }),
                        m_pending.end());
    }
    // Called after the block above has released m_mutex, because fail() may lock it again.
    fail(code, path, order);
    m_final = true;
    m_finalCode = code;
    m_finalPath.assign(path);
}

void TreeCall::report(const std::error_code& code, std::wstring_view path) {
    // Only the first failure reported is recorded, but each one reaches onFailure.
    if (!m_recorded) {
        recordFailure(code, path);
        m_recorded = true;
    }
    if (m_progress) {
        VxFileError failure;
        failure.code = code;
        failure.path = VxString(std::wstring(path));
        m_progress->onFailure(failure);
    }
}

void TreeCall::finish() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::stable_sort(m_pending.begin(), m_pending.end(),
                         [](const Pending& a, const Pending& b) { return a.order < b.order; });
    }
    // Runs without the lock, so no worker may still be adding failures.
    for (const Pending& pending : m_pending)
        report(pending.code, pending.path);
    m_pending.clear();
    // Does not consult m_recorded, so the final failure is recorded even after an earlier one was.
    if (m_final)
        recordFailure(m_finalCode, m_finalPath);
    // Leaves before the closing progress call and the cancel record below.
    if (m_thrown)
        std::rethrow_exception(m_thrown);
    if (m_progress) {
        VxTreeProgress progress;
        progress.entries = std::max(m_toldEntries, m_entries.load(std::memory_order_relaxed));
        progress.bytes = std::max(m_toldBytes, m_bytes.load(std::memory_order_relaxed));
        progress.current = m_current;
        // Told regardless of the time since the last tick; the answer is ignored, as nothing is
        // left to cancel.
        m_progress->onProgress(progress);
    }
    if (cancelled())
        recordFailure(std::errc::operation_canceled);
}

} // namespace Tavrin::Voxmere::Foundation::detail
