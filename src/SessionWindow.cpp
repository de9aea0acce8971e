// The session window: the module's one top-level window around the session view.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionWindow.h"

#include "EditorZoom.h"
#include "ZoomPreference.h"

#include <algorithm>
#include <vector>

namespace zeph::session
{
namespace
{
    // The module's window while it is open, and its plug-in windows (message
    // thread only).
    SessionWindow* openWindow = nullptr;
    std::vector<juce::Component*> pluginWindows;
} // namespace

const char* const kClosesWithPluginWindowsNote = "Closes with the last ZEPH plug-in window";

bool isOpenSessionKey (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    return mods.isCommandDown() && mods.isShiftDown() && !mods.isAltDown() && (code == 'S' || code == 's');
}

//==============================================================================
// The window's content: the view at the user's zoom, as a transform, so the
// layout stays in logical pixels and everything is drawn again at the size.
class SessionWindow::ScaledContent : public juce::Component
{
public:
    ScaledContent (SessionView& v, float s)
        : view (v)
        , scale (s)
    {
        addAndMakeVisible (view);
        setSize (juce::roundToInt (SessionView::kWidth * scale), juce::roundToInt (SessionView::kHeight * scale));
    }

    // Keeps the view's logical size, drawn at the new scale.
    void setScale (float s)
    {
        const auto logical = view.getLocalBounds();
        scale = s;
        setSize (juce::roundToInt (static_cast<float> (logical.getWidth()) * scale),
                 juce::roundToInt (static_cast<float> (logical.getHeight()) * scale));
        resized();
    }

    float getScale() const noexcept { return scale; }

    void resized() override
    {
        view.setTransform (juce::AffineTransform::scale (scale));
        view.setBounds (0, 0, juce::roundToInt (static_cast<float> (getWidth()) / scale),
                        juce::roundToInt (static_cast<float> (getHeight()) / scale));
    }

private:
    SessionView& view;
    float scale;
};

SessionWindow::SessionWindow (Model& model, const juce::String& note)
    : juce::DocumentWindow ("ZEPH session", LookAndFeel_LUMN::kBackground, juce::DocumentWindow::closeButton, true)
    , view (std::make_unique<SessionView> (model, note))
{
    zoomPercent = ZoomPreference().load();
    const float scale = zoom::toScale (zoomPercent);

    setUsingNativeTitleBar (true);
    setContentOwned (new ScaledContent (*view, scale), true);
    setResizable (true, false);
    setResizeLimits (juce::roundToInt (SessionView::kMinWidth * scale),
                     juce::roundToInt (SessionView::kMinHeight * scale), 8192, 8192);
    view->onZoomCommand = [this] (zoom::Command command) { setZoom (zoom::apply (command, zoomPercent)); };
    // The module's last instance is gone: the window goes once the view's
    // refresh has returned.
    view->onEmpty = [this]
    {
        if (openWindow == this)
            juce::MessageManager::callAsync ([] { delete openWindow; });
    };

    // Keys that reach the window while nothing inside has the focus.
    addKeyListener (&keys);
    centreWithSize (getWidth(), getHeight());
}

SessionWindow::~SessionWindow()
{
    removeKeyListener (&keys);
    if (openWindow == this)
        openWindow = nullptr;
    clearContentComponent();
}

void SessionWindow::closeButtonPressed() { delete this; }

void SessionWindow::setZoom (int percent)
{
    if (!zoom::isStep (percent) || percent == zoomPercent)
        return;
    zoomPercent = percent;
    const float scale = zoom::toScale (percent);
    if (auto* content = dynamic_cast<ScaledContent*> (getContentComponent()))
        content->setScale (scale);
    setResizeLimits (juce::roundToInt (SessionView::kMinWidth * scale),
                     juce::roundToInt (SessionView::kMinHeight * scale), 8192, 8192);
    // A file that cannot be written leaves this window at its zoom all the
    // same, as in the plug-in's window.
    ZoomPreference().store (percent);
}

SessionWindow* currentWindow() noexcept { return openWindow; }

void pluginWindowOpened (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (std::find (pluginWindows.begin(), pluginWindows.end(), &window) == pluginWindows.end())
        pluginWindows.push_back (&window);
}

void pluginWindowClosed (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pluginWindows.erase (std::remove (pluginWindows.begin(), pluginWindows.end(), &window), pluginWindows.end());
    if (pluginWindows.empty())
        delete openWindow;
}

void showWindow (juce::Component& from, bool closesWithPluginWindows)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pluginWindowOpened (from);
    if (openWindow == nullptr)
    {
        openWindow =
            new SessionWindow (Model::ofThisModule(), closesWithPluginWindows ? kClosesWithPluginWindowsNote : "");
        openWindow->setVisible (true);
    }
    openWindow->toFront (true);
    openWindow->getView().getTable().grabKeyboardFocus();
}
} // namespace zeph::session
