// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The measuring kernels: one pass over a channel's samples that adds their
// squares to a running sum and raises a running peak, in a portable form and
// in SSE2 and AVX2+FMA forms for x86-64, one of which is chosen for the CPU
// once, at load time.
namespace zeph::dsp
{
// One pass over a channel: adds the sum of the squared samples (in double
// precision) to sumSquares, and raises peak to every sample magnitude that is
// strictly greater than it, so a NaN sample never becomes the peak.
// Within a call the sum may be split over several partial sums that are added
// to sumSquares once at the end.
using AccumulateFn = void (*) (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;

// Portable C++ kernel with four partial sums; used where no SIMD kernel applies.
void accumulatePortable (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;

// The SIMD kernels are built for x86-64 only, where SSE2 is part of the
// baseline; every other target (32-bit x86 included) uses the portable one.
#if defined(__x86_64__) || defined(_M_X64)
    #define ZEPH_HAS_X86_KERNELS 1
// SSE2 kernel: part of the x86-64 baseline, always safe to call there.
void accumulateSse2 (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;
// AVX2 + FMA kernel: only call when cpuSupportsAvx2Fma() is true.
void accumulateAvx2 (const float* samples, int numSamples, double& sumSquares, float& peak) noexcept;
// Run-time CPU (and OS register-state) detection.
bool cpuSupportsAvx2Fma() noexcept;
#else
    #define ZEPH_HAS_X86_KERNELS 0
#endif

// The kernel chosen once, at load time, for this CPU.
AccumulateFn activeAccumulate() noexcept;
const char* activeAccumulateName() noexcept;
} // namespace zeph::dsp
