// EditorAccess suites: screen-reader and keyboard access to the editor.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor as screen readers and the keyboard reach it, through the
// framework's own accessibility handlers, focus traversal and key dispatch:
// the editor sits in a window without a window system (HeadlessWindow.h), on
// a real processor fed real blocks.
//
// On Linux the framework has no native accessibility layer, so no screen
// reader can be asked what it heard. The handlers below are what the
// framework hands to UI Automation on Windows and to the accessibility API on
// macOS; the editor's announcements are heard through the one function they
// all go through (zeph::accessibility::announce).
#include "EditorTestAccess.h"
#include "FrameworkAssertions.h"
#include "HeadlessWindow.h"
#include "MessagePump.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using A = LumnEditorTestAccess;
using Editor = LumnAudioProcessorEditor;
using Role = juce::AccessibilityRole;

// 480 samples at 48 kHz make each block 10 ms of audio. Blocks and refreshes are driven one at a
// time by the tests, not by an audio thread or a timer.
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 480;

// What the host hears: every parameter change and gesture, in order.
struct GestureLog : juce::AudioProcessorListener
{
    // One host notification, in the order it arrived. Gesture begin and end carry no value, so
    // their value field is left at 0.
    struct Event
    {
        char kind; // 'b'egin, 'c'hange, 'e'nd
        int index;
        float value;
    };

    // The value is the parameter's normalised 0..1 value, which is why the commit test compares it
    // with (3.7 + 24) / 48 rather than with 3.7 dB.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'c', index, value });
    }
    // Non-parameter changes are not logged, so events holds only parameter edits and gestures.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }

    // Grows in the order the processor calls the listener and is never cleared. The fixture
    // attaches host only inside the tests that read it, so the log starts empty there.
    std::vector<Event> events;
};

class EditorAccess : public ::testing::Test
{
protected:
    // prepareToPlay runs before the editor exists. With the editor's timer stopped, the display
    // only moves when a test calls refresh(), which keeps step counts such as "stable on the tenth
    // refresh" exact.
    void SetUp() override
    {
        processor.prepareToPlay (kSampleRate, kBlockSize);
        editor = std::make_unique<Editor> (processor);
        A::timer (*editor).stopTimer();
        window = std::make_unique<zeph::test::HeadlessWindow> (*editor);
        // Each announced text is appended in arrival order. The lambda captures this, so the
        // observer must be cleared before the fixture goes away.
        zeph::accessibility::setAnnouncementObserver ([this] (const juce::String& text)
                                                      { announcements.push_back (text); });
    }

    void TearDown() override
    {
        // Cleared first, so an announcement made while the editor is destroyed cannot reach a
        // fixture that is being torn down. The window is released before the editor it was built
        // around.
        zeph::accessibility::setAnnouncementObserver (nullptr);
        processor.removeListener (&host);
        window.reset();
        editor.reset();
    }

    // Converts dBFS to linear amplitude; for example, -24 dB gives 10^(-1.2) ≈ 0.0631. Every
    // sample on both channels gets that constant, so the RMS and the peak both read the requested
    // level.
    void processLevelDb (double db)
    {
        const auto value = static_cast<float> (std::pow (10.0, db / 20.0));
        processBlock ([value] (int) { return value; });
    }

