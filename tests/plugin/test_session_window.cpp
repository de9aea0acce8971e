// SessionView and SessionWindow suites: the session window's table, buttons, keys and screen-reader lines, and its
// life. SPDX-License-Identifier: GPL-3.0-or-later
//
// SessionWindowView: the window's content on real processors, in a window without
// a window system (HeadlessWindow.h) so that keyboard focus, key dispatch and
// the accessibility handlers run headless, with the refresh called by hand.
//
// SessionWindowTopLevel: the real top-level window, opened from a real
// editor's keys. It needs an X server: without one these tests are skipped,
// and CTest runs them again under xvfb-run (SessionWindowTopLevel.UnderXvfb), where
// ZEPH_REQUIRE_DISPLAY makes a missing display a failure.
#include "EditorFixture.h"
#include "HeadlessWindow.h"
#include "MessagePump.h"
#include "SessionInstances.h"
#include "SessionTestAccess.h"
#include "SessionWindow.h"
#include "ZoomPreference.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace zeph::test;
using zeph::session::Model;
using zeph::session::SessionView;

Model& model() { return Model::ofThisModule(); }
std::size_t instancesInTheRegistry() { return zeph::session::Registry::ofThisModule().size(); }

const juce::KeyPress kCtrlReturn (juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kCtrlR ('r', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kCtrlZ ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress kTab (juce::KeyPress::tabKey);
const juce::KeyPress kShiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress kDown (juce::KeyPress::downKey);
const juce::KeyPress kUp (juce::KeyPress::upKey);

void name (SessionInstance& instance, const char* track)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = juce::String (track);
    instance.processor.updateTrackProperties (properties);
}

class SessionWindowView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (instancesInTheRegistry(), 0u);
        zeph::accessibility::setAnnouncementObserver ([this] (const juce::String& text)
                                                      { announcements.push_back (text); });
    }

    void TearDown() override
    {
        zeph::accessibility::setAnnouncementObserver (nullptr);
        window.reset();
        view.reset();
        instances.clear();
        model().undo();
    }

    SessionInstance& add (const char* track = nullptr)
    {
        instances.push_back (std::make_unique<SessionInstance>());
        if (track != nullptr)
            name (*instances.back(), track);
        return *instances.back();
    }

    void open()
    {
        view = std::make_unique<SessionView> (model(), zeph::session::kClosesWithPluginWindowsNote);
        zeph::session::SessionTestAccess::timer (*view).stopTimer();
        window = std::make_unique<HeadlessWindow> (*view);
    }

    // Three named instances: two stable, one settling, after ten refreshes.
    void stableStableSettling()
    {
        add ("Vocals");
        add ("Bass");
        add ("Pad");
        open();
        for (int tick = 0; tick < 10; ++tick)
        {
            instances[0]->processLevelDb (-24.0);
            instances[1]->processLevelDb (-20.0);
            instances[2]->restartAt (tick % 2 == 0 ? -20.0 : -26.0);
            view->refresh();
        }
    }

    juce::AccessibilityHandler* rowHandler (int row)
    {
        auto* button = view->getRowButton (row, true);
        if (button == nullptr)
            return nullptr;
        // The row's button sits in the row's view, which the table's row holds.
        auto* listRow = button->getParentComponent()->getParentComponent();
        return listRow->getAccessibilityHandler();
    }

    std::vector<std::unique_ptr<SessionInstance>> instances;
    std::unique_ptr<SessionView> view;
    std::unique_ptr<HeadlessWindow> window;
    std::vector<juce::String> announcements;
};

