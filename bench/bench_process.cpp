// zeph_bench: processBlock's cost against the gain alone and against the multiply-only path.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of processBlock on a stereo 512-sample block of noise, against the
// gain alone (the framework's vector multiply on each channel) and against
// processBlock with the measurement committed (the multiply-only path),
// measured in the same run over several placements of the audio buffers
// relative to each other and to the processor, interleaved. The cost of a
// loop over memory depends on where its data lands (cache sets, 4 KiB
// aliasing between the loads of one stream and the stores of another), so one
// placement can flatter or punish either side. Prints the spread of the
// per-placement ratios, then their medians:
// "ratio processBlock/gain-only: X" and "ratio processBlock/measure-free: X".
//
// Also processBlock on blocks of denormals (1e-38) and of NaN and infinities,
// against ordinary audio in the same run: each iteration copies a fresh block
// in (processing flushes denormals to zero in place), so all three pay the
// same copy. Prints "ratio processBlock denormal/ordinary: X" and
// "ratio processBlock non-finite/ordinary: X". For comparison it prints what
// the gain multiply alone costs on denormals without flushing, the cost the
// audio path avoids.
#include "AudioPath.h"
#include "LevelKernels.h"
#include "Parameters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// processBlock's work without the plug-in around it: the core's audio path
// on a gain stager and three parameter values, as a fresh processor holds
// them (0 dB, RMS, the default target), with the host's transport playing.
// processBlock is a call of this, after asking the host's playhead, and
// nothing else.
class Instance
{
public:
    Instance() { stager.requestReset(); } // as prepareToPlay does

    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        path.process (stager, buffer, { &gainDb, &mode, &target }, zeph::AudioPath::Transport::playing);
    }

    GainStager stager;

private:
    std::atomic<float> gainDb{ zeph::params::kGainDefaultDb };
    std::atomic<float> mode{ 0.0f };
    std::atomic<float> target{ zeph::params::kTargetDefaultDb };
    zeph::AudioPath path;
};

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

// Where one placement puts the two channels (in floats from the start of the
// audio area) and the instance (in bytes from the start of the arena).
struct Placement
{
    int channel0;
    int channel1;
    int processorOffset;
};

// Aligned and misaligned starts, channels packed, 4 KiB and 16 KiB apart and
// at odd distances, the instance at several distances from the audio.
constexpr Placement kPlacements[] = {
    { 0, 512, 0 },         { 0, 1024, 64 },  { 1, 515, 128 },      { 3, 1027, 192 },
    { 8, 600, 4096 - 64 }, { 5, 2055, 320 }, { 16, 4096 + 16, 0 }, { 2, 530, 448 },
};
constexpr int kNumPlacements = static_cast<int> (std::size (kPlacements));

// One 4 KiB-aligned arena holding an instance and a stereo block at a placement.
class PlacedBlock
{
public:
    explicit PlacedBlock (const Placement& p)
        : arena (static_cast<std::byte*> (std::aligned_alloc (4096, kArenaBytes)))
    {
        instance = new (arena + p.processorOffset) Instance();
        auto* audio = reinterpret_cast<float*> (arena + kAudioStart);
        channels[0] = audio + p.channel0;
        channels[1] = audio + p.channel1;
        const auto noise = makeNoise();
        for (int ch = 0; ch < kChannels; ++ch)
            std::copy (noise.getReadPointer (ch), noise.getReadPointer (ch) + kSamples, channels[ch]);
    }

    ~PlacedBlock()
    {
        instance->~Instance();
        std::free (arena);
    }

    PlacedBlock (const PlacedBlock&) = delete;
    PlacedBlock& operator= (const PlacedBlock&) = delete;

    Instance& plugin() { return *instance; }
    juce::AudioBuffer<float> buffer() { return juce::AudioBuffer<float> (channels, kChannels, kSamples); }
    float* channel (int ch) { return channels[ch]; }

private:
    static constexpr size_t kAudioStart = 64 * 1024;
    static constexpr size_t kArenaBytes = kAudioStart + 64 * 1024;
    static_assert (sizeof (Instance) + 4096 < kAudioStart);

    std::byte* arena;
    Instance* instance = nullptr;
    float* channels[kChannels] = {};
};

