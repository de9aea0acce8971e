// EditorActions suites: the editor's buttons, and what the host hears from them.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's buttons: the mode and preset choices, SET and RESET, clicked
// through the framework's click path, with every parameter change the host
// hears; and the editor following a mode the host changed.
#include "EditorFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace zeph::test;

//==============================================================================
// Mode and presets

class EditorActions : public EditorFixture
{
protected:
    // Runs EditorFixture::SetUp first, then consumes the reset prepareToPlay requested, then
    // starts logging.
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Consume the reset that prepareToPlay requested, so every request seen
        // later comes from the editor.
        processLevelDb (-24.0);
        // The block has serviced the prepareToPlay request, so the flag is clear before any test
        // step.
        ASSERT_FALSE (processor.gainStager.resetRequested.load());
        // Host changes are logged only from here on, so setup writes never appear in host.changes.
        listenAsHost();
    }

    // Keeps the host.changes entries whose index matches the given parameter, in arrival order.
    std::vector<HostLog::Change> changesOf (const char* id)
    {
        std::vector<HostLog::Change> out;
        for (const auto& c : host.changes)
            if (c.index == param (id).getParameterIndex())
                out.push_back (c);
        return out;
    }
};

TEST_F (EditorActions, ModeClickForTheMeasuredModeDoesNothing)
{
    // preset1, then a block: the preset's reset is serviced while the stager measures RMS.
    click (A::preset1 (*editor));
    processLevelDb (-24.0);
    host.clear();

    // RMS is the mode the stager already measures, so the click writes nothing and requests no
    // reset.
    click (A::rms (*editor));
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    expectShowing (Mode::RMS);
    EXPECT_TRUE (A::preset1 (*editor).getToggleState()); // the preset selection stays
}

TEST_F (EditorActions, PeakClickSwitchesMode)
{
    click (A::preset0 (*editor));
    processLevelDb (-24.0);
    host.clear();
    const float targetBefore = plain (ParamIDs::target);

    // The stager measures RMS, so Peak is a real switch: one gestured edit of mode alone.
    click (A::peak (*editor));

    const auto modeChanges = changesOf (ParamIDs::mode);
    ASSERT_EQ (modeChanges.size(), 1u);
    // Peak is written as normalised 1.0, RMS as 0.0.
    EXPECT_EQ (modeChanges[0].value, 1.0f);
    EXPECT_EQ (host.changes.size(), 1u); // nothing else, target included
    host.expectOneGesturedEdit (param (ParamIDs::mode).getParameterIndex(), 1.0f);
    EXPECT_EQ (plain (ParamIDs::mode), 1.0f);
    EXPECT_EQ (plain (ParamIDs::target), targetBefore);
    expectShowing (Mode::Peak);
    EXPECT_FALSE (A::preset0 (*editor).getToggleState());
    EXPECT_FALSE (A::preset1 (*editor).getToggleState());
    // The mode change asks for a fresh measurement, which the next block services.
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    // The next block measures peaks from a fresh start.
    processLevelDb (-6.0);
    // The block measures in Peak mode and clears the request.
    EXPECT_EQ (processor.gainStager.measureMode.load(), Mode::Peak);
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    // The count restarted, so it holds just this block's 480 samples.
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));

    // And back to RMS.
    host.clear();
    // Now that the stager measures Peak, the RMS click writes 0.0 and requests a reset.
    click (A::rms (*editor));
    ASSERT_EQ (changesOf (ParamIDs::mode).size(), 1u);
    EXPECT_EQ (changesOf (ParamIDs::mode)[0].value, 0.0f);
    host.expectOneGesturedEdit (param (ParamIDs::mode).getParameterIndex(), 0.0f);
    expectShowing (Mode::RMS);
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
}

