// FrameworkFaultEditor: the framework's component faults that the editor works around.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Behaviours of the framework's components that the editor works around,
// checked on the framework's own components, not on the editor. Each test
// fails once the framework no longer behaves so, and says which part of the
// editor can then go.
#include "HeadlessWindow.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

// The framework's VST3 and LV2 wrappers size their window to the editor as
// it appears (Component::getLocalArea from the editor, rounded outwards) and,
// when that window is resized, set the editor to the window's area converted
// back (getLocalArea from the window, rounded outwards again). With a scale
// on the editor that is not a power of two the round trip does not come back
// to the editor's size: at 175 %, 480 x 460 becomes a window of 840 x 805,
// whose area converts back to 481 x 461 (JUCE 7.0.5 and 8.0.6). The editor's
// resized() therefore takes its fixed size back whenever it is given another.
TEST (FrameworkFaultEditor, ScaledEditorSizeDoesNotRoundTrip)
{
    juce::Component window, editor;
    window.addAndMakeVisible (editor);
    editor.setSize (480, 460);
    editor.setTransform (juce::AffineTransform::scale (1.75f));

    // ContentWrapperComponent::getSizeToContainChild, then its resized().
    const auto windowArea = window.getLocalArea (&editor, editor.getLocalBounds());
    EXPECT_EQ (windowArea, juce::Rectangle<int> (840, 805));
    window.setSize (windowArea.getWidth(), windowArea.getHeight());
    const auto editorArea = editor.getLocalArea (&window, window.getLocalBounds());

    EXPECT_NE (editorArea.withZeroOrigin(), juce::Rectangle<int> (480, 460))
        << "the framework's size conversion now comes back to the editor's size at 175 %: "
           "the size reset at the start of LumnAudioProcessorEditor::resized may be needed no longer";
}

// The framework builds the children that screen readers see from the
// component's focus traverser, and its own traverser (FocusTraverser) leaves
// disabled components out (JUCE 7.0.5 and 8.0.6; the framework's own tests
// say so). A screen reader would then not find a disabled button at all,
// instead of reading it as unavailable. The editor gives screen readers its
// own order (zeph::accessibility::ReadingOrderTraverser), which keeps them.
TEST (FrameworkFaultEditor, ScreenReadersMissDisabledControls)
{
    // A focus container, as the editor is: screen readers see its children.
    juce::Component panel;
    panel.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    juce::TextButton enabled ("RESET"), disabled ("SET");
    panel.setSize (200, 100);
    panel.addAndMakeVisible (enabled);
    panel.addAndMakeVisible (disabled);
    enabled.setBounds (10, 10, 80, 30);
    disabled.setBounds (100, 10, 80, 30);
    disabled.setEnabled (false);
    zeph::test::HeadlessWindow window (panel);

    auto* root = panel.getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    ASSERT_NE (enabled.getAccessibilityHandler(), nullptr);
    ASSERT_NE (disabled.getAccessibilityHandler(), nullptr);

    const auto children = root->getChildren();
    const auto has = [&children] (juce::Component& c)
    { return std::find (children.begin(), children.end(), c.getAccessibilityHandler()) != children.end(); };
    EXPECT_TRUE (has (enabled));
    EXPECT_FALSE (has (disabled)) << "screen readers now see disabled controls in the framework's own order: "
                                     "zeph::accessibility::ReadingOrderTraverser (the editor's "
                                     "createFocusTraverser) can go";
}
