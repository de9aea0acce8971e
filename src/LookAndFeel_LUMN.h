// LookAndFeel_LUMN: the editor's palette, fonts and drawing of buttons, labels and text editors.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's visual character: a dark, warm palette with one amber accent,
// every text in the platform's monospaced face, flat square buttons whose
// outline colour and width carry their state (the keyboard focus adds an
// inner ring), and labels without outlines.
//
// It is LookAndFeel_V4 with its colour table, default typeface and seven
// drawing operations replaced. Each editor owns one; it is never installed as
// the framework's global default.
class LookAndFeel_LUMN : public juce::LookAndFeel_V4
{
public:
    // Palette, all fully opaque. The editor paints with these directly too.
    static inline const juce::Colour kBackground{ 0xFF0C0B09 };
    static inline const juce::Colour kSurface{ 0xFF13120F };
    static inline const juce::Colour kSurfaceLight{ 0xFF1C1A16 };
    static inline const juce::Colour kBorder{ 0xFF3A362F };
    static inline const juce::Colour kRule{ 0xFF2A2722 };
    static inline const juce::Colour kAccent{ 0xFFD99A2B };
    static inline const juce::Colour kAccentDim{ 0xFFB07E22 };
    static inline const juce::Colour kTextPrimary{ 0xFFD4CFC2 };
    static inline const juce::Colour kTextSecondary{ 0xFFB8B1A2 };
    static inline const juce::Colour kTextDim{ 0xFF7A7468 };
    static inline const juce::Colour kCream{ 0xFFE8E0D0 };
    static inline const juce::Colour kWarmWhite{ 0xFFF5F0E6 };
    static inline const juce::Colour kError{ 0xFFCC3333 };
    static inline const juce::Colour kSuccess{ 0xFF6B8F4A };

    LookAndFeel_LUMN();
    ~LookAndFeel_LUMN() override;

    // The platform's default monospaced face at the given height. Only the
    // bold bit of styleFlags is honoured; italic and underline are ignored.
    // Needs no look-and-feel object.
    static juce::Font getMonoFont (float height, int styleFlags);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_LUMN)
};
