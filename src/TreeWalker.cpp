// VxTreeWalker: the public walker over the platform's serial walk (internal/SerialWalk.h).
#include "VxTreeWalker.h"

#include "internal/Diagnostics.h"
#include "internal/PathGrammar.h"
#include "internal/SerialWalk.h"

#include <memory>
#include <utility>

namespace Tavrin::Voxmere::Foundation {

using namespace detail;

class VxTreeWalker::Walk {
public:
    Walk(const VxString& folder, const VxTreeOptions& options)
        : m_folder(folder), m_threads(options.threads) {}

    bool next(VxTreeEntry& entry) {
        if (!m_started && !start())
            return false;
        if (!m_serial)
            return false;
        if (m_serial->next(entry))
            return true;
        m_serial.reset(); // the walk is over: its folders are closed at once
        return false;
    }

    void skipSubtree() {
        if (m_serial)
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
        if (m_serial->start(error))
            return true;
        m_serial.reset();
        recordFailure(error);
        return false;
    }

    const VxString m_folder;
    const unsigned m_threads;
    bool m_started = false;
    std::unique_ptr<walker::SerialWalk> m_serial;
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
