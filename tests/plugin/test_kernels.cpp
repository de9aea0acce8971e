// Kernels: the level kernels' sums, peaks and products, checked set by set.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every kernel set this CPU can run, against the plain definitions: a
// sequential double sum of squares, a strictly-greater peak, and the
// framework's vector multiply for the gain.
#include "ExactCompare.h"
#include "GainStager.h"
#include "LevelKernels.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The plain definition: one running double sum, one comparison per sample.
void reference (const float* x, int n, double& s, float& p)
{
    for (int i = 0; i < n; ++i)
    {
        s += static_cast<double> (x[i]) * static_cast<double> (x[i]);
        if (std::fabs (x[i]) > p)
            p = std::fabs (x[i]);
    }
}

std::vector<const zeph::dsp::KernelSet*> availableKernels()
{
    std::vector<const zeph::dsp::KernelSet*> k{ &zeph::dsp::portableKernels };
#if ZEPH_HAS_X86_KERNELS
    k.push_back (&zeph::dsp::sse2Kernels);
    if (zeph::dsp::cpuSupportsAvx2Fma())
        k.push_back (&zeph::dsp::avx2Kernels);
    else
        std::printf ("note: this CPU has no AVX2+FMA; that kernel set is not exercised here\n");
    if (zeph::dsp::cpuSupportsAvx512())
        k.push_back (&zeph::dsp::avx512Kernels);
    else
        std::printf ("note: this CPU does not take the AVX-512 set; it is not exercised here\n");
#endif
    return k;
}

bool sameSum (double a, double b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    if (std::isinf (a) || std::isinf (b))
        return zeph::exactlyEqual (a, b);
    return std::abs (a - b) <= 1e-9 * std::max (std::abs (a), std::abs (b)) + 1e-300;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// The same sum to the last bit; any NaN equals any other (which of two NaN
// operands an addition passes on is the compiler's choice of operand order).
bool identicalSum (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (double)) == 0;
}

// The first index where two runs of samples differ bit for bit, or -1.
int firstBitDifference (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (!sameBits (a[i], b[i]))
            return i;
    return -1;
}

enum class Content
{
    noise,       // full-scale noise
    nanInside,   // a NaN among ordinary samples
    infinities,  // +inf and -inf among ordinary samples
    denormals,   // values below the normal range
    loudestLast, // the peak on the final sample (lands in a tail)
};

const char* nameOf (Content c)
{
    switch (c)
    {
    case Content::noise:
        return "noise";
    case Content::nanInside:
        return "NaN inside";
    case Content::infinities:
        return "infinities";
    case Content::denormals:
        return "denormals";
    case Content::loudestLast:
        return "loudest last";
    }
    return "?";
}

std::vector<float> makeSamples (Content c, int n, juce::Random& rng)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
        x = c == Content::denormals ? 1.0e-39f * (rng.nextFloat() * 2.0f - 1.0f)
                                    : 0.7f * (rng.nextFloat() * 2.0f - 1.0f);
    if (n == 0)
        return v;
    const auto at = [&] (int i) -> float& { return v[static_cast<size_t> (i % n)]; };
    switch (c)
    {
    case Content::noise:
    case Content::denormals:
        break;
    case Content::nanInside:
        at (n / 2) = kNaN;
        at (0) = -kNaN;
        break;
    case Content::infinities:
        at (n / 3) = kInf;
        at ((2 * n) / 3 + 1) = -kInf;
        break;
    case Content::loudestLast:
        at (n - 1) = -0.99f;
        break;
    }
    return v;
}

std::vector<int> lengths()
{
    std::vector<int> n;
    for (int i = 0; i <= 65; ++i)
        n.push_back (i);
    for (int i : { 511, 512, 513, 4096 })
        n.push_back (i);
    return n;
}

const float kGains[] = { 0.0f, 1.0f, juce::Decibels::decibelsToGain (-24.0f), juce::Decibels::decibelsToGain (24.0f) };
} // namespace

