// SessionRules suite: a session row's texts and spoken line, the summary, and SET ALL's announcement.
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
    };
    for (const auto& c : cases)
        EXPECT_EQ (spokenRow (c.row), c.spoken);
}

TEST (SessionRules, Texts)
{
    EXPECT_EQ (statusText (Status::measuring), "MEASURING");
    EXPECT_EQ (statusText (Status::settling), "SETTLING");
    EXPECT_EQ (statusText (Status::stable), "STABLE");
    EXPECT_EQ (statusText (Status::committed), "SET");

    EXPECT_EQ (modeText (Mode::RMS), "RMS");
    EXPECT_EQ (modeText (Mode::Peak), "PEAK");

    EXPECT_EQ (levelText (-18.0f), "-18.0 dBFS");
    EXPECT_EQ (levelText (-3.0103f), "-3.0 dBFS");
    EXPECT_EQ (levelText (kMinusInf), "-inf dBFS");
    EXPECT_EQ (levelText (std::numeric_limits<float>::quiet_NaN()), "--");

    EXPECT_EQ (defaultName (1), "ZEPH 1");
    EXPECT_EQ (defaultName (40), "ZEPH 40");

    EXPECT_EQ (summary (12, 40), "12 of 40 stable");
    EXPECT_EQ (summary (0, 1), "0 of 1 stable");

    EXPECT_EQ (setAllAnnouncement (12), "SET ALL committed 12 gains");
    EXPECT_EQ (setAllAnnouncement (1), "SET ALL committed 1 gain");
    EXPECT_EQ (setAllAnnouncement (0), "SET ALL committed 0 gains");
}

TEST (SessionRules, OnlyAStableRowCanBeCommitted)
{
    EXPECT_TRUE (canCommit (Status::stable));
    EXPECT_FALSE (canCommit (Status::measuring));
    EXPECT_FALSE (canCommit (Status::settling));
    EXPECT_FALSE (canCommit (Status::committed));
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
