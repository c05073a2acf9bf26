// The failure that ends a tree walk run on workers (WorkerPool.h), one rule on every host: the
// workers meet such failures in any order, and the one kept is the first in walk order
// (WalkOrder, TreeCall.h), the one that the walk on the calling thread alone would have met.
// The walks before it go on; those after it may stop.
#pragma once

#include "internal/TreeCall.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace Tavrin::Voxmere::Foundation::detail {

template <class Failure> class WalkEnding {
public:
    /// The failure `failure`, met at `order` in the walk, ends the walk; from any thread.
    void end(const Failure& failure, WalkOrder order) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failure || order < m_order) {
            m_failure = std::make_unique<Failure>(failure);
            m_order = std::move(order);
        }
        m_ended.store(true, std::memory_order_relaxed);
    }

    /// Whether a failure before `order` in walk order has ended the walk; from any thread.
    bool endedBefore(const WalkOrder& order) {
        if (!m_ended.load(std::memory_order_relaxed))
            return false;
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_order < order;
    }

    /// Once every worker is joined: the failure kept (null when none ended the walk), and its
    /// place in the walk.
    const Failure* failure() const noexcept { return m_failure.get(); }
    const WalkOrder& order() const noexcept { return m_order; }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_ended{false};
    std::unique_ptr<Failure> m_failure;
    WalkOrder m_order;
};

} // namespace Tavrin::Voxmere::Foundation::detail