// measure, measureAndScale and scale of every set on every length 0..65 and
// 511/512/513/4096, at every offset 0..7 of the pointer, with NaN, infinite
// and denormal samples, at gains 0, 1, -24 dB and +24 dB, with denormals kept
// and flushed: sums within 1e-9 of the plain loop, peaks exact, measure and
// measureAndScale adding the same sum to the last bit, and every output
// sample bit-identical to the framework's vector multiply.
TEST (Kernels, EverySetMatchesThePlainDefinitions)
{
    juce::Random rng (7);
    const auto sets = availableKernels();

    for (const bool flush : { false, true })
    {
        std::optional<juce::ScopedNoDenormals> flushing;
        if (flush)
            flushing.emplace();

        for (const auto content :
             { Content::noise, Content::nanInside, Content::infinities, Content::denormals, Content::loudestLast })
            for (const int n : lengths())
            {
                // Room for every offset; the samples sit at the offset in a copy.
                const auto source = makeSamples (content, n, rng);
                std::vector<float> in (static_cast<size_t> (n + 8)), out (in.size()), expected (in.size());

                for (int offset = 0; offset < 8; ++offset)
                {
                    std::copy (source.begin(), source.end(), in.begin() + offset);
                    const float* x = in.data() + offset;

                    double refSum = 0.25;
                    float refPeak = 0.1f;
                    reference (x, n, refSum, refPeak);

                    for (const auto* set : sets)
                    {
                        const auto where = std::string (set->name) + " / " + nameOf (content) + " / n " +
                                           std::to_string (n) + " / +" + std::to_string (offset) +
                                           (flush ? " / flushed" : "");

                        double sum = 0.25;
                        float peak = 0.1f;
                        set->measure (x, n, sum, peak);
                        EXPECT_TRUE (sameSum (sum, refSum)) << where << ": " << sum << " vs " << refSum;
                        EXPECT_TRUE (sameBits (peak, refPeak)) << where << ": " << peak << " vs " << refPeak;
                        EXPECT_FALSE (std::isnan (peak)) << where;

                        for (const float gain : kGains)
                        {
                            std::copy (in.begin(), in.end(), expected.begin());
                            juce::FloatVectorOperations::multiply (expected.data() + offset, gain, n);

                            std::copy (in.begin(), in.end(), out.begin());
                            double fusedSum = 0.25;
                            float fusedPeak = 0.1f;
                            set->measureAndScale (out.data() + offset, n, gain, fusedSum, fusedPeak);
                            EXPECT_TRUE (identicalSum (fusedSum, sum))
                                << where << " gain " << gain << ": fused sum " << fusedSum << " vs " << sum;
                            EXPECT_TRUE (sameBits (fusedPeak, peak)) << where << " gain " << gain;
                            EXPECT_EQ (firstBitDifference (out.data(), expected.data(), n + 8), -1)
                                << where << " gain " << gain << " (measureAndScale)";

                            std::copy (in.begin(), in.end(), out.begin());
                            set->scale (out.data() + offset, n, gain);
                            EXPECT_EQ (firstBitDifference (out.data(), expected.data(), n + 8), -1)
                                << where << " gain " << gain << " (scale)";
                        }
                    }
                }
            }
    }
}

// A running peak and sum carried in from earlier blocks: kept when no sample
// beats the peak, raised when one does.
TEST (Kernels, RunningValuesCarryOver)
{
    juce::Random rng (3);
    auto quiet = makeSamples (Content::noise, 300, rng);
    for (auto& x : quiet)
        x *= 0.5f;

    for (const auto* set : availableKernels())
        for (const float startPeak : { 0.75f, 0.1f })
        {
            double refSum = 12.5, sum = 12.5;
            float refPeak = startPeak, peak = startPeak;
            reference (quiet.data(), 300, refSum, refPeak);
            set->measure (quiet.data(), 300, sum, peak);
            EXPECT_TRUE (sameSum (sum, refSum)) << set->name;
            EXPECT_EQ (peak, refPeak) << set->name << " from " << startPeak;
        }
}

namespace
{
// What processBlock must leave behind, worked out with the plain definitions.
struct Expected
{
    std::vector<std::vector<float>> channels;
    double sum[2] = { 0.0, 0.0 };
    float peak[2] = { 0.0f, 0.0f };
    std::uint64_t count[2] = { 0, 0 };
};

// Accumulators as earlier blocks left them, so every step must add to them.
constexpr double kSeedSum = 1.0;
constexpr std::uint64_t kSeedCount = 7;
constexpr float kSeedPeak = 0.05f;

void seedAccumulators (GainStager& stager)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        stager.sumSquares[ch].store (kSeedSum);
        stager.sampleCount[ch].store (kSeedCount);
        stager.peakLevel[ch].store (kSeedPeak);
    }
}

struct StagerCase
{
    const char* name;
    int channels;
    int samples;
    float gain;
    bool committed = false;
    bool cleared = false;
    Content content = Content::noise;
};
} // namespace

