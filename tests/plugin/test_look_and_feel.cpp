// LookAndFeel suites: LookAndFeel_LUMN's colours, fonts and drawing, rendered headless.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The look and feel drawn headless into images: colour table, fonts, button
// fills, outlines and text, labels and text editors.
#include "FrameworkAssertions.h"
#include "LookAndFeel_LUMN.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using LnF = LookAndFeel_LUMN;

// A font of the given height that names no typeface, as a component gets
// by default (JUCE 8 builds fonts from FontOptions).
juce::Font unnamedFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height));
#else
    return juce::Font (height);
#endif
}

// The width of text set in font, without kerning or wrapping.
float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

// Whether a glyph puts any ink on the page. JUCE 8 hands the renderer the
// glyphs of spaces too, which JUCE 7 skipped; the tests count visible glyphs.
bool hasInk (const juce::Font& font, int glyphNumber)
{
    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return false;
#if JUCE_MAJOR_VERSION >= 8
    return !typeface->getGlyphBounds (font.getMetricsKind(), glyphNumber).isEmpty();
#else
    juce::Path outline;
    typeface->getOutlineForGlyph (glyphNumber, outline);
    return !outline.isEmpty();
#endif
}

// A software renderer that also records every visible glyph it draws: where
// (anchor x and baseline), with which font and in which colour.
struct RecordingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    struct Glyph
    {
        float x = 0.0f, baseline = 0.0f;
        juce::Font font;
        juce::Colour colour;
    };

    explicit RecordingRenderer (const juce::Image& target)
        : juce::LowLevelGraphicsSoftwareRenderer (target)
    {
    }

    void setFill (const juce::FillType& fill) override
    {
        currentColour = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

#if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs (juce::Span<const juce::uint16> glyphNumbers, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& t) override
    {
        for (size_t i = 0; i < glyphNumbers.size(); ++i)
            record (glyphNumbers[i], juce::AffineTransform::translation (positions[i]).followedBy (t));
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphNumbers, positions, t);
    }
#else
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        record (glyphNumber, t);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }
#endif

    void record (int glyphNumber, const juce::AffineTransform& t)
    {
        if (hasInk (getFont(), glyphNumber))
            glyphs.push_back ({ t.getTranslationX(), t.getTranslationY(), getFont(), currentColour });
    }

    std::vector<Glyph> glyphs;
    juce::Colour currentColour;
};

juce::Image blankImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

