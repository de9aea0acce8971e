// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelKernels.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The plain definition: one running double sum, one comparison per sample.
void reference (const float* x, int n, double& s, float& p)
{
    // Each sample is squared in double, so a value near float's maximum, such as 3.0e38, whose
    // square would overflow a float, still adds a finite amount.
    for (int i = 0; i < n; ++i)
    {
        s += static_cast<double> (x[i]) * static_cast<double> (x[i]);
        // A NaN sample compares false here, so it never becomes the peak; it only turns the sum
        // into NaN.
        if (std::fabs (x[i]) > p)
            p = std::fabs (x[i]);
    }
}

// Pairs the label printed in failure messages with the function under test.
struct Kernel
{
    const char* name;
    zeph::dsp::AccumulateFn fn;
};

std::vector<Kernel> availableKernels()
{
    // The portable kernel is always listed; the x86 ones are added only when the build defines
    // ZEPH_HAS_X86_KERNELS.
    std::vector<Kernel> k{ { "portable", zeph::dsp::accumulatePortable } };
#if ZEPH_HAS_X86_KERNELS
    k.push_back ({ "sse2", zeph::dsp::accumulateSse2 });
    // Listed only when cpuSupportsAvx2Fma reports support; otherwise it is skipped with a note
    // rather than a failure.
    if (zeph::dsp::cpuSupportsAvx2Fma())
        k.push_back ({ "avx2+fma", zeph::dsp::accumulateAvx2 });
    else
        std::printf ("note: this CPU has no AVX2+FMA; that kernel is not exercised here\n");
#endif
    // The function activeAccumulate hands out on this machine is checked too, under its own label.
    k.push_back ({ "active", zeph::dsp::activeAccumulate() });
    return k;
}

// NaN matches only NaN, and an infinity only the same infinity; finite sums may differ by 1e-9 of
// the larger, so 1.0 and 1.0000000005 match, and the 1e-300 term gives sums at or near zero a
// small absolute margin.
bool sameSum (double a, double b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    if (std::isinf (a) || std::isinf (b))
        return a == b;
    return std::abs (a - b) <= 1e-9 * std::max (std::abs (a), std::abs (b)) + 1e-300;
}
} // namespace

TEST (Kernels, EveryPathMatchesThePlainDefinition)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Signal
    {
        std::string name;
        std::vector<float> data;
        float startPeak = 0.0f;
        double startSum = 0.0;
    };

    // A fixed seed gives the same signals on every run, so a failure repeats.
    juce::Random rng (7);
    auto noise = [&rng] (int n, float amp)
    {
        std::vector<float> v (static_cast<size_t> (n));
        for (auto& x : v)
            x = amp * (rng.nextFloat() * 2.0f - 1.0f);
        return v;
    };

    std::vector<Signal> signals;
    // Lengths sit on and around multiples of 4, 8 and 16, so empty input, exact multiples and
    // leftover samples are each exercised.
    for (int n : { 0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 64, 480, 512, 1000, 4099 })
        signals.push_back ({ "noise " + std::to_string (n), noise (n, 1.0f) });

    auto withAt = [&] (std::string name, int n, int at, float value)
    {
        // The rest of the signal is half-amplitude noise, so the planted -0.99 is the peak.
        auto v = noise (n, 0.5f);
        v[static_cast<size_t> (at)] = value;
        signals.push_back ({ std::move (name), std::move (v) });
    };
    withAt ("NaN in vector body", 512, 37, nan);
    withAt ("NaN in tail", 515, 513, nan);
    withAt ("NaN first", 64, 0, nan);
    withAt ("+inf", 100, 50, inf);
    withAt ("-inf in tail", 35, 33, -inf);
    withAt ("negative peak", 256, 200, -0.99f);
    // Squared in float, 3.0e38 would become inf, and the sum would then fail sameSum against the
    // reference.
    withAt ("huge", 64, 9, 3.0e38f);
    // 1.0e-40 lies below float's smallest normal value.
    withAt ("denormal", 40, 5, 1.0e-40f);

    signals.push_back ({ "all NaN", std::vector<float> (48, nan) });
    signals.push_back ({ "constant", std::vector<float> (1000, 0.25f) });
    // fabs(-0.0) is 0, which is not greater than the starting peak of 0, so the peak stays 0.
    signals.push_back ({ "negative zeros", std::vector<float> (20, -0.0f) });
    // Nonzero start values check that kernels add to s and p: 0.75 exceeds any half-amplitude
    // sample, so the peak stays, while 0.1 gets raised.
    signals.push_back ({ "running peak stays", noise (300, 0.5f), 0.75f, 12.5 });
    signals.push_back ({ "running peak raised", noise (300, 0.5f), 0.1f, 1.0e6 });

    for (const auto& kernel : availableKernels())
        for (const auto& sig : signals)
            for (int offset : { 0, 1, 3 }) // unaligned starts
            {
                // For the empty signal only offset 0 runs; offset 1 of a one-sample signal runs
                // with n = 0.
                if (offset > static_cast<int> (sig.data.size()))
                    continue;
                const float* x = sig.data.data() + offset;
                const int n = static_cast<int> (sig.data.size()) - offset;

                double refSum = sig.startSum, gotSum = sig.startSum;
                float refPeak = sig.startPeak, gotPeak = sig.startPeak;
                reference (x, n, refSum, refPeak);
                kernel.fn (x, n, gotSum, gotPeak);

                EXPECT_TRUE (sameSum (gotSum, refSum))
                    << kernel.name << " / " << sig.name << " +" << offset << ": " << gotSum << " vs " << refSum;
                EXPECT_EQ (gotPeak, refPeak) << kernel.name << " / " << sig.name << " +" << offset;
                // Start peaks are never NaN and the reference never takes one, so a NaN peak is
                // reported on its own.
                EXPECT_FALSE (std::isnan (gotPeak)) << kernel.name << " / " << sig.name;
            }
}
