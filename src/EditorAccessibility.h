// EditorAccessibility: the editor's buttons, readouts and reading order as screen readers and the keyboard meet them.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// What screen readers and the keyboard get from the editor: buttons that say
// what they do and whether they are selected and that Space and Return
// press, readouts whose accessible title is a spoken phrase ("Suggested gain,
// +3.2 dB") instead of the bare text on screen, and the announcements the
// editor posts when the measurement becomes stable and when SET commits.
//
// The framework passes all of this to the platform's accessibility layer (UI
// Automation on Windows, the accessibility API on macOS); on Linux it has
// none, and the handlers are only reachable through the framework's API.
namespace zeph::accessibility
{
// Every announcement the editor makes goes through here: the text is posted
// to the platform's screen reader (AccessibilityHandler::postAnnouncement),
// and handed to the observer when one is set. The observer is how the tests
// hear what a screen reader would be told; nothing else sets it.
using AnnouncementObserver = std::function<void (const juce::String&)>;
void setAnnouncementObserver (AnnouncementObserver observer);
void announce (const juce::String& text);

// A text button for the editor. An action button (RESET, SET) is exposed as a
// push button; a choice button (the mode and preset buttons) as a radio button
// that is checked while its toggle state is on, with the value "selected" or
// "not selected". Both expose one press action, which posts a click exactly
// as the mouse does: a disabled button ignores it, and no accessibility
// action changes a toggle state by itself. Space and Return press the button
// while it has the keyboard focus. The accessible title and description are
// the component's own (setTitle, setDescription), or the button's text when no
// title is set.
class EditorButton : public juce::TextButton
{
public:
    enum class Kind : std::uint8_t
    {
        action,
        choice
    };

    explicit EditorButton (Kind kind, const juce::String& buttonText = {});

    Kind getKind() const noexcept { return kind; }

    bool keyPressed (const juce::KeyPress& key) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const Kind kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorButton)
};

// The order in which screen readers walk the editor's children: every visible
// child that screen readers may see, top to bottom and left to right, the
// disabled ones included. (The framework's own order leaves disabled controls
// out, so a screen reader would not find SET at all while it cannot be
// pressed, instead of reading it as unavailable: JUCE 7.0.5 and 8.0.6,
// FrameworkFaultEditor.ScreenReadersMissDisabledControls.) Keyboard focus keeps the
// framework's order, which skips disabled buttons.
class ReadingOrderTraverser : public juce::ComponentTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;
};

// A read-only label whose accessible title is set apart from its text: the
// editor gives it the phrase a screen reader should speak ("Measurement
// stable") and the bare value ("stable"), while the screen shows "* STABLE".
// A readout with an empty spoken title is ignored by screen readers, as the
// empty warning line is.
class ReadoutLabel : public juce::Label
{
public:
    ReadoutLabel() = default;

    // Sets what a screen reader reads; tells the accessibility layer only when
    // something changed.
    void setSpoken (const juce::String& title, const juce::String& value);

    const juce::String& getSpokenValue() const noexcept { return spokenValue; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String spokenValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadoutLabel)
};
} // namespace zeph::accessibility
