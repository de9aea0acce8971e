// HostFrame: the host test program's window around a hosted plug-in's editor.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeph::test
{
// The host's window around the editor: it takes the editor's size. It is
// opaque, as a host's window is: the framework makes a window with
// see-through parts a layered one on Windows, and a layered window does not
// show the plug-in's child window inside it.
struct HostFrame : juce::Component
{
    HostFrame() { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }
};
} // namespace zeph::test
