#include "Progress.h"

#include "Console.h"

#include "internal/Diagnostics.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace vxfs {

namespace detail = Tavrin::Voxmere::Foundation::detail;

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr std::size_t kWidth = 79; ///< characters of the line, so that it never wraps

/// Guards standard error between the display thread and the failure lines.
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
    return "..." + text.substr(leads[leads.size() - (room - 3)]);
}

std::string progressLine(const detail::Progress& progress, double seconds,
                         ProgressDisplay::Counts counts) {
    char head[160];
    const double rate = seconds > 0 ? static_cast<double>(progress.entries) / seconds : 0;
    const double byteRate = seconds > 0 ? static_cast<double>(progress.bytes) / seconds : 0;
    if (counts == ProgressDisplay::Entries)
        std::snprintf(head, sizeof head, "%llu entries removed (%.0f entries/s) ",
                      static_cast<unsigned long long>(progress.entries), rate);
    else
        std::snprintf(head, sizeof head, "%llu entries, %s (%.0f entries/s, %s/s) ",
                      static_cast<unsigned long long>(progress.entries),
                      humanBytes(static_cast<double>(progress.bytes)).c_str(), rate,
                      humanBytes(byteRate).c_str());
    std::string line = head;
    if (line.size() < kWidth)
        line += tail(shown(progress.folder), kWidth - line.size());
    return line;
}

} // namespace

bool progressWanted(const Parsed& parsed) {
    if (parsed.has("no-progress"))
        return false;
    return parsed.has("progress") || console::isTerminal(console::kErr);
}

ProgressDisplay::ProgressDisplay(bool on, Counts counts) : on_(on), counts_(counts) {
    if (!on_)
        return;
    detail::enableProgress(true);
    start_ = std::chrono::steady_clock::now();
    // The first line is drawn here, before the work begins, so that it shows however soon the
    // work ends: left to the display thread, a short walk could end before that thread ran.
    draw();
    thread_ = std::thread([this] { run(); });
}

ProgressDisplay::~ProgressDisplay() {
    if (!on_)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    detail::enableProgress(false);
    eraseProgressLine();
}

void ProgressDisplay::draw() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line =
        "\r" + progressLine(detail::progressSnapshot(), seconds, counts_) + "\x1b[K";
    const std::lock_guard<std::mutex> output(g_lineMutex);
    console::writeAll(console::kErr, line.data(), line.size());
    g_lineShown = true;
}

void ProgressDisplay::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The constructor drew the first line; redraw after each interval until told to stop.
    while (!wake_.wait_for(lock, kInterval, [this] { return stop_; }))
        draw();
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
