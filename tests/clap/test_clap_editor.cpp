// ClapEditor: ZEPH.clap's editor embedded in the test CLAP host's X window, scaled by the host, and SET clicked in it.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor as a Linux CLAP host shows it: created for X11, scaled by the
// host's GUI scale (the editor's zoom: 480 x 460 at 1, 960 x 920 at 2, drawn
// at that size), put into the host's window, and destroyed again; and SET
// clicked with the pointer while audio plays, reaching the host as a gesture
// begin, the new Gain value and a gesture end; and the track name and colour
// a host gives through track-info, in the session window that Ctrl + Shift +
// S in the editor opens. Needs an X server: without one
// the tests are skipped, and CTest runs them under xvfb-run
// (ClapEditor.UnderXvfb), where ZEPH_REQUIRE_DISPLAY makes a missing display
// a failure.
#include "ClapFixture.h"
#include "SessionWindow.h"
#include "X11Parent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace zeph::clap_test;

namespace
{
class ClapEditor : public ClapFixture
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            if (juce::SystemStats::getEnvironmentVariable ("ZEPH_REQUIRE_DISPLAY", {}).isNotEmpty())
                FAIL() << "no X display";
            GTEST_SKIP() << "no X display; CTest runs this under xvfb-run";
        }
        ClapFixture::SetUp();
        parent = std::make_unique<X11Parent> (480, 460);
        ASSERT_TRUE (parent->valid());
        host.onResize = [this] (uint32_t w, uint32_t h) { parent->resize (w, h); };
    }

    void TearDown() override
    {
        if (instance != nullptr && instance->gui != nullptr && created)
            instance->gui->destroy (instance->plugin);
        ClapFixture::TearDown();
        parent.reset();
    }

    // create, the host's scale, the host's window, show.
    void openEditor (double scale)
    {
        const auto* gui = instance->gui;
        ASSERT_NE (gui, nullptr);
        ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false));
        created = true;
        ASSERT_TRUE (gui->set_scale (instance->plugin, scale));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &width, &height));
        parent->resize (width, height);
        clap_window window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent->window();
        ASSERT_TRUE (gui->set_parent (instance->plugin, &window));
        ASSERT_TRUE (gui->show (instance->plugin));
        host.pumpFor (std::chrono::milliseconds (300));
    }

    std::unique_ptr<X11Parent> parent;
    bool created = false;
};

// What the editor snapshot program reads from the built editor: the SET
// button's bounds and the logo mark's centre and colour, at 100 %.
struct EditorFacts
{
    juce::Rectangle<int> set;
    juce::Point<int> logo;
    uint32_t logoRgb = 0;
};

std::optional<EditorFacts> editorFacts()
{
    const auto file = juce::File::createTempFile (".json");
    juce::ChildProcess describe;
    if (!describe.start (juce::StringArray{ ZEPH_EDITOR_SNAPSHOT, "--describe=" + file.getFullPathName() }) ||
        !describe.waitForProcessToFinish (60000) || describe.getExitCode() != 0)
        return std::nullopt;
    const auto json = juce::JSON::parse (file);
    file.deleteFile();
    const auto set = json["buttons"]["SET"];
    const auto logo = json["logo"];
    if (!set.isArray() || set.size() != 4 || !logo.isArray() || logo.size() != 2)
        return std::nullopt;
    EditorFacts facts;
    facts.set = { static_cast<int> (set[0]), static_cast<int> (set[1]), static_cast<int> (set[2]),
                  static_cast<int> (set[3]) };
    facts.logo = { static_cast<int> (logo[0]), static_cast<int> (logo[1]) };
    facts.logoRgb = static_cast<uint32_t> (json["colours"]["logo"].toString().getHexValue32()) & 0xFFFFFFu;
    return facts;
}

bool closeColour (uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs (static_cast<int> ((a >> shift) & 0xFF) - static_cast<int> ((b >> shift) & 0xFF)) > 2)
            return false;
    return true;
}
} // namespace

