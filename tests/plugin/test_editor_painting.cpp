// EditorPainting: the pixels of the rendered editor.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor rendered with createComponentSnapshot: the background texture
// on its lattice, partial repaints, the rules, the logo mark, the buttons in
// their states and the readouts' text colours.
#include "EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace zeph::test;

//==============================================================================
// Painting

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Whether a pixel shows the background and nothing but the texture: kCream at
// alpha 11 on the fine lattice (multiples of 3) and at alpha 6 on the coarse
// one (1 plus multiples of 7), over kBackground. The renderer blends in 8-bit
// integer steps, so each channel may be off the exact blend by up to 1.5.
::testing::AssertionResult showsTexture (const juce::Image& image, int x, int y)
{
    const auto actual = image.getPixelAt (x, y);
    float exact[3] = { LnF::kBackground.getFloatRed() * 255.0f, LnF::kBackground.getFloatGreen() * 255.0f,
                       LnF::kBackground.getFloatBlue() * 255.0f };
    const float cream[3] = { 232.0f, 224.0f, 208.0f };
    const auto overlay = [&exact, &cream] (float alpha)
    {
        for (int i = 0; i < 3; ++i)
            exact[i] += (cream[i] - exact[i]) * alpha;
    };
    if (x % 3 == 0 && y % 3 == 0)
        overlay (11.0f / 255.0f);
    if (x % 7 == 1 && y % 7 == 1)
        overlay (6.0f / 255.0f);

    const float got[3] = { (float)actual.getRed(), (float)actual.getGreen(), (float)actual.getBlue() };
    bool ok = actual.getAlpha() == 255;
    for (int i = 0; i < 3; ++i)
        ok = ok && std::abs (got[i] - exact[i]) <= 1.5f;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", the texture there blends to " << exact[0] << ", " << exact[1] << ", "
                                         << exact[2];
}

class EditorPainting : public EditorFixture
{
protected:
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds()); }
};

TEST_F (EditorPainting, BackgroundTextureSitsOnItsLattice)
{
    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 480);
    ASSERT_EQ (image.getHeight(), 460);

    // Right of the MODE row and right of the preset row: only texture there.
    for (const auto& area : { juce::Rectangle<int> (230, 96, 230, 70), juce::Rectangle<int> (190, 172, 270, 60) })
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ASSERT_TRUE (showsTexture (image, x, y));

    // The four kinds of point, exactly distinct.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), LnF::kBackground.getARGB());          // no dot
    EXPECT_NE (image.getPixelAt (3, 3).getARGB(), LnF::kBackground.getARGB());          // fine
    EXPECT_NE (image.getPixelAt (8, 8).getARGB(), LnF::kBackground.getARGB());          // coarse
    EXPECT_NE (image.getPixelAt (15, 15).getARGB(), image.getPixelAt (3, 3).getARGB()); // both
    EXPECT_NE (image.getPixelAt (3, 3).getARGB(), image.getPixelAt (8, 8).getARGB());
    // The corner pixel is a fine dot and the last row and column are reached.
    EXPECT_TRUE (showsTexture (image, 0, 0));
    EXPECT_TRUE (showsTexture (image, 477, 456));
    EXPECT_TRUE (showsTexture (image, 477, 457));
    EXPECT_TRUE (showsTexture (image, 470, 449)); // 1 + 7k both ways
}

TEST_F (EditorPainting, PartialRepaintPutsDotsWhereAFullOneDoes)
{
    refresh();
    const auto full = snapshot();

    const juce::Rectangle<int> areas[] = {
        A::suggestion (*editor).getBounds(),
        { 5, 7, 50, 40 },     // includes the logo mark
        { 241, 121, 37, 29 }, // odd offsets against both pitches
        { 301, 299, 1, 1 },
        { 400, 380, 60, 80 }, // the lower rule, the warning line and the corner
    };

    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.toString());
        const auto part = editor->createComponentSnapshot (area);
        ASSERT_EQ (part.getBounds(), area.withZeroOrigin());
        int mismatches = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if (part.getPixelAt (x, y) != full.getPixelAt (area.getX() + x, area.getY() + y))
                    ++mismatches;
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (EditorPainting, TwoRulesAcrossTheWindow)
{
    const auto image = snapshot();
    for (const int y : { 94, 380 })
    {
        SCOPED_TRACE (y);
        for (int x = 20; x < 460; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), LnF::kRule.getARGB()) << "x " << x;
        EXPECT_NE (image.getPixelAt (19, y).getARGB(), LnF::kRule.getARGB());
        EXPECT_NE (image.getPixelAt (460, y).getARGB(), LnF::kRule.getARGB());
        for (const int x : { 20, 200, 459 })
        {
            EXPECT_NE (image.getPixelAt (x, y - 1).getARGB(), LnF::kRule.getARGB());
            EXPECT_NE (image.getPixelAt (x, y + 1).getARGB(), LnF::kRule.getARGB());
        }
    }
}

