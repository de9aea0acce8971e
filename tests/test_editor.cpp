// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor driven headless on a real processor: blocks go through
// processBlock, the refresh is called directly (the timer is stopped so no
// tick lands between the steps of a test), buttons are clicked through the
// framework's own click path, and the window is rendered with
// createComponentSnapshot.
#include "EditorTestAccess.h"
#include "ExactCompare.h"
#include "FrameworkAssertions.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace
{
using A = LumnEditorTestAccess;
using Editor = LumnAudioProcessorEditor;
using LnF = LookAndFeel_LUMN;
using Mode = GainStager::Mode;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 480;

// A click as the framework delivers it: posted, then handled on the message
// thread, where a disabled button ignores it.
void click (juce::Button& button)
{
#if ZEPH_TEST_CAN_PUMP_MESSAGES
    button.triggerClick();
    zeph::test::pumpPending();
#else
    if (button.isEnabled() && button.onClick)
        button.onClick();
#endif
}

float dbToLinear (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

// Records what the host hears from the processor: parameter changes (index
// and normalised value), and every callback, gestures included, in order.
struct HostLog : juce::AudioProcessorListener
{
    struct Change
    {
        int index;
        float value;
    };

    enum class Kind
    {
        begin,
        change,
        end
    };

    struct Event
    {
        Kind kind;
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
        events.push_back ({ Kind::change, index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::end, index, 0.0f });
    }

    void clear()
    {
        changes.clear();
        events.clear();
    }

    // Exactly one edit of the parameter at index, to value, inside its own
    // change gesture: begin, change, end, and nothing else.
    void expectOneGesturedEdit (int index, float value, float tolerance = 0.0f) const
    {
        ASSERT_EQ (events.size(), 3u);
        EXPECT_EQ (events[0].kind, Kind::begin);
        EXPECT_EQ (events[0].index, index);
        EXPECT_EQ (events[1].kind, Kind::change);
        EXPECT_EQ (events[1].index, index);
        EXPECT_NEAR (events[1].value, value, tolerance);
        EXPECT_EQ (events[2].kind, Kind::end);
        EXPECT_EQ (events[2].index, index);
    }

    std::vector<Change> changes;
    std::vector<Event> events;
};

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (kSampleRate, kBlockSize);
        openEditor();
    }

    void TearDown() override
    {
        processor.removeListener (&host);
        editor.reset();
    }

    void openEditor()
    {
        editor.reset();
        editor = std::make_unique<Editor> (processor);
        // The tests call the refresh themselves.
        A::timer (*editor).stopTimer();
    }

    // One block through the processor, both channels filled by fn(sampleIndex).
    template <typename Fn>
    void processBlockOf (Fn&& fn, int numSamples = kBlockSize)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, fn (i));
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // A constant signal: its RMS and its peak are both the given level.
    void processLevelDb (double db)
    {
        const float value = dbToLinear (db);
        processBlockOf ([value] (int) { return value; });
    }

    void processSilence()
    {
        processBlockOf ([] (int) { return 0.0f; });
    }

    // A fresh measurement of one block at the given level.
    void restartAt (double db)
    {
        processor.gainStager.requestReset();
        processLevelDb (db);
    }

    // Level that makes the suggestion s at the default target of -18 dBFS.
    static double levelForSuggestion (double s) { return -18.0 - s; }

    void refresh (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            A::refresh (*editor);
    }

    // Refresh until ten entries are in: a steady input reads "* STABLE".
    void settle() { refresh (10); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void listenAsHost() { processor.addListener (&host); }

    // The mode the editor shows: currentMode, the two toggles, the preset labels.
    void expectShowing (Mode mode)
    {
        const bool peak = mode == Mode::Peak;
        EXPECT_EQ (A::currentMode (*editor), mode);
        EXPECT_EQ (A::rms (*editor).getToggleState(), !peak);
        EXPECT_EQ (A::peak (*editor).getToggleState(), peak);
        EXPECT_EQ (A::preset0 (*editor).getButtonText(), peak ? "-10" : "-18");
        EXPECT_EQ (A::preset1 (*editor).getButtonText(), peak ? "-6" : "-20");
    }

    LumnAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    HostLog host;
};

juce::String textOf (juce::Label& label) { return label.getText(); }
juce::uint32 colourOf (juce::Label& label) { return label.findColour (juce::Label::textColourId).getARGB(); }

//==============================================================================
// Construction and layout

using LabelGetter = juce::Label& (*)(Editor&);
using ComponentGetter = juce::Component& (*)(Editor&);

template <typename T, T& (*Get) (Editor&)>
juce::Component& asComponent (Editor& e)
{
    return Get (e);
}

struct BoundsCase
{
    const char* name;
    ComponentGetter get;
    juce::Rectangle<int> bounds;
};