    // Builds one stereo block of kBlockSize samples, fills both channels with fn(i), and passes it
    // through the processor's own processBlock with empty MIDI.
    template <typename Fn>
    void processBlock (Fn&& fn)
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, fn (i));
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void processSilence()
    {
        processBlock ([] (int) { return 0.0f; });
    }

    void refresh (int times = 1)
    {
        // Each pass is one editor refresh. With the timer stopped, nothing else advances the
        // display or its history.
        for (int i = 0; i < times; ++i)
            A::refresh (*editor);
    }

    // -24 dBFS against the -18 target: a steady suggestion of +6.0 dB.
    void makeStable()
    {
        processLevelDb (-24.0);
        // Ten refreshes is where the status turns stable: BecomingStableIsAnnouncedOnce hears
        // nothing after nine and the announcement on the tenth.
        refresh (10);
    }

    // Suggestions 4 dB apart, one per refresh: a score far below 0.5.
    void makeSettling()
    {
        // Alternates -20 and -24 dBFS. Against -18 these give +2.0 and +6.0 dB. The last round, i
        // = 11, is -24, which is why the settling case still shows +6.0 dB.
        for (int i = 0; i < 12; ++i)
        {
            // The reset is serviced by the next block, which restarts the measurement. Each
            // block's level alone therefore sets that round's suggestion instead of averaging with
            // earlier blocks.
            processor.gainStager.requestReset();
            processLevelDb (i % 2 == 0 ? -20.0 : -24.0);
            refresh();
        }
    }

    // Returns null for components that have no accessibility handler, such as the decorative
    // labels.
    juce::AccessibilityHandler* handlerOf (juce::Component& c) { return c.getAccessibilityHandler(); }

    LumnAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<zeph::test::HeadlessWindow> window;
    // Every text that passes through zeph::accessibility::announce while the observer is set, in
    // order.
    std::vector<juce::String> announcements;
    GestureLog host;
};

// One line per control or readout: what a screen reader is given for it.
struct Spoken
{
    std::string name;
    Role role;
    std::string title;
    std::string value; // "-" when the handler has no value
    // enabled is read from the component, not from the handler's state. ignored is the handler's
    // own flag, which decides whether the framework lists it.
    bool checkable, checked, enabled, ignored;
};

// Lets gtest print a Spoken in failure messages. The role prints as its integer value. Checked
// state appears only for checkable entries; disabled and ignored appear only when set.
std::ostream& operator<< (std::ostream& os, const Spoken& s)
{
    return os << s.name << ": role " << static_cast<int> (s.role) << ", \"" << s.title << "\", value \"" << s.value
              << "\"" << (s.checkable ? (s.checked ? ", checked" : ", not checked") : "")
              << (s.enabled ? "" : ", disabled") << (s.ignored ? ", ignored" : "");
}

// Field-by-field equality, so EXPECT_EQ can compare whole entries and report both sides through
// operator<<.
bool operator== (const Spoken& a, const Spoken& b)
{
    return a.name == b.name && a.role == b.role && a.title == b.title && a.value == b.value &&
           a.checkable == b.checkable && a.checked == b.checked && a.enabled == b.enabled && a.ignored == b.ignored;
}

// Takes a snapshot of one handler. The value is "-" when the handler has no value interface,
// otherwise its string form. For example, the RMS button with RMS selected reads value "selected",
// checkable and checked.
Spoken spoken (const std::string& name, juce::AccessibilityHandler& h)
{
    const auto state = h.getCurrentState();
    const auto* value = h.getValueInterface();
    return { name,
             h.getRole(),
             h.getTitle().toStdString(),
             value != nullptr ? value->getCurrentValueAsString().toStdString() : "-",
             state.isCheckable(),
             state.isChecked(),
             h.getComponent().isEnabled(),
             h.isIgnored() };
}

// The accessible children of the editor, in the order a screen reader walks
// them, as the framework reports them.
std::vector<Spoken> tree (Editor& editor)
{
    // Maps each known component to a short name. A child not found here is named "?", which fails
    // any comparison with the expected lists.
    const std::pair<const char*, juce::Component*> names[] = {
        { "rms", &A::rms (editor) },
        { "peak", &A::peak (editor) },
        { "preset0", &A::preset0 (editor) },
        { "preset1", &A::preset1 (editor) },
        { "reset", &A::reset (editor) },
        { "commit", &A::commit (editor) },
        { "suggestion", &A::suggestion (editor) },
        { "status", &A::status (editor) },
        { "gain", &A::gainReadout (editor) },
        { "warning", &A::warning (editor) },
    };
    std::vector<Spoken> result;
    // An editor without a root handler yields an empty tree rather than a dereference of null.
    auto* root = editor.getAccessibilityHandler();
    if (root == nullptr)
        return result;
    // Children come in the order the framework reports them, so the expected lists below also fix
    // the reading order. An ignored handler is left out of this list, as the count of nine in the
    // first test shows.
    for (auto* child : root->getChildren())
    {
        std::string name = "?";
        for (const auto& n : names)
            if (&child->getComponent() == n.second)
                name = n.first;
        result.push_back (spoken (name, *child));
    }
    return result;
}

