// SettleTracker: the ring of recent suggestions and its score, recomputed at each reading.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettleTracker.h"

#include <cmath>
#include <cstddef>

void SettleTracker::add (float suggestion) noexcept
{
    history[static_cast<std::size_t> (writeIndex)] = suggestion;
    writeIndex = (writeIndex + 1) % kHistorySize;

    if (count < kHistorySize)
    {
        ++count;
        if (count < kMinEntriesForScore)
            return;
    }

    // Population standard deviation of the stored suggestions, in dB:
    // 0 dB scores 1, 0.5 dB scores 0.5, 1 dB or more scores 0.
    const auto n = static_cast<std::size_t> (count);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double> (history[i]);
    const double mean = sum / static_cast<double> (n);

    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double d = static_cast<double> (history[i]) - mean;
        squares += d * d;
    }
    const double sigma = std::sqrt (squares / static_cast<double> (n));
    const double s = 1.0 - sigma;
    score = static_cast<float> (s > 0.0 ? (s < 1.0 ? s : 1.0) : 0.0);
}

void SettleTracker::clear() noexcept
{
    writeIndex = 0;
    count = 0;
    score = 0.0f;
}
