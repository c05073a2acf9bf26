// The progress line of long walks (cp -r, rm -r, du) on standard error.
#pragma once

#include "Command.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxfs {

/// --progress forces the line, --no-progress turns it off; by default it shows when standard
/// error is a terminal.
bool progressWanted(const Parsed& parsed);

/// While it lives (and when `on`), a display thread redraws one line in place on standard
/// error, at most ten times a second: entries and bytes done, their rate, and the folder the
/// walk entered last. The first line is drawn when it starts, however short the work; the
/// line is erased when it ends.
class ProgressDisplay {
public:
    /// What the line counts: entries and bytes (sizes, copies), or entries alone (removals).
    enum Counts { EntriesAndBytes, Entries };
    explicit ProgressDisplay(bool on, Counts counts = EntriesAndBytes);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

private:
    void run();
    void draw();

    bool on_;
    Counts counts_;
    bool stop_ = false;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

/// Erases the progress line, if one shows.
void eraseProgressLine();
/// Writes `line` on standard error, erasing the progress line first if one shows (the next
/// redraw brings it back). Every failure line goes through here.
void writeErrorLine(const std::string& line);

} // namespace vxfs