constexpr auto kButton = Role::button;
constexpr auto kRadio = Role::radioButton;
constexpr auto kLabel = Role::label;

//==============================================================================
// The accessibility tree

TEST_F (EditorAccess, WindowHasATitleAndHidesTheDecorativeLabels)
{
    auto* root = editor->getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTitle(), "ZEPH");
    EXPECT_EQ (root->getDescription(), "Orvane Audio Gain Staging");

    // These labels have no handler at all, so no screen reader reaches them. The trace names a
    // failing label by its text.
    for (auto* label : { &A::brand (*editor), &A::title (*editor), &A::subtitle (*editor), &A::modeSection (*editor),
                         &A::targetSection (*editor), &A::suggestedSection (*editor), &A::committedSection (*editor) })
    {
        SCOPED_TRACE (label->getText());
        EXPECT_EQ (label->getAccessibilityHandler(), nullptr);
    }
    // The empty warning line is ignored, so screen readers skip it.
    EXPECT_EQ (tree (*editor).size(), 9u);
    // Unlike the decorative labels, the warning keeps a handler and is only marked ignored. The
    // peak-warning case below shows it listed once it has text.
    ASSERT_NE (A::warning (*editor).getAccessibilityHandler(), nullptr);
    EXPECT_TRUE (A::warning (*editor).getAccessibilityHandler()->isIgnored());
}

// Declared ahead because TreeCase's setUp pointer names this class before its definition.
class EditorAccessTree;

// name labels the generated test and the PrintTo output. setUp brings the editor into the state
// under test. expected is the whole tree in reading order.
struct TreeCase
{
    const char* name;
    void (*setUp) (EditorAccessTree&);
    std::vector<Spoken> expected;
};

// The using-declarations make the fixture's protected helpers public. The capture-less lambdas in
// TreeCase can then call them through the reference they receive.
class EditorAccessTree : public EditorAccess, public ::testing::WithParamInterface<TreeCase>
{
public:
    using EditorAccess::makeSettling;
    using EditorAccess::makeStable;
    using EditorAccess::processBlock;
    using EditorAccess::processLevelDb;
    using EditorAccess::refresh;
    // Lets those lambdas reach the editor, which is a protected member.
    Editor& ed() { return *editor; }
};

// Prints only the case name, so gtest shows it instead of the raw bytes of the struct.
void PrintTo (const TreeCase& c, std::ostream* os) { *os << c.name; }

// The mode and preset buttons, RMS selected and no preset yet.
std::vector<Spoken> selectionRmsNoPreset()
{
    return {
        { "rms", kRadio, "RMS mode", "selected", true, true, true, false },
        { "peak", kRadio, "Peak mode", "not selected", true, false, true, false },
        { "preset0", kRadio, "Target -18 dBFS", "not selected", true, false, true, false },
        { "preset1", kRadio, "Target -20 dBFS", "not selected", true, false, true, false },
    };
}

