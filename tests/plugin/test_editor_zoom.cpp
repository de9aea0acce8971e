// EditorZoom suites: the user's zoom, the host's scale and the preference file.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's zoom: its steps and keys, the host's scale times the user's
// choice, the window around the editor, the right-click menu, the preference
// file, and the picture at 200 % against the one at 100 %.
//
// Every test in this program sees a private, empty home folder (set up
// below), so the user's own preference file is neither read nor written.
#include "ChildProcess.h"
#include "EditorTestAccess.h"
#include "EditorZoom.h"
#include "HeadlessWindow.h"
#include "PluginProcessor.h"
#include "ZoomPreference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>

#if JUCE_LINUX
    #include <sys/fsuid.h>
    #include <unistd.h>
#endif

namespace
{
using A = LumnEditorTestAccess;
using Editor = LumnAudioProcessorEditor;
using LnF = LookAndFeel_LUMN;

// HOME points at a fresh folder for the whole test program, and back at the
// user's at the end.
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
#if JUCE_LINUX || JUCE_BSD
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        home = std::make_unique<juce::TemporaryFile>();
        ASSERT_TRUE (home->getFile().createDirectory());
        setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);
#endif
    }

    void TearDown() override
    {
#if JUCE_LINUX || JUCE_BSD
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        if (home != nullptr)
            home->getFile().deleteRecursively();
#endif
    }

private:
    juce::String previous;
    std::unique_ptr<juce::TemporaryFile> home;
};

[[maybe_unused]] const auto* const privateHome = ::testing::AddGlobalTestEnvironment (new PrivateHome);

//==============================================================================
// Steps and keys

TEST (EditorZoomSteps, MoveBetweenTheFiveSteps)
{
    struct Case
    {
        int from, up, down;
    };
    const Case cases[] = {
        { 100, 125, 100 }, { 125, 150, 100 }, { 150, 175, 125 },
        { 175, 200, 150 }, { 200, 200, 175 }, { 130, 150, 125 }, // between steps: to the next one either way
        { 50, 100, 100 },  { 400, 200, 200 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (zeph::zoom::stepUp (c.from), c.up) << c.from;
        EXPECT_EQ (zeph::zoom::stepDown (c.from), c.down) << c.from;
    }
    EXPECT_TRUE (zeph::zoom::isStep (175));
    EXPECT_FALSE (zeph::zoom::isStep (130));
}

TEST (EditorZoomKeys, ControlWithEqualsMinusAndZero)
{
    using C = zeph::zoom::Command;
    using K = juce::KeyPress;
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        K key;
        C command;
    };
    const Case cases[] = {
        { K ('=', ctrl, 0), C::zoomIn },
        { K ('+', ctrl | shift, 0), C::zoomIn },
        { K (K::numberPadAdd, ctrl, 0), C::zoomIn },
        { K ('-', ctrl, 0), C::zoomOut },
        { K (K::numberPadSubtract, ctrl, 0), C::zoomOut },
        { K ('0', ctrl, 0), C::reset },
        { K (K::numberPad0, ctrl, 0), C::reset },
        { K ('=', 0, 0), C::none }, // no Ctrl
        { K ('-', shift, 0), C::none },
        { K ('=', ctrl | alt, 0), C::none },
        { K ('1', ctrl, 0), C::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zeph::zoom::commandForKey (c.key), c.command) << c.key.getTextDescription();
}

TEST (EditorZoomMenu, OneTickedItemPerStep)
{
    const auto menu = zeph::zoom::makeMenu (150);
    std::vector<std::pair<int, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items.push_back ({ item.itemID, item.isTicked });
        if (item.itemID == 150)
        {
            EXPECT_EQ (item.text, "150 %");
        }
    }
    const std::vector<std::pair<int, bool>> expected = {
        { 100, false }, { 125, false }, { 150, true }, { 175, false }, { 200, false }
    };
    EXPECT_EQ (items, expected);
}

//==============================================================================
// The editor scaled

class EditorZoom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No choice stored yet.
        ZoomPreference::defaultFile().deleteFile();
        processor.prepareToPlay (48000.0, 480);
    }

    std::unique_ptr<Editor> open()
    {
        auto editor = std::make_unique<Editor> (processor);
        A::timer (*editor).stopTimer();
        return editor;
    }

    // The editor's size as the window around it sees it.
    static juce::Rectangle<int> shownSize (Editor& editor)
    {
        juce::Component parent;
        parent.addAndMakeVisible (editor);
        const auto area = parent.getLocalArea (&editor, editor.getLocalBounds().toFloat());
        parent.removeChildComponent (&editor);
        return area.getSmallestIntegerContainer().withZeroOrigin();
    }

    LumnAudioProcessor processor;
};

