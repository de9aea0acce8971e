// zeph::exactlyEqual: floating-point == where exact equality is meant, with -Wfloat-equal silenced once.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zeph
{
// The == of two floating-point values, for the places that mean exactly that:
// a value compared with the copy this thread stored itself (to skip a store or
// a recomputation that would change nothing), or with zero to spell it "+0.0".
// Newer framework releases warn on every floating-point == (-Wfloat-equal);
// this one function carries the exception, with NaN unequal to everything as
// the operator has it.
template <typename Float>
constexpr bool exactlyEqual (Float a, Float b) noexcept
{
#if defined(__GNUC__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
    return a == b;
#if defined(__GNUC__)
    #pragma GCC diagnostic pop
#endif
}
} // namespace zeph