// The stager's one-pass block step with each kernel set: channels 0 and 1
// measured, every channel multiplied, a cleared buffer measured but left
// untouched and still marked cleared. Committed blocks go through
// processBlock's multiply-only path (the set chosen for this CPU): nothing
// measured, every channel multiplied, a cleared buffer untouched.
TEST (Kernels, StagerBlockStepMatchesThePlainDefinitions)
{
    const float minus24 = juce::Decibels::decibelsToGain (-24.0f);
    const float plus24 = juce::Decibels::decibelsToGain (24.0f);
    const StagerCase cases[] = {
        { "mono", 1, 512, minus24 },
        { "stereo", 2, 512, plus24 },
        { "three channels", 3, 513, minus24 },
        { "eight channels", 8, 64, 0.0f },
        { "stereo at unity", 2, 511, 1.0f },
        { "stereo, NaN and infinities", 2, 4096, minus24, false, false, Content::infinities },
        { "stereo, NaN", 2, 100, plus24, false, false, Content::nanInside },
        { "committed stereo", 2, 512, minus24, true },
        { "committed eight channels", 8, 33, plus24, true },
        { "cleared stereo", 2, 512, minus24, false, true },
        { "cleared three channels, committed", 3, 512, minus24, true, true },
        { "empty block", 2, 0, minus24 },
    };

    juce::Random rng (11);
    for (const auto* set : availableKernels())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (set->name) + " / " + c.name);
            juce::AudioBuffer<float> buffer (c.channels, c.samples);
            Expected e;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                auto samples = makeSamples (c.content, c.samples, rng);
                if (c.cleared)
                    std::fill (samples.begin(), samples.end(), 0.0f);
                else
                    std::copy (samples.begin(), samples.end(), buffer.getWritePointer (ch));

                if (ch < 2 && !c.committed)
                {
                    e.sum[ch] = kSeedSum;
                    e.peak[ch] = kSeedPeak;
                    reference (samples.data(), c.samples, e.sum[ch], e.peak[ch]);
                    e.count[ch] = kSeedCount + static_cast<std::uint64_t> (c.samples);
                }
                if (!c.cleared)
                    juce::FloatVectorOperations::multiply (samples.data(), c.gain, c.samples);
                e.channels.push_back (samples);
            }
            if (c.cleared)
                buffer.clear();
            const juce::AudioBuffer<float> input (buffer);

            if (c.committed && set != &zeph::dsp::activeKernels())
                continue;

            LumnAudioProcessor processor;
            GainStager& stager = processor.gainStager;
            stager.applyPendingReset();
            seedAccumulators (stager);
            if (c.committed)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    e.sum[ch] = kSeedSum;
                    e.peak[ch] = kSeedPeak;
                    e.count[ch] = kSeedCount;
                }
                zeph::test::setPlain (processor, ParamIDs::gainDb, juce::Decibels::gainToDecibels (c.gain, -100.0f));
                stager.markCommitted();
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
            }
            else
                stager.accumulateAndApply (buffer, c.gain, *set);

            for (int ch = 0; ch < 2; ++ch)
            {
                if (ch >= c.channels)
                {
                    EXPECT_EQ (stager.sampleCount[ch].load(), kSeedCount);
                    continue;
                }
                EXPECT_TRUE (sameSum (stager.sumSquares[ch].load(), e.sum[ch])) << "channel " << ch;
                EXPECT_TRUE (sameBits (stager.peakLevel[ch].load(), e.peak[ch])) << "channel " << ch;
                EXPECT_EQ (stager.sampleCount[ch].load(), e.count[ch]) << "channel " << ch;
            }
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_EQ (firstBitDifference (buffer.getReadPointer (ch), e.channels[static_cast<size_t> (ch)].data(),
                                               c.samples),
                           -1)
                    << "channel " << ch;
            EXPECT_EQ (buffer.hasBeenCleared(), c.cleared);

            // The measure-only step (what zeph-stage runs) adds exactly what
            // the one-pass step added.
            if (!c.committed)
            {
                GainStager measureOnly;
                measureOnly.applyPendingReset();
                seedAccumulators (measureOnly);
                measureOnly.accumulate (input, *set);
                for (int ch = 0; ch < juce::jmin (c.channels, 2); ++ch)
                {
                    const double a = measureOnly.sumSquares[ch].load(), b = stager.sumSquares[ch].load();
                    EXPECT_TRUE (identicalSum (a, b)) << "channel " << ch << ": " << a << " vs " << b;
                    EXPECT_TRUE (sameBits (measureOnly.peakLevel[ch].load(), stager.peakLevel[ch].load()));
                }
            }
        }
}