TEST_F (EditorPainting, LogoMarkBesideTheBrandLine)
{
    const auto image = snapshot();
    const juce::Colour logo (0xFFC64A2A);
    // The disc of radius 2.4 covers the pixels around its centre (29, 27).
    for (const auto& p :
         { juce::Point<int> (29, 27), juce::Point<int> (28, 26), juce::Point<int> (28, 27), juce::Point<int> (29, 26) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), logo.getARGB()) << p.toString();

    // Rays reach out to radius 8: reddish pixels along the horizontal ray,
    // nothing of the mark beyond it.
    EXPECT_GT (image.getPixelAt (35, 27).getRed(), 80);
    EXPECT_GT (image.getPixelAt (22, 26).getRed(), 80);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 42; ++x)
        {
            if (x < 19 || x > 38 || y < 17 || y > 37)
            {
                ASSERT_TRUE (showsTexture (image, x, y));
            }
        }
}

// Button looks inside the rendered window: fill just inside the outline and
// the outline itself, in each state.
TEST_F (EditorPainting, ButtonsInTheirStates)
{
    refresh(); // no audio: SET disabled
    ASSERT_FALSE (A::commit (*editor).isEnabled());
    const auto image = snapshot();

    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        juce::uint32 outline, fill;
        int thickness;
    };
    const Case cases[] = {
        { "rms on", { 42, 122, 84, 32 }, 0xFFD99A2B, 0xFFD99A2B, 2 },
        { "peak off", { 134, 122, 84, 32 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "preset off", { 42, 190, 64, 32 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "reset enabled", { 42, 334, 110, 38 }, 0xFF3A362F, 0xFF13120F, 1 },
        { "set disabled", { 350, 334, 110, 38 }, 0xFF2A2722, 0xFF0F0F0C, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int x = c.bounds.getX(), y = c.bounds.getY(), r = c.bounds.getRight() - 1;
        const int midY = c.bounds.getCentreY();
        for (int i = 0; i < c.thickness; ++i)
        {
            EXPECT_EQ (image.getPixelAt (x + i, midY).getARGB(), c.outline);
            EXPECT_EQ (image.getPixelAt (r - i, midY).getARGB(), c.outline);
            EXPECT_EQ (image.getPixelAt (x + 20, y + i).getARGB(), c.outline);
        }
        EXPECT_EQ (image.getPixelAt (x + c.thickness, midY).getARGB(), c.fill);
        EXPECT_EQ (image.getPixelAt (x + 3, y + 3).getARGB(), c.fill);
    }

    // SET becomes enabled when the suggestion is stable, and is drawn so.
    processLevelDb (-24.0);
    settle();
    const auto stable = snapshot();
    EXPECT_EQ (stable.getPixelAt (350, 353).getARGB(), LnF::kBorder.getARGB());
    EXPECT_EQ (stable.getPixelAt (351, 353).getARGB(), LnF::kSurface.getARGB());
}

TEST_F (EditorPainting, ReadoutTextIsDrawnInItsColour)
{
    processLevelDb (-24.0);
    settle();
    const auto image = snapshot();

    // Somewhere in the bold 32 px suggestion and the status line, the text
    // reaches its full colour.
    const auto containsColour = [&image] (juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, 2))
                    return true;
        return false;
    };
    EXPECT_TRUE (containsColour (A::suggestion (*editor).getBounds(), LnF::kWarmWhite));
    EXPECT_TRUE (containsColour (A::status (*editor).getBounds(), LnF::kSuccess));
    EXPECT_TRUE (containsColour (A::title (*editor).getBounds(), LnF::kCream));
    EXPECT_FALSE (containsColour (A::status (*editor).getBounds(), LnF::kError));
}
} // namespace