TEST_F (EditorZoom, HostScaleTimesUserZoom)
{
    struct Case
    {
        float host;
        int zoom;
        int width, height;
    };
    const Case cases[] = {
        { 1.0f, 100, 480, 460 }, { 1.0f, 125, 600, 575 },   { 1.0f, 150, 720, 690 },
        { 1.0f, 175, 840, 805 }, { 1.0f, 200, 960, 920 },   { 1.5f, 100, 720, 690 },
        { 2.0f, 100, 960, 920 }, { 1.5f, 200, 1440, 1380 }, { 1.25f, 150, 900, 863 },
    };
    auto editor = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("host " + std::to_string (c.host) + ", zoom " + std::to_string (c.zoom));
        editor->setScaleFactor (c.host);
        A::setZoom (*editor, c.zoom);
        EXPECT_EQ (shownSize (*editor), juce::Rectangle<int> (c.width, c.height));
        // The layout inside stays the 100 % one.
        EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (480, 460));
        EXPECT_EQ (A::commit (*editor).getBounds(), juce::Rectangle<int> (350, 334, 110, 38));
    }

    // A scale the host cannot mean is taken as 1.
    A::setZoom (*editor, 100);
    for (const float bad : { 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        editor->setScaleFactor (bad);
        EXPECT_EQ (shownSize (*editor), juce::Rectangle<int> (480, 460)) << bad;
    }
}

TEST_F (EditorZoom, WindowFollowsAndRoundingKeepsTheLayout)
{
    auto editor = open();
    zeph::test::HeadlessWindow window (*editor);
    EXPECT_EQ (window.getBounds().withZeroOrigin(), juce::Rectangle<int> (480, 460));
    A::setZoom (*editor, 175);
    EXPECT_EQ (window.getBounds().withZeroOrigin(), juce::Rectangle<int> (840, 805));

    // A wrapper that converts its window size back may land a pixel short.
    editor->setBounds (0, 0, 480, 459);
    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (480, 460));
    EXPECT_EQ (A::warning (*editor).getBounds(), juce::Rectangle<int> (42, 434, 418, 18));
}

TEST_F (EditorZoom, KeysZoomWithAButtonFocusedOrNone)
{
    auto editor = open();
    // The editor inside a wrapper's window, as in a plug-in host or the
    // Standalone app: keys with nothing focused go to that window.
    juce::Component wrapper;
    wrapper.addAndMakeVisible (*editor);
    zeph::test::HeadlessWindow window (wrapper);
    wrapper.setSize (480, 460);

    using K = juce::KeyPress;
    const auto ctrl = juce::ModifierKeys::commandModifier;
    struct Step
    {
        K key;
        int zoom;
    };
    const Step steps[] = {
        { K ('=', ctrl, 0), 125 }, { K ('=', ctrl, 0), 150 }, { K ('=', ctrl, 0), 175 }, { K ('=', ctrl, 0), 200 },
        { K ('=', ctrl, 0), 200 }, { K ('-', ctrl, 0), 175 }, { K ('0', ctrl, 0), 100 }, { K ('-', ctrl, 0), 100 },
    };

    for (const bool withFocus : { false, true })
    {
        SCOPED_TRACE (withFocus ? "PEAK focused" : "nothing focused");
        if (withFocus)
        {
            A::peak (*editor).grabKeyboardFocus();
            ASSERT_TRUE (A::peak (*editor).hasKeyboardFocus (false));
        }
        else
        {
            juce::Component::unfocusAllComponents();
        }
        for (const auto& s : steps)
        {
            EXPECT_TRUE (window.press (s.key)) << s.key.getTextDescription();
            EXPECT_EQ (A::zoomPercent (*editor), s.zoom) << s.key.getTextDescription();
        }
        // Without Ctrl the keys are not the editor's.
        EXPECT_FALSE (window.press (K ('=', 0, 0)));
    }
    wrapper.removeChildComponent (editor.get());
}

//==============================================================================
// The preference file

juce::File settingsFolder() { return ZoomPreference::defaultFile().getParentDirectory(); }

TEST_F (EditorZoom, ChoiceIsWrittenAndEveryNewEditorOpensAtIt)
{
    // ~/.config/ZEPH/preferences.xml under the private home.
    const auto file = ZoomPreference::defaultFile();
    EXPECT_EQ (file.getFullPathName(),
               juce::File ("~").getChildFile (".config/ZEPH/preferences.xml").getFullPathName());
    EXPECT_EQ (A::zoomPercent (*open()), 100);
    EXPECT_FALSE (file.exists()); // opening writes nothing

    {
        auto editor = open();
        A::setZoom (*editor, 150);
        ASSERT_TRUE (file.existsAsFile());
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("name", "zoomPercent")->getStringAttribute ("val"), "150");
    }
    auto second = open();
    EXPECT_EQ (A::zoomPercent (*second), 150);
    EXPECT_EQ (shownSize (*second), juce::Rectangle<int> (720, 690));

    // The state blob is the same whatever the zoom.
    juce::MemoryBlock at150, at100;
    processor.getStateInformation (at150);
    A::setZoom (*second, 100);
    processor.getStateInformation (at100);
    EXPECT_EQ (at150, at100);
    EXPECT_EQ (ZoomPreference (file).load(), 100);
}