TEST_F (SessionWindowView, RowsSummaryAndSpokenLines)
{
    stableStableSettling();

    EXPECT_EQ (view->getNumRowsShown(), 3);
    EXPECT_EQ (view->getSummaryLabel().getText(), "2 stable, 0 committed of 3");
    EXPECT_EQ (view->getUndoLabel().getText(), "Nothing to undo");
    EXPECT_EQ (view->getNoteLabel().getText(), "Closes with the last ZEPH plug-in window");
    EXPECT_TRUE (view->getSetAllButton().isEnabled());
    EXPECT_FALSE (view->getUndoButton().isEnabled());

    const char* spoken[] = {
        "Vocals, RMS, target -18 dBFS, suggested +6.0 dB, stable",
        "Bass, RMS, target -18 dBFS, suggested +2.0 dB, stable",
    };
    for (int row = 0; row < 2; ++row)
    {
        auto* handler = rowHandler (row);
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::listItem);
        EXPECT_EQ (handler->getTitle(), spoken[row]);
        EXPECT_TRUE (view->getRowButton (row, true)->isEnabled());
    }
    EXPECT_TRUE (rowHandler (2)->getTitle().startsWith ("Pad, RMS, target -18 dBFS, suggested "));
    EXPECT_TRUE (rowHandler (2)->getTitle().endsWith (", settling"));
    EXPECT_FALSE (view->getRowButton (2, true)->isEnabled());
    EXPECT_TRUE (view->getRowButton (2, false)->isEnabled());
    EXPECT_EQ (view->getRowButton (0, true)->getTitle(), "Set gain, Vocals");
    EXPECT_EQ (view->getRowButton (1, false)->getTitle(), "Reset measurement, Bass");

    // The row's own view adds nothing a screen reader would read.
    EXPECT_TRUE (view->getRowButton (0, true)->getParentComponent()->getAccessibilityHandler()->isIgnored());
}

// SET ALL as a keyboard user and as a screen reader press it.
class SessionWindowSetAll : public SessionWindowView, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (SessionWindowSetAll, CommitsTheStableRowsAndSaysHowMany)
{
    stableStableSettling();
    for (auto& i : instances)
        i->listenAsHost();
    view->getTable().grabKeyboardFocus();

    const juce::String how = GetParam();
    if (how == "ctrlReturn")
    {
        ASSERT_TRUE (window->press (kCtrlReturn));
    }
    else
    {
        auto* handler = view->getSetAllButton().getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), "Set all stable gains");
        ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
        pumpPending();
    }

    EXPECT_FLOAT_EQ (instances[0]->gainDb(), 6.0f);
    EXPECT_FLOAT_EQ (instances[1]->gainDb(), 2.0f);
    EXPECT_FLOAT_EQ (instances[2]->gainDb(), 0.0f);
    EXPECT_EQ (instances[0]->host.events.size(), 3u);
    EXPECT_EQ (instances[1]->host.events.size(), 3u);
    EXPECT_TRUE (instances[2]->host.events.empty());
    EXPECT_EQ (announcements, std::vector<juce::String>{ "SET ALL committed 2 gains" });

    EXPECT_EQ (view->getSummaryLabel().getText(), "0 stable, 2 committed of 3");
    EXPECT_EQ (view->getUndoLabel().getText(), "UNDO takes back SET ALL (2 gains)");
    EXPECT_FALSE (view->getSetAllButton().isEnabled());
    EXPECT_TRUE (view->getUndoButton().isEnabled());
    EXPECT_TRUE (rowHandler (0)->getTitle().endsWith (", committed"));
}

INSTANTIATE_TEST_SUITE_P (Ways, SessionWindowSetAll, ::testing::Values ("ctrlReturn", "pressAction"));

TEST_F (SessionWindowView, CtrlRResetsEveryInstance)
{
    stableStableSettling();
    for (auto& i : instances)
        i->processor.gainStager.resetRequested.store (false);
    view->getRowButton (1, true)->grabKeyboardFocus();

    ASSERT_TRUE (window->press (kCtrlR));
    for (auto& i : instances)
        EXPECT_TRUE (i->processor.gainStager.resetRequested.load());
}