// In z-order (the order the children are added).
const BoundsCase kLayout[] = {
    { "brandLabel", asComponent<juce::Label, A::brand>, { 42, 20, 418, 16 } },
    { "titleLabel", asComponent<juce::Label, A::title>, { 42, 40, 418, 30 } },
    { "subtitleLabel", asComponent<juce::Label, A::subtitle>, { 42, 70, 418, 16 } },
    { "modeSectionLabel", asComponent<juce::Label, A::modeSection>, { 42, 102, 418, 16 } },
    { "targetSectionLabel", asComponent<juce::Label, A::targetSection>, { 42, 170, 418, 16 } },
    { "suggestedSectionLabel", asComponent<juce::Label, A::suggestedSection>, { 42, 238, 418, 16 } },
    { "committedSectionLabel", asComponent<juce::Label, A::committedSection>, { 42, 388, 418, 16 } },
    { "rmsButton", asComponent<juce::TextButton, A::rms>, { 42, 122, 84, 32 } },
    { "peakButton", asComponent<juce::TextButton, A::peak>, { 134, 122, 84, 32 } },
    { "presetButton0", asComponent<juce::TextButton, A::preset0>, { 42, 190, 64, 32 } },
    { "presetButton1", asComponent<juce::TextButton, A::preset1>, { 114, 190, 64, 32 } },
    { "suggestionLabel", asComponent<juce::Label, A::suggestion>, { 42, 258, 418, 42 } },
    { "statusLabel", asComponent<juce::Label, A::status>, { 42, 300, 418, 18 } },
    { "resetButton", asComponent<juce::TextButton, A::reset>, { 42, 334, 110, 38 } },
    { "commitButton", asComponent<juce::TextButton, A::commit>, { 350, 334, 110, 38 } },
    { "gainReadoutLabel", asComponent<juce::Label, A::gainReadout>, { 42, 408, 418, 26 } },
    { "warningLabel", asComponent<juce::Label, A::warning>, { 42, 434, 418, 18 } },
};

TEST_F (EditorTest, FixedSizeLayoutGivesEveryComponentItsBounds)
{
    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 460);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (A::upperRuleY (*editor), 94);
    EXPECT_EQ (A::lowerRuleY (*editor), 380);

    for (const auto& c : kLayout)
        EXPECT_EQ (c.get (*editor).getBounds(), c.bounds) << c.name;
}

TEST_F (EditorTest, ChildrenAreVisibleAndStackedInOrder)
{
    const auto& children = editor->getChildren();
    ASSERT_EQ (children.size(), static_cast<int> (std::size (kLayout)));
    for (int i = 0; i < children.size(); ++i)
    {
        EXPECT_EQ (children[i], &kLayout[i].get (*editor)) << "z-order position " << i << ": " << kLayout[i].name;
        EXPECT_TRUE (children[i]->isVisible()) << kLayout[i].name;
    }
}

TEST_F (EditorTest, LabelsAreStyledAtConstruction)
{
    struct Case
    {
        const char* name;
        LabelGetter get;
        const char* text;
        float size;
        bool bold;
        juce::Colour colour;
    };
    const Case cases[] = {
        { "brandLabel", A::brand, "Orvane Audio", 10.0f, true, LnF::kTextDim },
        { "titleLabel", A::title, "ZEPH", 28.0f, true, LnF::kCream },
        { "subtitleLabel", A::subtitle, "Orvane Audio Gain Staging", 13.0f, false, LnF::kTextSecondary },
        { "modeSectionLabel", A::modeSection, "MODE", 10.0f, true, LnF::kTextDim },
        { "targetSectionLabel", A::targetSection, "TARGET", 10.0f, true, LnF::kTextDim },
        { "suggestedSectionLabel", A::suggestedSection, "SUGGESTED", 10.0f, true, LnF::kTextDim },
        { "committedSectionLabel", A::committedSection, "COMMITTED GAIN", 10.0f, true, LnF::kTextDim },
        { "suggestionLabel", A::suggestion, "--", 32.0f, true, LnF::kWarmWhite },
        { "statusLabel", A::status, "* MEASURING", 11.0f, true, LnF::kError },
        { "gainReadoutLabel", A::gainReadout, "0.0 dB", 18.0f, true, LnF::kCream },
        { "warningLabel", A::warning, "", 10.0f, true, LnF::kError },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& label = c.get (*editor);
        EXPECT_EQ (label.getText(), c.text);
        EXPECT_TRUE (label.getName().isEmpty());
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.size);
        EXPECT_EQ (label.getFont().isBold(), c.bold);
        EXPECT_EQ (colourOf (label), c.colour.getARGB());
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }
}