TEST_F (EditorActions, PeakThenRmsWithoutABlockInBetween)
{
    // No block follows, so the stager is still measuring RMS when RMS is clicked.
    click (A::peak (*editor));
    host.clear();

    // The stager still measures RMS, so the RMS click does nothing.
    click (A::rms (*editor));
    EXPECT_TRUE (host.changes.empty());
    // The display follows the parameter, which already says Peak.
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

class EditorActionsPresetClick : public EditorActions, public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (EditorActionsPresetClick, WritesTheTargetAndRestarts)
{
    const auto c = GetParam();
    // For Peak, the mode is switched and a block run, so the stager measures Peak and the switch's
    // reset is serviced before the preset click.
    if (c.mode == Mode::Peak)
    {
        click (A::peak (*editor));
        processLevelDb (-24.0);
    }
    host.clear();

    auto& clicked = c.index == 0 ? A::preset0 (*editor) : A::preset1 (*editor);
    auto& other = c.index == 0 ? A::preset1 (*editor) : A::preset0 (*editor);
    // The other preset is set on without notification, so the test sees the click clear it.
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

INSTANTIATE_TEST_SUITE_P (Presets, EditorActionsPresetClick,
                          ::testing::Values (PresetCase{ Mode::RMS, 0, -18.0f, 0.55f },
                                             PresetCase{ Mode::RMS, 1, -20.0f, 0.5f },
                                             PresetCase{ Mode::Peak, 0, -10.0f, 0.75f },
                                             PresetCase{ Mode::Peak, 1, -6.0f, 0.85f }));

TEST_F (EditorActions, SamePresetTwiceWritesTwiceAndResetsOnce)
{
    click (A::preset1 (*editor));
    // The second click writes the target again even though it has not changed.
    click (A::preset1 (*editor));

    const auto changes = changesOf (ParamIDs::target);
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_NEAR (changes[0].value, 0.5f, 1e-6f);
    EXPECT_NEAR (changes[1].value, 0.5f, 1e-6f);
    EXPECT_TRUE (A::preset1 (*editor).getToggleState()); // a click never toggles it off
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    processLevelDb (-30.0);
    // One block services both clicks' requests: the flag is cleared once and the count is one
    // block, 480 samples.
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));
}

TEST_F (EditorActions, TargetStaysAfterAModeSwitch)
{
    click (A::preset1 (*editor)); // RMS -20
    // Switching the mode leaves the target at the RMS preset's -20 dBFS.
    click (A::peak (*editor));
    EXPECT_NEAR (plain (ParamIDs::target), -20.0f, 1e-5f);
    processLevelDb (-24.0);

    // The suggestion now aims the peak level at the RMS preset until a Peak preset is picked.
    refresh();
    // The peak of a constant -24 dBFS signal is -24 dBFS, so against -20 the suggestion is +4.0
    // dB.
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+4.0 dB");
    click (A::preset0 (*editor));
    processLevelDb (-24.0);
    refresh();
    // Peak preset0 is -10 dBFS: -10 - (-24) = +14.0 dB.
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+14.0 dB");
}

// The host changes the mode while the window is open; the next refresh shows
// it, without writing a parameter or restarting the measurement.
struct HostModeCase
{
    const char* name;
    bool viaStateRestore; // otherwise automation of the parameter
    // Whether a block runs between the host's change and the refresh.
    bool blockBeforeRefresh;
};

void PrintTo (const HostModeCase& c, std::ostream* os) { *os << c.name; }

class EditorActionsFollowHostMode : public EditorActions, public ::testing::WithParamInterface<HostModeCase>
{
};