// UNDO as its button, Ctrl + Z and a screen reader press it: the gains SET
// ALL wrote go back, and the window says what it took back.
TEST_F (SessionWindowView, UndoTakesBackSetAll)
{
    stableStableSettling();
    for (const auto& way : { "button", "ctrlZ", "pressAction" })
    {
        SCOPED_TRACE (way);
        view->refresh();
        view->getTable().grabKeyboardFocus();
        ASSERT_TRUE (window->press (kCtrlReturn));
        ASSERT_FLOAT_EQ (instances[0]->gainDb(), 6.0f);
        announcements.clear();

        const juce::String how = way;
        if (how == "button")
            click (view->getUndoButton());
        else if (how == "ctrlZ")
            ASSERT_TRUE (window->press (kCtrlZ));
        else
        {
            ASSERT_TRUE (view->getUndoButton().getAccessibilityHandler()->getActions().invoke (
                juce::AccessibilityActionType::press));
            pumpPending();
        }

        EXPECT_FLOAT_EQ (instances[0]->gainDb(), 0.0f);
        EXPECT_FLOAT_EQ (instances[1]->gainDb(), 0.0f);
        EXPECT_FALSE (instances[0]->processor.gainStager.committed.load());
        EXPECT_EQ (announcements, std::vector<juce::String>{ "UNDO took back SET ALL (2 gains)" });
        EXPECT_EQ (view->getUndoLabel().getText(), "Nothing to undo");
        EXPECT_FALSE (view->getUndoButton().isEnabled());
        // Stable again, from the same frozen measurement.
        EXPECT_EQ (view->getSummaryLabel().getText(), "2 stable, 0 committed of 3");
    }
}

// An instance its host keeps without playing it: INACTIVE, its buttons
// disabled, left out of the summary.
TEST_F (SessionWindowView, InactiveRowsCannotBePressed)
{
    stableStableSettling();
    instances[1]->processor.releaseResources();
    view->refresh();
    EXPECT_TRUE (rowHandler (1)->getTitle().endsWith (", inactive"));
    EXPECT_FALSE (view->getRowButton (1, true)->isEnabled());
    EXPECT_FALSE (view->getRowButton (1, false)->isEnabled());
    EXPECT_TRUE (view->getRowButton (0, false)->isEnabled());
    EXPECT_EQ (view->getSummaryLabel().getText(), "1 stable, 0 committed of 2");
}

TEST_F (SessionWindowView, RowButtonsActOnTheirOwnInstance)
{
    stableStableSettling();
    for (auto& i : instances)
        i->processor.gainStager.resetRequested.store (false);

    click (*view->getRowButton (1, true));
    EXPECT_FALSE (instances[0]->processor.gainStager.committed.load());
    EXPECT_TRUE (instances[1]->processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (instances[1]->gainDb(), 2.0f);
    EXPECT_EQ (view->getTable().getSelectedRow(), 1);

    click (*view->getRowButton (2, false));
    EXPECT_FALSE (instances[0]->processor.gainStager.resetRequested.load());
    EXPECT_TRUE (instances[2]->processor.gainStager.resetRequested.load());
    EXPECT_EQ (view->getTable().getSelectedRow(), 2);
}

TEST_F (SessionWindowView, TabMovesThroughTableRowButtonsAndAllButtons)
{
    stableStableSettling();
    auto& table = view->getTable();
    table.selectRow (0);
    table.grabKeyboardFocus();

    const auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };
    // UNDO is left out while there is nothing to undo.
    const std::vector<juce::Component*> order{ &table, view->getRowButton (0, true), view->getRowButton (0, false),
                                               &view->getResetAllButton(), &view->getSetAllButton() };
    for (std::size_t i = 1; i <= order.size(); ++i)
    {
        window->press (kTab);
        EXPECT_EQ (focused(), order[i % order.size()]) << "after Tab " << i;
    }
    window->press (kShiftTab);
    EXPECT_EQ (focused(), &view->getSetAllButton());

    // The settling row's SET cannot be pressed, so Tab passes it by.
    table.selectRow (2);
    table.grabKeyboardFocus();
    window->press (kTab);
    EXPECT_EQ (focused(), view->getRowButton (2, false));

    // After SET ALL there is something to undo, and nothing left to set:
    // UNDO comes before RESET ALL, and SET ALL drops out.
    window->press (kCtrlReturn);
    window->press (kTab);
    EXPECT_EQ (focused(), &view->getUndoButton());
    window->press (kTab);
    EXPECT_EQ (focused(), &view->getResetAllButton());
    window->press (kTab);
    EXPECT_EQ (focused(), &table);
}

