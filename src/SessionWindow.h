// The session window: the module's one top-level window around the session view, and the way to open it.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorZoom.h"
#include "SessionView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A top-level window titled "ZEPH session", one per plug-in module: any ZEPH
// window opens it (its right-click menu's "Session...", Ctrl + Shift + S),
// and asking again brings it to the front. It lives only while a ZEPH window
// of its module is open, and closes with the last one (or when the user
// closes it, or when the module's last instance is gone).
//
// Why it is tied to the plug-in windows: every call the session makes into
// a host (a gain written inside a gesture) must come from the host's own UI
// thread, and a plug-in has that thread only while one of its windows is
// open. The framework's VST3 wrapper on Linux runs its messages on the
// host's run loop only while a view is attached, and on a thread of its own
// otherwise; the LV2 wrapper runs them in the host's idle callback only
// while a UI exists; a CLAP host drives them through its timer and file
// descriptor callbacks, which Qtractor (0.9.31, 1.5.4) stops when its last
// plug-in window closes. With the session window gone together with the
// last plug-in window, it never acts from the wrong thread and is never
// left on screen without anything to run it. The model behind it (its UNDO)
// belongs to the module and outlives the window.
//
// The window opens at the user's zoom (ZoomPreference.h), which Ctrl + =,
// Ctrl + - and Ctrl + 0 change here as in the plug-in's window.
//
// Everything here runs on the message thread.
namespace zeph::session
{
// Ctrl + Shift + S (Cmd on macOS): opens the session window from a ZEPH window.
bool isOpenSessionKey (const juce::KeyPress& key) noexcept;

// Every plug-in window of the module says when it opens and closes: the
// session window closes with the last one.
void pluginWindowOpened (juce::Component& window);
void pluginWindowClosed (juce::Component& window);

// Opens the module's session window from a plug-in window, or brings it to
// the front. closesWithPluginWindows: say in the window that it closes with
// the last plug-in window (not so in the Standalone app, whose window stays).
void showWindow (juce::Component& from, bool closesWithPluginWindows);

// The module's session window while it is open, otherwise nullptr.
class SessionWindow;
SessionWindow* currentWindow() noexcept;

// What the window's footer says where it closes with the plug-in windows.
extern const char* const kClosesWithPluginWindowsNote;

// The top-level window around the view. Deleted when closed, when the last
// plug-in window of the module closes, when the module's last instance is
// gone, or at the latest when the framework shuts down in this module.
class SessionWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    SessionWindow (Model& model, const juce::String& note);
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
