// The folders above a folder of a tree walk, from the folder itself up to the walk's top, by
// identity (FileIdentity.h): what the cycle guard asks when a folder's walk goes on in another
// worker than the one that found it. One list that is never changed once made, shared by the
// jobs of every folder below; its links are counted and given up one by one, not by
// recursion, however deep the tree.
#pragma once

#include "internal/FileIdentity.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace Tavrin::Voxmere::Foundation::detail {

class FolderAncestry {
public:
    /// No folder.
    FolderAncestry() noexcept = default;
    /// The folder `id`, below the folders of `above` (none for a walk's top).
    FolderAncestry(const FolderAncestry& above, const FileIdentity& id)
        : m_node(new Node{{1}, above.m_node, id}) {
        hold(above.m_node);
    }
    FolderAncestry(const FolderAncestry& other) noexcept : m_node(other.m_node) { hold(m_node); }
    FolderAncestry(FolderAncestry&& other) noexcept : m_node(other.m_node) {
        other.m_node = nullptr;
    }
    FolderAncestry& operator=(FolderAncestry other) noexcept {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~FolderAncestry() { release(m_node); }

    explicit operator bool() const noexcept { return m_node != nullptr; }

    /// Whether this folder or one above it has identity `id`.
    bool contains(const FileIdentity& id) const noexcept {
        for (const Node* node = m_node; node; node = node->parent) {
            if (node->id == id)
                return true;
        }
        return false;
    }

private:
    struct Node {
        std::atomic<std::size_t> links;
        Node* parent;
        FileIdentity id;
    };
    static void hold(Node* node) noexcept {
        if (node)
            node->links.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Node* node) noexcept {
        while (node && node->links.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Node* const parent = node->parent;
            delete node;
            node = parent;
        }
    }

    Node* m_node = nullptr;
};

} // namespace Tavrin::Voxmere::Foundation::detail