TEST_F (EditorZoom, UnusableFileMeansOneHundredPercent)
{
    const auto file = ZoomPreference::defaultFile();
    ASSERT_TRUE (settingsFolder().createDirectory());
    const std::pair<const char*, std::string> cases[] = {
        { "garbage", "\x89PNG not a settings file \x01\x02" },
        { "empty", "" },
        { "not a step", R"(<?xml version="1.0"?><PROPERTIES><VALUE name="zoomPercent" val="130"/></PROPERTIES>)" },
        { "too large", R"(<?xml version="1.0"?><PROPERTIES><VALUE name="zoomPercent" val="1500"/></PROPERTIES>)" },
        { "text", R"(<?xml version="1.0"?><PROPERTIES><VALUE name="zoomPercent" val="150%"/></PROPERTIES>)" },
        { "other tag", R"(<?xml version="1.0"?><SETTINGS><VALUE name="zoomPercent" val="150"/></SETTINGS>)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        ASSERT_TRUE (file.replaceWithData (c.second.data(), c.second.size()));
        auto editor = open();
        EXPECT_EQ (A::zoomPercent (*editor), 100);
        EXPECT_EQ (shownSize (*editor), juce::Rectangle<int> (480, 460));
        // The next choice replaces the damaged file.
        A::setZoom (*editor, 125);
        EXPECT_EQ (ZoomPreference (file).load(), 125);
    }

    // A folder where the file should be.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (A::zoomPercent (*open()), 100);
    file.deleteRecursively();
}

// Texts on which the framework's XML reader loops forever or overflows its
// stack: the preference reads them as damaged, so the host's process goes
// on, and the next choice replaces them. Read in a child process, so that a
// return of the fault stalls or ends the child, not the suite.
TEST_F (EditorZoom, FileThatWouldStallTheReaderMeansOneHundredPercent)
{
    const auto file = ZoomPreference::defaultFile();
    ASSERT_TRUE (settingsFolder().createDirectory());
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    const std::pair<const char*, std::string> cases[] = {
        { "instruction after text",
          R"(<?xml version="1.0"?><PROPERTIES>a<?x?>b<VALUE name="zoomPercent" val="150"/></PROPERTIES>)" },
        { "100000 levels", "<PROPERTIES>" + nested },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        ASSERT_TRUE (file.replaceWithData (c.second.data(), c.second.size()));
        const auto read = zeph::test::runInChild ([&file] { return ZoomPreference (file).load(); }, 10, 1 << 20);
        EXPECT_TRUE (read.exitedWith (100)) << read.describe();
        const auto stored = zeph::test::runInChild (
            [&file] { return ZoomPreference (file).store (150) ? ZoomPreference (file).load() : 0; }, 10, 1 << 20);
        EXPECT_TRUE (stored.exitedWith (150)) << stored.describe();
    }
    file.deleteFile();
}

TEST_F (EditorZoom, UnwritableFolderLeavesTheWindowZoomedAndTheFileAlone)
{
    const auto folder = settingsFolder();
    const auto file = ZoomPreference::defaultFile();

    // The folder's place taken by a plain file: nothing can be created there.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    {
        auto editor = open();
        A::setZoom (*editor, 200);
        EXPECT_EQ (A::zoomPercent (*editor), 200);
        EXPECT_EQ (shownSize (*editor), juce::Rectangle<int> (960, 920));
    }
    EXPECT_EQ (A::zoomPercent (*open()), 100);
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    folder.deleteFile();

#if JUCE_LINUX
    // A read-only folder holding a stored 125 %. Root may write anywhere, so
    // this thread's file access runs as an ordinary user meanwhile.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (ZoomPreference (file).store (125));
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    const auto previousFsuid = static_cast<uid_t> (setfsuid (geteuid() == 0 ? 65534 : geteuid()));
    {
        const bool writable = folder.getChildFile ("probe").create().wasOk();
        EXPECT_FALSE (writable) << "the folder should not be writable here";
        auto editor = open();
        EXPECT_EQ (A::zoomPercent (*editor), 125);
        A::setZoom (*editor, 175);
        EXPECT_EQ (A::zoomPercent (*editor), 175);
        EXPECT_EQ (shownSize (*editor), juce::Rectangle<int> (840, 805));
    }
    setfsuid (previousFsuid);
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (ZoomPreference (file).load(), 125);
    EXPECT_FALSE (folder.getChildFile ("probe").exists());
#endif
}

