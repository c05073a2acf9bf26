// One call of a tree operation (sizes, listing, copy, removal) as its walk sees it: the
// caller's options, the call's own counters of progress, its cancel, and the one sink of its
// failures. Shared by the caller's thread and the call's workers (WorkerPool.h); only the
// caller's thread ever calls the caller's IVxTreeProgress.
//
// Walk order. A failure carries its place in the serial walk: the index of each entry on the
// way from the top to it (WalkOrder). Failures met on workers wait in the call and are told
// in that order once the workers are done; on the calling thread alone they are told at once,
// which is the same order. The thread's recorded failure is the call's first in that order,
// or the one that ended the call.
#pragma once

#include "VxTreeOptions.h"
#include "internal/NativePath.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

/// The place of an entry in the serial walk: the index of each entry from the top down to it.
/// A folder's own failure after its entries sorts after them (kAfterEntries last).
using WalkOrder = std::vector<std::uint32_t>;
inline constexpr std::uint32_t kAfterEntries = UINT32_MAX;

/// Appends the entry `name` (native, `size` bytes or units) to `text`, an entry of the tree in
/// the caller's form, with "\" between them as path text joins (PathGrammar.h): how every walk
/// names the entries it tells of.
void appendEntryName(std::wstring& text, const NativeString::value_type* name, std::size_t size);

class TreeCall {
public:
    /// Made on the caller's thread: that is the thread that reports.
    explicit TreeCall(const VxTreeOptions& options = VxTreeOptions());
    TreeCall(const TreeCall&) = delete;
    TreeCall& operator=(const TreeCall&) = delete;

    unsigned threads() const noexcept { return m_threads; }
    bool keepGoing() const noexcept { return m_keepGoing; }
    /// Whether anyone watches the call (then the walks count and tick).
    bool watched() const noexcept { return m_progress != nullptr; }

    /// Counts entries met and bytes measured or copied; from any thread.
    void count(std::uint64_t entries, std::uint64_t bytes = 0) noexcept {
        if (entries)
            m_entries.fetch_add(entries, std::memory_order_relaxed);
        if (bytes)
            m_bytes.fetch_add(bytes, std::memory_order_relaxed);
    }

    /// True once the caller cancelled: every walk stops at its next entry.
    bool cancelled() const noexcept { return m_cancelled.load(std::memory_order_relaxed); }

    /// Called by the walks often (each entry or so), from any thread. On the caller's thread,
    /// tells the caller's progress when 100 ms have passed since it was last told; `current`
    /// (may be empty) names the folder the caller's thread is in, in the caller's form.
    void tick(std::wstring_view current = {}) {
        if (m_progress && std::this_thread::get_id() == m_caller && (++m_ticks & 15) == 0)
            tickNow(current);
    }
    /// The same, checking the time at once (for work that is slow per entry).
    void tickNow(std::wstring_view current = {});

    /// A failure inside the tree of the entry `path` (the caller's form), at `order` in the
    /// walk; from any thread. Told at once on the caller's thread when the call runs there
    /// alone, else kept until flush().
    void fail(const std::error_code& code, std::wstring_view path, WalkOrder order);
    /// The same without a place: for a call on the calling thread alone.
    void fail(const std::error_code& code, std::wstring_view path) {
        fail(code, path, WalkOrder());
    }
    /// Whether any failure was met inside the tree.
    bool failed() const noexcept { return m_failed.load(std::memory_order_relaxed); }

    /// On the caller's thread, once the workers are done: the failure at `order` ends the
    /// call (its exception is thrown next). It is told in its place, failures after it in walk
    /// order are dropped (a walk on the calling thread alone would not have met them), and
    /// it is the failure recorded for the thread.
    void failFinally(const std::error_code& code, std::wstring_view path, const WalkOrder& order);

    /// On the caller's thread, once the workers are done: tells the kept failures in walk
    /// order, then the last progress. Records the cancel as the thread's failure when the
    /// caller cancelled, and rethrows what the caller's progress threw while workers ran.
    void finish();

    /// Runs `walk` (on the caller's thread), then finish(); when the walk throws, its
    /// exception passes out once the failures are told (what the caller's progress then
    /// throws itself is dropped in favour of the walk's).
    template <class Walk> void run(Walk&& walk) {
        try {
            walk();
        } catch (...) {
            try {
                finish();
            } catch (...) {
            }
            throw;
        }
        finish();
    }

    /// Whether the call gives its failure result: cancelled, or kept going past a failure.
    bool givesFailure() const noexcept { return cancelled() || (m_keepGoing && failed()); }

private:
    void report(const std::error_code& code, std::wstring_view path);

    struct Pending {
        WalkOrder order;
        std::error_code code;
        std::wstring path;
    };

    const unsigned m_threads;
    const bool m_keepGoing;
    IVxTreeProgress* const m_progress;
    const std::thread::id m_caller;
    std::atomic<std::uint64_t> m_entries{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_failed{false};
    bool m_recorded = false; ///< the thread's failure is this call's first one already
    bool m_final = false;    ///< a failure ended the call: it is the one recorded
    std::error_code m_finalCode;
    std::wstring m_finalPath;
    std::exception_ptr m_thrown; ///< by the caller's progress (which then cancelled)
    unsigned m_ticks = 0;        ///< the caller's thread's ticks
    std::chrono::steady_clock::time_point m_lastTold;
    VxString m_current; ///< the caller's thread's folder, as last told
    std::uint64_t m_toldEntries = 0;
    std::uint64_t m_toldBytes = 0;
    std::mutex m_mutex;
    std::vector<Pending> m_pending;
};

} // namespace Tavrin::Voxmere::Foundation::detail