TEST_F (EditorTest, ButtonsBeforeTheFirstRefresh)
{
    struct Case
    {
        const char* name;
        juce::TextButton& (*get) (Editor&);
        const char* text;
        bool selectionButton; // mode and preset buttons never toggle on a click
    };
    const Case cases[] = {
        { "rmsButton", A::rms, "RMS", true },         { "peakButton", A::peak, "PEAK", true },
        { "presetButton0", A::preset0, "-18", true }, { "presetButton1", A::preset1, "-20", true },
        { "resetButton", A::reset, "RESET", false },  { "commitButton", A::commit, "SET", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& button = c.get (*editor);
        EXPECT_EQ (button.getButtonText(), c.text);
        EXPECT_FALSE (button.getClickingTogglesState());
        EXPECT_EQ (button.getRadioGroupId(), 0);
        EXPECT_TRUE (button.isEnabled()); // SET too, until the first refresh decides
    }
    EXPECT_TRUE (A::rms (*editor).getToggleState());
    EXPECT_FALSE (A::peak (*editor).getToggleState());
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

TEST_F (EditorTest, RefreshTimerRunsEvery33Milliseconds)
{
    // A freshly opened editor (the fixture's is stopped).
    Editor fresh (processor);
    EXPECT_TRUE (A::timer (fresh).isTimerRunning());
    EXPECT_EQ (A::timer (fresh).getTimerInterval(), 33);
}

#if ZEPH_TEST_CAN_PUMP_MESSAGES
TEST_F (EditorTest, TimerTicksRefreshTheReadoutsOnTheMessageLoop)
{
    processLevelDb (-24.0);
    Editor fresh (processor);
    ASSERT_EQ (textOf (A::suggestion (fresh)), "--");

    // About 30 ticks' worth of message loop: enough for the first ten entries.
    zeph::test::pumpUntil ([&fresh] { return textOf (A::status (fresh)) == "* STABLE"; }, 3000);

    EXPECT_EQ (textOf (A::suggestion (fresh)), "+6.0 dB");
    EXPECT_EQ (textOf (A::status (fresh)), "* STABLE");
    EXPECT_GE (A::historyCount (fresh), 10);
}
#endif

// Opening the editor takes the mode from what the stager measures.
class EditorOpensInMode : public EditorTest, public ::testing::WithParamInterface<Mode>
{
};

TEST_P (EditorOpensInMode, ShowsTheStagersMode)
{
    const auto mode = GetParam();
    param (ParamIDs::mode).setValueNotifyingHost (mode == Mode::Peak ? 1.0f : 0.0f);
    processLevelDb (-20.0); // the block copies the mode into the stager
    ASSERT_EQ (processor.gainStager.measureMode.load(), mode);

    openEditor();
    expectShowing (mode);
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

INSTANTIATE_TEST_SUITE_P (Modes, EditorOpensInMode, ::testing::Values (Mode::RMS, Mode::Peak));

TEST_F (EditorTest, PresetsStartOffEvenWhenTheTargetMatchesOne)
{
    // The default target, -18, is the first RMS preset.
    ASSERT_FLOAT_EQ (plain (ParamIDs::target), -18.0f);
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

TEST_F (EditorTest, ReopeningStartsWithAnEmptyHistory)
{
    processLevelDb (-24.0);
    settle();
    ASSERT_EQ (textOf (A::status (*editor)), "* STABLE");

    openEditor(); // the host closes and reopens the window; the processor keeps its measurement
    EXPECT_EQ (A::historyCount (*editor), 0);
    refresh();
    EXPECT_EQ (A::historyCount (*editor), 1);
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+6.0 dB");
}

//==============================================================================
// Readouts

TEST_F (EditorTest, NoAudioYet)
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

TEST_F (EditorTest, DecibelTextsHaveASignAndOneDecimal)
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

TEST_F (EditorTest, DecimalPointWhateverTheLocale)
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

class EditorNonFiniteInput : public EditorTest, public ::testing::WithParamInterface<NonFiniteCase>
{
};

TEST_P (EditorNonFiniteInput, SuggestionReadsZero)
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
    Samples, EditorNonFiniteInput,
    ::testing::Values (NonFiniteCase{ "nanRms", std::numeric_limits<float>::quiet_NaN(), Mode::RMS },
                       NonFiniteCase{ "infRms", std::numeric_limits<float>::infinity(), Mode::RMS },
                       NonFiniteCase{ "minusInfRms", -std::numeric_limits<float>::infinity(), Mode::RMS },
                       NonFiniteCase{ "infPeak", std::numeric_limits<float>::infinity(), Mode::Peak }),
    [] (const ::testing::TestParamInfo<NonFiniteCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST_F (EditorTest, NonFiniteGainParameterShowsZero)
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

TEST_F (EditorTest, NinthEntryStillMeasuresTenthScores)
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

class EditorSettleScore : public EditorTest, public ::testing::WithParamInterface<ScoreCase>
{
};

TEST_P (EditorSettleScore, ScoreStatusAndButton)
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
    Histories, EditorSettleScore,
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

TEST_F (EditorTest, HistoryKeepsTheLastSixtySuggestions)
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

TEST_F (EditorTest, RunWithoutMeasurementEmptiesTheHistory)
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

TEST_F (EditorTest, DigitalSilenceSettlesAtZeroWithoutWarning)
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

class EditorPeakWarning : public EditorTest, public ::testing::WithParamInterface<WarningCase>
{
};

TEST_P (EditorPeakWarning, ShownWhenTheSuggestionWouldClip)
{
    const auto c = GetParam();
    processBlockOf ([&c] (int i) { return i % c.period == 0 ? 0.5f : 0.0f; }, c.period * 40);
    refresh();

    EXPECT_EQ (textOf (A::warning (*editor)), c.warn ? "! PEAKS WILL EXCEED 0 dBFS" : "");
    EXPECT_EQ (colourOf (A::warning (*editor)), LnF::kError.getARGB());
}

INSTANTIATE_TEST_SUITE_P (Pulses, EditorPeakWarning,
                          ::testing::Values (WarningCase{ 70, true },   // suggestion +6.47 dB
                                             WarningCase{ 64, true },   // +6.08 dB, just over
                                             WarningCase{ 63, false },  // +6.01 dB, just under
                                             WarningCase{ 62, false },  // +5.94 dB
                                             WarningCase{ 1, false })); // -5.98 dB

TEST_F (EditorTest, PeakWarningUsesTheSuggestionNotTheAppliedGain)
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

//==============================================================================
// Mode and presets

class EditorClickTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Consume the reset that prepareToPlay requested, so every request seen
        // later comes from the editor.
        processLevelDb (-24.0);
        ASSERT_FALSE (processor.gainStager.resetRequested.load());
        listenAsHost();
    }

    std::vector<HostLog::Change> changesOf (const char* id)
    {
        std::vector<HostLog::Change> out;
        for (const auto& c : host.changes)
            if (c.index == param (id).getParameterIndex())
                out.push_back (c);
        return out;
    }
};

TEST_F (EditorClickTest, ModeClickForTheMeasuredModeDoesNothing)
{
    click (A::preset1 (*editor));
    processLevelDb (-24.0);
    host.clear();

    click (A::rms (*editor));
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    expectShowing (Mode::RMS);
    EXPECT_TRUE (A::preset1 (*editor).getToggleState()); // the preset selection stays
}

TEST_F (EditorClickTest, PeakClickSwitchesMode)
{
    click (A::preset0 (*editor));
    processLevelDb (-24.0);
    host.clear();
    const float targetBefore = plain (ParamIDs::target);

    click (A::peak (*editor));

    const auto modeChanges = changesOf (ParamIDs::mode);
    ASSERT_EQ (modeChanges.size(), 1u);
    EXPECT_EQ (modeChanges[0].value, 1.0f);
    EXPECT_EQ (host.changes.size(), 1u); // nothing else, target included
    host.expectOneGesturedEdit (param (ParamIDs::mode).getParameterIndex(), 1.0f);
    EXPECT_EQ (plain (ParamIDs::mode), 1.0f);
    EXPECT_EQ (plain (ParamIDs::target), targetBefore);
    expectShowing (Mode::Peak);
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    // The next block measures peaks from a fresh start.
    processLevelDb (-6.0);
    EXPECT_EQ (processor.gainStager.measureMode.load(), Mode::Peak);
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));

    // And back to RMS.
    host.clear();
    click (A::rms (*editor));
    ASSERT_EQ (changesOf (ParamIDs::mode).size(), 1u);
    EXPECT_EQ (changesOf (ParamIDs::mode)[0].value, 0.0f);
    host.expectOneGesturedEdit (param (ParamIDs::mode).getParameterIndex(), 0.0f);
    expectShowing (Mode::RMS);
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
}

TEST_F (EditorClickTest, PeakThenRmsWithoutABlockInBetween)
{
    click (A::peak (*editor));
    host.clear();

    // The stager still measures RMS, so the RMS click does nothing.
    click (A::rms (*editor));
    EXPECT_TRUE (host.changes.empty());
    expectShowing (Mode::Peak);
    EXPECT_EQ (plain (ParamIDs::mode), 1.0f);

    // The refresh agrees: the parameter says Peak too.
    refresh();
    expectShowing (Mode::Peak);
}

struct PresetCase
{
    Mode mode;
    int index;
    float target;
    float normalised;
};

void PrintTo (const PresetCase& c, std::ostream* os)
{
    *os << (c.mode == Mode::Peak ? "Peak" : "RMS") << " preset " << c.index;
}

class EditorPresetClick : public EditorClickTest, public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (EditorPresetClick, WritesTheTargetAndRestarts)
{
    const auto c = GetParam();
    if (c.mode == Mode::Peak)
    {
        click (A::peak (*editor));
        processLevelDb (-24.0);
    }
    host.clear();

    auto& clicked = c.index == 0 ? A::preset0 (*editor) : A::preset1 (*editor);
    auto& other = c.index == 0 ? A::preset1 (*editor) : A::preset0 (*editor);
    other.setToggleState (true, juce::dontSendNotification);

    click (clicked);

    const auto changes = changesOf (ParamIDs::target);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_NEAR (changes[0].value, c.normalised, 1e-6f);
    EXPECT_EQ (host.changes.size(), 1u);
    host.expectOneGesturedEdit (param (ParamIDs::target).getParameterIndex(), c.normalised, 1e-6f);
    EXPECT_NEAR (plain (ParamIDs::target), c.target, 1e-5f);
    EXPECT_NEAR (param (ParamIDs::target).getValue(), c.normalised, 1e-6f);
    EXPECT_TRUE (clicked.getToggleState());
    EXPECT_FALSE (other.getToggleState());
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
    expectShowing (c.mode); // a preset never changes the mode
}

INSTANTIATE_TEST_SUITE_P (Presets, EditorPresetClick,
                          ::testing::Values (PresetCase{ Mode::RMS, 0, -18.0f, 0.55f },
                                             PresetCase{ Mode::RMS, 1, -20.0f, 0.5f },
                                             PresetCase{ Mode::Peak, 0, -10.0f, 0.75f },
                                             PresetCase{ Mode::Peak, 1, -6.0f, 0.85f }));

TEST_F (EditorClickTest, SamePresetTwiceWritesTwiceAndResetsOnce)
{
    click (A::preset1 (*editor));
    click (A::preset1 (*editor));

    const auto changes = changesOf (ParamIDs::target);
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_NEAR (changes[0].value, 0.5f, 1e-6f);
    EXPECT_NEAR (changes[1].value, 0.5f, 1e-6f);
    EXPECT_TRUE (A::preset1 (*editor).getToggleState()); // a click never toggles it off
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    processLevelDb (-30.0);
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));
}

