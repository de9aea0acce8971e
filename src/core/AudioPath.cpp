// zeph::AudioPath: the audio path of one block (processBlock's body).
// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioPath.h"

#include "ExactCompare.h"
#include "LevelKernels.h"

namespace zeph
{
// Everything it shares with the editor is an atomic in the stager or a
// parameter value.
void AudioPath::process (GainStager& stager, juce::AudioBuffer<float>& buffer, const ParameterValues& values,
                         Transport transport) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto mode = GainStager::modeForIndex (values.mode->load());
    const float target = values.target->load();

    // This thread is the only writer of both copies, so a store that would
    // write the value already there is skipped: readers cannot tell, and a
    // sequentially consistent store costs a full fence on x86.
    if (stager.measureMode.load() != mode)
        stager.measureMode.store (mode);
    if (!exactlyEqual (stager.targetDb.load(), target))
        stager.targetDb.store (target);

    stager.applyPendingReset();

    // 10^(dB/20) with the framework's -100 dB floor; NaN also gives 0. The
    // power is worked out again only when the parameter has moved.
    const float gainDb = values.gainDb->load();
    if (!exactlyEqual (gainDb, lastGainDb))
    {
        lastGainDb = gainDb;
        lastGain = juce::Decibels::decibelsToGain (gainDb);
    }
    const float gain = lastGain;

    // The multiply runs at unity and at zero gain too, so every block takes
    // the same path. A measured channel is measured and multiplied in one
    // pass; the framework's mark for known silence skips the multiply. The
    // silence test runs only while the host says it is stopped.
    const bool measuring = !stager.committed.load() && buffer.getNumChannels() > 0;
    if (measuring && !(transport == Transport::stopped && measuredChannelsAreSilent (buffer)))
        stager.accumulateAndApply (buffer, gain);
    else
        applyGain (buffer, gain);
}

bool AudioPath::measuredChannelsAreSilent (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return true;
    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), 2); ++ch)
    {
        const float* samples = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (!exactlyEqual (samples[i], 0.0f))
                return false;
    }
    return true;
}

void AudioPath::applyGain (juce::AudioBuffer<float>& buffer, float gain) noexcept
{
    const auto scale = dsp::activeKernels().scale;
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (buffer.hasBeenCleared())
            return;
        scale (buffer.getWritePointer (ch), numSamples, gain);
    }
}
} // namespace zeph
