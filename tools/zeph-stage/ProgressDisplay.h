// ProgressDisplay: zeph-stage's progress line on standard error.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StageFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zeph::stage
{
// One line on standard error, redrawn a few times a second while work is
// under way: files done, the overall share of the work, the rate in times
// real time, and each file being worked on with its share. It draws nothing
// during the first moment, so quick runs leave no trace.
class ProgressDisplay
{
public:
    // The files in argument order; one Progress each, owned by the caller.
    ProgressDisplay (const std::vector<std::string>& files, std::vector<Progress>& progress, int passes);
    ~ProgressDisplay();

    // Marks file i as being worked on, or as finished.
    void started (std::size_t i);
    void finished (std::size_t i);

    // Stops drawing and clears the line.
    void stop();

private:
    void run();
    void draw (std::chrono::steady_clock::time_point start);

    const std::vector<std::string>& files;
    std::vector<Progress>& progress;
    int passes;
    std::vector<std::atomic<int>> state; // 0 waiting, 1 working, 2 finished
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool drawn = false;
    std::thread thread;
};

// True when standard error is a terminal.
bool stderrIsTerminal() noexcept;
} // namespace zeph::stage