TEST_F (EditorClickTest, TargetStaysAfterAModeSwitch)
{
    click (A::preset1 (*editor)); // RMS -20
    click (A::peak (*editor));
    EXPECT_NEAR (plain (ParamIDs::target), -20.0f, 1e-5f);
    processLevelDb (-24.0);

    // The suggestion now aims the peak level at the RMS preset until a Peak preset is picked.
    refresh();
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+4.0 dB");
    click (A::preset0 (*editor));
    processLevelDb (-24.0);
    refresh();
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+14.0 dB");
}

// The host changes the mode while the window is open; the next refresh shows
// it, without writing a parameter or restarting the measurement.
struct HostModeCase
{
    const char* name;
    bool viaStateRestore; // otherwise automation of the parameter
    bool blockBeforeRefresh;
};

void PrintTo (const HostModeCase& c, std::ostream* os) { *os << c.name; }

class EditorFollowsHostMode : public EditorClickTest, public ::testing::WithParamInterface<HostModeCase>
{
};

TEST_P (EditorFollowsHostMode, RefreshShowsTheHostsMode)
{
    const auto c = GetParam();
    click (A::preset0 (*editor));
    processLevelDb (-24.0); // services that preset's reset
    ASSERT_TRUE (A::preset0 (*editor).getToggleState());

    if (c.viaStateRestore)
    {
        LumnAudioProcessor saved;
        saved.apvts.getParameter (ParamIDs::mode)->setValueNotifyingHost (1.0f);
        juce::MemoryBlock blob;
        saved.getStateInformation (blob);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }
    else
    {
        param (ParamIDs::mode).setValueNotifyingHost (1.0f);
    }
    ASSERT_EQ (plain (ParamIDs::mode), 1.0f);
    if (c.blockBeforeRefresh)
        processLevelDb (-24.0);
    const bool resetBefore = processor.gainStager.resetRequested.load();

    // Still RMS until the refresh.
    expectShowing (Mode::RMS);
    host.clear();
    refresh();

    expectShowing (Mode::Peak);
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
    EXPECT_TRUE (host.changes.empty());
    EXPECT_EQ (processor.gainStager.resetRequested.load(), resetBefore);

    // A preset click now uses the Peak presets.
    click (A::preset1 (*editor));
    ASSERT_EQ (changesOf (ParamIDs::target).size(), 1u);
    EXPECT_NEAR (changesOf (ParamIDs::target)[0].value, 0.85f, 1e-6f);
    EXPECT_NEAR (plain (ParamIDs::target), -6.0f, 1e-5f);

    // And once the stager measures Peak, the RMS button switches back.
    processLevelDb (-24.0);
    host.clear();
    click (A::rms (*editor));
    ASSERT_EQ (changesOf (ParamIDs::mode).size(), 1u);
    EXPECT_EQ (plain (ParamIDs::mode), 0.0f);
    expectShowing (Mode::RMS);
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
}