::testing::AssertionResult samePixel (const juce::Image& image, int x, int y, juce::Colour expected)
{
    const auto actual = image.getPixelAt (x, y);
    if (actual.getARGB() == expected.getARGB())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

//==============================================================================
struct ColourEntry
{
    int id;
    juce::uint32 argb;
};

TEST (LookAndFeelColours, TableEntriesOnTopOfTheDarkScheme)
{
    LnF lnf;
    const ColourEntry table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF0C0B09 },
        { juce::Label::textColourId, 0xFFD4CFC2 },
        { juce::Label::backgroundColourId, 0x00000000 },
        { juce::TextEditor::backgroundColourId, 0xFF13120F },
        { juce::TextEditor::textColourId, 0xFFE8E0D0 },
        { juce::TextEditor::highlightColourId, 0xFFB07E22 },
        { juce::TextEditor::highlightedTextColourId, 0xFFF5F0E6 },
        { juce::TextEditor::outlineColourId, 0xFF3A362F },
        { juce::TextEditor::focusedOutlineColourId, 0xFFD99A2B },
        { juce::CaretComponent::caretColourId, 0xFFD99A2B },
        { juce::TextButton::buttonColourId, 0xFF13120F },
        { juce::TextButton::textColourOffId, 0xFFD4CFC2 },
        { juce::TextButton::buttonOnColourId, 0xFFD99A2B },
        { juce::TextButton::textColourOnId, 0xFF0C0B09 },
    };

    for (const auto& entry : table)
        EXPECT_EQ (lnf.findColour (entry.id).getARGB(), entry.argb) << "colour id 0x" << std::hex << entry.id;

    // Identifiers the table does not name keep the base's dark scheme.
    juce::LookAndFeel_V4 base;
    for (const int id : { (int)juce::Slider::thumbColourId, (int)juce::ComboBox::backgroundColourId,
                          (int)juce::Label::outlineColourId, (int)juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (lnf.findColour (id).getARGB(), base.findColour (id).getARGB()) << "colour id 0x" << std::hex << id;
}

//==============================================================================
TEST (LookAndFeelFonts, MonoFontHonoursOnlyTheBoldFlag)
{
    struct Case
    {
        float height;
        int flags;
        bool bold;
    };
    const Case cases[] = {
        { 13.0f, 0, false },
        { 10.0f, juce::Font::bold | juce::Font::italic, true },
        { 18.0f, juce::Font::italic, false },
        { 11.0f, juce::Font::underlined, false },
        { 28.0f, juce::Font::bold | juce::Font::underlined, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "height " << c.height << ", flags " << c.flags);
        const auto font = LnF::getMonoFont (c.height, c.flags);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_EQ (font.getTypefaceStyle(), c.bold ? "Bold" : "Regular");
        EXPECT_EQ (font.isBold(), c.bold);
        EXPECT_FALSE (font.isItalic());
        EXPECT_FALSE (font.isUnderlined());
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
    }
}

TEST (LookAndFeelFonts, UnnamedFontsResolveToTheMonospacedFace)
{
    LnF lnf;
    juce::LookAndFeel_V4 base;
    const auto mono = LnF::getMonoFont (13.0f, 0).getTypefacePtr();
    ASSERT_NE (mono, nullptr);

    const auto resolved = lnf.getTypefaceForFont (unnamedFont (13.0f));
    ASSERT_NE (resolved, nullptr);
    EXPECT_EQ (resolved->getName(), mono->getName());

    // The base look and feel resolves the same font to a different (sans) face,
    // so the check above really is about the replaced default.
    EXPECT_NE (base.getTypefaceForFont (unnamedFont (13.0f))->getName(), mono->getName());
}

TEST (LookAndFeelFonts, TextButtonFontIsThirteenBoldMonoWhateverTheHeight)
{
    LnF lnf;
    juce::TextButton button ("X");
    for (const int height : { 4, 32, 38, 200 })
    {
        const auto font = lnf.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f) << "button height " << height;
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    }
}

//==============================================================================
// Button fill and outline for every combination of enabled, toggle state,
// hover and press, drawn the way a TextButton asks for them.
struct ButtonStateCase
{
    bool enabled, on, highlighted, down;
    juce::uint32 fill, outline;
    int thickness;
};

void PrintTo (const ButtonStateCase& c, std::ostream* os)
{
    *os << (c.enabled ? "enabled" : "disabled") << (c.on ? ", on" : ", off") << (c.highlighted ? ", hovered" : "")
        << (c.down ? ", pressed" : "");
}

class LookAndFeelButtonBackground : public ::testing::TestWithParam<ButtonStateCase>
{
};

