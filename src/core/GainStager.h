// GainStager: the level accumulators the audio thread fills and the editor reads.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LevelKernels.h"
#include "Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Level measurement shared by the audio thread and the editor.
//
// Every field is a single lock-free atomic. The audio thread is the only
// writer of the mode, the target copy and the six accumulators; the message
// thread only raises the two request flags. There is deliberately no lock and
// no snapshot: a reader may combine values from different blocks, which lasts
// until the next reading. Do not add a mutex here to "fix" that — the audio
// thread must never wait.
struct GainStager
{
    // 32 bits on purpose: the mode mirrors the `mode` parameter's choice index
    // as a 32-bit integer, a lock-free atomic everywhere; newer clang-tidy
    // releases would shrink it to a byte.
    enum class Mode : std::int32_t // NOLINT(performance-enum-size)
    {
        RMS = 0,
        Peak = 1
    };

    std::atomic<Mode> measureMode{ Mode::RMS };
    std::atomic<float> targetDb{ zeph::params::kTargetDefaultDb };
    std::atomic<bool> committed{ false };
    std::atomic<bool> resetRequested{ true };
    std::atomic<double> sumSquares[2]{ { 0.0 }, { 0.0 } };
    std::atomic<std::uint64_t> sampleCount[2]{ { 0 }, { 0 } };
    std::atomic<float> peakLevel[2]{ { 0.0f }, { 0.0f } };

    // The mode a `mode` parameter value stands for: the choice index truncated
    // toward zero, any non-zero index meaning Peak. Written as comparisons so
    // that a non-finite value never reaches a float-to-int conversion. The
    // audio thread and the editor both read the parameter through this.
    static constexpr Mode modeForIndex (float index) noexcept
    {
        return index >= 1.0f || index <= -1.0f ? Mode::Peak : Mode::RMS;
    }

    // Audio thread: consume a pending reset request with one exchange.
    void applyPendingReset() noexcept;

    // Audio thread: add channel 0, and channel 1 if present, to the accumulators.
    void accumulate (const juce::AudioBuffer<float>& buffer) noexcept;
    void accumulate (const juce::AudioBuffer<float>& buffer, const zeph::dsp::KernelSet& kernels) noexcept;

    // Audio thread: accumulate, and multiply every channel by gain in the same
    // pass over each measured channel (channels beyond the second are only
    // multiplied). The sums and peaks are exactly those accumulate adds. A
    // buffer the framework marks as cleared is measured but not multiplied.
    void accumulateAndApply (juce::AudioBuffer<float>& buffer, float gain) noexcept;

    // The same two with a given kernel set instead of the one chosen for this
    // CPU, so every set can be checked against the others.
    void accumulateAndApply (juce::AudioBuffer<float>& buffer, float gain,
                             const zeph::dsp::KernelSet& kernels) noexcept;

    // Any thread.
    void requestReset() noexcept { resetRequested.store (true); }

    // Message thread.
    void markCommitted() noexcept { committed.store (true); }

    // Message thread, for the session's UNDO: a frozen measurement runs on
    // from where it stopped, and a reset the audio thread has not taken yet
    // is taken back (the audio thread exchanges the flag, so it serves a
    // request either whole or not at all).
    void unmarkCommitted() noexcept { committed.store (false); }
    void withdrawReset() noexcept { resetRequested.store (false); }

    // Readings, message thread; each call loads the atomics afresh.
    bool hasMeasurement() const noexcept;
    float getMeasuredDb() const noexcept;
    float getSuggestedGainDb() const noexcept;
    float getMaxPeak() const noexcept;

private:
    template <typename Pass>
    void accumulateChannel (int channel, int numSamples, Pass&& pass) noexcept;
};

static_assert (std::atomic<GainStager::Mode>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<bool>::is_always_lock_free);
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
