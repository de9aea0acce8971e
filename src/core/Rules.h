// zeph::rules: one definition of each readout and SET rule, for the window and for zeph-stage.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The rules that turn a measurement into what the user sees and what SET
// commits, written once for the plug-in's window and for zeph-stage: the
// non-finite suggestion, the projected peak and its warning, the gain SET
// commits (its limit and its step), the values the target parameter holds,
// the preset targets and their labels, and one settle reading.
#pragma once

#include "GainStager.h"
#include "SettleTracker.h"

#include <cstdint>
#include <string>

namespace zeph::rules
{
// A suggestion that is not finite counts as 0 dB: the window shows it so,
// feeds it so to the settle history, and SET commits 0 dB for it.
float finiteSuggestionDb (float suggestionDb) noexcept;

// The level of a peak magnitude in dBFS, 20 x log10 (peak) in single
// precision; minus infinity when there is no peak (0, or not a number).
float peakDb (float peak) noexcept;

// Where the peaks would be after the suggested gain: peakDb + suggestionDb.
float projectedPeakDb (float peak, float suggestionDb) noexcept;

// The window's "! PEAKS WILL EXCEED 0 dBFS": there is a peak, and the
// projected peak lies above 0 dBFS. It describes what committing the
// suggestion would do, not the gain applied now.
bool peaksWillExceedFullScale (float peak, float suggestionDb) noexcept;

// The value the target or gain parameter holds after a plain value is
// written to it: normalised through the parameter's range, then
// de-normalised, which limits it to the range and snaps it to the step.
float heldTargetDb (float plainDb) noexcept;
float heldGainDb (float plainDb) noexcept;

// The plain gain SET writes for a suggestion: the suggestion (0 when it is
// not finite) limited to the gain parameter's range. The parameter snaps it
// to its step when it stores it.
float gainToCommitDb (float suggestionDb) noexcept;

// The gain the gain parameter holds after SET for a suggestion: the value
// above, held as the parameter holds it.
float committedGainDb (float suggestionDb) noexcept;

// True when a suggestion lies beyond the gain range, so that the gain SET
// commits for it is the range's end.
bool gainIsLimited (float suggestionDb) noexcept;

// The two preset targets of a mode (index i belongs to preset button i); the
// first is the target that mode starts from.
const float (&presetTargets (GainStager::Mode mode) noexcept)[2];
float defaultTargetDb (GainStager::Mode mode) noexcept;

// A preset button's text: its target in whole dB, "-18".
std::string presetLabel (float targetDb);

// A number with exactly one decimal, written with "." whatever the user's
// locale: "-18.0", "3.2". Every dB and dBFS text of the windows is made from
// it.
std::string formatOneDecimal (float value);

// A gain as the windows show it: a sign, one decimal and " dB", written with
// "." whatever the user's locale ("+6.0 dB", "-4.0 dB", "-0.0 dB"). Zero,
// negative zero and values that are not finite read "+0.0 dB", so no window
// ever shows "nan" or "inf".
std::string formatDb (float value);

// The status line's four states.
enum class SettleStatus : std::uint8_t
{
    measuring,
    settling,
    stable,
    committed
};

// The status as the windows name it: "MEASURING", "SETTLING", "STABLE",
// "COMMITTED" (the plug-in's window shows it after "* ").
const char* statusWord (SettleStatus status) noexcept;

// What one refresh of the window reads, and zeph-stage's replay of it.
struct SettleReading
{
    bool present;       // the stager has a measurement
    float suggestionDb; // the suggestion of this moment, 0 when it is not finite
    SettleStatus status;
};

// One refresh's settle step: with a measurement, the suggestion goes into the
// history unless the measurement is committed; without one, the history is
// emptied. The status is then committed, measuring (fewer than ten entries),
// settling (a score below SettleTracker::kStableScore) or stable.
SettleReading takeSettleReading (const GainStager& stager, SettleTracker& settle) noexcept;
} // namespace zeph::rules
