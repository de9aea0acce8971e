// GainStager: the reset, the per-channel accumulation, and the level, peak and suggestion readings.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "GainStager.h"

#include <cmath>
#include <limits>

void GainStager::applyPendingReset() noexcept
{
    // The plain load keeps the common case (no request) free of a locked
    // exchange; a request raised after it is serviced by the next block.
    if (resetRequested.load() && resetRequested.exchange (false))
    {
        sumSquares[0].store (0.0);
        sampleCount[0].store (0);
        peakLevel[0].store (0.0f);
        sumSquares[1].store (0.0);
        sampleCount[1].store (0);
        peakLevel[1].store (0.0f);
        committed.store (false);
    }
}

// Each accumulator is read once and stored once per block, sum before count
// before peak, and channel 0 is stored before channel 1 is read; the audio
// thread is their only writer, so plain loads and stores suffice.
template <typename Pass>
void GainStager::accumulateChannel (int channel, int numSamples, Pass&& pass) noexcept
{
    double s = sumSquares[channel].load();
    const std::uint64_t k = sampleCount[channel].load();
    const float p0 = peakLevel[channel].load();
    float p = p0;

    if (numSamples > 0)
        pass (s, p);

    sumSquares[channel].store (s);
    sampleCount[channel].store (k + static_cast<std::uint64_t> (juce::jmax (numSamples, 0)));
    // Once the loudest sample has passed the peak rarely moves, and it only
    // ever rises; storing the value already held would only cost a fence.
    if (p > p0)
        peakLevel[channel].store (p);
}

void GainStager::accumulate (const juce::AudioBuffer<float>& buffer) noexcept
{
    accumulate (buffer, zeph::dsp::activeKernels());
}

void GainStager::accumulateAndApply (juce::AudioBuffer<float>& buffer, float gain) noexcept
{
    accumulateAndApply (buffer, gain, zeph::dsp::activeKernels());
}

void GainStager::accumulate (const juce::AudioBuffer<float>& buffer, const zeph::dsp::KernelSet& kernels) noexcept
{
    const int numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), 2); ++ch)
        accumulateChannel (ch, numSamples,
                           [&] (double& s, float& p)
                           { kernels.measure (buffer.getReadPointer (ch), numSamples, s, p); });
}

void GainStager::accumulateAndApply (juce::AudioBuffer<float>& buffer, float gain,
                                     const zeph::dsp::KernelSet& kernels) noexcept
{
    // Known silence stays marked as such: measured, not written.
    if (buffer.hasBeenCleared())
    {
        accumulate (buffer, kernels);
        return;
    }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int measured = juce::jmin (numChannels, 2);

    for (int ch = 0; ch < measured; ++ch)
        accumulateChannel (ch, numSamples,
                           [&] (double& s, float& p)
                           { kernels.measureAndScale (buffer.getWritePointer (ch), numSamples, gain, s, p); });

    if (numSamples > 0)
        for (int ch = measured; ch < numChannels; ++ch)
            kernels.scale (buffer.getWritePointer (ch), numSamples, gain);
}

bool GainStager::hasMeasurement() const noexcept { return sampleCount[0].load() != 0 || sampleCount[1].load() != 0; }

float GainStager::getMaxPeak() const noexcept
{
    const float p0 = peakLevel[0].load();
    const float p1 = peakLevel[1].load();
    return p0 < p1 ? p1 : p0;
}

float GainStager::getMeasuredDb() const noexcept
{
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    const std::uint64_t n0 = sampleCount[0].load();
    const std::uint64_t n1 = sampleCount[1].load();

    if (n0 == 0 && n1 == 0)
        return minusInfinity;

    if (measureMode.load() == Mode::Peak)
    {
        const float m = getMaxPeak();
        if (!(m > 0.0f))
            return minusInfinity;
        return 20.0f * std::log10 (m);
    }

    const double r0 = n0 != 0 ? std::sqrt (sumSquares[0].load() / static_cast<double> (n0)) : 0.0;
    const double r1 = n1 != 0 ? std::sqrt (sumSquares[1].load() / static_cast<double> (n1)) : 0.0;
    // A NaN level in channel 0 wins this comparison and then fails the test
    // below, so the level reads as minus infinity.
    const double m = r0 < r1 ? r1 : r0;

    if (!(m > 0.0))
        return minusInfinity;
    return static_cast<float> (20.0 * std::log10 (m));
}

float GainStager::getSuggestedGainDb() const noexcept
{
    const float m = getMeasuredDb();
    if (!std::isfinite (m))
        return 0.0f;
    return targetDb.load() - m;
}
