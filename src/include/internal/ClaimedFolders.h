// The folders that one tree call has claimed, by identity (FileIdentity.h), shared by the
// call's workers: the folders a size walk measured, or the destination of a copy and the
// folders the copy created. One rule on every host.
//
// Creations. A copy creates a destination folder and claims it within one Creation, from
// before the folder exists until its identity is claimed. A worker that meets a folder of the
// source and finds it unclaimed while creations are under way cannot yet tell whether it is
// one of them (a destination inside the source), so it waits for the creations that began
// before it looked and could have made the folder: those in the folder's parent when the
// caller can tell that parent, otherwise all of them. So a folder that the copy made is never
// taken for a folder of the source, however the workers' steps interleave. Creations never
// wait for each other, and a worker waits only while it holds no Creation, so no wait lasts
// longer than the creations it waits for.
#pragma once

#include "internal/FileIdentity.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Tavrin::Voxmere::Foundation::detail {

class ClaimedFolders {
public:
    ClaimedFolders() = default;
    ClaimedFolders(const ClaimedFolders&) = delete;
    ClaimedFolders& operator=(const ClaimedFolders&) = delete;

    /// Claims the folder `id`: true when it had not been claimed in this call.
    bool claim(const FileIdentity& id) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_claimed.insert(id).second;
    }

    /// Whether the folder `id` is claimed, once the creations that could have made it are
    /// over (see the top of the file). `parentOf(FileIdentity& parent)` gives the identity of
    /// the folder's parent and true, or false when it cannot tell; it is asked only when
    /// creations are under way, and without the lock.
    template <class ParentOf> bool claimed(const FileIdentity& id, ParentOf&& parentOf) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_claimed.count(id) != 0)
            return true;
        if (m_creating.empty())
            return false;
        const std::uint64_t seen = m_nextTicket;
        lock.unlock();
        FileIdentity parent;
        const bool known = parentOf(parent);
        lock.lock();
        m_settled.wait(lock, [&] {
            return std::none_of(m_creating.begin(), m_creating.end(), [&](const Pending& p) {
                return p.ticket < seen && (!known || !p.knownParent || p.parent == parent);
            });
        });
        return m_claimed.count(id) != 0;
    }

    /// One folder being created; `parent` is the identity of the folder it is created in, or
    /// null when the caller does not know it.
    class Creation {
    public:
        Creation(ClaimedFolders& folders, const FileIdentity* parent) : m_folders(folders) {
            const std::lock_guard<std::mutex> lock(folders.m_mutex);
            m_ticket = folders.m_nextTicket++;
            folders.m_creating.push_back(
                Pending{m_ticket, parent ? *parent : FileIdentity(), parent != nullptr});
        }
        ~Creation() { end(nullptr); }
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;

        /// The creation is over; `made` is the identity of the folder it created (now
        /// claimed), or null when it created none.
        void end(const FileIdentity* made) {
            if (m_ended)
                return;
            m_ended = true;
            {
                const std::lock_guard<std::mutex> lock(m_folders.m_mutex);
                if (made)
                    m_folders.m_claimed.insert(*made);
                auto& creating = m_folders.m_creating;
                creating.erase(
                    std::find_if(creating.begin(), creating.end(),
                                 [this](const Pending& p) { return p.ticket == m_ticket; }));
            }
            m_folders.m_settled.notify_all();
        }

    private:
        ClaimedFolders& m_folders;
        std::uint64_t m_ticket = 0;
        bool m_ended = false;
    };

private:
    struct Pending {
        std::uint64_t ticket;
        FileIdentity parent;
        bool knownParent;
    };

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::unordered_set<FileIdentity, FileIdentityHash> m_claimed;
    /// Creations under way (a few: one per worker at most).
    std::vector<Pending> m_creating;
    std::uint64_t m_nextTicket = 0;
};

} // namespace Tavrin::Voxmere::Foundation::detail