//==============================================================================
// The picture at 200 %

// How many pixels of area lie part-way between its background and the
// colour that stands out most from it: the anti-aliased fringe of text and
// curves. Drawn again at twice the size, a fringe stays about one pixel wide
// while the outlines double in length; a picture stretched to twice its size
// doubles the fringe's width too, so it holds about twice as many such
// pixels: it looks blurred.
int fringePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto lum = [&image] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
    };
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    const auto background = juce::Colour (
        std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
    const double bg = 0.299 * background.getRed() + 0.587 * background.getGreen() + 0.114 * background.getBlue();

    double contrast = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            contrast = std::max (contrast, std::abs (lum (x, y) - bg));

    int fringe = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const double part = std::abs (lum (x, y) - bg) / contrast;
            if (part > 0.2 && part < 0.8)
                ++fringe;
        }
    return fringe;
}

juce::Image nearestNeighbourDoubled (const juce::Image& image)
{
    juce::Image out (juce::Image::ARGB, image.getWidth() * 2, image.getHeight() * 2, false);
    for (int y = 0; y < out.getHeight(); ++y)
        for (int x = 0; x < out.getWidth(); ++x)
            out.setPixelAt (x, y, image.getPixelAt (x / 2, y / 2));
    return out;
}

TEST_F (EditorZoom, TwoHundredPercentIsDrawnAgainNotStretched)
{
    // A stable suggestion, so every readout shows text.
    juce::AudioBuffer<float> buffer (2, 480);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            buffer.setSample (ch, i, 0.063f * static_cast<float> (std::sin (i * 0.13)));
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    auto editor = open();
    for (int i = 0; i < 10; ++i)
        A::refresh (*editor);

    zeph::test::HeadlessWindow window (*editor);
    const auto at100 = window.createComponentSnapshot (window.getLocalBounds());
    A::setZoom (*editor, 200);
    const auto at200 = window.createComponentSnapshot (window.getLocalBounds());

    ASSERT_EQ (at100.getBounds(), juce::Rectangle<int> (480, 460));
    ASSERT_EQ (at200.getBounds(), juce::Rectangle<int> (960, 920));

    // The same picture: the rules exactly twice as long and thick, at twice
    // the height.
    for (const int ruleY : { 94, 380 })
        for (const int y : { 2 * ruleY, 2 * ruleY + 1 })
        {
            for (int x = 40; x < 920; ++x)
                ASSERT_EQ (at200.getPixelAt (x, y).getARGB(), LnF::kRule.getARGB()) << x << ", " << y;
            EXPECT_NE (at200.getPixelAt (39, y).getARGB(), LnF::kRule.getARGB());
            EXPECT_NE (at200.getPixelAt (920, y).getARGB(), LnF::kRule.getARGB());
        }
    EXPECT_NE (at200.getPixelAt (500, 187).getARGB(), LnF::kRule.getARGB());
    EXPECT_NE (at200.getPixelAt (500, 190).getARGB(), LnF::kRule.getARGB());

    // Averaged back down 2 x 2, it is the 100 % picture but for the
    // anti-aliasing of text and curves.
    double totalDifference = 0.0;
    for (int y = 0; y < 460; ++y)
        for (int x = 0; x < 480; ++x)
        {
            int sum[3] = { 0, 0, 0 };
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const auto c = at200.getPixelAt (2 * x + dx, 2 * y + dy);
                    sum[0] += c.getRed();
                    sum[1] += c.getGreen();
                    sum[2] += c.getBlue();
                }
            const auto c = at100.getPixelAt (x, y);
            totalDifference += std::abs (sum[0] / 4.0 - c.getRed()) + std::abs (sum[1] / 4.0 - c.getGreen()) +
                               std::abs (sum[2] / 4.0 - c.getBlue());
        }
    const double meanDifference = totalDifference / (480.0 * 460.0 * 3.0);
    EXPECT_LT (meanDifference, 1.0);

    // Text and the logo are drawn again at the new size: sharper than the
    // 100 % picture with every pixel doubled.
    const auto doubled = nearestNeighbourDoubled (at100);
    const juce::Rectangle<int> textAreas[] = {
        A::title (*editor).getBounds() * 2,  A::suggestion (*editor).getBounds() * 2,
        A::status (*editor).getBounds() * 2, A::rms (*editor).getBounds() * 2,
        A::commit (*editor).getBounds() * 2, { 38, 34, 40, 40 }, // the logo mark
    };
    for (const auto& area : textAreas)
    {
        const int rendered = fringePixels (at200, area);
        const int stretched = fringePixels (doubled, area);
        EXPECT_GT (rendered, 0) << area.toString();
        EXPECT_LT (rendered, 0.75 * stretched) << area.toString() << ": " << rendered << " fringe pixels against "
                                               << stretched << " in the stretched picture";
    }
}
} // namespace
