// LevelKernels: the portable, SSE2, AVX2+FMA and AVX-512 sample loops, and the CPU check that picks one set.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelKernels.h"

#include <cmath>

#if ZEPH_HAS_X86_KERNELS
    #include <immintrin.h>
    #if defined(__GNUC__) || defined(__clang__)
        #define ZEPH_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
        #define ZEPH_TARGET_AVX512 __attribute__ ((target ("avx512f")))
    #else
        #define ZEPH_TARGET_AVX2_FMA
        #define ZEPH_TARGET_AVX512
        #include <juce_core/juce_core.h>
    #endif
#endif

// Each form is written once as a template on Scale: with Scale false it only
// reads (measure), with Scale true it also writes every sample back times the
// gain (measureAndScale). The additions happen in the same order either way,
// so both give the same sum to the last bit.
namespace zeph::dsp
{
namespace
{
    // Scalar tail shared by the forms: the same rule as their vector bodies.
    template <bool Scale>
    inline void measureTail (float* x, int begin, int end, float gain, double& sum, float& peak) noexcept
    {
        for (int i = begin; i < end; ++i)
        {
            const float v = x[i];
            const double d = static_cast<double> (v);
            sum += d * d;
            const float a = std::fabs (v);
            if (a > peak)
                peak = a;
            if constexpr (Scale)
                x[i] = v * gain;
        }
    }

    // x is only written through when Scale is true.
    template <bool Scale>
    void measurePortable (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        float p = peak;
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            const float v[4] = { x[i], x[i + 1], x[i + 2], x[i + 3] };
            const double d0 = static_cast<double> (v[0]);
            const double d1 = static_cast<double> (v[1]);
            const double d2 = static_cast<double> (v[2]);
            const double d3 = static_cast<double> (v[3]);
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;

            for (int k = 0; k < 4; ++k)
            {
                const float a = std::fabs (v[k]);
                if (a > p)
                    p = a;
                if constexpr (Scale)
                    x[i + k] = v[k] * gain;
            }
        }

        double tail = 0.0;
        measureTail<Scale> (x, i, n, gain, tail, p);
        sumSquares += ((s0 + s1) + (s2 + s3)) + tail;
        peak = p;
    }

    void measureOnlyPortable (const float* x, int n, double& sumSquares, float& peak) noexcept
    {
        // Not written through: the Scale = false form only reads.
        measurePortable<false> (const_cast<float*> (x), n, 1.0f, sumSquares, peak);
    }

    void measureAndScalePortable (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        measurePortable<true> (x, n, gain, sumSquares, peak);
    }

    void scalePortable (float* x, int n, float gain) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] *= gain;
    }
} // namespace

const KernelSet portableKernels{ "portable", measureOnlyPortable, measureAndScalePortable, scalePortable };

