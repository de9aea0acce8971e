// TestHelpers: plain parameter values written and read as hosts do, and sine and noise buffers.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <cmath>

namespace zeph::test
{
// Writes a plain value to a parameter the way the editor and hosts do.
inline void setPlain (LumnAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline float plain (LumnAudioProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// A sine of the given amplitude with a whole number of cycles per block:
// 48 samples per cycle, so the sample at a quarter cycle is exactly the peak.
inline void fillSine (juce::AudioBuffer<float>& buffer, int channel, float amplitude)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i,
                          amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * i / 48.0)));
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& rng, float amplitude = 1.0f)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (rng.nextFloat() * 2.0f - 1.0f));
}
// What a host's playhead says of its transport: nothing at all, playing or
// stopped.
struct HostPlayHead : juce::AudioPlayHead
{
    enum class Says
    {
        nothing,
        playing,
        stopped
    };
    Says says = Says::nothing;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (says == Says::nothing)
            return {};
        PositionInfo info;
        info.setIsPlaying (says == Says::playing);
        return info;
    }
};
} // namespace zeph::test
