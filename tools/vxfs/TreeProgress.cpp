/*
 * Keeps one status line on standard error up to date while the library works through a tree, and
 * lets failure lines take its place. A command passes the result of options() to a library call,
 * which then calls onProgress and onFailure on this object, so the object must outlive that call.
 * The status line and the text sent through writeErrorLine are both written under g_lineMutex, and
 * g_lineShown tells the next failure line whether there is something to erase. The constructor
 * draws the first line and the destructor erases the last.
 */
#include "TreeProgress.h"

#include "Console.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace vxfs {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr std::size_t kWidth = 79; ///< characters of the line, so that it never wraps

/// Guards standard error between the progress line and the failure lines.
std::mutex g_lineMutex;
bool g_lineShown = false;

std::string humanBytes(double bytes) {
    return printable(VxFileSystem::getHumanReadableSize(static_cast<unsigned long long>(bytes)));
}

/// The last `room` characters of `text` (code points, counted by their UTF-8 lead bytes),
/// behind "..." when cut.
std::string tail(const std::string& text, std::size_t room) {
    std::vector<std::size_t> leads;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            leads.push_back(i);
    }
    if (leads.size() <= room)
        return text;
    if (room <= 3)
        return std::string();
    // With 20 characters and room 10 the cut starts at leads[13], so the last 7 characters follow
    // the 3 dots.
    return "..." + text.substr(leads[leads.size() - (room - 3)]);
}

} // namespace

bool progressWanted(const Parsed& parsed) {
    if (parsed.has("no-progress"))
        return false;
    return parsed.has("progress") || console::isTerminal(console::kErr);
}

TreeProgress::TreeProgress(bool show, Counts counts)
    : show_(show), counts_(counts), start_(std::chrono::steady_clock::now()) {
    if (show_)
        draw(VxTreeProgress()); // the first line, however soon the work ends
}

TreeProgress::~TreeProgress() {
    if (show_)
        eraseProgressLine();
}

VxTreeOptions TreeProgress::options(unsigned threads) {
    VxTreeOptions options;
    options.threads = threads;
    options.progress = this;
    options.keepGoing = true;
    return options;
}

bool TreeProgress::onProgress(const VxTreeProgress& progress) {
    // Checked ahead of the time limit, so that a cancel is not held back by the 100 ms between
    // draws.
    if (interrupt::requested())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (show_ && now - lastDrawn_ >= kInterval)
        draw(progress);
    return true;
}

void TreeProgress::onFailure(const VxFileError& failure) {
    // The count rises on each call, but insert succeeds only for a new path, so a path that fails
    // twice gives one line.
    ++failures_;
    if (reported_.insert(nativeForm(failure.path.view())).second)
        reportFailure(failure.path.view(), failure.code);
}

bool TreeProgress::afterFailure(const VxString& operand, unsigned long long before,
                                const std::string& fallback) {
    // An unchanged count means that no entry was told of during the call, so the operand needs a
    // line of its own.
    if (failures_ == before || lastReason().code == std::errc::operation_canceled)
        reportOperationFailure(operand, fallback);
    return !interrupt::requested();
}

void TreeProgress::draw(const VxTreeProgress& progress) {
    lastDrawn_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(lastDrawn_ - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.entries) / seconds : 0;
    const double byteRate = seconds > 0 ? static_cast<double>(progress.bytes) / seconds : 0;
    char head[160];
    if (counts_ == Entries)
        std::snprintf(head, sizeof head, "%llu entries removed (%.0f entries/s) ", progress.entries,
                      rate);
    else
        std::snprintf(head, sizeof head, "%llu entries, %s (%.0f entries/s, %s/s) ",
                      progress.entries, humanBytes(static_cast<double>(progress.bytes)).c_str(),
                      rate, humanBytes(byteRate).c_str());
    std::string line = "\r" + std::string(head);
    // The leading "\r" is counted too: a head of 40 bytes leaves 79 - 41 = 38 characters for the
    // path, and one that fills the width leaves the path out.
    if (line.size() < kWidth)
        line += tail(shown(progress.current), kWidth - line.size());
    // Clears what a longer earlier line left to the right of this one.
    line += "\x1b[K";
    const std::lock_guard<std::mutex> output(g_lineMutex);
    console::writeAll(console::kErr, line.data(), line.size());
    g_lineShown = true;
}

void eraseProgressLine() {
    writeErrorLine(std::string());
}

void writeErrorLine(const std::string& line) {
    const std::lock_guard<std::mutex> output(g_lineMutex);
    if (g_lineShown) {
        console::writeAll(console::kErr, "\r\x1b[K", 4);
        g_lineShown = false;
    }
    console::writeAll(console::kErr, line.data(), line.size());
}

} // namespace vxfs