TEST_P (EditorActionsFollowHostMode, RefreshShowsTheHostsMode)
{
    const auto c = GetParam();
    click (A::preset0 (*editor));
    processLevelDb (-24.0); // services that preset's reset
    ASSERT_TRUE (A::preset0 (*editor).getToggleState());

    if (c.viaStateRestore)
    {
        // A second processor with mode Peak provides the saved state. Restoring it changes the
        // mode without the editor writing anything.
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
    // Recorded so the check below shows the refresh itself neither requests nor clears a reset.
    const bool resetBefore = processor.gainStager.resetRequested.load();

    // Still RMS until the refresh.
    expectShowing (Mode::RMS);
    // The log is cleared so any write by the refresh would show up.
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
    // The Peak preset1 target of -6 dBFS, written as 0.85.
    EXPECT_NEAR (changesOf (ParamIDs::target)[0].value, 0.85f, 1e-6f);
    EXPECT_NEAR (plain (ParamIDs::target), -6.0f, 1e-5f);

    // And once the stager measures Peak, the RMS button switches back.
    processLevelDb (-24.0);
    // A block ran first so the stager measures Peak; only then does the RMS click write.
    host.clear();
    click (A::rms (*editor));
    ASSERT_EQ (changesOf (ParamIDs::mode).size(), 1u);
    EXPECT_EQ (plain (ParamIDs::mode), 0.0f);
    expectShowing (Mode::RMS);
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
}

// Every pairing of the two ways the host can change the mode with whether a block runs before the
// refresh.
INSTANTIATE_TEST_SUITE_P (Changes, EditorActionsFollowHostMode,
                          ::testing::Values (HostModeCase{ "restoredStateNoBlock", true, false },
                                             HostModeCase{ "restoredStateAfterBlock", true, true },
                                             HostModeCase{ "automationNoBlock", false, false },
                                             HostModeCase{ "automationAfterBlock", false, true }),
                          [] (const ::testing::TestParamInfo<HostModeCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST_F (EditorActions, HostModeBackToRmsIsFollowedToo)
{
    click (A::peak (*editor));
    processLevelDb (-24.0);
    refresh();
    expectShowing (Mode::Peak);

    // The host moves the mode back to RMS by automation.
    param (ParamIDs::mode).setValueNotifyingHost (0.0f);
    processLevelDb (-24.0);
    host.clear();
    refresh();
    expectShowing (Mode::RMS);
    EXPECT_TRUE (host.changes.empty());
    // The refresh follows the host's RMS without writing a parameter or requesting a reset.
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
}

//==============================================================================
// SET and RESET

struct CommitCase
{
    // Worked through for the sine case: -14.9897 dB is written as (24 - 14.9897) / 48 ≈ 0.18771,
    // stored snapped to -14.99 dB, and shown to one decimal as -15.0 dB.
    const char* name;
    double suggestion;  // of the input below, at the -18 target
    bool fullScaleSine; // otherwise a constant at the level for the suggestion
    bool silence;
    float gainDb;     // stored, after the step snap
    float normalised; // as written, before the snap
    const char* readout;
};

void PrintTo (const CommitCase& c, std::ostream* os) { *os << c.name; }

class EditorActionsCommit : public EditorActions, public ::testing::WithParamInterface<CommitCase>
{
};

TEST_P (EditorActionsCommit, WritesTheLimitedSuggestionAndFreezes)
{
    const auto c = GetParam();
    // The reset is serviced by the input's block, so the measurement starts from that input alone.
    processor.gainStager.requestReset();
    // The sine repeats every 48 samples, which gives ten whole periods in each 480-sample block.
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
    // Once committed, a block adds no samples to the measurement.
    processLevelDb (-3.0);
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), countBefore);
    refresh();
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    // The committed status is drawn in the accent colour.
    EXPECT_EQ (colourOf (A::status (*editor)), LnF::kAccent.getARGB());
    EXPECT_FALSE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::gainReadout (*editor)), c.readout);
}

