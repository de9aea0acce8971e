// LevelKernels: the kernel sets (measure, measureAndScale, scale) and the one active on this CPU.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sample loops of the audio path, in a portable form and in SSE2,
// AVX2+FMA and AVX-512 forms for x86-64; one set is chosen for the CPU once,
// at load time.
//
// - measure: one pass over a channel that adds the squares of its samples
//   (in double precision) to a running sum and raises a running peak to every
//   sample magnitude strictly greater than it, so a NaN never becomes the peak.
// - measureAndScale: the same pass, which also writes every sample back
//   multiplied by a gain (one single-precision multiply per sample), so a
//   measured channel crosses the core once. For the same input it adds
//   exactly the same sum as measure: both are one loop with one order of
//   additions.
// - scale: the multiply alone, for channels that are not measured.
//
// Within a call the sum may be split over several partial sums that are
// added to the running sum once at the end.
namespace zeph::dsp
{
using MeasureFn = void (*) (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;
using MeasureAndScaleFn = void (*) (float* samples, int numSamples, float gain, double& sumSquares,
                                    float& peak) noexcept;
using ScaleFn = void (*) (float* samples, int numSamples, float gain) noexcept;

struct KernelSet
{
    const char* name;
    MeasureFn measure;
    MeasureAndScaleFn measureAndScale;
    ScaleFn scale;
};

// Plain C++ with four partial sums; used where no SIMD set applies.
extern const KernelSet portableKernels;

// The SIMD sets are built for x86-64 only, where SSE2 is part of the
// baseline; every other target (32-bit x86 included) uses the portable one.
#if defined(__x86_64__) || defined(_M_X64)
    #define ZEPH_HAS_X86_KERNELS 1
// SSE2: always safe to call on x86-64.
extern const KernelSet sse2Kernels;
// AVX2 + FMA: only call when cpuSupportsAvx2Fma() is true.
extern const KernelSet avx2Kernels;
// AVX-512F: only call when cpuSupportsAvx512() is true.
extern const KernelSet avx512Kernels;
// Run-time CPU (and OS register-state) detection. AVX-512 is only taken on
// processors that run it at full clock (see the definition).
bool cpuSupportsAvx2Fma() noexcept;
bool cpuSupportsAvx512() noexcept;
#else
    #define ZEPH_HAS_X86_KERNELS 0
#endif

// The set chosen once, at load time, for this CPU.
const KernelSet& activeKernels() noexcept;
} // namespace zeph::dsp
