// VxTreeOptions: how one tree operation runs: its threads, its progress and cancel, and
// whether it goes on past a folder that cannot be read.
#pragma once

#include "VxFileError.h"

#include <VxString.h>

namespace Tavrin::Voxmere::Foundation {

/// How far a tree operation has come.
struct VxTreeProgress {
    unsigned long long entries = 0; ///< Entries met (listed, measured, copied or removed).
    unsigned long long bytes = 0;   ///< Bytes measured or copied; 0 for listings and removals.
    VxString current;               ///< A folder being worked on, in the caller's form.
};

/// Watches a tree operation, and may cancel it. Implemented by the caller; called only on the
/// thread that called the operation, never from a worker.
class IVxTreeProgress {
public:
    virtual ~IVxTreeProgress() = default;

    /// Called at least every 100 ms while the operation runs and once at its end, with counts
    /// that only grow. Returning false cancels the operation: its workers stop at their next
    /// entry and are joined, and the operation gives its failure result with lastError() set
    /// to std::errc::operation_canceled.
    virtual bool onProgress(const VxTreeProgress& progress) = 0;

    /// Called once for every entry inside the tree that failed (a file not copied, a folder
    /// that could not be read, an entry that could not be removed), in walk order.
    virtual void onFailure(const VxFileError& failure) { static_cast<void>(failure); }
};

/// The options of one call of a tree operation. The defaults give exactly the operation's
/// behaviour without options: the calling thread only, no progress, the first failure ends
/// the walk.
struct VxTreeOptions {
    /// Threads the operation may use, the calling thread included: 1 runs on the calling
    /// thread alone and starts no thread; 0 uses as many as the machine and the process allow;
    /// N uses at most N. Every thread an operation starts is joined before it returns, and the
    /// calls of a process that ask for threads share one budget of the machine's hardware
    /// threads. Results do not depend on it.
    unsigned threads = 1;
    /// Told of progress and failures, and asked whether to go on; may be null.
    IVxTreeProgress* progress = nullptr;
    /// When true, a folder inside the tree that cannot be opened or read, or an entry that
    /// fails, is one failure (told to progress->onFailure() and kept in lastError()) and the
    /// walk goes on past it; the operation then gives its failure result. Only a failure of
    /// the operand itself throws.
    bool keepGoing = false;
};

} // namespace Tavrin::Voxmere::Foundation
