// EditorReadouts suites: what the editor's periodic refresh shows.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's periodic refresh: the suggestion and gain texts, the settle
// history, score and status, SET's enabled state and the peak warning.
#include "EditorFixture.h"
#include "ExactCompare.h"
#include "FrameworkAssertions.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <string>

namespace
{
using namespace zeph::test;

//==============================================================================
// Readouts

class EditorReadouts : public EditorFixture
{
};

TEST_F (EditorReadouts, NoAudioYet)
{
    refresh();
    EXPECT_EQ (textOf (A::suggestion (*editor)), "--");
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    EXPECT_EQ (colourOf (A::status (*editor)), LnF::kError.getARGB());
    EXPECT_FALSE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::warning (*editor)), "");
    EXPECT_EQ (textOf (A::gainReadout (*editor)), "+0.0 dB");
    EXPECT_EQ (A::historyCount (*editor), 0);

    // The gain readout follows the parameter, audio or not.
    param (ParamIDs::gainDb).setValueNotifyingHost (param (ParamIDs::gainDb).convertTo0to1 (-3.5f));
    refresh();
    EXPECT_EQ (textOf (A::gainReadout (*editor)), "-3.5 dB");
}

TEST_F (EditorReadouts, DecibelTextsHaveASignAndOneDecimal)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = { { 6.04, "+6.0 dB" },    { -3.96, "-4.0 dB" }, { 0.0, "+0.0 dB" },
                           { -0.04, "-0.0 dB" },   { 0.06, "+0.1 dB" },  { 12.34, "+12.3 dB" },
                           { -14.99, "-15.0 dB" }, { 24.0, "+24.0 dB" }, { -24.0, "-24.0 dB" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The suggestion: a fresh one-block measurement at the matching level
        // (silence for exactly zero, which a level could only approximate).
        processor.gainStager.requestReset();
        if (zeph::exactlyEqual (c.value, 0.0))
            processSilence();
        else
            processLevelDb (levelForSuggestion (c.value));
        refresh();
        EXPECT_EQ (textOf (A::suggestion (*editor)), c.text);

        // The applied gain, from the parameter.
        param (ParamIDs::gainDb).setValueNotifyingHost (param (ParamIDs::gainDb).convertTo0to1 ((float)c.value));
        refresh();
        EXPECT_EQ (textOf (A::gainReadout (*editor)), c.text);
    }
}

// A locale whose decimal separator is a comma.
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

TEST_F (EditorReadouts, DecimalPointWhateverTheLocale)
{
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimal));
    restartAt (levelForSuggestion (6.04));
    param (ParamIDs::gainDb).setValueNotifyingHost (param (ParamIDs::gainDb).convertTo0to1 (-3.5f));
    refresh();
    std::locale::global (previous);

    EXPECT_EQ (textOf (A::suggestion (*editor)), "+6.0 dB");
    EXPECT_EQ (textOf (A::gainReadout (*editor)), "-3.5 dB");
}

// Non-finite samples never turn into "nan" or "inf" text.
struct NonFiniteCase
{
    const char* name;
    float sample;
    Mode mode;
};

