// What a long command (cp -r, rm -r, du, ls -r) tells the library and hears from it: one
// failure line per entry that failed, the progress line on a terminal, and Ctrl-C as a cancel.
#pragma once

#include "Command.h"
#include "Interrupt.h"

#include <VxTreeOptions.h>

#include <chrono>
#include <set>
#include <string>

namespace vxfs {

using Tavrin::Voxmere::Foundation::IVxTreeProgress;
using Tavrin::Voxmere::Foundation::VxFileError;
using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxTreeProgress;

/// --progress forces the line, --no-progress turns it off; by default it shows when standard
/// error is a terminal.
bool progressWanted(const Parsed& parsed);

/// Called by the library on the calling thread only: draws the progress line at most ten times
/// a second (entries and bytes done, their rate, the folder being worked on), writes one
/// failure line for each entry that failed (once, however many calls meet it), and cancels
/// the work after Ctrl-C. The line is erased when the object ends.
class TreeProgress : public IVxTreeProgress {
public:
    /// What the line counts: entries and bytes (sizes, copies), or entries alone (removals).
    enum Counts { EntriesAndBytes, Entries };

    TreeProgress(bool show, Counts counts = EntriesAndBytes);
    ~TreeProgress() override;
    TreeProgress(const TreeProgress&) = delete;
    TreeProgress& operator=(const TreeProgress&) = delete;

    bool onProgress(const VxTreeProgress& progress) override;
    void onFailure(const VxFileError& failure) override;

    /// Options for one call: these callbacks, `threads`, and going on past failed entries
    /// (keepGoing), as cp -r, rm -r and du go on.
    VxTreeOptions options(unsigned threads);
    /// After a call gave its failure result: false when it was cancelled; else reports the
    /// failure of `operand` unless the failed entries were told (`before` is failures() from
    /// before the call), and gives true.
    bool afterFailure(const VxString& operand, unsigned long long before,
                      const std::string& fallback);
    /// How many entries failed (each reported once) since this object was made.
    unsigned long long failures() const { return failures_; }
    /// Whether Ctrl-C cancelled the work.
    bool cancelled() const { return interrupt::requested(); }

private:
    void draw(const VxTreeProgress& progress);

    bool show_;
    Counts counts_;
    unsigned long long failures_ = 0;
    std::set<std::wstring> reported_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
    interrupt::Catcher catcher_;
};

/// Erases the progress line, if one shows.
void eraseProgressLine();
/// Writes `line` on standard error, erasing the progress line first if one shows (the next
/// draw brings it back). Every failure line goes through here.
void writeErrorLine(const std::string& line);

} // namespace vxfs