TEST_F (ClapEditor, EmbeddedScaledByTheHostAndDestroyed)
{
    const auto facts = editorFacts();
    ASSERT_TRUE (facts.has_value()) << "zeph_editor_snapshot --describe failed";
    const auto* gui = instance->gui;
    ASSERT_NE (gui, nullptr);
    const auto* plugin = instance->plugin;

    // Embedded in an X11 window of the host's (the window systems it takes:
    // ClapPlugin.GuiOnlyForThePlatformsWindowSystem).
    openEditor (2.0);
    EXPECT_FALSE (gui->can_resize (plugin));

    // The host's scale of 2 is the editor's zoom: 960 x 920, drawn at that
    // size (the logo mark's colour at twice its centre).
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 960u);
    EXPECT_EQ (height, 920u);
    EXPECT_EQ (parent->childCount(), 1);
    const auto child = parent->childSize();
    ASSERT_TRUE (child.has_value());
    EXPECT_EQ (child->width, 960);
    EXPECT_EQ (child->height, 920);
    const auto logoAt = facts->logo * 2;
    host.pumpFor (std::chrono::milliseconds (3000),
                  [&] { return closeColour (parent->pixel (logoAt.x, logoAt.y).value_or (0), facts->logoRgb); });
    EXPECT_TRUE (closeColour (parent->pixel (logoAt.x, logoAt.y).value_or (0), facts->logoRgb))
        << std::hex << parent->pixel (logoAt.x, logoAt.y).value_or (0) << " at twice the logo's centre";

    // The framework's events reach the plug-in through the host's timer, and
    // from JUCE 7.0.6 on also through its file descriptors (the wrapper
    // registers them with posix-fd-support).
    EXPECT_GE (host.calls().timersRegistered, 1);
#if JUCE_VERSION >= 0x070006
    EXPECT_GE (host.calls().fdsRegistered, 1);
#else
    EXPECT_EQ (host.calls().fdsRegistered, 0);
#endif

    // Back to 1 while shown: the plug-in asks the host for the smaller size.
    ASSERT_TRUE (gui->set_scale (plugin, 1.0));
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 480u);
    EXPECT_EQ (height, 460u);
    host.pumpFor (std::chrono::milliseconds (300));
    const auto calls = host.calls();
    EXPECT_GE (calls.requestResize, 1);
    EXPECT_EQ (calls.resizeWidth, 480u);
    EXPECT_EQ (calls.resizeHeight, 460u);
    const auto smaller = parent->childSize();
    ASSERT_TRUE (smaller.has_value());
    EXPECT_EQ (smaller->width, 480);
    EXPECT_EQ (smaller->height, 460);

    // Destroyed: its window leaves the host's. (The wrapper has no hide: it
    // answers false, and the window stays until destroyed.)
    gui->destroy (plugin);
    created = false;
    host.pumpFor (std::chrono::milliseconds (200));
    EXPECT_EQ (parent->childCount(), 0);
}

// SET clicked in the editor while audio plays: the host hears a gesture on
// Gain around the committed value, in that order, with the next processed
// blocks, and the audio gets that gain from then on.
TEST_F (ClapEditor, SetReachesTheHostAsAGesture)
{
    const auto facts = editorFacts();
    ASSERT_TRUE (facts.has_value()) << "zeph_editor_snapshot --describe failed";
    constexpr double rate = 48000.0;
    ASSERT_TRUE (instance->activate (rate, 1, 512));
    openEditor (2.0);

    // A 441 Hz sine at -30 dBFS RMS: at the default target of -18 dBFS RMS
    // the suggestion is +12 dB.
    const float amplitude = std::sqrt (2.0f) * juce::Decibels::decibelsToGain (-30.0f);
    Runner runner (*instance, host, rate, 512,
                   [amplitude] (float* left, float* right, uint32_t frames, int64_t position)
                   {
                       for (uint32_t i = 0; i < frames; ++i)
                       {
                           const auto t = static_cast<double> (position + i) / 48000.0;
                           left[i] = right[i] = amplitude * static_cast<float> (std::sin (2.0 * kPi * 441.0 * t));
                       }
                   });

    // The measurement settles within a second of audio; until then SET is
    // disabled and a click does nothing. Click until the host hears it.
    const auto centre = facts->set.getCentre() * 2;
    const auto gestureEnded = [this]
    {
        for (const auto& e : host.outEvents())
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                return true;
        return false;
    };
    host.pumpFor (std::chrono::milliseconds (1000));
    for (int attempt = 0; attempt < 40 && !gestureEnded(); ++attempt)
    {
        ASSERT_TRUE (parent->click (centre.x, centre.y));
        host.pumpFor (std::chrono::milliseconds (400), gestureEnded);
    }
    host.pumpFor (std::chrono::milliseconds (200));
    runner.stop();

    const auto events = host.outEvents();
    ASSERT_EQ (events.size(), 3u) << "the host heard no SET";
    EXPECT_EQ (events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : events)
    {
        EXPECT_EQ (e.paramId, kGainId);
        EXPECT_GE (e.block, 0) << "came with a processed block";
    }
    EXPECT_GE (host.calls().requestFlush, 1);

    const double committed = events[1].value;
    EXPECT_NEAR (committed, 12.0, 0.05);
    EXPECT_EQ (instance->value (kGainId), committed);

    const auto last = runner.last();
    ASSERT_FALSE (last.input.empty());
    const float gain = juce::Decibels::decibelsToGain (static_cast<float> (committed));
    for (size_t i = 0; i < last.input.size(); ++i)
        ASSERT_EQ (last.output[i], last.input[i] * gain) << i;
}

