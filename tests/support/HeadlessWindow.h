// HeadlessWindow: a desktop peer without a window system, for focus, keys and accessibility in tests.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A desktop window for the editor without a window system, so that the parts
// of the framework that need one run headless: keyboard focus (which only a
// component on the desktop can take), the key dispatch of a window (Tab moves
// the focus, keys go to the focused component and up through its parents) and
// the accessibility handlers (which the framework creates only for
// components in a window).
//
// The peer is the only stand-in: it draws nothing and has no native window,
// and it holds the keyboard focus whenever the framework asks. Everything
// else is the framework's own code.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::test
{
class HeadlessPeer : public juce::ComponentPeer
{
public:
    explicit HeadlessPeer (juce::Component& c)
        : juce::ComponentPeer (c, 0)
    {
    }

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    // The accessibility layer wants a window handle; any non-null one will do.
    void* getNativeHandle() const override { return const_cast<HeadlessPeer*> (this); }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
#if JUCE_MAJOR_VERSION >= 8
    // The framework's version 8 asks a peer whether it is on screen (a pure
    // virtual from some 8.0 release on, hence no override keyword and no
    // warning either way); this one always is.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Winconsistent-missing-override", "-Wsuggest-override")
    bool isShowing() const { return true; }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
#endif
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize{ juce::BorderSize<int>() }; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    juce::Rectangle<int> bounds;
};

// A top-level window holding one component at its origin, sized to the
// component as it appears in the window (its transform included), as a
// plug-in wrapper's window is.
class HeadlessWindow : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Component& content)
        : child (content)
    {
        addAndMakeVisible (content);
        content.setTopLeftPosition (0, 0);
        fitToChild();
        setVisible (true);
        addToDesktop (0);
    }

    ~HeadlessWindow() override
    {
        removeFromDesktop();
        removeChildComponent (&child);
    }

    juce::ComponentPeer* createNewPeer (int, void*) override { return new HeadlessPeer (*this); }

    void childBoundsChanged (juce::Component*) override { fitToChild(); }

    // A key press as the window system delivers it.
    bool press (const juce::KeyPress& key)
    {
        auto* peer = getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

private:
    void fitToChild()
    {
        const auto area = getLocalArea (&child, child.getLocalBounds().toFloat()).getSmallestIntegerContainer();
        setSize (area.getWidth(), area.getHeight());
    }

    juce::Component& child;
};
} // namespace zeph::test
