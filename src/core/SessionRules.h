// zeph::session rules: what a row of the session window shows and says, which rows SET ALL commits, and when an
// instance counts as inactive. SPDX-License-Identifier: GPL-3.0-or-later
//
// The session window shows every ZEPH instance of the module in one table.
// These are its rules, written beside the settle rule they reuse: a row's
// readings are one settle reading of the instance (zeph::rules, the same
// step the plug-in's window takes each refresh) plus the instance's
// parameters; its texts and spoken line are made here, and so is the choice
// of the rows SET ALL commits and the line that says what UNDO takes back.
#pragma once

#include "GainStager.h"
#include "Rules.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace zeph::session
{
// A row's status: the plug-in window's four, and INACTIVE for an instance its
// host keeps without playing it.
enum class Status : std::uint8_t
{
    measuring,
    settling,
    stable,
    committed,
    inactive
};

Status fromSettle (rules::SettleStatus status) noexcept;

// The name an instance goes by when its host gives it no track name:
// "ZEPH 1", "ZEPH 2", ... by its place among the module's instances now.
juce::String defaultName (int number);

// One row of the table: who the instance is, what it measures and what it
// applies, as of the last refresh.
struct Row
{
    std::uint64_t id = 0;                          // the instance's entry in the registry, never reused
    juce::String name;                             // the host's track name, or defaultName
    std::optional<std::uint32_t> argb;             // the host's track colour, when it gave one
    GainStager::Mode mode = GainStager::Mode::RMS; // the mode parameter
    float targetDb = 0.0f;                         // the target parameter, dBFS
    bool present = false;                          // the stager has a measurement
    float levelDb = 0.0f;                          // the measured level, dBFS (minus infinity for silence)
    float suggestionDb = 0.0f;                     // the suggestion, 0 when it is not finite
    Status status = Status::measuring;             // as the instance's own window would show it, or inactive
    float gainDb = 0.0f;                           // the gain parameter: what the instance applies
    bool peakWarning = false;                      // committing the suggestion would push peaks over 0 dBFS
};

// What a row's SET (and SET ALL) may commit: exactly what enables the
// instance's own SET button, a stable and uncommitted measurement.
bool canCommit (Status status) noexcept;

// Whether a row's SET and RESET, and the session's actions, may act on it.
bool isActive (Status status) noexcept;

// An instance is inactive when its host has released it (and not prepared it
// again), or when it has processed no block for kInactiveRefreshes refreshes
// (about two seconds) while another instance of the module processed more
// recently: a host that keeps a deleted track's plug-in for its own undo
// stops playing it, while the session's other tracks play on. When the host
// stops playing every instance (a stopped engine), none of them is inactive.
constexpr int kInactiveRefreshes = 60;
bool isInactive (bool released, int refreshesWithoutBlocks, int refreshesSinceAnyBlock) noexcept;

// The status column: MEASURING, SETTLING, STABLE, COMMITTED (the plug-in
// window's words) or INACTIVE.
juce::String statusText (Status status);

// The mode column: "RMS" or "PEAK", as the window's mode buttons read.
juce::String modeText (GainStager::Mode mode);

// "-18.0 dBFS"; "-inf dBFS" for silence.
juce::String levelText (float dbfs);

// "-18" for whole decibels, "-18.5" otherwise: the target as it is spoken.
juce::String spokenTargetText (float dbfs);

// The line a screen reader reads for a row:
// "Vocals, RMS, target -18 dBFS, suggested +3.2 dB, stable", with
// "committed" or "inactive" for such rows, "no measurement yet" in place of
// the suggestion while there is none, and ", peaks will exceed 0 dBFS" when
// the warning is shown.
juce::String spokenRow (const Row& row);

// The summary line: "3 stable, 1 committed of 4", counting the active rows.
struct Counts
{
    int stable = 0;
    int committed = 0;
    int active = 0;
};
Counts count (const std::vector<Row>& rows) noexcept;
juce::String summary (const Counts& counts);

// What SET ALL tells screen readers: "SET ALL committed 12 gains".
juce::String setAllAnnouncement (int committed);

// The session's actions UNDO can take back, and the line that says so:
// "UNDO takes back SET ALL (4 gains)", "UNDO takes back RESET ALL (4
// instances)", "UNDO takes back SET on Vocals"; "Nothing to undo".
enum class Action : std::uint8_t
{
    setAll,
    resetAll,
    setOne
};
juce::String undoText (std::optional<Action> action, int instances, const juce::String& name);

// What UNDO tells screen readers once done: "UNDO took back SET ALL (4
// gains)".
juce::String undoAnnouncement (Action action, int instances, const juce::String& name);
} // namespace zeph::session
