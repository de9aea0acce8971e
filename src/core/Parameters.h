// Parameters: ParamIDs and zeph::params, the three parameters as the processor and zeph-stage define them.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The three parameters, defined once: their ids (the keys of the stored state
// and the names by which the editor finds them), their ranges and defaults,
// and the preset targets the editor offers.
namespace ParamIDs
{
inline constexpr const char* gainDb = "gainDb";
inline constexpr const char* mode = "mode";
inline constexpr const char* target = "target";
} // namespace ParamIDs

namespace zeph::params
{
// Applied gain, dB.
inline constexpr float kGainMinDb = -24.0f;
inline constexpr float kGainMaxDb = 24.0f;
inline constexpr float kGainStepDb = 0.01f;
inline constexpr float kGainDefaultDb = 0.0f;

// Preset targets in dBFS; index i belongs to preset button i. The first of
// each is the natural default for that mode (zeph::rules::presetTargets and
// presetLabel give a mode's table and a button's text).
inline constexpr float kRmsTargets[2] = { -18.0f, -20.0f };
inline constexpr float kPeakTargets[2] = { -10.0f, -6.0f };

// Target level, dBFS. Its default is the first RMS preset, RMS being the
// mode's default.
inline constexpr float kTargetMinDb = -40.0f;
inline constexpr float kTargetMaxDb = 0.0f;
inline constexpr float kTargetStepDb = 0.1f;
inline constexpr float kTargetDefaultDb = kRmsTargets[0];

// The ranges of the gain and target parameters, built from the constants
// above: the parameter layout and zeph-stage both take them from here, so
// both snap a value to the same step.
inline juce::NormalisableRange<float> gainRange() { return { kGainMinDb, kGainMaxDb, kGainStepDb }; }
inline juce::NormalisableRange<float> targetRange() { return { kTargetMinDb, kTargetMaxDb, kTargetStepDb }; }
} // namespace zeph::params
