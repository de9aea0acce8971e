// SessionRules suite: a session row's texts and spoken line, the summary, the UNDO line, the announcements, and
// when an instance is inactive.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rules.h"
#include "SessionRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace zeph::session;
using Mode = GainStager::Mode;

constexpr float kMinusInf = -std::numeric_limits<float>::infinity();

Row row (const char* name, Mode mode, float target, bool present, float suggestion, Status status, bool warning)
{
    Row r;
    r.name = name;
    r.mode = mode;
    r.targetDb = target;
    r.present = present;
    r.suggestionDb = suggestion;
    r.status = status;
    r.peakWarning = warning;
    return r;
}

TEST (SessionRules, SpokenRowIsOneLine)
{
    const struct
    {
        Row row;
        const char* spoken;
    } cases[] = {
        { row ("Vocals", Mode::RMS, -18.0f, true, 3.2f, Status::stable, false),
          "Vocals, RMS, target -18 dBFS, suggested +3.2 dB, stable" },
        { row ("ZEPH 7", Mode::Peak, -6.0f, true, -4.04f, Status::settling, false),
          "ZEPH 7, Peak, target -6 dBFS, suggested -4.0 dB, settling" },
        { row ("Kick", Mode::RMS, -18.0f, false, 0.0f, Status::measuring, false),
          "Kick, RMS, target -18 dBFS, no measurement yet, measuring" },
        { row ("Snare", Mode::RMS, -20.5f, true, 12.0f, Status::committed, true),
          "Snare, RMS, target -20.5 dBFS, suggested +12.0 dB, committed, peaks will exceed 0 dBFS" },
        // A target the host set between the parameter's steps reads with
        // its decimal; a suggestion that rounds to zero reads as the window shows it.
        { row ("Pad", Mode::RMS, -17.3f, true, -0.04f, Status::stable, false),
          "Pad, RMS, target -17.3 dBFS, suggested -0.0 dB, stable" },
        { row ("Bass", Mode::RMS, -18.0f, true, 1.0f, Status::inactive, false),
          "Bass, RMS, target -18 dBFS, suggested +1.0 dB, inactive" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (spokenRow (c.row), c.spoken);
}

TEST (SessionRules, Texts)
{
    EXPECT_EQ (modeText (Mode::RMS), "RMS");
    EXPECT_EQ (modeText (Mode::Peak), "PEAK");

    EXPECT_EQ (levelText (-18.0f), "-18.0 dBFS");
    EXPECT_EQ (levelText (-3.0103f), "-3.0 dBFS");
    EXPECT_EQ (levelText (kMinusInf), "-inf dBFS");
    EXPECT_EQ (levelText (std::numeric_limits<float>::quiet_NaN()), "--");

    EXPECT_EQ (defaultName (1), "ZEPH 1");
    EXPECT_EQ (defaultName (40), "ZEPH 40");

    EXPECT_EQ (setAllAnnouncement (12), "SET ALL committed 12 gains");
    EXPECT_EQ (setAllAnnouncement (1), "SET ALL committed 1 gain");
    EXPECT_EQ (setAllAnnouncement (0), "SET ALL committed 0 gains");
}

// The summary counts what is ready and what is committed among the rows the
// session acts on; an inactive row counts in neither.
TEST (SessionRules, SummaryCountsStableAndCommittedOfTheActiveRows)
{
    const auto rows = [] (std::initializer_list<Status> statuses)
    {
        std::vector<Row> r;
        for (const auto s : statuses)
            r.push_back (row ("x", Mode::RMS, -18.0f, true, 0.0f, s, false));
        return r;
    };
    const struct
    {
        std::vector<Row> rows;
        const char* text;
    } cases[] = {
        { rows ({ Status::stable, Status::stable, Status::stable, Status::committed }), "3 stable, 1 committed of 4" },
        // After SET ALL: nothing is stable, and that is because it is committed.
        { rows ({ Status::committed, Status::committed, Status::committed, Status::committed }),
          "0 stable, 4 committed of 4" },
        { rows ({ Status::stable, Status::measuring, Status::settling, Status::inactive }),
          "1 stable, 0 committed of 3" },
        { rows ({ Status::inactive }), "0 stable, 0 committed of 0" },
        { {}, "0 stable, 0 committed of 0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (summary (count (c.rows)), c.text);
}

TEST (SessionRules, UndoLineAndAnnouncement)
{
    EXPECT_EQ (undoText (std::nullopt, 0, {}), "Nothing to undo");
    EXPECT_EQ (undoText (Action::setAll, 4, {}), "UNDO takes back SET ALL (4 gains)");
    EXPECT_EQ (undoText (Action::setAll, 1, {}), "UNDO takes back SET ALL (1 gain)");
    EXPECT_EQ (undoText (Action::resetAll, 12, {}), "UNDO takes back RESET ALL (12 instances)");
    EXPECT_EQ (undoText (Action::setOne, 1, "Vocals"), "UNDO takes back SET on Vocals");
    EXPECT_EQ (undoAnnouncement (Action::setAll, 4, {}), "UNDO took back SET ALL (4 gains)");
    EXPECT_EQ (undoAnnouncement (Action::setOne, 1, "ZEPH 3"), "UNDO took back SET on ZEPH 3");
}

// An instance is inactive once its host has released it, or once it has
// processed nothing for two seconds of refreshes while another instance of
// the module played more recently; a host that stops playing everything
// makes nobody inactive.
TEST (SessionRules, InactiveWhenReleasedOrLeftBehindByTheOthers)
{
    constexpr int n = kInactiveRefreshes;
    const struct
    {
        const char* name;
        bool released;
        int withoutBlocks, sinceAnyBlock;
        bool inactive;
    } cases[] = {
        { "playing", false, 0, 0, false },
        { "released by the host", true, 0, 0, true },
        { "released, whatever else", true, 0, 5 * n, true },
        { "quiet for a moment while others play", false, n - 1, 0, false },
        { "left behind while others play", false, n, 0, true },
        { "left behind, others stopped since", false, 3 * n, n, true },
        { "everything stopped together", false, 5 * n, 5 * n, false },
        { "stopped last of all", false, n, n, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isInactive (c.released, c.withoutBlocks, c.sinceAnyBlock), c.inactive) << c.name;
}

// The gain text both windows show.
TEST (SessionRules, GainTextAsTheWindowsShowIt)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = { { 6.04f, "+6.0 dB" },     { -3.96f, "-4.0 dB" },
                  { 0.0f, "+0.0 dB" },      { -0.0f, "+0.0 dB" },
                  { -0.04f, "-0.0 dB" },    { 24.0f, "+24.0 dB" },
                  { kMinusInf, "+0.0 dB" }, { std::numeric_limits<float>::quiet_NaN(), "+0.0 dB" } };
    for (const auto& c : cases)
        EXPECT_EQ (zeph::rules::formatDb (c.value), c.text) << c.value;
}
} // namespace