INSTANTIATE_TEST_SUITE_P (Changes, EditorFollowsHostMode,
                          ::testing::Values (HostModeCase{ "restoredStateNoBlock", true, false },
                                             HostModeCase{ "restoredStateAfterBlock", true, true },
                                             HostModeCase{ "automationNoBlock", false, false },
                                             HostModeCase{ "automationAfterBlock", false, true }),
                          [] (const ::testing::TestParamInfo<HostModeCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST_F (EditorClickTest, HostModeBackToRmsIsFollowedToo)
{
    click (A::peak (*editor));
    processLevelDb (-24.0);
    refresh();
    expectShowing (Mode::Peak);

    param (ParamIDs::mode).setValueNotifyingHost (0.0f);
    processLevelDb (-24.0);
    host.clear();
    refresh();
    expectShowing (Mode::RMS);
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
}

//==============================================================================
// SET and RESET

struct CommitCase
{
    const char* name;
    double suggestion;  // of the input below, at the -18 target
    bool fullScaleSine; // otherwise a constant at the level for the suggestion
    bool silence;
    float gainDb;     // stored, after the step snap
    float normalised; // as written, before the snap
    const char* readout;
};

void PrintTo (const CommitCase& c, std::ostream* os) { *os << c.name; }

class EditorCommit : public EditorClickTest, public ::testing::WithParamInterface<CommitCase>
{
};

TEST_P (EditorCommit, WritesTheLimitedSuggestionAndFreezes)
{
    const auto c = GetParam();
    processor.gainStager.requestReset();
    if (c.fullScaleSine)
        processBlockOf ([] (int i)
                        { return static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * i / 48.0)); });
    else if (c.silence)
        processSilence();
    else
        processLevelDb (levelForSuggestion (c.suggestion));

    settle();
    ASSERT_TRUE (A::commit (*editor).isEnabled());
    EXPECT_NEAR (processor.gainStager.getSuggestedGainDb(), c.suggestion, 1e-3);
    host.clear();

    click (A::commit (*editor));

    const auto changes = changesOf (ParamIDs::gainDb);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (host.changes.size(), 1u);
    host.expectOneGesturedEdit (param (ParamIDs::gainDb).getParameterIndex(), c.normalised, 2e-6f);
    EXPECT_NEAR (changes[0].value, c.normalised, 2e-6f);
    EXPECT_NEAR (plain (ParamIDs::gainDb), c.gainDb, 1e-4f);
    EXPECT_TRUE (processor.gainStager.committed.load());

    // The next block is frozen; the refresh shows the commit.
    const auto countBefore = processor.gainStager.sampleCount[0].load();
    processLevelDb (-3.0);
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), countBefore);
    refresh();
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    EXPECT_EQ (colourOf (A::status (*editor)), LnF::kAccent.getARGB());
    EXPECT_FALSE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::gainReadout (*editor)), c.readout);
}