TEST_F (SessionWindowView, UpAndDownMoveBetweenRowsAndTheFocusFollows)
{
    stableStableSettling();
    auto& table = view->getTable();
    table.selectRow (0);
    table.grabKeyboardFocus();

    window->press (kDown);
    EXPECT_EQ (table.getSelectedRow(), 1);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &table);

    // From row 1's SET down to row 2, whose SET cannot be pressed: the focus
    // goes to its RESET. Up again from there: row 1's RESET.
    view->getRowButton (1, true)->grabKeyboardFocus();
    window->press (kDown);
    EXPECT_EQ (table.getSelectedRow(), 2);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), view->getRowButton (2, false));
    window->press (kUp);
    EXPECT_EQ (table.getSelectedRow(), 1);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), view->getRowButton (1, false));
}

TEST_F (SessionWindowView, RowsComeAndGoWithTheirInstances)
{
    add ("One");
    add ("Two");
    open();
    view->refresh();
    EXPECT_EQ (view->getSummaryLabel().getText(), "0 stable, 0 committed of 2");

    instances.erase (instances.begin());
    view->refresh();
    EXPECT_EQ (view->getNumRowsShown(), 1);
    EXPECT_EQ (view->getSummaryLabel().getText(), "0 stable, 0 committed of 1");
    EXPECT_TRUE (rowHandler (0)->getTitle().startsWith ("Two, "));

    add ("Three");
    view->refresh();
    EXPECT_EQ (view->getNumRowsShown(), 2);
    EXPECT_TRUE (rowHandler (1)->getTitle().startsWith ("Three, "));
}

TEST_F (SessionWindowView, TwoHundredInstancesScroll)
{
    for (int i = 0; i < 200; ++i)
        add();
    open();
    view->refresh();
    auto& table = view->getTable();
    EXPECT_EQ (view->getNumRowsShown(), 200);
    EXPECT_EQ (view->getSummaryLabel().getText(), "0 stable, 0 committed of 200");

    // Only the rows on screen have components; the last one gets one when
    // the table scrolls to it.
    EXPECT_EQ (view->getRowButton (199, true), nullptr);
    table.scrollToEnsureRowIsOnscreen (199);
    view->refresh();
    ASSERT_NE (view->getRowButton (199, true), nullptr);
    EXPECT_TRUE (rowHandler (199)->getTitle().startsWith ("ZEPH "));
    EXPECT_EQ (view->getRowButton (199, true)->getParentComponent()->getHeight(), SessionView::kRowHeight);
}

//==============================================================================
bool haveDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
#else
    return true;
#endif
}

#define ZEPH_NEEDS_DISPLAY()                                                                                           \
    if (!haveDisplay())                                                                                                \
    {                                                                                                                  \
        if (juce::SystemStats::getEnvironmentVariable ("ZEPH_REQUIRE_DISPLAY", {}).isNotEmpty())                       \
            FAIL() << "no X display";                                                                                  \
        GTEST_SKIP() << "no X display; CTest runs this under xvfb-run";                                                \
    }

class SessionWindowTopLevel : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ (instancesInTheRegistry(), 0u); }

    void TearDown() override
    {
        delete zeph::session::currentWindow();
        editorWindow.reset();
        editor.reset();
        instances.clear();
    }

    SessionInstance& add()
    {
        instances.push_back (std::make_unique<SessionInstance>());
        return *instances.back();
    }

    void openEditorOn (SessionInstance& instance)
    {
        editorWindow.reset();
        editor = std::make_unique<LumnAudioProcessorEditor> (instance.processor);
        editorWindow = std::make_unique<HeadlessWindow> (*editor);
    }

    std::vector<std::unique_ptr<SessionInstance>> instances;
    std::unique_ptr<LumnAudioProcessorEditor> editor;
    std::unique_ptr<HeadlessWindow> editorWindow;
};

