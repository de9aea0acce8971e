// The session view: the table of every ZEPH instance of this plug-in module, with SET and RESET per row and for all.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorAccessibility.h"
#include "EditorZoom.h"
#include "LookAndFeel_LUMN.h"
#include "SessionModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The session window's content (SessionWindow.h holds the window around it).
//
// One row per instance in creation order (SessionModel.h): the host's track
// name and colour (or "ZEPH 1", ...), mode and target, measured level,
// suggestion, status (MEASURING, SETTLING, STABLE, COMMITTED, INACTIVE), the
// gain it applies and the peak warning, with SET and RESET doing what the
// instance's own buttons do; below, a summary ("3 stable, 1 committed of
// 4"), what UNDO would take back, and UNDO (Ctrl + Z), RESET ALL (Ctrl + R)
// and SET ALL (Ctrl + Return), which commits every instance whose row reads
// STABLE. Every 33 ms, as the plug-in's window does, the view takes a settle
// reading of every instance into that instance's history; the histories
// start empty whenever a view opens.
//
// The keyboard: Tab and Shift + Tab move through the table, the selected
// row's SET and RESET, UNDO, RESET ALL and SET ALL; the up and down keys move
// between rows, also while a row's button has the focus (it follows to the
// next row). Screen readers read a row as one line ("Vocals, RMS, target -18
// dBFS, suggested +3.2 dB, stable") and hear "SET ALL committed 12 gains".
//
// Everything here runs on the message thread.
namespace zeph::session
{
class SessionView : public juce::Component, private juce::ListBoxModel, private juce::Timer
{
public:
    // Logical size at 100 %, and the smallest the window may be made.
    static constexpr int kWidth = 816, kHeight = 600;
    static constexpr int kMinWidth = 816, kMinHeight = 300;
    static constexpr int kRowHeight = 30;
    static constexpr int kMargin = 16;
    static constexpr int kTableTop = 94;
    static constexpr int kFooterHeight = 84;
    // A row's track colour: a bar this wide at the row's left edge.
    static constexpr int kSwatchWidth = 4;

    // note: a line under the buttons, empty for none ("Closes with the last
    // ZEPH plug-in window").
    explicit SessionView (Model& model, const juce::String& note = {});
    ~SessionView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // One refresh, as the timer makes it every 33 ms: a settle reading of
    // every instance, the rows, the summary and the buttons' enabled states.
    void refresh();

    // SET ALL, RESET ALL and UNDO, as their buttons and keys do them.
    void setAll();
    void resetAll();
    void undo();

    // Ctrl + =, Ctrl + - and Ctrl + 0: the window applies the zoom.
    std::function<void (zoom::Command)> onZoomCommand;

    // Called once a refresh finds no instance left.
    std::function<void()> onEmpty;

    Model& getModel() const noexcept { return model; }
    juce::ListBox& getTable() noexcept { return table; }
    // How many rows the table holds (one per instance at the last refresh).
    int getNumRowsShown() const noexcept { return static_cast<int> (shownRowCount); }
    juce::Button& getSetAllButton() noexcept { return setAllButton; }
    juce::Button& getResetAllButton() noexcept { return resetAllButton; }
    juce::Button& getUndoButton() noexcept { return undoButton; }
    juce::Label& getSummaryLabel() noexcept { return summaryLabel; }
    juce::Label& getUndoLabel() noexcept { return undoLabel; }
    juce::Label& getNoteLabel() noexcept { return noteLabel; }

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

    // Ctrl + Return, Ctrl + R, Ctrl + Z and the zoom keys, wherever in the
    // window the keyboard focus is.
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

    Model& model;
    LookAndFeel_LUMN lookAndFeel;

    juce::Label brandLabel, titleLabel;
    juce::ListBox table{ "Instances" };
    zeph::accessibility::ReadoutLabel summaryLabel;
    zeph::accessibility::ReadoutLabel undoLabel;
    juce::Label noteLabel;
    zeph::accessibility::EditorButton undoButton{ zeph::accessibility::EditorButton::Kind::action, "UNDO" };
    zeph::accessibility::EditorButton resetAllButton{ zeph::accessibility::EditorButton::Kind::action, "RESET ALL" };
    zeph::accessibility::EditorButton setAllButton{ zeph::accessibility::EditorButton::Kind::action, "SET ALL" };

    Shortcuts shortcuts{ *this };
    std::size_t shownRowCount = 0;
    int upperRuleY = 0, lowerRuleY = 0;

    friend class SessionWindow;
    friend struct SessionTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionView)
};
} // namespace zeph::session
