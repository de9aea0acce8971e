// EditorAccessibility: the editor's accessibility handlers, its reading order and its announcements.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorAccessibility.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zeph::accessibility
{
namespace
{
    // A function-local static, built on first call, so setAnnouncementObserver and announce always
    // share this one observer whatever order statics are initialised in. It holds an empty
    // function until one is set.
    AnnouncementObserver& observer()
    {
        static AnnouncementObserver current;
        return current;
    }

    // The value of a choice button, as UI Automation's value pattern reads it.
    class ChoiceValue : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ChoiceValue (juce::Button& b)
            : button (b)
        {
        }

        // Read-only, and setValueAsString below discards its argument. The value only reports the
        // toggle state; the press action is the one way in through accessibility.
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return button.getToggleState() ? "selected" : "not selected";
        }
        void setValueAsString (const juce::String&) override {}

    private:
        juce::Button& button;
    };

    class ButtonHandler : public juce::AccessibilityHandler
    {
    public:
        // A choice button gets the radio-button role and a ChoiceValue interface; an action button
        // gets the plain button role and no interfaces. The press lambda and the field both hold
        // the button by reference.
        explicit ButtonHandler (EditorButton& b)
            : juce::AccessibilityHandler (
                  b,
                  b.getKind() == EditorButton::Kind::choice ? juce::AccessibilityRole::radioButton
                                                            : juce::AccessibilityRole::button,
                  // The click the mouse makes: posted, and dropped on delivery
                  // when the button is disabled by then.
                  juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                          [&b] { b.triggerClick(); }),
                  b.getKind() == EditorButton::Kind::choice ? Interfaces{ std::make_unique<ChoiceValue> (b) }
                                                            : Interfaces{})
            , button (b)
        {
        }

        // Only choice buttons are made checkable, and checked follows the toggle state. Action
        // buttons keep the base state, so they are never reported as checkable.
        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState();
            if (button.getKind() == EditorButton::Kind::choice)
            {
                state = state.withCheckable();
                if (button.getToggleState())
                    state = state.withChecked();
            }
            return state;
        }

        // Falls back to the button's text. A button made with the text "SET" and no setTitle call
        // is read as "SET".
        juce::String getTitle() const override
        {
            const auto title = juce::AccessibilityHandler::getTitle();
            return title.isNotEmpty() ? title : button.getButtonText();
        }

        // The tooltip doubles as the accessible help text.
        juce::String getHelp() const override { return button.getTooltip(); }

    private:
        EditorButton& button;
    };

    class ReadoutValue : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ReadoutValue (ReadoutLabel& l)
            : label (l)
        {
        }

        bool isReadOnly() const override { return true; }
        // Reads the phrase stored by setSpoken, not the label's text on screen, so "* STABLE" can
        // be spoken as "stable".
        juce::String getCurrentValueAsString() const override { return label.getSpokenValue(); }
        void setValueAsString (const juce::String&) override {}

    private:
        ReadoutLabel& label;
    };

    class ReadoutHandler : public juce::AccessibilityHandler
    {
    public:
        explicit ReadoutHandler (ReadoutLabel& l)
            : juce::AccessibilityHandler (l, juce::AccessibilityRole::label, {},
                                          Interfaces{ std::make_unique<ReadoutValue> (l) })
            , label (l)
        {
        }

        // A readout whose title is still empty is hidden from screen readers. It reappears with
        // the base state as soon as setSpoken gives it a non-empty title.
        juce::AccessibleState getCurrentState() const override
        {
            if (label.getTitle().isEmpty())
                return juce::AccessibleState().withIgnored();
            return juce::AccessibilityHandler::getCurrentState();
        }

    private:
        ReadoutLabel& label;
    };
} // namespace

// Passing an empty function switches the observer off, because announce tests it before calling.
void setAnnouncementObserver (AnnouncementObserver newObserver) { observer() = std::move (newObserver); }

void announce (const juce::String& text)
{
    // The post goes out whether or not an observer is set, and the observer sees the same text
    // afterwards.
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
    if (observer())
        observer() (text);
}

//==============================================================================
EditorButton::EditorButton (Kind k, const juce::String& buttonText)
    : juce::TextButton (buttonText)
    , kind (k)
{
}

// Returning false leaves the key unconsumed, so it passes on to the host or the editor's
// shortcuts.
bool EditorButton::keyPressed (const juce::KeyPress& key)
{
    // Only the bare keys: Ctrl + Return and the like belong to the host or to
    // the editor's own shortcuts.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey))
    {
        // A disabled button does not swallow Space or Return; the key travels on as if unhandled.
        if (!isEnabled())
            return false;
        triggerClick();
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> EditorButton::createAccessibilityHandler()
{
    return std::make_unique<ButtonHandler> (*this);
}

//==============================================================================
std::vector<juce::Component*> ReadingOrderTraverser::getAllComponents (juce::Component* parent)
{
    // A null parent yields an empty list. Disabled children stay in the list; only invisible or
    // non-accessible ones are dropped.
    std::vector<juce::Component*> children;
    if (parent == nullptr)
        return children;
    for (auto* child : parent->getChildren())
        if (child->isVisible() && child->isAccessible())
            children.push_back (child);
    // Sorted by (y, x): a child at x=50, y=0 comes before one at x=0, y=10. stable_sort keeps
    // child order for equal positions.
    std::stable_sort (children.begin(), children.end(),
                      [] (const juce::Component* a, const juce::Component* b)
                      { return std::make_pair (a->getY(), a->getX()) < std::make_pair (b->getY(), b->getX()); });
    return children;
}

juce::Component* ReadingOrderTraverser::getDefaultComponent (juce::Component* parent)
{
    // Returns nullptr when the parent has no child that qualifies.
    const auto all = getAllComponents (parent);
    return all.empty() ? nullptr : all.front();
}

juce::Component* ReadingOrderTraverser::getNextComponent (juce::Component* current)
{
    if (current == nullptr)
        return nullptr;
    // The list is rebuilt on each step, so it reflects visibility at the moment of the call.
    const auto all = getAllComponents (current->getParentComponent());
    const auto it = std::find (all.begin(), all.end(), current);
    // If current has become hidden, or is the last entry, the walk ends with nullptr rather than
    // wrapping round.
    return it == all.end() || std::next (it) == all.end() ? nullptr : *std::next (it);
}

juce::Component* ReadingOrderTraverser::getPreviousComponent (juce::Component* current)
{
    if (current == nullptr)
        return nullptr;
    const auto all = getAllComponents (current->getParentComponent());
    const auto it = std::find (all.begin(), all.end(), current);
    // The mirror of getNextComponent: the first entry, or a component no longer listed, yields
    // nullptr.
    return it == all.end() || it == all.begin() ? nullptr : *std::prev (it);
}

//==============================================================================
void ReadoutLabel::setSpoken (const juce::String& title, const juce::String& value)
{
    // Both comparisons run before any assignment, so each one checks against the old state.
    const bool titleChanged = title != getTitle();
    const bool valueChanged = value != spokenValue;
    spokenValue = value;

    // setTitle is called only when the title differs, which keeps the title event below to real
    // changes.
    if (titleChanged)
        setTitle (title);

    // Screen readers that follow this readout hear the new text.
    if (auto* handler = getAccessibilityHandler())
    {
        // Without a handler the new title and value are still stored; only the notifications are
        // skipped.
        if (titleChanged)
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        if (valueChanged)
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

std::unique_ptr<juce::AccessibilityHandler> ReadoutLabel::createAccessibilityHandler()
{
    return std::make_unique<ReadoutHandler> (*this);
}
} // namespace zeph::accessibility
