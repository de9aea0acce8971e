// ProgressDisplay: drawing zeph-stage's progress line on standard error from its own thread.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressDisplay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <sys/ioctl.h>
#include <unistd.h>

namespace zeph::stage
{
namespace
{
    // For the first 400 ms nothing is drawn. A run that stops within that time leaves standard
    // error untouched, because drawn stays false and stop then writes no clearing sequence.
    constexpr auto kQuietStart = std::chrono::milliseconds (400);
    constexpr auto kRedraw = std::chrono::milliseconds (150);

    // This is the column count of the terminal behind standard error. A failed query, or a width
    // of 20 columns or fewer, gives 80 instead.
    std::size_t terminalWidth() noexcept
    {
        winsize size{};
        if (::ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
            return size.ws_col;
        return 80;
    }

    // This is the integer share, capped at 100, and 0 when the total is unknown or zero. For
    // example, done 300 of a total of 1200 gives 300 * 100 / 1200 = 25.
    int percent (std::int64_t done, std::int64_t total) noexcept
    {
        if (total <= 0)
            return 0;
        return static_cast<int> (std::min<std::int64_t> (100, done * 100 / total));
    }
} // namespace

bool stderrIsTerminal() noexcept { return ::isatty (STDERR_FILENO) == 1; }

ProgressDisplay::ProgressDisplay (const std::vector<std::string>& fileNames, std::vector<Progress>& fileProgress,
                                  int workPasses)
    : files (fileNames)
    , progress (fileProgress)
    , passes (std::max (1, workPasses))
    , state (fileNames.size())
{
    // Every file starts as waiting (0) before the drawing thread exists to read the states.
    for (auto& s : state)
        s.store (0);
    // The thread is started last, once every member that run and draw use has been set.
    thread = std::thread ([this] { run(); });
}

ProgressDisplay::~ProgressDisplay() { stop(); }

void ProgressDisplay::started (std::size_t i) { state[i].store (1); }

void ProgressDisplay::finished (std::size_t i) { state[i].store (2); }

void ProgressDisplay::stop()
{
    {
        // The flag is set under the mutex so that the waiting thread cannot miss it. A second call
        // returns here, so the destructor after an explicit stop does nothing.
        const std::lock_guard<std::mutex> lock (mutex);
        if (stopping)
            return;
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    // drawn is read only after the join, so the drawing thread has finished with it. The carriage
    // return and erase-to-end remove the line.
    if (drawn)
        std::fputs ("\r\033[K", stderr);
}

void ProgressDisplay::run()
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate makes wait_for return true when stop came within the quiet start, and then
    // nothing is ever drawn.
    if (wake.wait_for (lock, kQuietStart, [this] { return stopping; }))
        return;
    while (!stopping)
    {
        // draw runs with the mutex held, so stop waits for a draw in progress to finish before
        // setting the flag.
        draw (start);
        wake.wait_for (lock, kRedraw, [this] { return stopping; });
    }
}

void ProgressDisplay::draw (std::chrono::steady_clock::time_point start)
{
    std::size_t finishedCount = 0;
    double audioSeconds = 0.0;
    double shareSum = 0.0;
    std::string working;

    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const auto& p = progress[i];
        const std::int64_t done = p.framesDone.load();
        // framesDone counts across every pass, so the total is scaled to match. For example, 48000
        // frames over 2 passes gives 96000.
        const std::int64_t total = p.framesTotal.load() * passes;
        const int rate = p.sampleRate.load();
        if (rate > 0)
            audioSeconds += static_cast<double> (done) / rate;

        const int s = state[i].load();
        // A finished file counts as a whole share, whatever its frame counters say.
        if (s == 2)
        {
            ++finishedCount;
            shareSum += 1.0;
        }
        else if (s == 1)
        {
            shareSum += total > 0 ? std::min (1.0, static_cast<double> (done) / static_cast<double> (total)) : 0.0;
            working += "  " + std::filesystem::path (files[i]).filename().string() + " " +
                       std::to_string (percent (done, total)) + "%";
        }
    }

    // The rate is audio seconds over wall seconds. For example, 600 s of audio in 10 s prints 60x.
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    char head[128];
    // The share is averaged over all files. For example, one finished file and one at 50% out of 4
    // files gives 100 * 1.5 / 4 = 37%. max(1, ...) keeps an empty list from dividing by zero.
    std::snprintf (head, sizeof head, "zeph-stage: %zu/%zu files, %d%%, %.0fx real time |", finishedCount, files.size(),
                   static_cast<int> (100.0 * shareSum / static_cast<double> (std::max<std::size_t> (1, files.size()))),
                   elapsed > 0.0 ? audioSeconds / elapsed : 0.0);

    std::string line = head + working;
    // One column is left free so that the line is always shorter than the terminal's width.
    const std::size_t width = terminalWidth() - 1;
    if (line.size() > width)
        line.resize (width);
    // The carriage return redraws from the line's start, and \033[K erases what a longer earlier
    // line left behind.
    std::fprintf (stderr, "\r%s\033[K", line.c_str());
    std::fflush (stderr);
    drawn = true;
}
} // namespace zeph::stage