// a is taken by value: the first list is copied, extended with b and returned, leaving the
// caller's list untouched.
std::vector<Spoken> join (std::vector<Spoken> a, const std::vector<Spoken>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// RESET reads the same in every case below: a plain button with no value, enabled, not ignored.
const Spoken kReset{ "reset", kButton, "Reset measurement", "-", false, false, true, false };

TEST_P (EditorAccessTree, TitlesRolesValuesAndStates)
{
    const auto& c = GetParam();
    c.setUp (*this);
    const auto got = tree (*editor);
    // Sizes are compared first, so a missing or extra entry stops the test before the loop indexes
    // past the shorter list.
    ASSERT_EQ (got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ (got[i], c.expected[i]) << "position " << i;
}

// Each case starts from a fresh fixture, runs its setUp and compares the whole tree. Before any
// refresh SET is enabled and the suggestion reads "none". After refreshes, SET is enabled only
// where the status is stable.
INSTANTIATE_TEST_SUITE_P (
    Statuses, EditorAccessTree,
    ::testing::Values (
        TreeCase{ "beforeTheFirstRefresh", [] (EditorAccessTree&) {},
                  join (selectionRmsNoPreset(),
                        {
                            { "suggestion", kLabel, "Suggested gain, none yet", "none", false, false, true, false },
                            { "status", kLabel, "Measuring", "measuring", false, false, true, false },
                            kReset,
                            { "commit", kButton, "Set gain", "-", false, false, true, false },
                            { "gain", kLabel, "Committed gain, +0.0 dB", "+0.0 dB", false, false, true, false },
                        }) },
        TreeCase{ "measuring",
                  [] (EditorAccessTree& test)
                  {
                      // Three refreshes already give the +6.0 dB suggestion, but the status still
                      // says measuring, so SET is disabled.
                      test.processLevelDb (-24.0);
                      test.refresh (3);
                  },
                  join (selectionRmsNoPreset(),
                        {
                            { "suggestion", kLabel, "Suggested gain, +6.0 dB", "+6.0 dB", false, false, true, false },
                            { "status", kLabel, "Measuring", "measuring", false, false, true, false },
                            kReset,
                            { "commit", kButton, "Set gain", "-", false, false, false, false },
                            { "gain", kLabel, "Committed gain, +0.0 dB", "+0.0 dB", false, false, true, false },
                        }) },
        TreeCase{ "settling", [] (EditorAccessTree& test) { test.makeSettling(); },
                  join (selectionRmsNoPreset(),
                        {
                            { "suggestion", kLabel, "Suggested gain, +6.0 dB", "+6.0 dB", false, false, true, false },
                            { "status", kLabel, "Measurement settling", "settling", false, false, true, false },
                            kReset,
                            { "commit", kButton, "Set gain", "-", false, false, false, false },
                            { "gain", kLabel, "Committed gain, +0.0 dB", "+0.0 dB", false, false, true, false },
                        }) },
        TreeCase{ "stable", [] (EditorAccessTree& test) { test.makeStable(); },
                  join (selectionRmsNoPreset(),
                        {
                            { "suggestion", kLabel, "Suggested gain, +6.0 dB", "+6.0 dB", false, false, true, false },
                            { "status", kLabel, "Measurement stable", "stable", false, false, true, false },
                            kReset,
                            { "commit", kButton, "Set gain", "-", false, false, true, false },
                            { "gain", kLabel, "Committed gain, +0.0 dB", "+0.0 dB", false, false, true, false },
                        }) },
        TreeCase{ "committed",
                  [] (EditorAccessTree& test)
                  {
                      test.makeStable();
                      // Commits the stable +6.0 dB suggestion. Pending messages are handled before
                      // the block and refresh that show the committed status and the +6.0 dB
                      // readout.
                      A::commit (test.ed()).triggerClick();
                      zeph::test::pumpPending();
                      test.processLevelDb (-24.0);
                      test.refresh();
                  },
                  join (selectionRmsNoPreset(),
                        {
                            { "suggestion", kLabel, "Suggested gain, +6.0 dB", "+6.0 dB", false, false, true, false },
                            { "status", kLabel, "Gain committed, measurement frozen", "committed", false, false, true,
                              false },
                            kReset,
                            { "commit", kButton, "Set gain", "-", false, false, false, false },
                            { "gain", kLabel, "Committed gain, +6.0 dB", "+6.0 dB", false, false, true, false },
                        }) },
        // One full-scale sample in a block of silence: about -26.8 dBFS RMS,
        // so the +6.8 dB suggestion for the -20 dBFS preset would lift the
        // peak over full scale.
        TreeCase{ "peakWarningWithTheSecondPreset",
                  [] (EditorAccessTree& test)
                  {
                      A::preset1 (test.ed()).triggerClick();
                      zeph::test::pumpPending();
                      // With one full-scale sample among 480, the mean square per channel is
                      // 1/480. The RMS is then 20·log10(√(1/480)) ≈ -26.8 dBFS, while the sample
                      // peak stays at 0 dBFS.
                      test.processBlock ([] (int i) { return i == 7 ? 1.0f : 0.0f; });
                      // Ten refreshes, as in makeStable, bring the status to stable; SET is then
                      // enabled and the warning gets text.
                      test.refresh (10);
                  },
                  { { "rms", kRadio, "RMS mode", "selected", true, true, true, false },
                    { "peak", kRadio, "Peak mode", "not selected", true, false, true, false },
                    { "preset0", kRadio, "Target -18 dBFS", "not selected", true, false, true, false },
                    { "preset1", kRadio, "Target -20 dBFS", "selected", true, true, true, false },
                    { "suggestion", kLabel, "Suggested gain, +6.8 dB", "+6.8 dB", false, false, true, false },
                    { "status", kLabel, "Measurement stable", "stable", false, false, true, false },
                    kReset,
                    { "commit", kButton, "Set gain", "-", false, false, true, false },
                    { "gain", kLabel, "Committed gain, +0.0 dB", "+0.0 dB", false, false, true, false },
                    { "warning", kLabel, "Warning: peaks will exceed 0 dBFS at the suggested gain",
                      "peaks will exceed 0 dBFS", false, false, true, false } } }),
    [] (const ::testing::TestParamInfo<TreeCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST_F (EditorAccess, ButtonsDescribeWhatTheyDo)
{
    struct Case
    {
        juce::Component* c;
        const char* description;
    };
    // Both preset buttons share one description, since their titles already carry the target
    // level.
    const Case cases[] = {
        { &A::rms (*editor), "Measures the RMS level of the input" },
        { &A::peak (*editor), "Measures the sample peak of the input" },
        { &A::preset0 (*editor), "Sets the target level and restarts the measurement" },
        { &A::preset1 (*editor), "Sets the target level and restarts the measurement" },
        { &A::reset (*editor), "Discards the measurement and starts a new one" },
        { &A::commit (*editor), "Applies the suggested gain and freezes the measurement" },
        { &A::suggestion (*editor), "The gain that brings the measured level to the target" },
        { &A::status (*editor), "How steady the suggestion has been over the last two seconds" },
        { &A::gainReadout (*editor), "The gain the plug-in applies" },
    };
    for (const auto& c : cases)
    {
        auto* handler = handlerOf (*c.c);
        ASSERT_NE (handler, nullptr);
        // The title is streamed so that a failure names the control.
        EXPECT_EQ (handler->getDescription(), c.description) << handler->getTitle();
        // One action, press, on buttons; none on readouts.
        const bool isButton = dynamic_cast<juce::Button*> (c.c) != nullptr;
        // Whether press is expected follows from the component's C++ type, not from its role.
        EXPECT_EQ (handler->getActions().contains (juce::AccessibilityActionType::press), isButton);
        // No control offers toggle, radio choices included, so a screen reader selects a choice
        // only through press.
        EXPECT_FALSE (handler->getActions().contains (juce::AccessibilityActionType::toggle));
    }
}

//==============================================================================
// Pressing SET: a click, the accessibility press action, Space and Return
// all commit the same gain inside one change gesture.

enum class PressBy
{
    // The four ways SET can be pressed: the framework's click path, the handler's press action,
    // and Space or Return through the window's key dispatch.
    mouseClick,
    pressAction,
    spaceKey,
    returnKey
};

class EditorAccessSetPress : public EditorAccess, public ::testing::WithParamInterface<PressBy>
{
protected:
    // Presses SET the given way, as the framework delivers it.
    void press (PressBy how)
    {
        auto& set = A::commit (*editor);
        switch (how)
        {
        case PressBy::mouseClick:
            set.triggerClick();
            break;
        case PressBy::pressAction:
            // An ASSERT failure here returns from press only. The test body then continues and
            // fails on its own checks.
            ASSERT_NE (handlerOf (set), nullptr);
            handlerOf (set)->getActions().invoke (juce::AccessibilityActionType::press);
            break;
        case PressBy::spaceKey:
        case PressBy::returnKey:
            // Only an enabled SET takes focus. When it is disabled the key is still sent to
            // whatever holds focus, and it must not commit.
            if (set.isEnabled())
            {
                set.grabKeyboardFocus();
                ASSERT_TRUE (set.hasKeyboardFocus (false));
            }
            window->press (
                juce::KeyPress (how == PressBy::spaceKey ? juce::KeyPress::spaceKey : juce::KeyPress::returnKey));
            break;
        }
        // Pending messages are handled after every way of pressing, so all four reach the checks
        // in the same state.
        zeph::test::pumpPending();
    }
};

TEST_P (EditorAccessSetPress, CommitsTheSuggestionInOneGesture)
{
    // Ten refreshes at a steady level make the status stable and enable SET.
    processLevelDb (-21.7); // suggestion +3.7 dB
    refresh (10);
    ASSERT_TRUE (A::commit (*editor).isEnabled());
    // The host listens only from here, so the log holds just what the press produces.
    processor.addListener (&host);
    // The refreshes above announced the stable status. Clearing leaves only what the press
    // announces.
    announcements.clear();

    press (GetParam());

    const int index = processor.apvts.getParameter ("gainDb")->getParameterIndex();
    // Exactly begin, change, end: one gesture around one edit, all on gainDb.
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.events[0].kind, 'b');
    EXPECT_EQ (host.events[1].kind, 'c');
    EXPECT_EQ (host.events[2].kind, 'e');
    for (const auto& e : host.events)
        EXPECT_EQ (e.index, index);
    // gainDb spans -24..+24 dB, 48 dB in all. +3.7 dB is therefore written as (3.7 + 24) / 48 ≈
    // 0.5771 normalised.
    EXPECT_NEAR (host.events[1].value, (3.7f + 24.0f) / 48.0f, 2e-6f);
    // The raw parameter value is in dB, not normalised.
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("gainDb")->load(), 3.7f, 1e-4f);
    EXPECT_TRUE (processor.gainStager.committed.load());
    EXPECT_EQ (announcements, std::vector<juce::String>{ "Gain set to +3.7 dB" });
}

TEST_P (EditorAccessSetPress, DoesNothingWhileSetIsDisabled)
{
    processLevelDb (-24.0);
    refresh (3); // still measuring
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    processor.addListener (&host);
    announcements.clear();

    press (GetParam());

    // Not even a gesture begin reaches the host, whichever way the press came.
    EXPECT_TRUE (host.events.empty());
    EXPECT_FALSE (processor.gainStager.committed.load());
    EXPECT_TRUE (announcements.empty());
}

// Gives each generated test a readable suffix. The final return only runs for a value outside the
// four listed.
std::string nameOf (const ::testing::TestParamInfo<PressBy>& paramInfo)
{
    switch (paramInfo.param)
    {
    case PressBy::mouseClick:
        return "mouseClick";
    case PressBy::pressAction:
        return "pressAction";
    case PressBy::spaceKey:
        return "spaceKey";
    case PressBy::returnKey:
        return "returnKey";
    }
    return "unknown";
}

// Each TEST_P above runs once per way, which makes eight tests in all.
INSTANTIATE_TEST_SUITE_P (Ways, EditorAccessSetPress,
                          ::testing::Values (PressBy::mouseClick, PressBy::pressAction, PressBy::spaceKey,
                                             PressBy::returnKey),
                          nameOf);

TEST_F (EditorAccess, PressActionOnAChoiceIsAClick)
{
    processLevelDb (-24.0);
    auto* peak = handlerOf (A::peak (*editor));
    ASSERT_NE (peak, nullptr);

    // The press action takes the same path as a click. Peak becomes checked, RMS unchecked, the
    // mode parameter becomes 1, and the preset titles switch to the Peak targets.
    peak->getActions().invoke (juce::AccessibilityActionType::press);
    zeph::test::pumpPending();
    EXPECT_TRUE (peak->getCurrentState().isChecked());
    EXPECT_FALSE (handlerOf (A::rms (*editor))->getCurrentState().isChecked());
    // preset0 reads -10 dBFS in Peak mode, against -18 dBFS in RMS mode.
    EXPECT_EQ (handlerOf (A::preset0 (*editor))->getTitle(), "Target -10 dBFS");
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mode")->load(), 1.0f);

    // Pressed again while the stager already measures Peak: nothing changes,
    // as for a click; a press never unchecks the selected choice.
    processLevelDb (-24.0);
    // The block before this press lets the stager take up Peak, so this press meets the mode
    // already being measured.
    peak->getActions().invoke (juce::AccessibilityActionType::press);
    zeph::test::pumpPending();
    EXPECT_TRUE (peak->getCurrentState().isChecked());
}

//==============================================================================
// Keyboard

TEST_F (EditorAccess, TabMovesThroughTheButtonsInReadingOrder)
{
    makeStable(); // SET enabled, so all six take part
    // The reading order of the six buttons. The readouts are never visited, since Tab goes
    // straight from one button to the next.
    juce::Component* const order[] = { &A::rms (*editor),     &A::peak (*editor),  &A::preset0 (*editor),
                                       &A::preset1 (*editor), &A::reset (*editor), &A::commit (*editor) };

    A::rms (*editor).grabKeyboardFocus();
    ASSERT_TRUE (A::rms (*editor).hasKeyboardFocus (false));
    for (int step = 1; step <= 6; ++step)
    {
        EXPECT_TRUE (window->press (juce::KeyPress (juce::KeyPress::tabKey)));
        // step % 6 wraps around: the sixth Tab goes from SET back to RMS (order[0]).
        EXPECT_TRUE (order[step % 6]->hasKeyboardFocus (false)) << "after Tab " << step;
    }
    for (int step = 1; step <= 6; ++step)
    {
        window->press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        // (6 - step) % 6 walks backwards: Shift+Tab 1 lands on SET (order[5]) and Shift+Tab 6 back
        // on RMS (order[0]).
        EXPECT_TRUE (order[(6 - step) % 6]->hasKeyboardFocus (false)) << "after Shift+Tab " << step;
    }

    // A disabled SET is skipped: from RESET, Tab goes round to RMS.
    processor.gainStager.requestReset();
    // After the reset, this silent block and one refresh bring the status back to measuring, which
    // disables SET.
    processSilence();
    refresh();
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    A::reset (*editor).grabKeyboardFocus();
    window->press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (A::rms (*editor).hasKeyboardFocus (false));
}

TEST_F (EditorAccess, SpaceAndReturnPressTheFocusedChoice)
{
    processLevelDb (-24.0);
    A::peak (*editor).grabKeyboardFocus();
    EXPECT_TRUE (window->press (juce::KeyPress (juce::KeyPress::spaceKey)));
    zeph::test::pumpPending();
    // Space pressed the focused Peak choice, just as a click would.
    EXPECT_TRUE (A::peak (*editor).getToggleState());

    A::preset1 (*editor).grabKeyboardFocus();
    EXPECT_TRUE (window->press (juce::KeyPress (juce::KeyPress::returnKey)));
    zeph::test::pumpPending();
    EXPECT_TRUE (A::preset1 (*editor).getToggleState());
    // In Peak mode preset1 is the -6 dBFS target.
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("target")->load(), -6.0f, 1e-4f);

    // Another key, or Space with a modifier, is not a press.
    A::rms (*editor).grabKeyboardFocus();
    // RMS would become checked if either key counted as a press. It stays unchecked because Peak
    // remains selected.
    window->press (juce::KeyPress ('x'));
    window->press (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0));
    zeph::test::pumpPending();
    EXPECT_FALSE (A::rms (*editor).getToggleState());
}