#if ZEPH_HAS_X86_KERNELS
namespace
{
    // Largest lane strictly greater than peak (NaN lanes never win).
    inline float reducePeak (const float* lanes, int count, float peak) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (lanes[i] > peak)
                peak = lanes[i];
        return peak;
    }

    //==========================================================================
    template <bool Scale>
    void measureSse2 (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 g = _mm_set1_ps (gain);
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
            if constexpr (Scale)
            {
                _mm_storeu_ps (x + i, _mm_mul_ps (v0, g));
                _mm_storeu_ps (x + i + 4, _mm_mul_ps (v1, g));
            }
        }

        alignas (16) double sums[2];
        _mm_store_pd (sums, _mm_add_pd (_mm_add_pd (a0, a1), _mm_add_pd (a2, a3)));
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, pk);

        float p = reducePeak (lanes, 4, peak);
        double tail = 0.0;
        measureTail<Scale> (x, i, n, gain, tail, p);
        sumSquares += (sums[0] + sums[1]) + tail;
        peak = p;
    }

    void measureOnlySse2 (const float* x, int n, double& sumSquares, float& peak) noexcept
    {
        measureSse2<false> (const_cast<float*> (x), n, 1.0f, sumSquares, peak);
    }

    void measureAndScaleSse2 (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        measureSse2<true> (x, n, gain, sumSquares, peak);
    }

    void scaleSse2 (float* x, int n, float gain) noexcept
    {
        const __m128 g = _mm_set1_ps (gain);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m128 v0 = _mm_loadu_ps (x + i);
            const __m128 v1 = _mm_loadu_ps (x + i + 4);
            _mm_storeu_ps (x + i, _mm_mul_ps (v0, g));
            _mm_storeu_ps (x + i + 4, _mm_mul_ps (v1, g));
        }
        for (; i < n; ++i)
            x[i] *= gain;
    }

    //==========================================================================
    // Eight independent sums hide the latency of the fused multiply-adds.
    // Each group of four samples is widened straight from memory, which saves
    // the lane extraction a widening of a loaded register would need; the
    // same eight samples are loaded once more as a whole for the peak and the
    // gain. The square of a float is exact in double, so the fused
    // multiply-add rounds exactly like a multiply followed by an add.
    template <bool Scale>
    ZEPH_TARGET_AVX2_FMA void measureAvx2 (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 g = _mm256_set1_ps (gain);
        __m256d acc[8];
        for (auto& a : acc)
            a = _mm256_setzero_pd();
        __m256 pk0 = _mm256_set1_ps (peak), pk1 = pk0;
        int i = 0;

        for (; i + 32 <= n; i += 32)
        {
            for (int k = 0; k < 8; ++k)
            {
                const __m256d d = _mm256_cvtps_pd (_mm_loadu_ps (x + i + 4 * k));
                acc[k] = _mm256_fmadd_pd (d, d, acc[k]);
            }
            const __m256 v0 = _mm256_loadu_ps (x + i);
            const __m256 v1 = _mm256_loadu_ps (x + i + 8);
            const __m256 v2 = _mm256_loadu_ps (x + i + 16);
            const __m256 v3 = _mm256_loadu_ps (x + i + 24);
            pk0 = _mm256_max_ps (_mm256_and_ps (v0, absMask), pk0);
            pk1 = _mm256_max_ps (_mm256_and_ps (v1, absMask), pk1);
            pk0 = _mm256_max_ps (_mm256_and_ps (v2, absMask), pk0);
            pk1 = _mm256_max_ps (_mm256_and_ps (v3, absMask), pk1);
            if constexpr (Scale)
            {
                _mm256_storeu_ps (x + i, _mm256_mul_ps (v0, g));
                _mm256_storeu_ps (x + i + 8, _mm256_mul_ps (v1, g));
                _mm256_storeu_ps (x + i + 16, _mm256_mul_ps (v2, g));
                _mm256_storeu_ps (x + i + 24, _mm256_mul_ps (v3, g));
            }
        }

        for (; i + 8 <= n; i += 8)
        {
            const __m256d lo = _mm256_cvtps_pd (_mm_loadu_ps (x + i));
            const __m256d hi = _mm256_cvtps_pd (_mm_loadu_ps (x + i + 4));
            acc[0] = _mm256_fmadd_pd (lo, lo, acc[0]);
            acc[1] = _mm256_fmadd_pd (hi, hi, acc[1]);
            const __m256 v = _mm256_loadu_ps (x + i);
            pk0 = _mm256_max_ps (_mm256_and_ps (v, absMask), pk0);
            if constexpr (Scale)
                _mm256_storeu_ps (x + i, _mm256_mul_ps (v, g));
        }

        const __m256d s01 = _mm256_add_pd (_mm256_add_pd (acc[0], acc[1]), _mm256_add_pd (acc[2], acc[3]));
        const __m256d s23 = _mm256_add_pd (_mm256_add_pd (acc[4], acc[5]), _mm256_add_pd (acc[6], acc[7]));
        alignas (32) double sums[4];
        _mm256_store_pd (sums, _mm256_add_pd (s01, s23));
        // Every lane started at peak and never took a NaN, so a plain
        // maximum across the lanes is the new peak.
        __m128 m = _mm_max_ps (_mm256_castps256_ps128 (_mm256_max_ps (pk0, pk1)),
                               _mm256_extractf128_ps (_mm256_max_ps (pk0, pk1), 1));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));

        float p = _mm_cvtss_f32 (m);
        double tail = 0.0;
        measureTail<Scale> (x, i, n, gain, tail, p);
        sumSquares += ((sums[0] + sums[1]) + (sums[2] + sums[3])) + tail;
        peak = p;
    }

    ZEPH_TARGET_AVX2_FMA void measureOnlyAvx2 (const float* x, int n, double& sumSquares, float& peak) noexcept
    {
        measureAvx2<false> (const_cast<float*> (x), n, 1.0f, sumSquares, peak);
    }

    ZEPH_TARGET_AVX2_FMA void measureAndScaleAvx2 (float* x, int n, float gain, double& sumSquares,
                                                   float& peak) noexcept
    {
        measureAvx2<true> (x, n, gain, sumSquares, peak);
    }

    ZEPH_TARGET_AVX2_FMA void scaleAvx2 (float* x, int n, float gain) noexcept
    {
        const __m256 g = _mm256_set1_ps (gain);
        int i = 0;
        for (; i + 32 <= n; i += 32)
        {
            const __m256 v0 = _mm256_loadu_ps (x + i);
            const __m256 v1 = _mm256_loadu_ps (x + i + 8);
            const __m256 v2 = _mm256_loadu_ps (x + i + 16);
            const __m256 v3 = _mm256_loadu_ps (x + i + 24);
            _mm256_storeu_ps (x + i, _mm256_mul_ps (v0, g));
            _mm256_storeu_ps (x + i + 8, _mm256_mul_ps (v1, g));
            _mm256_storeu_ps (x + i + 16, _mm256_mul_ps (v2, g));
            _mm256_storeu_ps (x + i + 24, _mm256_mul_ps (v3, g));
        }
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps (x + i, _mm256_mul_ps (_mm256_loadu_ps (x + i), g));
        for (; i < n; ++i)
            x[i] *= gain;
    }

    //==========================================================================
    // GCC's AVX-512 headers fill unused mask lanes from a deliberately
    // self-initialised vector, which its own -Wuninitialized then reports.
    #if defined(__GNUC__) && !defined(__clang__)
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wuninitialized"
    #endif

    // The AVX2 form with vectors twice as wide: eight samples widened per
    // instruction, which is what bounds these loops. As there, each group of
    // eight is widened straight from memory rather than extracted from a
    // loaded register: the lane extraction would compete with the widening
    // for the same execution ports (it cost about 8 % of this loop's time on a
    // stereo 512 block here).
    template <bool Scale>
    ZEPH_TARGET_AVX512 void measureAvx512 (float* x, int n, float gain, double& sumSquares, float& peak) noexcept
    {
        const __m512 g = _mm512_set1_ps (gain);
        __m512d acc[4];
        for (auto& a : acc)
            a = _mm512_setzero_pd();
        // vmaxps keeps its second operand when either is NaN, as in the forms above.
        __m512 pk0 = _mm512_set1_ps (peak), pk1 = pk0;
        int i = 0;

        for (; i + 32 <= n; i += 32)
        {
            const __m512 v0 = _mm512_loadu_ps (x + i);
            const __m512 v1 = _mm512_loadu_ps (x + i + 16);
            const __m512d d0 = _mm512_cvtps_pd (_mm256_loadu_ps (x + i));
            const __m512d d1 = _mm512_cvtps_pd (_mm256_loadu_ps (x + i + 8));
            const __m512d d2 = _mm512_cvtps_pd (_mm256_loadu_ps (x + i + 16));
            const __m512d d3 = _mm512_cvtps_pd (_mm256_loadu_ps (x + i + 24));
            acc[0] = _mm512_fmadd_pd (d0, d0, acc[0]);
            acc[1] = _mm512_fmadd_pd (d1, d1, acc[1]);
            acc[2] = _mm512_fmadd_pd (d2, d2, acc[2]);
            acc[3] = _mm512_fmadd_pd (d3, d3, acc[3]);
            pk0 = _mm512_max_ps (_mm512_abs_ps (v0), pk0);
            pk1 = _mm512_max_ps (_mm512_abs_ps (v1), pk1);
            if constexpr (Scale)
            {
                _mm512_storeu_ps (x + i, _mm512_mul_ps (v0, g));
                _mm512_storeu_ps (x + i + 16, _mm512_mul_ps (v1, g));
            }
        }

        for (; i + 16 <= n; i += 16)
        {
            const __m512 v = _mm512_loadu_ps (x + i);
            const __m512d lo = _mm512_cvtps_pd (_mm256_loadu_ps (x + i));
            const __m512d hi = _mm512_cvtps_pd (_mm256_loadu_ps (x + i + 8));
            acc[0] = _mm512_fmadd_pd (lo, lo, acc[0]);
            acc[1] = _mm512_fmadd_pd (hi, hi, acc[1]);
            pk0 = _mm512_max_ps (_mm512_abs_ps (v), pk0);
            if constexpr (Scale)
                _mm512_storeu_ps (x + i, _mm512_mul_ps (v, g));
        }

        alignas (64) double sums[8];
        _mm512_store_pd (sums, _mm512_add_pd (_mm512_add_pd (acc[0], acc[1]), _mm512_add_pd (acc[2], acc[3])));
        // Every lane started at peak and never took a NaN, so a plain
        // maximum across the lanes is the new peak.
        float p = _mm512_reduce_max_ps (_mm512_max_ps (pk0, pk1));
        double tail = 0.0;
        measureTail<Scale> (x, i, n, gain, tail, p);
        sumSquares +=
            (((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]))) + tail;
        peak = p;
    }

    ZEPH_TARGET_AVX512 void measureOnlyAvx512 (const float* x, int n, double& sumSquares, float& peak) noexcept
    {
        measureAvx512<false> (const_cast<float*> (x), n, 1.0f, sumSquares, peak);
    }

    ZEPH_TARGET_AVX512 void measureAndScaleAvx512 (float* x, int n, float gain, double& sumSquares,
                                                   float& peak) noexcept
    {
        measureAvx512<true> (x, n, gain, sumSquares, peak);
    }

    ZEPH_TARGET_AVX512 void scaleAvx512 (float* x, int n, float gain) noexcept
    {
        const __m512 g = _mm512_set1_ps (gain);
        int i = 0;
        for (; i + 32 <= n; i += 32)
        {
            const __m512 v0 = _mm512_loadu_ps (x + i);
            const __m512 v1 = _mm512_loadu_ps (x + i + 16);
            _mm512_storeu_ps (x + i, _mm512_mul_ps (v0, g));
            _mm512_storeu_ps (x + i + 16, _mm512_mul_ps (v1, g));
        }
        for (; i + 16 <= n; i += 16)
            _mm512_storeu_ps (x + i, _mm512_mul_ps (_mm512_loadu_ps (x + i), g));
        for (; i < n; ++i)
            x[i] *= gain;
    }

    #if defined(__GNUC__) && !defined(__clang__)
        #pragma GCC diagnostic pop
    #endif
} // namespace

