// EditorLayout suites: the editor as it is built, before its first refresh.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's construction: every component's bounds, z-order, text, font
// and colour, the buttons before the first refresh, the refresh timer, and
// the mode and history a newly opened editor starts from.
#include "EditorFixture.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
using namespace zeph::test;

//==============================================================================
// Construction and layout

class EditorLayout : public EditorFixture
{
};

using LabelGetter = juce::Label& (*)(Editor&);
using ComponentGetter = juce::Component& (*)(Editor&);

// Adapts an accessor that returns a Label or TextButton into one that returns juce::Component&, so
// mixed component types fit in a single table. The accessor is a template argument, so each
// instantiation is a plain function matching ComponentGetter.
template <typename T, T& (*Get) (Editor&)>
juce::Component& asComponent (Editor& e)
{
    return Get (e);
}

// One expected placement: the name only labels failure messages, and the bounds are in the
// editor's own coordinates.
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

// Worked check of the table: RMS ends at 42 + 84 = 126, and PEAK starts at 134, leaving an 8 px
// gap. SET ends at 350 + 110 = 460, the same right edge as every 42 + 418 label.
TEST_F (EditorLayout, FixedSizeLayoutGivesEveryComponentItsBounds)
{
    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 460);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (A::upperRuleY (*editor), 94);
    EXPECT_EQ (A::lowerRuleY (*editor), 380);

    for (const auto& c : kLayout)
        EXPECT_EQ (c.get (*editor).getBounds(), c.bounds) << c.name;
}

TEST_F (EditorLayout, ChildrenAreVisibleAndStackedInOrder)
{
    const auto& children = editor->getChildren();
    // An ASSERT rather than an EXPECT, because the loop below indexes kLayout by child position
    // and would read past the table if the counts differed.
    ASSERT_EQ (children.size(), static_cast<int> (std::size (kLayout)));
    for (int i = 0; i < children.size(); ++i)
    {
        // Compares addresses, so this checks that the child is that exact component and not merely
        // one with equal bounds.
        EXPECT_EQ (children[i], &kLayout[i].get (*editor)) << "z-order position " << i << ": " << kLayout[i].name;
        EXPECT_TRUE (children[i]->isVisible()) << kLayout[i].name;
    }
}

TEST_F (EditorLayout, LabelsAreStyledAtConstruction)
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
    // Each label's text, point size, weight and colour as the constructor sets them. The
    // suggestion and status lines show their pre-measurement placeholders, and the warning starts
    // empty.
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
        // Labels carry no component name, so only their text identifies them.
        EXPECT_TRUE (label.getName().isEmpty());
        EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.size);
        EXPECT_EQ (label.getFont().isBold(), c.bold);
        // Colours are compared as packed ARGB values, so alpha must match as well.
        EXPECT_EQ (colourOf (label), c.colour.getARGB());
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }
}

TEST_F (EditorLayout, ButtonsBeforeTheFirstRefresh)
{
    struct Case
    {
        const char* name;
        juce::TextButton& (*get) (Editor&);
        const char* text;
        bool selectionButton; // mode and preset buttons never toggle on a click
    };
    // Preset texts are target levels in dB. The expected values -18 and -20 are the two presets
    // checked here.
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
    // Before any refresh, RMS alone is lit as the default mode. PEAK and both presets start unlit.
    EXPECT_TRUE (A::rms (*editor).getToggleState());
    EXPECT_FALSE (A::peak (*editor).getToggleState());
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

TEST_F (EditorLayout, RefreshTimerRunsEvery33Milliseconds)
{
    // A freshly opened editor (the fixture's is stopped).
    Editor fresh (processor);
    EXPECT_TRUE (A::timer (fresh).isTimerRunning());
    // 33 ms gives roughly 30 refreshes per second.
    EXPECT_EQ (A::timer (fresh).getTimerInterval(), 33);
}

#if ZEPH_TEST_CAN_PUMP_MESSAGES
TEST_F (EditorLayout, TimerTicksRefreshTheReadoutsOnTheMessageLoop)
{
    // A steady -24 dB level. With the default -18 target, this yields the +6.0 dB suggestion
    // checked below (-18 - (-24) = 6).
    processLevelDb (-24.0);
    Editor fresh (processor);
    // Before the first tick, nothing has been read from the processor, so the placeholder is still
    // shown.
    ASSERT_EQ (textOf (A::suggestion (fresh)), "--");

    // About 30 ticks' worth of message loop: enough for the first ten entries.
    zeph::test::pumpUntil ([&fresh] { return textOf (A::status (fresh)) == "* STABLE"; }, 3000);

    EXPECT_EQ (textOf (A::suggestion (fresh)), "+6.0 dB");
    EXPECT_EQ (textOf (A::status (fresh)), "* STABLE");
    // Reaching STABLE through real timer ticks implies at least ten history entries. The test
    // never calls refresh() here.
    EXPECT_GE (A::historyCount (fresh), 10);
}
#endif

// Opening the editor takes the mode from what the stager measures.
class EditorLayoutOpensInMode : public EditorFixture, public ::testing::WithParamInterface<Mode>
{
};

TEST_P (EditorLayoutOpensInMode, ShowsTheStagersMode)
{
    const auto mode = GetParam();
    // The mode parameter's normalized value selects the mode: 1.0 for Peak and 0.0 for RMS.
    param (ParamIDs::mode).setValueNotifyingHost (mode == Mode::Peak ? 1.0f : 0.0f);
    processLevelDb (-20.0); // the block copies the mode into the stager
    // Stops early if processing did not carry the mode into the stager, since the editor check
    // would then test nothing.
    ASSERT_EQ (processor.gainStager.measureMode.load(), mode);

    // Rebuilds the editor after the mode is set, so its constructor reads the stager's mode rather
    // than the default.
    openEditor();
    expectShowing (mode);
    // Opening in either mode still leaves both presets unselected.
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

// Runs ShowsTheStagersMode once for each mode.
INSTANTIATE_TEST_SUITE_P (Modes, EditorLayoutOpensInMode, ::testing::Values (Mode::RMS, Mode::Peak));

TEST_F (EditorLayout, PresetsStartOffEvenWhenTheTargetMatchesOne)
{
    // The default target, -18, is the first RMS preset.
    ASSERT_FLOAT_EQ (plain (ParamIDs::target), -18.0f);
    // The constructor does not match the target value against the presets. Both stay off even
    // though -18 equals preset 0.
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
}

TEST_F (EditorLayout, ReopeningStartsWithAnEmptyHistory)
{
    processLevelDb (-24.0);
    // Refreshes until the history is full enough to report STABLE with the old editor.
    settle();
    ASSERT_EQ (textOf (A::status (*editor)), "* STABLE");

    openEditor(); // the host closes and reopens the window; the processor keeps its measurement
    // The processor kept its level, but the new editor starts with no history.
    EXPECT_EQ (A::historyCount (*editor), 0);
    refresh();
    // One refresh adds exactly one entry. That is too few for STABLE, so the status falls back to
    // MEASURING, while the suggestion already shows the kept +6.0 dB.
    EXPECT_EQ (A::historyCount (*editor), 1);
    EXPECT_EQ (textOf (A::status (*editor)), "* MEASURING");
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+6.0 dB");
}
} // namespace