TEST_P (LookAndFeelButtonBackground, FillAndOutline)
{
    const auto c = GetParam();
    LnF lnf;
    juce::TextButton button;
    button.setLookAndFeel (&lnf);
    button.setBounds (0, 0, 84, 32);
    button.setEnabled (c.enabled);
    button.setToggleState (c.on, juce::dontSendNotification);

    auto image = blankImage (84, 32);
    {
        juce::Graphics g (image);
        const auto passed =
            button.findColour (c.on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
        lnf.drawButtonBackground (g, button, passed, c.highlighted, c.down);
    }

    const juce::Colour fill (c.fill), outline (c.outline);
    // Outline inside the area on all four sides, then the fill.
    for (int i = 0; i < c.thickness; ++i)
    {
        EXPECT_TRUE (samePixel (image, i, 16, outline));
        EXPECT_TRUE (samePixel (image, 83 - i, 16, outline));
        EXPECT_TRUE (samePixel (image, 42, i, outline));
        EXPECT_TRUE (samePixel (image, 42, 31 - i, outline));
    }
    EXPECT_TRUE (samePixel (image, 0, 0, outline)); // square corner
    EXPECT_TRUE (samePixel (image, c.thickness, 16, fill));
    EXPECT_TRUE (samePixel (image, 82 - c.thickness + 1, 16, fill));
    EXPECT_TRUE (samePixel (image, 42, 16, fill));
    EXPECT_TRUE (samePixel (image, 42, c.thickness, fill));

    button.setLookAndFeel (nullptr);
}

constexpr juce::uint32 kDisabledFill = 0xFF0F0F0C;   // kSurface darker (0.2)
constexpr juce::uint32 kPressedOffFill = 0xFF191714; // kSurfaceLight darker (0.1)
constexpr juce::uint32 kHoveredOnFill = 0xFFDA9E35;  // kAccent brighter (0.05)

INSTANTIATE_TEST_SUITE_P (States, LookAndFeelButtonBackground,
                          ::testing::Values (
                              // Disabled: one look whatever the toggle state, hover and press.
                              ButtonStateCase{ false, false, false, false, kDisabledFill, 0xFF2A2722, 1 },
                              ButtonStateCase{ false, true, false, false, kDisabledFill, 0xFF2A2722, 1 },
                              ButtonStateCase{ false, true, true, false, kDisabledFill, 0xFF2A2722, 1 },
                              ButtonStateCase{ false, false, true, true, kDisabledFill, 0xFF2A2722, 1 },
                              ButtonStateCase{ false, true, true, true, kDisabledFill, 0xFF2A2722, 1 },
                              // Toggled on: amber, 2 px amber outline; hover and press change the fill only.
                              ButtonStateCase{ true, true, false, false, 0xFFD99A2B, 0xFFD99A2B, 2 },
                              ButtonStateCase{ true, true, true, false, kHoveredOnFill, 0xFFD99A2B, 2 },
                              ButtonStateCase{ true, true, false, true, 0xFFB07E22, 0xFFD99A2B, 2 },
                              ButtonStateCase{ true, true, true, true, 0xFFB07E22, 0xFFD99A2B, 2 },
                              // Toggled off: surface, 1 px border.
                              ButtonStateCase{ true, false, false, false, 0xFF13120F, 0xFF3A362F, 1 },
                              ButtonStateCase{ true, false, true, false, 0xFF1C1A16, 0xFF3A362F, 1 },
                              ButtonStateCase{ true, false, false, true, kPressedOffFill, 0xFF3A362F, 1 },
                              ButtonStateCase{ true, false, true, true, kPressedOffFill, 0xFF3A362F, 1 }));

TEST (LookAndFeelButtonBackgroundColour, RestingFillIsTheColourPassedIn)
{
    // At rest the fill is whatever colour the button asked for, so a button
    // with its own colour keeps it.
    LnF lnf;
    juce::TextButton button;
    button.setBounds (0, 0, 40, 20);
    auto image = blankImage (40, 20);
    {
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, button, juce::Colour (0xFF204060), false, false);
    }
    EXPECT_TRUE (samePixel (image, 20, 10, juce::Colour (0xFF204060)));
    EXPECT_TRUE (samePixel (image, 0, 10, LnF::kBorder));
}

//==============================================================================
// Records the glyphs that drawButtonText draws for a button of the given size.
std::vector<RecordingRenderer::Glyph> buttonTextGlyphs (juce::LookAndFeel_V4& lnf, juce::TextButton& button)
{
    auto image = blankImage (juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()));
    RecordingRenderer renderer (image);
    juce::Graphics g (renderer);
    lnf.drawButtonText (g, button, false, false);
    return renderer.glyphs;
}