TEST_F (EditorAccess, FocusStaysBesideSetWhenItIsDisabled)
{
    makeStable();
    A::commit (*editor).grabKeyboardFocus();
    window->press (juce::KeyPress (juce::KeyPress::spaceKey));
    zeph::test::pumpPending();
    ASSERT_TRUE (processor.gainStager.committed.load());

    // The commit disables SET at the next refresh. Focus moves to RESET, the button before it in
    // reading order, instead of being lost.
    refresh(); // SET is disabled now
    EXPECT_FALSE (A::commit (*editor).isEnabled());
    EXPECT_TRUE (A::reset (*editor).hasKeyboardFocus (false));
}

//==============================================================================
// Announcements

TEST_F (EditorAccess, BecomingStableIsAnnouncedOnce)
{
    processLevelDb (-24.0);
    // Nine refreshes at a steady -24 dBFS: still measuring, nothing announced.
    refresh (9);
    EXPECT_TRUE (announcements.empty()); // still measuring
    refresh();
    ASSERT_EQ (announcements, std::vector<juce::String>{ "Measurement stable, suggested gain +6.0 dB" });
    // Twenty more stable refreshes add nothing.
    refresh (20);
    EXPECT_EQ (announcements.size(), 1u); // staying stable says nothing more

    // Unsettled and stable again: announced again.
    makeSettling();
    // Settling is never announced, only the return to stable.
    EXPECT_EQ (announcements.size(), 1u);
    processLevelDb (-20.0);
    // Up to 60 rounds of a -20 dBFS block and a refresh, stopping as soon as the status reads
    // stable. The bound turns a status that never settles into the ASSERT failure below rather
    // than an endless loop.
    for (int i = 0; i < 60 && A::status (*editor).getText() != "* STABLE"; ++i)
    {
        processLevelDb (-20.0);
        refresh();
    }
    ASSERT_EQ (A::status (*editor).getText(), "* STABLE");
    EXPECT_EQ (announcements.size(), 2u);
    // Against the -18 target, -20 dBFS gives a +2.0 dB suggestion.
    EXPECT_EQ (announcements.back(), "Measurement stable, suggested gain +2.0 dB");
}