// The gain stays at 0 dB so the noise neither decays nor grows across
// iterations: every loop sees the same numbers every time.
void BM_GainOnly (benchmark::State& state, int placement)
{
    PlacedBlock block (kPlacements[placement]);
    const float gain = juce::Decibels::decibelsToGain (0.0f);
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            juce::FloatVectorOperations::multiply (block.channel (ch), gain, kSamples);
        benchmark::DoNotOptimize (block.channel (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kChannels * kSamples);
}

// processBlock measuring (committed false) or only multiplying (committed).
void BM_Process (benchmark::State& state, int placement, bool committed)
{
    PlacedBlock block (kPlacements[placement]);
    auto buffer = block.buffer();
    block.plugin().processBlock (buffer); // services the reset of prepareToPlay
    if (committed)
        block.plugin().stager.markCommitted();
    for (auto _ : state)
    {
        block.plugin().processBlock (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kChannels * kSamples);
    state.SetLabel (zeph::dsp::activeKernels().name);
}

// processBlock on a fresh copy of the given input every iteration.
void BM_ProcessFreshBlock (benchmark::State& state, Input kind)
{
    auto instance = std::make_unique<Instance>();
    const auto source = makeInput (kind);
    juce::AudioBuffer<float> buffer (kChannels, kSamples);
    for (auto _ : state)
    {
        for (int ch = 0; ch < kChannels; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), source.getReadPointer (ch), kSamples);
        instance->processBlock (buffer);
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

// Diagnostics: the measuring pass alone, per kernel set, on the same block.
void BM_MeasureOnly (benchmark::State& state, const zeph::dsp::KernelSet* kernels)
{
#if ZEPH_HAS_X86_KERNELS
    if ((kernels == &zeph::dsp::avx2Kernels && !zeph::dsp::cpuSupportsAvx2Fma()) ||
        (kernels == &zeph::dsp::avx512Kernels && !zeph::dsp::cpuSupportsAvx512()))
    {
        state.SkipWithError ("this CPU does not take this kernel set");
        return;
    }
#endif
    auto buffer = makeNoise();
    for (auto _ : state)
    {
        double s0 = 0.0, s1 = 0.0;
        float p0 = 0.0f, p1 = 0.0f;
        kernels->measure (buffer.getReadPointer (0), kSamples, s0, p0);
        kernels->measure (buffer.getReadPointer (1), kSamples, s1, p1);
        benchmark::DoNotOptimize (s0);
        benchmark::DoNotOptimize (s1);
        benchmark::DoNotOptimize (p0);
        benchmark::DoNotOptimize (p1);
    }
}

BENCHMARK_CAPTURE (BM_ProcessFreshBlock, ordinary, Input::ordinary);
BENCHMARK_CAPTURE (BM_ProcessFreshBlock, denormal, Input::denormal);
BENCHMARK_CAPTURE (BM_ProcessFreshBlock, nonfinite, Input::nonFinite);
BENCHMARK_CAPTURE (BM_GainUnflushed, ordinary, Input::ordinary);
BENCHMARK_CAPTURE (BM_GainUnflushed, denormal, Input::denormal);
BENCHMARK_CAPTURE (BM_MeasureOnly, portable, &zeph::dsp::portableKernels);
#if ZEPH_HAS_X86_KERNELS
BENCHMARK_CAPTURE (BM_MeasureOnly, sse2, &zeph::dsp::sse2Kernels);
BENCHMARK_CAPTURE (BM_MeasureOnly, avx2, &zeph::dsp::avx2Kernels);
BENCHMARK_CAPTURE (BM_MeasureOnly, avx512, &zeph::dsp::avx512Kernels);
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

std::string placementName (const char* what, int placement)
{
    return std::string (what) + "/p" + std::to_string (placement);
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    for (int p = 0; p < kNumPlacements; ++p)
    {
        benchmark::RegisterBenchmark (placementName ("BM_GainOnly", p).c_str(), BM_GainOnly, p);
        benchmark::RegisterBenchmark (placementName ("BM_ProcessBlock", p).c_str(), BM_Process, p, false);
        benchmark::RegisterBenchmark (placementName ("BM_ProcessCommitted", p).c_str(), BM_Process, p, true);
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const auto timeOf = [&reporter] (const std::string& name)
    {
        const auto it = reporter.nsPerIteration.find (name);
        return it == reporter.nsPerIteration.end() ? 0.0 : it->second;
    };

    // Per placement: processBlock against the bare multiply and against the
    // multiply-only path, each pair measured in this run.
    std::vector<double> toGainOnly, toMeasureFree;
    std::printf ("kernel: %s\n", zeph::dsp::activeKernels().name);
    for (int p = 0; p < kNumPlacements; ++p)
    {
        const double process = timeOf (placementName ("BM_ProcessBlock", p));
        const double gainOnly = timeOf (placementName ("BM_GainOnly", p));
        const double committed = timeOf (placementName ("BM_ProcessCommitted", p));
        if (process <= 0.0 || gainOnly <= 0.0 || committed <= 0.0)
            continue;
        toGainOnly.push_back (process / gainOnly);
        toMeasureFree.push_back (process / committed);
        const auto& pl = kPlacements[p];
        std::printf ("placement %d (channels at +%d and +%d floats, processor at +%d bytes): processBlock %.1f ns, "
                     "gain-only %.1f ns, measure-free %.1f ns, ratios %.2f and %.2f\n",
                     p, pl.channel0, pl.channel1, pl.processorOffset, process, gainOnly, committed, toGainOnly.back(),
                     toMeasureFree.back());
    }
    if (toGainOnly.empty())
    {
        std::fprintf (stderr, "the placement benchmarks must run to compute the ratios\n");
        return 1;
    }

    const auto [lowest, highest] = std::minmax_element (toGainOnly.begin(), toGainOnly.end());
    const auto [lowestFree, highestFree] = std::minmax_element (toMeasureFree.begin(), toMeasureFree.end());
    std::printf ("spread over %zu placements: processBlock/gain-only %.2f to %.2f, processBlock/measure-free %.2f to "
                 "%.2f\n",
                 toGainOnly.size(), *lowest, *highest, *lowestFree, *highestFree);
    std::printf ("ratio processBlock/gain-only: %.2f\n", median (toGainOnly));
    std::printf ("ratio processBlock/measure-free: %.2f\n", median (toMeasureFree));

    // Each pair was measured in this run; a pair left out by a filter prints nothing.
    const auto ratio = [&timeOf] (const char* label, const char* numerator, const char* denominator)
    {
        const double n = timeOf (numerator), d = timeOf (denominator);
        if (n > 0.0 && d > 0.0)
            std::printf ("%s: %.2f\n", label, n / d);
    };
    ratio ("ratio processBlock denormal/ordinary", "BM_ProcessFreshBlock/denormal", "BM_ProcessFreshBlock/ordinary");
    ratio ("ratio processBlock non-finite/ordinary", "BM_ProcessFreshBlock/nonfinite", "BM_ProcessFreshBlock/ordinary");
    ratio ("ratio gain multiply without flushing, denormal/ordinary (diagnostic)", "BM_GainUnflushed/denormal",
           "BM_GainUnflushed/ordinary");
    return 0;
}
