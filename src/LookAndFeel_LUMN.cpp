// LookAndFeel_LUMN: the colour table, the monospaced font and the drawing operations of the editor's look.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LookAndFeel_LUMN.h"

LookAndFeel_LUMN::LookAndFeel_LUMN()
{
    setColour (juce::ResizableWindow::backgroundColourId, kBackground);
    setColour (juce::Label::textColourId, kTextPrimary);
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::backgroundColourId, kSurface);
    setColour (juce::TextEditor::textColourId, kCream);
    setColour (juce::TextEditor::highlightColourId, kAccentDim);
    setColour (juce::TextEditor::highlightedTextColourId, kWarmWhite);
    setColour (juce::TextEditor::outlineColourId, kBorder);
    setColour (juce::TextEditor::focusedOutlineColourId, kAccent);
    setColour (juce::CaretComponent::caretColourId, kAccent);
    setColour (juce::TextButton::buttonColourId, kSurface);
    setColour (juce::TextButton::textColourOffId, kTextPrimary);
    setColour (juce::TextButton::buttonOnColourId, kAccent);
    setColour (juce::TextButton::textColourOnId, kBackground);

    // Fonts that name no typeface of their own resolve to the monospaced face.
    setDefaultSansSerifTypeface (getMonoFont (13.0f, juce::Font::plain).getTypefacePtr());
}

LookAndFeel_LUMN::~LookAndFeel_LUMN() = default;

juce::Font LookAndFeel_LUMN::getMonoFont (float height, int styleFlags)
{
    const auto& name = juce::Font::getDefaultMonospacedFontName();
    const juce::String style ((styleFlags & juce::Font::bold) != 0 ? "Bold" : "Regular");
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (name, style, height));
#else
    return juce::Font (name, style, height);
#endif
}

void LookAndFeel_LUMN::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                             bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat();
    const bool enabled = button.isEnabled();
    const bool on = button.getToggleState();
    const bool focused = button.hasKeyboardFocus (true);

    juce::Colour fill = backgroundColour;
    if (!enabled)
        fill = kSurface.darker (0.2f);
    else if (shouldDrawButtonAsDown)
        fill = on ? kAccentDim : kSurfaceLight.darker (0.1f);
    else if (shouldDrawButtonAsHighlighted)
        fill = on ? kAccent.brighter (0.05f) : kSurfaceLight;

    g.setColour (fill);
    g.fillRect (area);

    // The outline carries the state: dim when disabled, heavy amber when
    // selected, heavy dim amber while focused. Hover and press never change it.
    juce::Colour outline = kBorder;
    float thickness = 1.0f;
    if (!enabled)
        outline = kRule;
    else if (on)
    {
        outline = kAccent;
        thickness = 2.0f;
    }
    else if (focused)
    {
        outline = kAccentDim;
        thickness = 2.0f;
    }

    g.setColour (outline);
    g.drawRect (area, thickness);

    // The keyboard focus also shows as a 1 px ring 4 px inside the edge, so it
    // is visible on a selected button too, whose outline cannot change: dark
    // on the amber fill, dim amber on the dark one. It scales with the window.
    if (focused && enabled)
    {
        g.setColour (on ? kBackground : kAccentDim);
        g.drawRect (area.reduced (4.0f), 1.0f);
    }
}

juce::Font LookAndFeel_LUMN::getTextButtonFont (juce::TextButton&, int)
{
    return getMonoFont (13.0f, juce::Font::bold);
}

void LookAndFeel_LUMN::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font (getTextButtonFont (button, button.getHeight()));
    g.setFont (font);

    // The palette decides the text colour; the button's own colour ids are
    // deliberately not consulted.
    if (!button.isEnabled())
        g.setColour (kTextDim);
    else
        g.setColour (button.getToggleState() ? kBackground : kTextPrimary);

    const int w = button.getWidth();
    const int h = button.getHeight();
    const int cornerSize = juce::jmin (w, h) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    if (textWidth > 0)
    {
        const int yIndent = juce::jmin (4, juce::roundToInt (static_cast<float> (h) * 0.3f));
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - yIndent * 2,
                          juce::Justification::centred, 2);
    }
}

void LookAndFeel_LUMN::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    g.setColour (textEditor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void LookAndFeel_LUMN::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    const bool focused = textEditor.hasKeyboardFocus (true);
    const auto colour =
        textEditor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId);
    const float thickness = (focused || colour == kAccent) ? 2.0f : 1.0f;

    g.setColour (colour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)),
                thickness);
}

void LookAndFeel_LUMN::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    const auto border = getLabelBorderSize (label);
    const juce::Font font (label.getFont());

    // Full strength also when disabled: readouts stay legible.
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);

    const auto textArea = border.subtractedFrom (label.getLocalBounds());
    const int maxLines =
        juce::jmax (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight()));

    g.drawFittedText (label.getText(), textArea, label.getJustificationType(), maxLines,
                      label.getMinimumHorizontalScale());
}

juce::Font LookAndFeel_LUMN::getLabelFont (juce::Label& label) { return label.getFont(); }