const KernelSet sse2Kernels{ "sse2", measureOnlySse2, measureAndScaleSse2, scaleSse2 };
const KernelSet avx2Kernels{ "avx2+fma", measureOnlyAvx2, measureAndScaleAvx2, scaleAvx2 };
const KernelSet avx512Kernels{ "avx512", measureOnlyAvx512, measureAndScaleAvx512, scaleAvx512 };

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

bool cpuSupportsAvx512() noexcept
{
    #if defined(__GNUC__) || defined(__clang__)
    // AVX-512 VBMI2 arrived with the processors (Ice Lake and later, Zen 4
    // and later) whose clock does not drop for wide vector work; the older
    // AVX-512 parts would slow the whole core down for every plug-in and
    // thread sharing it, so they keep the AVX2 set.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vbmi2");
    #else
    return false;
    #endif
}
#endif

namespace
{
    const KernelSet& selectKernels() noexcept
    {
#if ZEPH_HAS_X86_KERNELS
        if (cpuSupportsAvx512())
            return avx512Kernels;
        return cpuSupportsAvx2Fma() ? avx2Kernels : sse2Kernels;
#else
        return portableKernels;
#endif
    }

    // Chosen during static initialisation, so the audio thread never pays for
    // (or waits on) a first-use guard.
    const KernelSet& selected = selectKernels();
} // namespace

const KernelSet& activeKernels() noexcept { return selected; }
} // namespace zeph::dsp