TEST (LookAndFeelButtonText, ColourComesFromThePaletteNotTheButton)
{
    struct Case
    {
        bool enabled, on;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { true, false, 0xFFD4CFC2 },  // kTextPrimary
        { true, true, 0xFF0C0B09 },   // kBackground
        { false, false, 0xFF7A7468 }, // kTextDim
        { false, true, 0xFF7A7468 },
    };

    LnF lnf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "enabled " << c.enabled << ", on " << c.on);
        juce::TextButton button ("SET");
        button.setBounds (0, 0, 110, 38);
        // The button's own text colours must not be consulted.
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::magenta);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::magenta);
        button.setEnabled (c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto glyphs = buttonTextGlyphs (lnf, button);
        ASSERT_EQ (glyphs.size(), 3u);
        for (const auto& glyph : glyphs)
        {
            EXPECT_EQ (glyph.colour.getARGB(), c.colour);
            EXPECT_FLOAT_EQ (glyph.font.getHeight(), 13.0f);
            EXPECT_TRUE (glyph.font.isBold());
        }
    }
}

// A look and feel whose button font is larger, to show that the text layout
// asks for the font through the overridable call.
struct LargeButtonFontLnF : LnF
{
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return getMonoFont (20.0f, juce::Font::bold); }
};

struct TextRectCase
{
    const char* name;
    int width, height;
    int connectedEdges;
    bool largeFont;
    juce::Rectangle<int> expected; // empty: no text drawn
};

void PrintTo (const TextRectCase& c, std::ostream* os) { *os << c.name; }

class LookAndFeelButtonTextRect : public ::testing::TestWithParam<TextRectCase>
{
};

