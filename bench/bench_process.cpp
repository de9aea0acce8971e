// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of processBlock on a stereo 512-sample block of noise, against the
// gain alone (one vector multiply per channel) measured in the same run.
// Prints "ratio processBlock/gain-only: X".
//
// Also processBlock on blocks of denormals (1e-38) and of NaN and infinities,
// against ordinary audio in the same run: each iteration copies a fresh block
// in (processing flushes denormals to zero in place), so all three pay the
// same copy. Prints "ratio processBlock denormal/ordinary: X" and
// "ratio processBlock non-finite/ordinary: X". For comparison it prints what
// the gain multiply alone costs on denormals without flushing, the cost the
// audio path avoids.
#include "LevelKernels.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace
{
constexpr int kChannels = 2;
constexpr int kSamples = 512;

juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> buffer (kChannels, kSamples);
    juce::Random rng (99);
    for (int ch = 0; ch < kChannels; ++ch)
        for (int i = 0; i < kSamples; ++i)
            buffer.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

enum class Input
{
    ordinary,  // noise in [-1, 1)
    denormal,  // +-1e-38 and smaller, below the normal range
    nonFinite, // NaN, +inf and -inf
};

juce::AudioBuffer<float> makeInput (Input kind)
{
    if (kind == Input::ordinary)
        return makeNoise();

    juce::AudioBuffer<float> buffer (kChannels, kSamples);
    juce::Random rng (7);
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    for (int ch = 0; ch < kChannels; ++ch)
        for (int i = 0; i < kSamples; ++i)
            buffer.setSample (
                ch, i, kind == Input::denormal ? 1e-38f * (rng.nextFloat() * 2.0f - 1.0f) : nonFinite[rng.nextInt (3)]);
    return buffer;
}

// The gain stays at 0 dB so the noise neither decays nor grows across
// iterations: both loops then see the same numbers every time.
void BM_GainOnly (benchmark::State& state)
{
    auto buffer = makeNoise();
    const float gain = juce::Decibels::decibelsToGain (0.0f);
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gain, kSamples);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kChannels * kSamples);
}

void BM_ProcessBlock (benchmark::State& state)
{
    // On the heap, as a host's wrapper creates it.
    auto processor = std::make_unique<LumnAudioProcessor>();
    processor->prepareToPlay (48000.0, kSamples);
    auto buffer = makeNoise();
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kChannels * kSamples);
    state.SetLabel (zeph::dsp::activeAccumulateName());
}

// processBlock on a fresh copy of the given input every iteration.
void BM_ProcessFreshBlock (benchmark::State& state, Input kind)
{
    auto processor = std::make_unique<LumnAudioProcessor>();
    processor->prepareToPlay (48000.0, kSamples);
    const auto source = makeInput (kind);
    juce::AudioBuffer<float> buffer (kChannels, kSamples);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), source.getReadPointer (ch), kSamples);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kChannels * kSamples);
}

// Diagnostics: the gain multiply alone on a fresh copy of the input, in the
// caller's floating-point mode (denormals not flushed), as a path without
// the flushing guard would run it.
void BM_GainUnflushed (benchmark::State& state, Input kind)
{
    const auto source = makeInput (kind);
    juce::AudioBuffer<float> buffer (kChannels, kSamples);
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
        {
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), source.getReadPointer (ch), kSamples);
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gain, kSamples);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

// Diagnostics: the measuring pass alone, per kernel, on the same block.
void BM_MeasureOnly (benchmark::State& state, zeph::dsp::AccumulateFn kernel)
{
    auto buffer = makeNoise();
    for (auto _ : state)
    {
        double s0 = 0.0, s1 = 0.0;
        float p0 = 0.0f, p1 = 0.0f;
        kernel (buffer.getReadPointer (0), kSamples, s0, p0);
        kernel (buffer.getReadPointer (1), kSamples, s1, p1);
        benchmark::DoNotOptimize (s0);
        benchmark::DoNotOptimize (s1);
        benchmark::DoNotOptimize (p0);
        benchmark::DoNotOptimize (p1);
    }
}

BENCHMARK (BM_GainOnly);
BENCHMARK (BM_ProcessBlock);
BENCHMARK_CAPTURE (BM_ProcessFreshBlock, ordinary, Input::ordinary);
BENCHMARK_CAPTURE (BM_ProcessFreshBlock, denormal, Input::denormal);
BENCHMARK_CAPTURE (BM_ProcessFreshBlock, nonfinite, Input::nonFinite);
BENCHMARK_CAPTURE (BM_GainUnflushed, ordinary, Input::ordinary);
BENCHMARK_CAPTURE (BM_GainUnflushed, denormal, Input::denormal);
BENCHMARK_CAPTURE (BM_MeasureOnly, portable, zeph::dsp::accumulatePortable);
#if ZEPH_HAS_X86_KERNELS
BENCHMARK_CAPTURE (BM_MeasureOnly, sse2, zeph::dsp::accumulateSse2);
BENCHMARK_CAPTURE (BM_MeasureOnly, avx2, zeph::dsp::accumulateAvx2);
#endif

// Console output as usual, plus the per-iteration times for the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerIteration;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                nsPerIteration[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto gainOnly = reporter.nsPerIteration.find ("BM_GainOnly");
    const auto process = reporter.nsPerIteration.find ("BM_ProcessBlock");
    if (gainOnly == reporter.nsPerIteration.end() || process == reporter.nsPerIteration.end() ||
        gainOnly->second <= 0.0)
    {
        std::fprintf (stderr, "both benchmarks must run to compute the ratio\n");
        return 1;
    }

    std::printf ("kernel: %s\n", zeph::dsp::activeAccumulateName());
    std::printf ("ratio processBlock/gain-only: %.2f\n", process->second / gainOnly->second);

    // Each pair was measured in this run; a pair left out by a filter prints nothing.
    const auto ratio = [&reporter] (const char* label, const char* numerator, const char* denominator)
    {
        const auto n = reporter.nsPerIteration.find (numerator);
        const auto d = reporter.nsPerIteration.find (denominator);
        if (n != reporter.nsPerIteration.end() && d != reporter.nsPerIteration.end() && d->second > 0.0)
            std::printf ("%s: %.2f\n", label, n->second / d->second);
    };
    ratio ("ratio processBlock denormal/ordinary", "BM_ProcessFreshBlock/denormal", "BM_ProcessFreshBlock/ordinary");
    ratio ("ratio processBlock non-finite/ordinary", "BM_ProcessFreshBlock/nonfinite", "BM_ProcessFreshBlock/ordinary");
    ratio ("ratio gain multiply without flushing, denormal/ordinary (diagnostic)", "BM_GainUnflushed/denormal",
           "BM_GainUnflushed/ordinary");
    return 0;
}