// Suggestions outside ±24 dB are limited to the range ends, written as 1.0 and 0.0. Silence
// suggests 0 dB, written as 0.5.
INSTANTIATE_TEST_SUITE_P (Suggestions, EditorActionsCommit,
                          ::testing::Values (CommitCase{ "aboveRange", 30.0, false, false, 24.0f, 1.0f, "+24.0 dB" },
                                             CommitCase{ "belowRange", -30.0, false, false, -24.0f, 0.0f, "-24.0 dB" },
                                             // Full-scale sine: -3.0103 dBFS RMS, suggestion -14.9897 dB.
                                             CommitCase{ "fullScaleSine", -14.9897, true, false, -14.99f, 0.1877146f,
                                                         "-15.0 dB" },
                                             CommitCase{ "digitalSilence", 0.0, false, true, 0.0f, 0.5f, "+0.0 dB" }),
                          [] (const ::testing::TestParamInfo<CommitCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST_F (EditorActions, DisabledSetIgnoresClicks)
{
    refresh(); // one entry: still measuring
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    host.clear();

    // A click on a disabled SET writes nothing and leaves the gain at 0 dB.
    click (A::commit (*editor));
    EXPECT_TRUE (host.changes.empty());
    EXPECT_FALSE (processor.gainStager.committed.load());
    EXPECT_EQ (plain (ParamIDs::gainDb), 0.0f);
}

TEST_F (EditorActions, CommittedFreezesTheHistoryButNotTheSuggestionText)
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
    // The target is now -12 and the input -24 dBFS, so the text shows +12.0 dB while the frozen
    // history, its write index and the score stay put.
    processLevelDb (-24.0);
    refresh (5);
    EXPECT_EQ (textOf (A::suggestion (*editor)), "+12.0 dB");
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    EXPECT_EQ (A::historyCount (*editor), count);
    EXPECT_EQ (A::historyWriteIndex (*editor), index);
    EXPECT_EQ (A::stability (*editor), score);
    EXPECT_FALSE (A::commit (*editor).isEnabled());
}

TEST_F (EditorActions, ResetWhileCommittedKeepsTheGainAndTheHistory)
{
    settle();
    click (A::commit (*editor));
    const float committedGain = plain (ParamIDs::gainDb);
    // The commit wrote the +6.0 dB suggestion.
    ASSERT_FLOAT_EQ (committedGain, 6.0f);
    processLevelDb (-24.0);
    refresh();
    ASSERT_EQ (textOf (A::status (*editor)), "* COMMITTED");
    const int count = A::historyCount (*editor);
    host.clear();

    click (A::reset (*editor));
    // RESET only requests a reset. It writes no parameter.
    EXPECT_TRUE (processor.gainStager.resetRequested.load());
    EXPECT_TRUE (host.changes.empty());
    // Nothing visible changes until a block has serviced the request.
    refresh();
    EXPECT_EQ (textOf (A::status (*editor)), "* COMMITTED");

    processLevelDb (-24.0);
    // Servicing the reset clears committed but leaves the committed gain in the parameter.
    EXPECT_FALSE (processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (plain (ParamIDs::gainDb), committedGain);

    // The status follows the score again, without going back to measuring.
    refresh();
    // The history takes one new entry again.
    EXPECT_EQ (A::historyCount (*editor), count + 1);
    EXPECT_EQ (textOf (A::status (*editor)), "* STABLE");
    EXPECT_TRUE (A::commit (*editor).isEnabled());
    EXPECT_EQ (textOf (A::gainReadout (*editor)), "+6.0 dB");
}

TEST_F (EditorActions, ResetTwiceBeforeABlockIsServicedOnce)
{
    processLevelDb (-24.0);
    click (A::reset (*editor));
    click (A::reset (*editor));
    EXPECT_TRUE (processor.gainStager.resetRequested.load());

    processLevelDb (-24.0);
    EXPECT_FALSE (processor.gainStager.resetRequested.load());
    // The two clicks collapse into one request. The first block restarts the count at 480, and the
    // second adds to it, giving 960.
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (kBlockSize));
    processLevelDb (-24.0);
    EXPECT_EQ (processor.gainStager.sampleCount[0].load(), static_cast<std::uint64_t> (2 * kBlockSize));
}
} // namespace
