// zeph::session rules: what a row of the session window shows and says, and which rows SET ALL commits.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The session window shows every ZEPH instance of the module in one table.
// These are its rules, written beside the settle rule they reuse: a row's
// readings are one settle reading of the instance (zeph::rules, the same
// step the plug-in's window takes each refresh) plus the instance's
// parameters; its texts and spoken line are made here, and so is the choice
// of the rows SET ALL commits.
#pragma once

#include "GainStager.h"
#include "Rules.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace zeph::session
{
using Status = rules::SettleStatus;

// The name an instance goes by when its host gives it no track name:
// "ZEPH 1", "ZEPH 2", ... in the order the module created them.
juce::String defaultName (int number);

// One row of the table: who the instance is, what it measures and what it
// applies, as of the last refresh.
struct Row
{
    std::uint64_t id = 0;                          // the instance's entry in the list, never reused
    juce::String name;                             // the host's track name, or defaultName
    std::optional<std::uint32_t> argb;             // the host's track colour, when it gave one
    GainStager::Mode mode = GainStager::Mode::RMS; // the mode parameter
    float targetDb = 0.0f;                         // the target parameter, dBFS
    bool present = false;                          // the stager has a measurement
    float levelDb = 0.0f;                          // the measured level, dBFS (minus infinity for silence)
    float suggestionDb = 0.0f;                     // the suggestion, 0 when it is not finite
    Status status = Status::measuring;             // as the instance's own window would show it
    float gainDb = 0.0f;                           // the gain parameter: what the instance applies
    bool peakWarning = false;                      // committing the suggestion would push peaks over 0 dBFS
};

// What a row's SET (and SET ALL) may commit: exactly what enables the
// instance's own SET button, a stable and uncommitted measurement.
bool canCommit (Status status) noexcept;

// The status column: MEASURING, SETTLING, STABLE, or SET once committed.
juce::String statusText (Status status);

// The mode column: "RMS" or "PEAK", as the window's mode buttons read.
juce::String modeText (GainStager::Mode mode);

// "-18.0 dBFS"; "-inf dBFS" for silence.
juce::String levelText (float dbfs);

// "-18" for whole decibels, "-18.5" otherwise: the target as it is spoken.
juce::String spokenTargetText (float dbfs);

// The line a screen reader reads for a row:
// "Vocals, RMS, target -18 dBFS, suggested +3.2 dB, stable", with
// "committed" for a row that reads SET, "no measurement yet" in place of the
// suggestion while there is none, and ", peaks will exceed 0 dBFS" when the
// warning is shown.
juce::String spokenRow (const Row& row);

// The summary line: "12 of 40 stable".
juce::String summary (int stable, int total);

// What SET ALL tells screen readers: "SET ALL committed 12 gains".
juce::String setAllAnnouncement (int committed);
} // namespace zeph::session
