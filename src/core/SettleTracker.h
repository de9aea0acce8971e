// SettleTracker: the settle score behind the window's MEASURING, SETTLING and STABLE.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// How steady the suggested gain has been over the last readings.
//
// The editor feeds it one suggestion per refresh (every kRefreshIntervalMs)
// while a measurement is running and not committed. Once kMinEntriesForScore
// suggestions are in, every new one recomputes the score: 1 minus the
// population standard deviation of the stored suggestions in dB, limited to
// 0..1. A score of kStableScore or more reads as stable. The ring keeps the
// last kHistorySize suggestions (about two seconds); older ones drop out one
// per reading, so after a reset the score follows the new measurement without
// starting over.
//
// zeph-stage replays the same rule on a file's timeline, so this class is
// the one definition of "stable" for both.
class SettleTracker
{
public:
    static constexpr int kHistorySize = 60;
    static constexpr int kMinEntriesForScore = 10;
    static constexpr float kStableScore = 0.5f;
    static constexpr int kRefreshIntervalMs = 33;

    // Adds one suggestion (dB, finite) and recomputes the score when due.
    void add (float suggestion) noexcept;

    // Forgets every suggestion: used while there is no measurement at all.
    void clear() noexcept;

    // Fewer than kMinEntriesForScore suggestions so far: still measuring.
    bool isMeasuring() const noexcept { return count < kMinEntriesForScore; }

    // The score has reached kStableScore. The score is only ever computed
    // once enough suggestions are in, so this implies !isMeasuring().
    bool isStable() const noexcept { return score >= kStableScore; }

    float stability() const noexcept { return score; }
    int historyCount() const noexcept { return count; }
    int historyWriteIndex() const noexcept { return writeIndex; }

private:
    std::array<float, kHistorySize> history{};
    int writeIndex = 0;
    int count = 0;
    float score = 0.0f;
};