INSTANTIATE_TEST_SUITE_P (Suggestions, EditorCommit,
                          ::testing::Values (CommitCase{ "aboveRange", 30.0, false, false, 24.0f, 1.0f, "+24.0 dB" },
                                             CommitCase{ "belowRange", -30.0, false, false, -24.0f, 0.0f, "-24.0 dB" },
                                             // Full-scale sine: -3.0103 dBFS RMS, suggestion -14.9897 dB.
                                             CommitCase{ "fullScaleSine", -14.9897, true, false, -14.99f, 0.1877146f,
                                                         "-15.0 dB" },
                                             CommitCase{ "digitalSilence", 0.0, false, true, 0.0f, 0.5f, "+0.0 dB" }),
                          [] (const ::testing::TestParamInfo<CommitCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST_F (EditorClickTest, DisabledSetIgnoresClicks)
{
    refresh(); // one entry: still measuring
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    host.clear();

    click (A::commit (*editor));
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.gainStager.committed.load());
    EXPECT_EQ (plain (ParamIDs::gainDb), 0.0f);
}

TEST_F (EditorClickTest, CommittedFreezesTheHistoryButNotTheSuggestionText)
{
    settle();
    click (A::commit (*editor));
    processLevelDb (-24.0);
    refresh();
    const int count = A::historyCount (*editor);
    const int index = A::historyWriteIndex (*editor);
    const float score = A::stability (*editor);

    // The host moves the target: the text follows, the history does not.
    param (ParamIDs::target).setValueNotifyingHost (param (ParamIDs::target).convertTo0to1 (-12.0f));
    processLevelDb (-24.0);
    refresh (5);
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+12.0 dB");
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    EXPECT_EQ (A::historyCount (*editor), count);
    EXPECT_EQ (A::historyWriteIndex (*editor), index);
    EXPECT_EQ (A::stability (*editor), score);
    EXPECT_FALSE (A::commit (*editor).isEnabled());
}

TEST_F (EditorClickTest, ResetWhileCommittedKeepsTheGainAndTheHistory)
{
    settle();
    click (A::commit (*editor));
    const float committedGain = plain (ParamIDs::gainDb);
    ASSERT_FLOAT_EQ (committedGain, 6.0f);
    processLevelDb (-24.0);
    refresh();
    ASSERT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    const int count = A::historyCount (*editor);
    host.clear();

    click (A::reset (*editor));
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
    EXPECT_TRUE (host.changes.empty());
    // Nothing visible changes until a block has serviced the request.
    refresh();
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");

    processLevelDb (-24.0);
    EXPECT_FALSE (processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (plain (ParamIDs::gainDb), committedGain);

    // The status follows the score again, without going back to measuring.
    refresh();
    EXPECT_EQ (A::historyCount (*editor), count + 1);
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
    EXPECT_TRUE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::gainReadout (*editor)), "+6.0 dB");
}