//==============================================================================
// The focus as it is drawn, at 100 % and at 200 %.

juce::Image renderWindow (juce::Component& window) { return window.createComponentSnapshot (window.getLocalBounds()); }

TEST_F (EditorAccess, FocusRingIsDrawnOnSelectedAndUnselectedButtons)
{
    for (const int zoom : { 100, 200 })
    {
        SCOPED_TRACE ("zoom " + std::to_string (zoom));
        // s scales logical coordinates to snapshot pixels through at(); for example, at 200 % a
        // logical y of 54 becomes pixel row 108.
        A::setZoom (*editor, zoom);
        const float s = static_cast<float> (zoom) / 100.0f;
        const auto at = [s] (int v) { return juce::roundToInt (static_cast<float> (v) * s); };

        struct Case
        {
            juce::Button* button;
            juce::Colour ring, fill;
        };
        // Selected RMS is filled with kAccent and ringed in kBackground. Unselected Peak is filled
        // with kSurface and ringed in kAccentDim.
        const Case cases[] = {
            { &A::rms (*editor), LookAndFeel_LUMN::kBackground, LookAndFeel_LUMN::kAccent }, // selected
            { &A::peak (*editor), LookAndFeel_LUMN::kAccentDim, LookAndFeel_LUMN::kSurface },
        };
        for (const auto& c : cases)
        {
            // The sample point sits 20 logical pixels in from the button's left edge and 4 below
            // its top, both scaled by at().
            const auto b = c.button->getBounds();
            // The pixel row of the ring, 4 logical pixels inside the top edge,
            // well clear of the text.
            const int ringY = at (b.getY() + 4), x = at (b.getX() + 20);
            // Focus is removed first, so the before image shows the plain fill at the ring row.
            editor->unfocusAllComponents();
            const auto before = renderWindow (*window);
            EXPECT_EQ (before.getPixelAt (x, ringY).getARGB(), c.fill.getARGB());

            // Focusing the button should turn that same pixel to the ring colour, with nothing
            // else changed.
            c.button->grabKeyboardFocus();
            ASSERT_TRUE (c.button->hasKeyboardFocus (false));
            const auto after = renderWindow (*window);
            EXPECT_EQ (after.getPixelAt (x, ringY).getARGB(), c.ring.getARGB());
            // Just inside the ring the fill is untouched.
            EXPECT_EQ (after.getPixelAt (x, at (b.getY() + 6)).getARGB(), c.fill.getARGB());
        }
    }
}
} // namespace