const juce::KeyPress kCtrlShiftS ('S', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

TEST_F (SessionWindowTopLevel, CtrlShiftSOpensOneWindowPerModule)
{
    ZEPH_NEEDS_DISPLAY()
    add();
    add();
    openEditorOn (*instances[0]);
    ASSERT_EQ (zeph::session::currentWindow(), nullptr);

    ASSERT_TRUE (editorWindow->press (kCtrlShiftS));
    auto* window = zeph::session::currentWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "ZEPH session");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());

    // Asked again, from another instance's window (the user clicks into it
    // first, so it has the keyboard focus): the same window.
    openEditorOn (*instances[1]);
    LumnEditorTestAccess::reset (*editor).grabKeyboardFocus();
    ASSERT_TRUE (editorWindow->press (kCtrlShiftS));
    EXPECT_EQ (zeph::session::currentWindow(), window);
    EXPECT_EQ (window->getView().getNumRowsShown(), 2);

    // Ctrl + S without Shift is not the window's key.
    LumnEditorTestAccess::reset (*editor).grabKeyboardFocus();
    EXPECT_FALSE (editorWindow->press (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
}

// The window lives while a plug-in window of the module is open: closing
// the one it came from leaves it while another is open; the last one takes
// it along, and the UNDO of the session is still there when it opens again.
TEST_F (SessionWindowTopLevel, ClosesWithTheLastPluginWindow)
{
    ZEPH_NEEDS_DISPLAY()
    add();
    add();
    openEditorOn (*instances[0]);
    auto other = std::make_unique<LumnAudioProcessorEditor> (instances[1]->processor);
    ASSERT_TRUE (editorWindow->press (kCtrlShiftS));
    auto* window = zeph::session::currentWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getView().getNoteLabel().getText(), "Closes with the last ZEPH plug-in window");

    // The window it came from closes; another one is still open.
    editorWindow.reset();
    editor.reset();
    pumpFor (3 * SessionView::kRefreshIntervalMs);
    ASSERT_EQ (zeph::session::currentWindow(), window);
    EXPECT_EQ (window->getView().getNumRowsShown(), 2);

    // The last plug-in window closes: the session window goes with it, at once.
    other.reset();
    EXPECT_EQ (zeph::session::currentWindow(), nullptr);

    // Opened again, it shows the same instances.
    openEditorOn (*instances[1]);
    ASSERT_TRUE (editorWindow->press (kCtrlShiftS));
    ASSERT_NE (zeph::session::currentWindow(), nullptr);
    EXPECT_EQ (zeph::session::currentWindow()->getView().getNumRowsShown(), 2);
}

TEST_F (SessionWindowTopLevel, OpensAtTheUsersZoomAndZoomsWithTheKeys)
{
    ZEPH_NEEDS_DISPLAY()
    ASSERT_TRUE (ZoomPreference().store (150));
    add();
    openEditorOn (*instances[0]);
    ASSERT_TRUE (editorWindow->press (kCtrlShiftS));
    auto* window = zeph::session::currentWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getZoomPercent(), 150);
    auto* content = window->getContentComponent();
    EXPECT_EQ (content->getWidth(), SessionView::kWidth * 3 / 2);
    EXPECT_EQ (content->getHeight(), SessionView::kHeight * 3 / 2);
    // Laid out in logical pixels, drawn at the zoom.
    EXPECT_EQ (window->getView().getWidth(), SessionView::kWidth);

    ASSERT_TRUE (window->getPeer()->handleKeyPress (juce::KeyPress ('=', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (window->getZoomPercent(), 175);
    EXPECT_EQ (content->getWidth(), juce::roundToInt (SessionView::kWidth * 1.75));
    EXPECT_EQ (ZoomPreference().load(), 175);
    ASSERT_TRUE (ZoomPreference().store (100));
}
} // namespace