// The text is centred in its rectangle and, when wider than it, squeezed to
// exactly its width: a probe text a little too wide therefore spans the
// rectangle's full width, and its line is centred on the rectangle's middle.
TEST_P (LookAndFeelButtonTextRect, TextIsFittedIntoTheIndentedRectangle)
{
    const auto c = GetParam();
    LnF plain;
    LargeButtonFontLnF large;
    juce::LookAndFeel_V4& lnf = c.largeFont ? static_cast<juce::LookAndFeel_V4&> (large) : plain;

    juce::TextButton button;
    button.setBounds (0, 0, c.width, c.height);
    button.setConnectedEdges (c.connectedEdges);
    const auto font = lnf.getTextButtonFont (button, c.height);

    if (c.expected.isEmpty())
    {
        button.setButtonText ("SET");
        EXPECT_TRUE (buttonTextGlyphs (lnf, button).empty());
        return;
    }

    // Natural width between 1 and 1.3 times the rectangle: squeezed, not wrapped.
    const float advance = stringWidth (font, "0");
    const int count = static_cast<int> (static_cast<float> (c.expected.getWidth()) / advance) + 1;
    const juce::String probe = juce::String::repeatedString ("0", count);
    ASSERT_GT (stringWidth (font, probe), static_cast<float> (c.expected.getWidth()));
    ASSERT_LT (stringWidth (font, probe), static_cast<float> (c.expected.getWidth()) * 1.3f);
    button.setButtonText (probe);

    const auto glyphs = buttonTextGlyphs (lnf, button);
    ASSERT_EQ (glyphs.size(), static_cast<size_t> (count));

    const auto& first = glyphs.front();
    const auto& last = glyphs.back();
    const float right = last.x + stringWidth (last.font, "0");
    EXPECT_NEAR (first.x, static_cast<float> (c.expected.getX()), 0.01f);
    EXPECT_NEAR (right, static_cast<float> (c.expected.getRight()), 0.01f);

    const float lineCentre = first.baseline - first.font.getAscent() + first.font.getHeight() * 0.5f;
    EXPECT_NEAR (lineCentre, static_cast<float> (c.expected.getCentreY()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, LookAndFeelButtonTextRect,
    ::testing::Values (TextRectCase{ "mode84x32", 84, 32, 0, false, { 8, 4, 68, 24 } },
                       TextRectCase{ "preset64x32", 64, 32, 0, false, { 8, 4, 48, 24 } },
                       TextRectCase{ "action110x38", 110, 38, 0, false, { 8, 4, 94, 30 } },
                       TextRectCase{ "tiny4x32", 4, 32, 0, false, {} },
                       // Connected on the left: the left indent shrinks to 2 + 16 / 4.
                       TextRectCase{
                           "connectedLeft84x32", 84, 32, juce::Button::ConnectedOnLeft, false, { 6, 4, 70, 24 } },
                       // A 20 px button font: indents limited by the corner size (2 + 16 / 2).
                       TextRectCase{ "largeFont84x32", 84, 32, 0, true, { 10, 4, 64, 24 } },
                       // A short button: corner size 5 gives indents of 2 + 5 / 2, and the
                       // vertical indent is 30 % of its height.
                       TextRectCase{ "short84x10", 84, 10, 0, false, { 4, 3, 76, 4 } }),
    [] (const ::testing::TestParamInfo<TextRectCase>& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
struct LabelGlyphs
{
    std::vector<RecordingRenderer::Glyph> glyphs;
    juce::Image image;
};

LabelGlyphs drawLabelGlyphs (LnF& lnf, juce::Label& label)
{
    LabelGlyphs out{ {}, blankImage (label.getWidth(), label.getHeight()) };
    RecordingRenderer renderer (out.image);
    {
        juce::Graphics g (renderer);
        lnf.drawLabel (g, label);
    }
    out.glyphs = renderer.glyphs;
    return out;
}

TEST (LookAndFeelLabel, TextAtFullStrengthEvenWhenDisabled)
{
    LnF lnf;
    for (const bool enabled : { true, false })
    {
        juce::Label label ({}, "STABLE");
        label.setLookAndFeel (&lnf);
        label.setBounds (0, 0, 200, 18);
        label.setFont (LnF::getMonoFont (11.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, LnF::kSuccess);
        label.setEnabled (enabled);

        const auto drawn = drawLabelGlyphs (lnf, label);
        ASSERT_EQ (drawn.glyphs.size(), 6u) << "enabled " << enabled;
        for (const auto& glyph : drawn.glyphs)
        {
            EXPECT_EQ (glyph.colour.getARGB(), LnF::kSuccess.getARGB()) << "enabled " << enabled;
            EXPECT_FLOAT_EQ (glyph.font.getHeight(), 11.0f);
        }
        label.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeelLabel, NoOutlineInAnyState)
{
    LnF lnf;
    for (const bool enabled : { true, false })
    {
        juce::Label label ({}, "x");
        label.setLookAndFeel (&lnf);
        label.setBounds (0, 0, 60, 20);
        label.setColour (juce::Label::outlineColourId, juce::Colours::magenta);
        label.setColour (juce::Label::backgroundColourId, LnF::kSurface);
        label.setEnabled (enabled);

        const auto drawn = drawLabelGlyphs (lnf, label);
        for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (59, 10), juce::Point<int> (30, 19),
                               juce::Point<int> (30, 0) })
            EXPECT_TRUE (samePixel (drawn.image, p.x, p.y, LnF::kSurface)) << "enabled " << enabled;
        label.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeelLabel, TextAreaIsTheBoundsLessTheBorder)
{
    LnF lnf;
    juce::Label label ({}, "MODE");
    label.setBounds (0, 0, 200, 16);
    label.setFont (LnF::getMonoFont (10.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize (juce::BorderSize<int> (0, 23, 0, 5));

    const auto drawn = drawLabelGlyphs (lnf, label);
    ASSERT_EQ (drawn.glyphs.size(), 4u);
    EXPECT_NEAR (drawn.glyphs.front().x, 23.0f, 0.01f);
}

TEST (LookAndFeelLabel, LowTextAreaStillDrawsOneLine)
{
    // The bottom row of the window is lower than its font: one line is still drawn.
    LnF lnf;
    juce::Label label ({}, "! PEAKS WILL EXCEED 0 dBFS");
    label.setBounds (0, 0, 418, 6);
    label.setFont (LnF::getMonoFont (10.0f, juce::Font::bold));

    const auto drawn = drawLabelGlyphs (lnf, label);
    EXPECT_EQ (drawn.glyphs.size(), 21u); // the non-space characters, on one line
    for (const auto& glyph : drawn.glyphs)
        EXPECT_FLOAT_EQ (glyph.baseline, drawn.glyphs.front().baseline);
}

TEST (LookAndFeelLabel, BeingEditedDrawsOnlyTheBackground)
{
    LnF lnf;
    juce::Label label ({}, "-18");
    label.setLookAndFeel (&lnf);
    label.setBounds (0, 0, 80, 20);
    label.setColour (juce::Label::backgroundColourId, LnF::kRule);
    {
        // The editor asks for keyboard focus, which a label off screen cannot take.
        const zeph::test::ExpectFrameworkAssertions offScreenFocus;
        label.showEditor();
    }
    ASSERT_TRUE (label.isBeingEdited());

    const auto drawn = drawLabelGlyphs (lnf, label);
    EXPECT_TRUE (drawn.glyphs.empty());
    EXPECT_TRUE (samePixel (drawn.image, 40, 10, LnF::kRule));
    EXPECT_TRUE (samePixel (drawn.image, 0, 0, LnF::kRule));

    label.hideEditor (true);
    label.setLookAndFeel (nullptr);
}

TEST (LookAndFeelLabel, FontIsTheLabelsOwn)
{
    LnF lnf;
    juce::Label label;
    label.setFont (LnF::getMonoFont (28.0f, juce::Font::bold));
    const auto font = lnf.getLabelFont (label);
    EXPECT_FLOAT_EQ (font.getHeight(), 28.0f);
    EXPECT_TRUE (font.isBold());
}

//==============================================================================
// Text editors are not focused here (nothing is on the desktop), so these are
// the unfocused looks; the outline is 2 px only for the exact accent colour.
TEST (LookAndFeelTextEditor, BackgroundAndOutline)
{
    struct Case
    {
        const char* name;
        juce::Colour outline;
        int thickness;
        bool readOnly, enabled;
    };
    const Case cases[] = {
        { "table colours", LnF::kBorder, 1, false, true },
        { "accent outline", LnF::kAccent, 2, false, true },
        { "accent, other alpha", LnF::kAccent.withAlpha (static_cast<juce::uint8> (0xFE)), 1, false, true },
        { "read-only", LnF::kBorder, 1, true, true },
        { "disabled", LnF::kBorder, 1, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LnF lnf;
        juce::TextEditor editor;
        editor.setLookAndFeel (&lnf);
        editor.setBounds (0, 0, 100, 24);
        editor.setReadOnly (c.readOnly);
        editor.setEnabled (c.enabled);
        if (c.outline != LnF::kBorder)
            editor.setColour (juce::TextEditor::outlineColourId, c.outline);

        auto image = blankImage (100, 24);
        {
            juce::Graphics g (image);
            lnf.fillTextEditorBackground (g, 100, 24, editor);
            lnf.drawTextEditorOutline (g, 100, 24, editor);
        }

        EXPECT_TRUE (samePixel (image, 50, 12, LnF::kSurface));
        if (c.outline.isOpaque())
        {
            for (int i = 0; i < c.thickness; ++i)
            {
                EXPECT_TRUE (samePixel (image, i, 12, c.outline));
                EXPECT_TRUE (samePixel (image, 99 - i, 12, c.outline));
                EXPECT_TRUE (samePixel (image, 50, 23 - i, c.outline));
            }
            EXPECT_TRUE (samePixel (image, c.thickness, 12, LnF::kSurface));
        }
        else
        {
            // A 1 px nearly-opaque outline over the fill; the second pixel is fill.
            EXPECT_NE (image.getPixelAt (0, 12).getARGB(), LnF::kSurface.getARGB());
            EXPECT_TRUE (samePixel (image, 1, 12, LnF::kSurface));
        }
        editor.setLookAndFeel (nullptr);
    }
}
} // namespace
