// zeph::AudioPath: what processBlock does to a block, kept in zeph_core.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The audio thread's work on one block: everything processBlock does, which
// the benchmark also runs without the plug-in around it.
#pragma once

#include "GainStager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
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

    // What the host says of its transport for a block.
    enum class Transport : std::uint8_t
    {
        unknown, // the host says nothing of a transport
        playing,
        stopped
    };

    // Real-time: no allocation, no lock, no logging, no waiting. Under a
    // flush-denormals guard: copies the mode and target into the stager,
    // services a pending reset, then measures and multiplies (or only
    // multiplies, while committed) every channel by the gain parameter.
    //
    // A block that arrives while the host's transport is stopped and is
    // digital silence on every measured channel is not measured: hosts such
    // as Ardour run their plug-ins on silence while stopped, which would
    // otherwise pull every level down. Live input while stopped (a
    // microphone staged before recording), silence while playing and any
    // block from a host without a transport are measured as always.
    void process (GainStager& stager, juce::AudioBuffer<float>& buffer, const ParameterValues& values,
                  Transport transport = Transport::unknown) noexcept;

    // True when every sample of the channels the stager measures (the first
    // two) is zero, or the framework marks the buffer as known silence.
    static bool measuredChannelsAreSilent (const juce::AudioBuffer<float>& buffer) noexcept;

private:
    // Multiplies every channel by gain, unless the framework marks the
    // buffer as known silence.
    static void applyGain (juce::AudioBuffer<float>& buffer, float gain) noexcept;

    // The last gain parameter value and its linear gain.
    float lastGainDb = std::numeric_limits<float>::quiet_NaN();
    float lastGain = 0.0f;
};
} // namespace zeph
