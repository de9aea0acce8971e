// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelKernels.h"

#include <cmath>

#if ZEPH_HAS_X86_KERNELS
    #include <immintrin.h>
    #if defined(__GNUC__) || defined(__clang__)
        #define ZEPH_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
    #else
        #define ZEPH_TARGET_AVX2_FMA
        #include <juce_core/juce_core.h>
    #endif
#endif

namespace zeph::dsp
{
namespace
{
    // Scalar tail shared by the kernels: the same rule as the vector body.
    inline void accumulateTail (const float* x, int begin, int end, double& sum, float& peak) noexcept
    {
        for (int i = begin; i < end; ++i)
        {
            const double d = static_cast<double> (x[i]);
            sum += d * d;
            const float a = std::fabs (x[i]);
            if (a > peak)
                peak = a;
        }
    }
} // namespace

void accumulatePortable (const float* x, int n, double& sumSquares, float& peak) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    float p = peak;
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const double d0 = static_cast<double> (x[i]);
        const double d1 = static_cast<double> (x[i + 1]);
        const double d2 = static_cast<double> (x[i + 2]);
        const double d3 = static_cast<double> (x[i + 3]);
        s0 += d0 * d0;
        s1 += d1 * d1;
        s2 += d2 * d2;
        s3 += d3 * d3;

        for (int k = 0; k < 4; ++k)
        {
            const float a = std::fabs (x[i + k]);
            if (a > p)
                p = a;
        }
    }

    double tail = 0.0;
    accumulateTail (x, i, n, tail, p);
    sumSquares += ((s0 + s1) + (s2 + s3)) + tail;
    peak = p;
}

#if ZEPH_HAS_X86_KERNELS
namespace
{
    // Largest lane of v that is strictly greater than peak (NaN lanes never win).
    inline float reducePeak (const float* lanes, int count, float peak) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (lanes[i] > peak)
                peak = lanes[i];
        return peak;
    }
} // namespace

void accumulateSse2 (const float* x, int n, double& sumSquares, float& peak) noexcept
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
    // maxps returns its second operand when either is NaN, so keeping the
    // running peak second means a NaN sample never replaces it.
    __m128 pk = _mm_set1_ps (peak);
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const __m128 v0 = _mm_loadu_ps (x + i);
        const __m128 v1 = _mm_loadu_ps (x + i + 4);
        const __m128d d0 = _mm_cvtps_pd (v0);
        const __m128d d1 = _mm_cvtps_pd (_mm_movehl_ps (v0, v0));
        const __m128d d2 = _mm_cvtps_pd (v1);
        const __m128d d3 = _mm_cvtps_pd (_mm_movehl_ps (v1, v1));
        a0 = _mm_add_pd (a0, _mm_mul_pd (d0, d0));
        a1 = _mm_add_pd (a1, _mm_mul_pd (d1, d1));
        a2 = _mm_add_pd (a2, _mm_mul_pd (d2, d2));
        a3 = _mm_add_pd (a3, _mm_mul_pd (d3, d3));
        pk = _mm_max_ps (_mm_and_ps (v0, absMask), pk);
        pk = _mm_max_ps (_mm_and_ps (v1, absMask), pk);
    }

    alignas (16) double sums[2];
    _mm_store_pd (sums, _mm_add_pd (_mm_add_pd (a0, a1), _mm_add_pd (a2, a3)));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, pk);

    float p = reducePeak (lanes, 4, peak);
    double tail = 0.0;
    accumulateTail (x, i, n, tail, p);
    sumSquares += (sums[0] + sums[1]) + tail;
    peak = p;
}

ZEPH_TARGET_AVX2_FMA void accumulateAvx2 (const float* x, int n, double& sumSquares, float& peak) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    // Eight independent sums hide the latency of the fused multiply-adds.
    // Each group of four samples is widened straight from memory, which
    // saves the lane extraction a widening of a loaded register would need.
    __m256d acc[8];
    for (auto& a : acc)
        a = _mm256_setzero_pd();
    __m256 pk0 = _mm256_set1_ps (peak), pk1 = pk0;
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        for (int k = 0; k < 8; ++k)
        {
            // The square of a float is exact in double, so the fused
            // multiply-add rounds exactly like a multiply followed by an add.
            const __m256d d = _mm256_cvtps_pd (_mm_loadu_ps (x + i + 4 * k));
            acc[k] = _mm256_fmadd_pd (d, d, acc[k]);
        }
        pk0 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), absMask), pk0);
        pk1 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 8), absMask), pk1);
        pk0 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 16), absMask), pk0);
        pk1 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 24), absMask), pk1);
    }

    for (; i + 8 <= n; i += 8)
    {
        const __m256d lo = _mm256_cvtps_pd (_mm_loadu_ps (x + i));
        const __m256d hi = _mm256_cvtps_pd (_mm_loadu_ps (x + i + 4));
        acc[0] = _mm256_fmadd_pd (lo, lo, acc[0]);
        acc[1] = _mm256_fmadd_pd (hi, hi, acc[1]);
        pk0 = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i), absMask), pk0);
    }

    const __m256d s01 = _mm256_add_pd (_mm256_add_pd (acc[0], acc[1]), _mm256_add_pd (acc[2], acc[3]));
    const __m256d s23 = _mm256_add_pd (_mm256_add_pd (acc[4], acc[5]), _mm256_add_pd (acc[6], acc[7]));
    alignas (32) double sums[4];
    _mm256_store_pd (sums, _mm256_add_pd (s01, s23));
    alignas (32) float lanes[16];
    _mm256_store_ps (lanes, pk0);
    _mm256_store_ps (lanes + 8, pk1);

    float p = reducePeak (lanes, 16, peak);
    double tail = 0.0;
    accumulateTail (x, i, n, tail, p);
    sumSquares += ((sums[0] + sums[1]) + (sums[2] + sums[3])) + tail;
    peak = p;
}

bool cpuSupportsAvx2Fma() noexcept
{
    #if defined(__GNUC__) || defined(__clang__)
    // The compiler runtime also checks that the OS saves the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    #else
    return juce::SystemStats::hasAVX2() && juce::SystemStats::hasFMA3();
    #endif
}
#endif

namespace
{
    struct Selection
    {
        AccumulateFn fn;
        const char* name;
    };

    Selection selectKernel() noexcept
    {
#if ZEPH_HAS_X86_KERNELS
        if (cpuSupportsAvx2Fma())
            return { accumulateAvx2, "avx2+fma" };
        return { accumulateSse2, "sse2" };
#else
        return { accumulatePortable, "portable" };
#endif
    }

    // Chosen during static initialisation, so the audio thread never pays for
    // (or waits on) a first-use guard.
    const Selection selected = selectKernel();
} // namespace

AccumulateFn activeAccumulate() noexcept { return selected.fn; }
const char* activeAccumulateName() noexcept { return selected.name; }
} // namespace zeph::dsp