TEST_F (EditorClickTest, ResetTwiceBeforeABlockIsServicedOnce)
{
    processLevelDb (-24.0);
    click (A::reset (*editor));
    click (A::reset (*editor));
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    processLevelDb (-24.0);
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));
    processLevelDb (-24.0);
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (2 * kBlockSize));
}

//==============================================================================
// Painting

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Whether a pixel shows the background and nothing but the texture: kCream at
// alpha 11 on the fine lattice (multiples of 3) and at alpha 6 on the coarse
// one (1 plus multiples of 7), over kBackground. The renderer blends in 8-bit
// integer steps, so each channel may be off the exact blend by up to 1.5.
::testing::AssertionResult showsTexture (const juce::Image& image, int x, int y)
{
    const auto actual = image.getPixelAt (x, y);
    float exact[3] = { LnF::kBackground.getFloatRed() * 255.0f, LnF::kBackground.getFloatGreen() * 255.0f,
                       LnF::kBackground.getFloatBlue() * 255.0f };
    const float cream[3] = { 232.0f, 224.0f, 208.0f };
    const auto overlay = [&exact, &cream] (float alpha)
    {
        for (int i = 0; i < 3; ++i)
            exact[i] += (cream[i] - exact[i]) * alpha;
    };
    if (x % 3 == 0 && y % 3 == 0)
        overlay (11.0f / 255.0f);
    if (x % 7 == 1 && y % 7 == 1)
        overlay (6.0f / 255.0f);

    const float got[3] = { (float)actual.getRed(), (float)actual.getGreen(), (float)actual.getBlue() };
    bool ok = actual.getAlpha() == 255;
    for (int i = 0; i < 3; ++i)
        ok = ok && std::abs (got[i] - exact[i]) <= 1.5f;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", the texture there blends to " << exact[0] << ", " << exact[1] << ", "
                                         << exact[2];
}

class EditorPaintTest : public EditorTest
{
protected:
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds()); }
};

TEST_F (EditorPaintTest, BackgroundTextureSitsOnItsLattice)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 480);
    ASSERT_EQ (image.getHeight(), 460);

    // Right of the MODE row and right of the preset row: only texture there.
    for (const auto& area : { juce::Rectangle<int> (230, 96, 230, 70), juce::Rectangle<int> (190, 172, 270, 60) })
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ASSERT_TRUE (showsTexture (image, x, y));

    // The four kinds of point, exactly distinct.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), LnF::kBackground.getARGB());          // no dot
    EXPECT_NE (image.getPixelAt (3, 3).getARGB(), LnF::kBackground.getARGB());          // fine
    EXPECT_NE (image.getPixelAt (8, 8).getARGB(), LnF::kBackground.getARGB());          // coarse
    EXPECT_NE (image.getPixelAt (15, 15).getARGB(), image.getPixelAt (3, 3).getARGB()); // both
    EXPECT_NE (image.getPixelAt (3, 3).getARGB(), image.getPixelAt (8, 8).getARGB());
    // The corner pixel is a fine dot and the last row and column are reached.
    EXPECT_TRUE (showsTexture (image, 0, 0));
    EXPECT_TRUE (showsTexture (image, 477, 456));
    EXPECT_TRUE (showsTexture (image, 477, 457));
    EXPECT_TRUE (showsTexture (image, 470, 449)); // 1 + 7k both ways
}