void PrintTo (const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class EditorReadoutsNonFiniteInput : public EditorFixture, public ::testing::WithParamInterface<NonFiniteCase>
{
};

TEST_P (EditorReadoutsNonFiniteInput, SuggestionReadsZero)
{
    const auto c = GetParam();
    param (ParamIDs::mode).setValueNotifyingHost (c.mode == Mode::Peak ? 1.0f : 0.0f);
    processBlockOf ([&c] (int i) { return i == 7 ? c.sample : 0.25f; });
    settle();

    const auto text = textOf (A::suggestion (*editor));
    EXPECT_EQ (text, "+0.0 dB");
    EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"));
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
    EXPECT_TRUE (std::isfinite (A::stability (*editor)));
    EXPECT_FALSE (textOf (A::gainReadout (*editor)).containsIgnoreCase ("nan"));
}

INSTANTIATE_TEST_SUITE_P (
    Samples, EditorReadoutsNonFiniteInput,
    ::testing::Values (NonFiniteCase{ "nanRms", std::numeric_limits<float>::quiet_NaN(), Mode::RMS },
                       NonFiniteCase{ "infRms", std::numeric_limits<float>::infinity(), Mode::RMS },
                       NonFiniteCase{ "minusInfRms", -std::numeric_limits<float>::infinity(), Mode::RMS },
                       NonFiniteCase{ "infPeak", std::numeric_limits<float>::infinity(), Mode::Peak }),
    [] (const ::testing::TestParamInfo<NonFiniteCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST_F (EditorReadouts, NonFiniteGainParameterShowsZero)
{
    const zeph::test::ExpectFrameworkAssertions nanFromTheHost;
    param (ParamIDs::gainDb).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    refresh();
    const auto text = textOf (A::gainReadout (*editor));
    EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf")) << text;
    EXPECT_TRUE (text.endsWith (" dB")) << text;
}

//==============================================================================
// Settle detection

TEST_F (EditorReadouts, NinthEntryStillMeasuresTenthScores)
{
    processLevelDb (-24.0);
    refresh (9);
    EXPECT_EQ (A::historyCount (*editor), 9);
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    EXPECT_EQ (colourOf (A::status (*editor)), LnF::kError.getARGB());
    EXPECT_FALSE (A::commit (*editor).isEnabled());
    EXPECT_EQ (A::stability (*editor), 0.0f);
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+6.0 dB");

    refresh();
    EXPECT_EQ (A::historyCount (*editor), 10);
    EXPECT_EQ (A::stability (*editor), 1.0f);
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
    EXPECT_EQ (colourOf (A::status (*editor)), LnF::kSuccess.getARGB());
    EXPECT_TRUE (A::commit (*editor).isEnabled());
}

// The score is 1 minus the population standard deviation of the stored
// suggestions (dB), limited to 0..1; 0.5 or more is stable.
struct ScoreCase
{
    const char* name;
    std::vector<double> suggestions;
    float stability;
    bool stable;
};

void PrintTo (const ScoreCase& c, std::ostream* os) { *os << c.name; }

class EditorReadoutsSettleScore : public EditorFixture, public ::testing::WithParamInterface<ScoreCase>
{
};

TEST_P (EditorReadoutsSettleScore, ScoreStatusAndButton)
{
    const auto& c = GetParam();
    for (const double s : c.suggestions)
    {
        restartAt (levelForSuggestion (s));
        refresh();
    }

    EXPECT_NEAR (A::stability (*editor), c.stability, 2e-4f);
    EXPECT_EQ (textOf (A::status (*editor)), c.stable ? "* STABLE" : "* SETTLING");
    EXPECT_EQ (colourOf (A::status (*editor)), (c.stable ? LnF::kSuccess : LnF::kAccent).getARGB());
    EXPECT_EQ (A::commit (*editor).isEnabled(), c.stable);
}

std::vector<double> alternating (double a, double b, int count)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back (i % 2 == 0 ? a : b);
    return v;
}

INSTANTIATE_TEST_SUITE_P (
    Histories, EditorReadoutsSettleScore,
    ::testing::Values (ScoreCase{ "identical", std::vector<double> (10, 3.0), 1.0f, true },
                       // Two values 2 dB apart: sigma 1.
                       ScoreCase{ "twoDbApart", alternating (2.0, 4.0, 10), 0.0f, false },
                       // An odd count: sigma sqrt (1 - 1/121), just under 1.
                       ScoreCase{ "twoDbApartOdd", alternating (2.0, 4.0, 11), 0.00414f, false },
                       // Population sigma 0.49 scores 0.51 and is stable; the sample
                       // deviation (divisor n - 1) would be 0.516 and read settling.
                       ScoreCase{ "populationNotSample", alternating (3.0, 3.98, 10), 0.51f, true },
                       ScoreCase{ "sigmaOfAThird", alternating (-5.0, -4.333333, 12), 0.666667f, true },
                       // Far apart: the score is limited to 0.
                       ScoreCase{ "farApart", alternating (-20.0, 20.0, 10), 0.0f, false }),
    [] (const ::testing::TestParamInfo<ScoreCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST_F (EditorReadouts, HistoryKeepsTheLastSixtySuggestions)
{
    // Ten unsettled entries, then a steady input: once 60 steady entries are
    // in, the old ones have all been replaced.
    for (const double s : alternating (2.0, 4.0, 10))
    {
        restartAt (levelForSuggestion (s));
        refresh();
    }
    restartAt (levelForSuggestion (3.0));

    refresh (59);
    EXPECT_EQ (A::historyCount (*editor), 60);
    EXPECT_EQ (A::historyWriteIndex (*editor), 9); // (10 + 59) mod 60
    // One entry 1 dB off among 60: sigma sqrt (59) / 60.
    EXPECT_NEAR (A::stability (*editor), 1.0f - std::sqrt (59.0f) / 60.0f, 1e-4f);

    refresh();
    EXPECT_EQ (A::historyCount (*editor), 60);
    EXPECT_EQ (A::historyWriteIndex (*editor), 10);
    EXPECT_NEAR (A::stability (*editor), 1.0f, 1e-5f);
}

TEST_F (EditorReadouts, RunWithoutMeasurementEmptiesTheHistory)
{
    processLevelDb (-24.0);
    settle();
    ASSERT_EQ (textOf (A::status (*editor)), "* STABLE");

    // A reset serviced by an empty block leaves both sample counts at zero.
    processor.gainStager.requestReset();
    processBlockOf ([] (int) { return 0.0f; }, 0);
    ASSERT_FALSE (processor.gainStager.hasMeasurement());
    refresh();
    EXPECT_EQ (textOf (A::suggestion (*editor)), "--");
    EXPECT_EQ (A::historyCount (*editor), 0);
    EXPECT_EQ (A::historyWriteIndex (*editor), 0);
    EXPECT_EQ (A::stability (*editor), 0.0f);
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    EXPECT_FALSE (A::commit (*editor).isEnabled());

    // The count starts again from zero.
    processLevelDb (-24.0);
    refresh (9);
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    refresh();
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
}

TEST_F (EditorReadouts, DigitalSilenceSettlesAtZeroWithoutWarning)
{
    processSilence();
    refresh();
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+0.0 dB");
    refresh (9);
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
    EXPECT_TRUE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::warning (*editor)), "");
}

// The warning: would the peaks pass 0 dBFS after the suggested gain? A pulse
// of 0.5 (-6.02 dBFS) every n samples has an RMS level of -6.02 - 10 log10 (n),
// so the suggestion at the -18 target is 10 log10 (n) - 11.98 dB.
struct WarningCase
{
    int period;
    bool warn; // suggestion + (-6.02) > 0
};

void PrintTo (const WarningCase& c, std::ostream* os) { *os << "pulse every " << c.period << " samples"; }

class EditorReadoutsPeakWarning : public EditorFixture, public ::testing::WithParamInterface<WarningCase>
{
};

TEST_P (EditorReadoutsPeakWarning, ShownWhenTheSuggestionWouldClip)
{
    const auto c = GetParam();
    processBlockOf ([&c] (int i) { return i % c.period == 0 ? 0.5f : 0.0f; }, c.period * 40);
    refresh();

    EXPECT_EQ (textOf (A::warning (*editor)), c.warn ? "! PEAKS WILL EXCEED 0 dBFS" : "");
    EXPECT_EQ (colourOf (A::warning (*editor)), LnF::kError.getARGB());
}

INSTANTIATE_TEST_SUITE_P (Pulses, EditorReadoutsPeakWarning,
                          ::testing::Values (WarningCase{ 70, true },   // suggestion +6.47 dB
                                             WarningCase{ 64, true },   // +6.08 dB, just over
                                             WarningCase{ 63, false },  // +6.01 dB, just under
                                             WarningCase{ 62, false },  // +5.94 dB
                                             WarningCase{ 1, false })); // -5.98 dB

TEST_F (EditorReadouts, PeakWarningUsesTheSuggestionNotTheAppliedGain)
{
    processBlockOf ([] (int i) { return i % 70 == 0 ? 0.5f : 0.0f; }, 70 * 40);
    param (ParamIDs::gainDb).setValueNotifyingHost (0.0f); // -24 dB applied
    refresh();
    EXPECT_EQ (textOf (A::warning (*editor)), "! PEAKS WILL EXCEED 0 dBFS");

    // And it clears once the suggestion no longer clips.
    restartAt (-6.0);
    refresh();
    EXPECT_EQ (textOf (A::warning (*editor)), "");
}
} // namespace
