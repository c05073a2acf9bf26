// Failure reasons and walk progress for the tool (internal/Diagnostics.h).
#include "internal/Diagnostics.h"

#include <atomic>
#include <mutex>
#include <new>

namespace Tavrin::Voxmere::Foundation::detail {
namespace {

thread_local Failure t_failure;

std::atomic<bool> g_progressOn{false};
std::atomic<std::uint64_t> g_entries{0};
std::atomic<std::uint64_t> g_bytes{0};
std::mutex g_folderMutex;
std::wstring g_folder;

} // namespace

void recordFailure(const boost::system::error_code& code, std::wstring_view path) noexcept {
    t_failure.code = code;
    try {
        t_failure.path.assign(path);
    } catch (const std::bad_alloc&) {
        t_failure.path.clear();
    }
}

void recordFailure(int error, std::wstring_view path) noexcept {
    recordFailure(boost::system::error_code(error, boost::system::system_category()), path);
}

void clearFailure() noexcept {
    t_failure.code.clear();
    t_failure.path.clear();
}

const Failure& lastFailure() noexcept {
    return t_failure;
}

void enableProgress(bool on) noexcept {
    if (on) {
        g_entries.store(0, std::memory_order_relaxed);
        g_bytes.store(0, std::memory_order_relaxed);
    }
    g_progressOn.store(on, std::memory_order_release);
}

Progress progressSnapshot() {
    Progress progress;
    progress.entries = g_entries.load(std::memory_order_relaxed);
    progress.bytes = g_bytes.load(std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(g_folderMutex);
    progress.folder = g_folder;
    return progress;
}

bool progressEnabled() noexcept {
    return g_progressOn.load(std::memory_order_relaxed);
}

void addProgress(std::uint64_t entries, std::uint64_t bytes) noexcept {
    g_entries.fetch_add(entries, std::memory_order_relaxed);
    g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void setProgressFolder(std::wstring_view folder) noexcept {
    const std::lock_guard<std::mutex> lock(g_folderMutex);
    try {
        g_folder.assign(folder);
    } catch (const std::bad_alloc&) {
        g_folder.clear();
    }
}

} // namespace Tavrin::Voxmere::Foundation::detail