// A host that offers track-info: the instance's row in the session window
// shows the track's colour and name from the start (the wrapper asks the
// host at init), and follows when the host says the track changed; the row
// of an instance whose host offers no track-info has no colour bar.
TEST_F (ClapEditor, TrackNameAndColourFromTheHost)
{
    const clap_color vocalColour{ 255, 0x20, 0xA0, 0xE0 }, bassColour{ 255, 0xE0, 0x60, 0x20 };
    const auto rgb = [] (const clap_color& c)
    { return static_cast<uint32_t> (c.red) << 16 | static_cast<uint32_t> (c.green) << 8 | c.blue; };

    // The fixture's instance (row 1: no track-info), then one on a track (row 2).
    Host tracked;
    tracked.setTrack ({ "Lead vocal", vocalColour });
    Instance onTrack (tracked);
    ASSERT_TRUE (onTrack.valid()) << describe (tracked.problems());
    ASSERT_NE (onTrack.trackInfo, nullptr);
    EXPECT_EQ (tracked.calls().trackInfoGets, 1) << "the plug-in did not ask for its track at init";

    openEditor (1.0);
    std::optional<unsigned long> session;
    const auto pumpBoth = [&] (std::chrono::milliseconds time, const std::function<bool()>& done)
    {
        host.pumpFor (time,
                      [&]
                      {
                          tracked.pump();
                          return done();
                      });
    };
    // Typed again until the window is there: a key that comes before the
    // editor can take it is lost, as a user's would be.
    for (int attempt = 0; attempt < 10 && !session; ++attempt)
    {
        ASSERT_TRUE (parent->pressControlShift ("s"));
        pumpBoth (std::chrono::milliseconds (3000),
                  [&]
                  {
                      session = parent->findWindow ("ZEPH session");
                      return session.has_value();
                  });
    }
    ASSERT_TRUE (session.has_value()) << "Ctrl + Shift + S in the editor opened no session window";

    // Where a row's colour bar and name are, at the window's zoom.
    using View = zeph::session::SessionView;
    const auto size = parent->windowSize (*session);
    ASSERT_TRUE (size.has_value());
    const double scale = static_cast<double> (size->width) / View::kWidth;
    const auto at = [scale] (int logical) { return static_cast<int> (std::lround (logical * scale)); };
    const auto rowY = [&] (int row) { return at (View::kTableTop + 1 + row * View::kRowHeight); };
    const auto barPixel = [&] (int row, int x)
    {
        const auto one =
            parent->pixels (*session, at (View::kMargin + 1 + x), rowY (row) + at (View::kRowHeight / 2), 1, 1);
        return one ? std::optional<uint32_t> (one->front()) : std::nullopt;
    };
    const auto namePixels = [&] (int row)
    { return parent->pixels (*session, at (View::kMargin + 11), rowY (row), at (140), at (View::kRowHeight - 1)); };
    const auto waitForBar = [&] (int row, uint32_t colour)
    {
        pumpBoth (std::chrono::milliseconds (30000), [&] { return barPixel (row, View::kSwatchWidth / 2) == colour; });
        return barPixel (row, View::kSwatchWidth / 2) == colour;
    };

    ASSERT_TRUE (waitForBar (1, rgb (vocalColour)))
        << std::hex << "row 2's colour bar is " << barPixel (1, View::kSwatchWidth / 2).value_or (0) << ", the track's "
        << rgb (vocalColour);
    // Row 1: the background where the bar would be, as beside it.
    EXPECT_EQ (barPixel (0, View::kSwatchWidth / 2), barPixel (0, View::kSwatchWidth + 2))
        << "a colour bar without a track";
    const auto vocalName = namePixels (1);
    ASSERT_TRUE (vocalName.has_value());

    // The host renames and recolours the track and says so.
    tracked.setTrack ({ "Bass", bassColour });
    onTrack.trackInfo->changed (onTrack.plugin);
    ASSERT_TRUE (waitForBar (1, rgb (bassColour))) << "the row did not follow the track's new colour";
    EXPECT_NE (namePixels (1), vocalName) << "the row did not follow the track's new name";

    // And back: the name told at init is the name told now.
    tracked.setTrack ({ "Lead vocal", vocalColour });
    onTrack.trackInfo->changed (onTrack.plugin);
    ASSERT_TRUE (waitForBar (1, rgb (vocalColour)));
    pumpBoth (std::chrono::milliseconds (30000), [&] { return namePixels (1) == vocalName; });
    EXPECT_EQ (namePixels (1), vocalName) << "the name shown from init is not the track's name";
    EXPECT_EQ (tracked.calls().trackInfoGets, 3);
    EXPECT_TRUE (tracked.problems().empty()) << describe (tracked.problems());
}