TEST_F (EditorPaintTest, PartialRepaintPutsDotsWhereAFullOneDoes)
{
    refresh();
    const auto full = snapshot();

    const juce::Rectangle<int> areas[] = {
        A::suggestion (*editor).getBounds(),
        { 5, 7, 50, 40 },     // includes the logo mark
        { 241, 121, 37, 29 }, // odd offsets against both pitches
        { 301, 299, 1, 1 },
        { 400, 380, 60, 80 }, // the lower rule, the warning line and the corner
    };

    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.toString());
        const auto part = editor->createComponentSnapshot (area);
        ASSERT_EQ (part.getBounds(), area.withZeroOrigin());
        int mismatches = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (part.getPixelAt (x, y) != full.getPixelAt (area.getX() + x, area.getY() + y))
                    ++mismatches;
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (EditorPaintTest, TwoRulesAcrossTheWindow)
{
    const auto image = snapshot();
    for (const int y : { 94, 380 })
    {
        SCOPED_TRACE (y);
        for (int x = 20; x < 460; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), LnF::kRule.getARGB()) << "x " << x;
        EXPECT_NE (image.getPixelAt (19, y).getARGB(), LnF::kRule.getARGB());
        EXPECT_NE (image.getPixelAt (460, y).getARGB(), LnF::kRule.getARGB());
        for (const int x : { 20, 200, 459 })
        {
            EXPECT_NE (image.getPixelAt (x, y - 1).getARGB(), LnF::kRule.getARGB());
            EXPECT_NE (image.getPixelAt (x, y + 1).getARGB(), LnF::kRule.getARGB());
        }
    }
}

TEST_F (EditorPaintTest, LogoMarkBesideTheBrandLine)
{
    const auto image = snapshot();
    const juce::Colour logo (0xFFC64A2A);
    // The disc of radius 2.4 covers the pixels around its centre (29, 27).
    for (const auto& p :
         { juce::Point<int> (29, 27), juce::Point<int> (28, 26), juce::Point<int> (28, 27), juce::Point<int> (29, 26) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), logo.getARGB()) << p.toString();

    // Rays reach out to radius 8: reddish pixels along the horizontal ray,
    // nothing of the mark beyond it.
    EXPECT_GT (image.getPixelAt (35, 27).getRed(), 80);
    EXPECT_GT (image.getPixelAt (22, 26).getRed(), 80);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 42; ++x)
        {
            if (x < 19 || x > 38 || y < 17 || y > 37)
            {
                ASSERT_TRUE (showsTexture (image, x, y));
            }
        }
}

// Button looks inside the rendered window: fill just inside the outline and
// the outline itself, in each state.
TEST_F (EditorPaintTest, ButtonsInTheirStates)
{
    refresh(); // no audio: SET disabled
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    const auto image = snapshot();

    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        juce::uint32 outline, fill;
        int thickness;
    };
    const Case cases[] = {
        { "rms on", { 42, 122, 84, 32 }, 0xFFD99A2B, 0xFFD99A2B, 2 },
        { "peak off", { 134, 122, 84, 32 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "preset off", { 42, 190, 64, 32 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "reset enabled", { 42, 334, 110, 38 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "set disabled", { 350, 334, 110, 38 }, 0xFF2A2722, 0xFF0F0F0C, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int x = c.bounds.getX(), y = c.bounds.getY(), r = c.bounds.getRight() - 1;
        const int midY = c.bounds.getCentreY();
        for (int i = 0; i < c.thickness; ++i)
        {
            EXPECT_EQ (image.getPixelAt (x + i, midY).getARGB(), c.outline);
            EXPECT_EQ (image.getPixelAt (r - i, midY).getARGB(), c.outline);
            EXPECT_EQ (image.getPixelAt (x + 20, y + i).getARGB(), c.outline);
        }
        EXPECT_EQ (image.getPixelAt (x + c.thickness, midY).getARGB(), c.fill);
        EXPECT_EQ (image.getPixelAt (x + 3, y + 3).getARGB(), c.fill);
    }

    // SET becomes enabled when the suggestion is stable, and is drawn so.
    processLevelDb (-24.0);
    settle();
    const auto stable = snapshot();
    EXPECT_EQ (stable.getPixelAt (350, 353).getARGB(), LnF::kBorder.getARGB());
    EXPECT_EQ (stable.getPixelAt (351, 353).getARGB(), LnF::kSurface.getARGB());
}

TEST_F (EditorPaintTest, ReadoutTextIsDrawnInItsColour)
{
    processLevelDb (-24.0);
    settle();
    const auto image = snapshot();

    // Somewhere in the bold 32 px suggestion and the status line, the text
    // reaches its full colour.
    const auto containsColour = [&image] (juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, 2))
                    return true;
        return false;
    };
    EXPECT_TRUE (containsColour (A::suggestion (*editor).getBounds(), LnF::kWarmWhite));
    EXPECT_TRUE (containsColour (A::status (*editor).getBounds(), LnF::kSuccess));
    EXPECT_TRUE (containsColour (A::title (*editor).getBounds(), LnF::kCream));
    EXPECT_FALSE (containsColour (A::status (*editor).getBounds(), LnF::kError));
}
} // namespace
