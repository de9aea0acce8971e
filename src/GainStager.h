// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    enum class Mode : std::int32_t
    {
        RMS = 0,
        Peak = 1
    };

    std::atomic<Mode> measureMode{ Mode::RMS };
    std::atomic<float> targetDb{ -18.0f };
    std::atomic<bool> committed{ false };
    std::atomic<bool> resetRequested{ true };
    std::atomic<double> sumSquares[2]{ { 0.0 }, { 0.0 } };
    std::atomic<std::uint64_t> sampleCount[2]{ { 0 }, { 0 } };
    std::atomic<float> peakLevel[2]{ { 0.0f }, { 0.0f } };

    // Audio thread: consume a pending reset request with one exchange.
    void applyPendingReset() noexcept;

    // Audio thread: add channel 0, and channel 1 if present, to the accumulators.
    void accumulate (const juce::AudioBuffer<float>& buffer) noexcept;

    // Any thread.
    void requestReset() noexcept { resetRequested.store (true); }

    // Message thread.
    void markCommitted() noexcept { committed.store (true); }

    // Readings, message thread; each call loads the atomics afresh.
    bool hasMeasurement() const noexcept;
    float getMeasuredDb() const noexcept;
    float getSuggestedGainDb() const noexcept;
    float getMaxPeak() const noexcept;
};

static_assert (std::atomic<GainStager::Mode>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<bool>::is_always_lock_free);
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

namespace zeph::dsp
{
// One pass over a channel: adds the sum of the squared samples (in double
// precision) to sumSquares, and raises peak to every sample magnitude that is
// strictly greater than it, so a NaN sample never becomes the peak.
// Within a call the sum may be split over several partial sums that are added
// to sumSquares once at the end.
using AccumulateFn = void (*) (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;

// Portable C++ kernel with four partial sums; used where no SIMD kernel applies.
void accumulatePortable (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    #define ZEPH_HAS_X86_KERNELS 1
// SSE2 kernel: part of the x86-64 baseline, always safe to call there.
void accumulateSse2 (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;
// AVX2 + FMA kernel: only call when cpuSupportsAvx2Fma() is true.
void accumulateAvx2 (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;
// Run-time CPU (and OS register-state) detection.
bool cpuSupportsAvx2Fma() noexcept;
#else
    #define ZEPH_HAS_X86_KERNELS 0
#endif

// The kernel chosen once, at load time, for this CPU.
AccumulateFn activeAccumulate() noexcept;
const char* activeAccumulateName() noexcept;
} // namespace zeph::dsp
