// The session window: every ZEPH instance of this plug-in module in one table, with SET and RESET per row and for all.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorAccessibility.h"
#include "EditorZoom.h"
#include "LookAndFeel_LUMN.h"
#include "SessionList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A top-level window titled "ZEPH session", one per plug-in module: any ZEPH
// window opens it (its right-click menu's "Session...", Ctrl + Shift + S),
// and asking again brings it to the front. It belongs to the module, not to
// the window it was opened from: it closes when the user closes it or when
// the module's last instance is gone.
//
// One row per instance in creation order (SessionList.h): the host's track
// name and colour (or "ZEPH 1", ...), mode and target, measured level,
// suggestion, status (MEASURING, SETTLING, STABLE, SET), the gain it applies
// and the peak warning, with SET and RESET doing what the instance's own
// buttons do; below, a summary ("12 of 40 stable"), RESET ALL (Ctrl + R) and
// SET ALL (Ctrl + Return), which commits every instance whose row reads
// STABLE. Every 33 ms, as the plug-in's window does, the window takes a
// settle reading of every instance into that instance's history; the
// histories start empty whenever the window opens.
//
// The keyboard: Tab and Shift + Tab move through the table, the selected
// row's SET and RESET, RESET ALL and SET ALL; the up and down keys move
// between rows, also while a row's button has the focus (it follows to the
// next row). Screen readers read a row as one line ("Vocals, RMS, target
// -18 dBFS, suggested +3.2 dB, stable") and hear "SET ALL committed 12
// gains". The window opens at the user's zoom (ZoomPreference.h), which Ctrl
// + =, Ctrl + - and Ctrl + 0 change here as in the plug-in's window.
//
// Everything here runs on the message thread.
namespace zeph::session
{
// Ctrl + Shift + S (Cmd on macOS): opens the session window from a ZEPH window.
bool isOpenSessionKey (const juce::KeyPress& key) noexcept;

// Opens the module's session window, or brings it to the front.
void showWindow();

// The module's session window while it is open, otherwise nullptr.
class SessionWindow;
SessionWindow* currentWindow() noexcept;

// The table and its buttons, the window's content (drawn at the user's zoom).
class SessionView : public juce::Component, private juce::ListBoxModel, private juce::Timer
{
public:
    // Logical size at 100 %, and the smallest the window may be made.
    static constexpr int kWidth = 816, kHeight = 600;
    static constexpr int kMinWidth = 816, kMinHeight = 260;
    static constexpr int kRowHeight = 30;
    static constexpr int kMargin = 16;
    static constexpr int kTableTop = 94;
    // A row's track colour: a bar this wide at the row's left edge.
    static constexpr int kSwatchWidth = 4;

    explicit SessionView (List& list);
    ~SessionView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // One refresh, as the timer makes it every 33 ms: a settle reading of
    // every instance, the rows, the summary and SET ALL's enabled state.
    void refresh();

    // SET ALL and RESET ALL, as their buttons and keys do them.
    void setAll();
    void resetAll();

    // Ctrl + =, Ctrl + - and Ctrl + 0: the window applies the zoom.
    std::function<void (zoom::Command)> onZoomCommand;

    juce::ListBox& getTable() noexcept { return table; }
    // How many rows the table holds (one per instance at the last refresh).
    int getNumRowsShown() const noexcept { return static_cast<int> (shownRowCount); }
    juce::Button& getSetAllButton() noexcept { return setAllButton; }
    juce::Button& getResetAllButton() noexcept { return resetAllButton; }
    juce::Label& getSummaryLabel() noexcept { return summaryLabel; }

    // A row's SET and RESET buttons while the row is on screen, else nullptr.
    juce::Button* getRowButton (int row, bool set) const;

    static constexpr int kRefreshIntervalMs = SettleTracker::kRefreshIntervalMs;

private:
    class RowView;
    class KeyboardOrder;

    void timerCallback() override;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    juce::String getNameForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void setRow (int row);
    void resetRow (int row);

    // Ctrl + Return, Ctrl + R and the zoom keys, wherever in the window the
    // keyboard focus is.
    bool handleShortcut (const juce::KeyPress& key);
    struct Shortcuts : juce::KeyListener
    {
        explicit Shortcuts (SessionView& v)
            : view (v)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return view.handleShortcut (key); }
        SessionView& view;
    };

    List& list;
    LookAndFeel_LUMN lookAndFeel;

    juce::Label brandLabel, titleLabel;
    juce::ListBox table{ "Instances" };
    zeph::accessibility::ReadoutLabel summaryLabel;
    zeph::accessibility::EditorButton resetAllButton{ zeph::accessibility::EditorButton::Kind::action, "RESET ALL" };
    zeph::accessibility::EditorButton setAllButton{ zeph::accessibility::EditorButton::Kind::action, "SET ALL" };

    Shortcuts shortcuts{ *this };
    std::size_t shownRowCount = 0;
    int upperRuleY = 0, lowerRuleY = 0;

    friend class SessionWindow;
    friend struct SessionTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionView)
};

// The top-level window around the view. Deleted when closed, when the
// module's last instance is gone, or at the latest when the framework shuts
// down in this module.
class SessionWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    explicit SessionWindow (List& list);
    ~SessionWindow() override;

    void closeButtonPressed() override;

    SessionView& getView() noexcept { return *view; }
    int getZoomPercent() const noexcept { return zoomPercent; }
    void setZoom (int percent);

private:
    class ScaledContent;

    // Keys that reach the window itself go to the view.
    struct Keys : juce::KeyListener
    {
        explicit Keys (SessionWindow& w)
            : window (w)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            return window.view->handleShortcut (key);
        }
        SessionWindow& window;
    };

    std::unique_ptr<SessionView> view;
    Keys keys{ *this };
    int zoomPercent = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionWindow)
};
} // namespace zeph::session