// SET ALL in the session window opened from the CLAP editor: the gain goes
// to the host as the editor's own SET does (gesture begin, value, gesture
// end, with a flush the plug-in asks for), and every call the plug-in makes
// into the host while doing so passes the host's thread checks (the host's
// main thread, where the framework runs while the editor is open). When the
// host destroys the editor, the last ZEPH window, the session window goes
// too.
TEST_F (ClapEditor, SetAllFromTheSessionWindowOnTheMainThread)
{
    constexpr double rate = 48000.0;
    ASSERT_TRUE (instance->activate (rate, 1, 512));
    openEditor (1.0);
    const float amplitude = std::sqrt (2.0f) * juce::Decibels::decibelsToGain (-30.0f);
    Runner runner (*instance, host, rate, 512,
                   [amplitude] (float* left, float* right, uint32_t frames, int64_t position)
                   {
                       for (uint32_t i = 0; i < frames; ++i)
                       {
                           const auto t = static_cast<double> (position + i) / 48000.0;
                           left[i] = right[i] = amplitude * static_cast<float> (std::sin (2.0 * kPi * 441.0 * t));
                       }
                   });

    std::optional<unsigned long> session;
    for (int attempt = 0; attempt < 10 && !session; ++attempt)
    {
        ASSERT_TRUE (parent->pressControlShift ("s"));
        host.pumpFor (std::chrono::milliseconds (3000),
                      [&]
                      {
                          session = parent->findWindow ("ZEPH session");
                          return session.has_value();
                      });
    }
    ASSERT_TRUE (session.has_value()) << "Ctrl + Shift + S in the editor opened no session window";

    // The row reads STABLE within a second or so of audio; until then SET
    // ALL commits nothing. Pressed again until the host hears it.
    const auto gestureEnded = [this]
    {
        for (const auto& e : host.outEvents())
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
                return true;
        return false;
    };
    host.clearOutEvents();
    for (int attempt = 0; attempt < 60 && !gestureEnded(); ++attempt)
    {
        ASSERT_TRUE (parent->pressControl (*session, "Return"));
        host.pumpFor (std::chrono::milliseconds (1000), gestureEnded);
    }
    host.pumpFor (std::chrono::milliseconds (200));
    runner.stop();

    const auto events = host.outEvents();
    ASSERT_EQ (events.size(), 3u) << "the host heard no SET ALL";
    EXPECT_EQ (events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : events)
        EXPECT_EQ (e.paramId, kGainId);
    EXPECT_NEAR (events[1].value, 12.0, 0.05);
    EXPECT_EQ (instance->value (kGainId), events[1].value);
    EXPECT_GE (host.calls().requestFlush, 1);
    EXPECT_GT (host.calls().threadChecks, 0) << "the plug-in never asked which thread it was on";
    EXPECT_TRUE (host.problems().empty()) << describe (host.problems());

    // The host stops (a flush from here on is the main thread's), and the
    // editor goes: the session window with it.
    instance->deactivate();
    instance->gui->destroy (instance->plugin);
    created = false;
    host.pumpFor (std::chrono::milliseconds (30000), [&] { return !parent->findWindow ("ZEPH session").has_value(); });
    EXPECT_FALSE (parent->findWindow ("ZEPH session").has_value()) << "the session window outlived the last editor";
}
