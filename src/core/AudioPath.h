// zeph::AudioPath: what processBlock does to a block, kept in zeph_core.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The audio thread's work on one block: everything processBlock does, which
// the benchmark also runs without the plug-in around it.
#pragma once

#include "GainStager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>

namespace zeph
{
class AudioPath
{
public:
    // The plain values of the parameters gainDb, mode and target, each read
    // with one atomic load per block.
    struct ParameterValues
    {
        const std::atomic<float>* gainDb;
        const std::atomic<float>* mode;
        const std::atomic<float>* target;
    };

    // Real-time: no allocation, no lock, no logging, no waiting. Under a
    // flush-denormals guard: copies the mode and target into the stager,
    // services a pending reset, then measures and multiplies (or only
    // multiplies, while committed) every channel by the gain parameter.
    void process (GainStager& stager, juce::AudioBuffer<float>& buffer, const ParameterValues& values) noexcept;

private:
    // Multiplies every channel by gain, unless the framework marks the
    // buffer as known silence.
    static void applyGain (juce::AudioBuffer<float>& buffer, float gain) noexcept;

    // The last gain parameter value and its linear gain.
    float lastGainDb = std::numeric_limits<float>::quiet_NaN();
    float lastGain = 0.0f;
};
} // namespace zeph
