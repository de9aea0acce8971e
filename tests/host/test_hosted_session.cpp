// HostedSession: forty instances of the built VST3 (and of the LV2) in one host process, staged from the session window
// with the keyboard. SPDX-License-Identifier: GPL-3.0-or-later
//
// The built plug-in loaded forty times through the framework's own hosting,
// as a DAW with forty tracks loads it: each instance fed its own level (a
// few get no audio, a few are reset before every block so their suggestion
// keeps moving), the VST3 instances given track names and colours as a VST3
// host passes them. One instance's editor is opened in a window of the
// host's; then, on a real X server, as a user at the keyboard: Ctrl + Shift
// + S in that editor opens the module's "ZEPH session" window, Ctrl + Return
// there is SET ALL. Every steady instance must then hold its own SET's gain,
// told to the host once (for the VST3 inside one gesture, on the host's
// message thread, as VST3 requires of every edit; the LV2 reports it from
// its audio thread, through its output port), and the others their gain of
// 0 dB. Blocks run on an audio thread of the host's while the message loop
// runs, as in a DAW. When the host closes the plug-in's window, the session
// window goes with it.
//
// The track colours the VST3 host passes show in the rows: a screenshot of
// the session window has each row's colour bar in its instance's colour.
//
// Keys reach the plug-in's windows as the X server delivers them: the window
// gets the input focus and the keys come through the XTEST extension
// (xdotool). The session window's own handlers (accessibility, rows, the
// press action) are checked in the main suite (SessionWindowView), where
// the plug-in's components can be reached; on Linux the framework has no
// accessibility layer through which a separate module's could be.
//
// Needs an X server with the window manager's atoms, xdotool, xwininfo and
// ImageMagick's import:
// without a display the test is skipped, and CTest runs it under
// tests/acceptance/with_xvfb.py (HostedSession.UnderXvfb), where
// ZEPH_REQUIRE_DISPLAY makes a missing display or tool a failure.
#include "HostFrame.h"
#include "HostedPlugins.h"
#include "MessagePump.h"
#include "SessionWindow.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zeph::test;

namespace
{
constexpr int kInstances = 40;
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

enum class Feed
{
    steady,   // a constant level: stable after a third of a second
    idle,     // no block at all: measuring
    swinging, // the host moves the target by 6 dB at every block: settling
};

Feed feedOf (int i)
{
    if (i % 10 == 3)
        return Feed::idle;
    if (i % 10 == 7)
        return Feed::swinging;
    return Feed::steady;
}

// Instance i's level, dBFS: from -42 (a suggestion of +24 dB at the default
// target) up in 0.75 dB steps.
double levelOf (int i) { return -42.0 + 0.75 * i; }

// The gain the instance's own SET commits for that level at the default
// target of -18 dBFS: the suggestion limited to -24..+24 dB and held at the
// parameter's 0.01 dB step.
double setGainOf (int i)
{
    const double suggestion = juce::jlimit (-24.0, 24.0, -18.0 - levelOf (i));
    return std::round (suggestion * 100.0) / 100.0;
}

// What one instance tells its host about its gain parameter, and on which
// of the host's threads: the LV2 host reports values from the audio thread,
// hence the atomics.
struct GainLog : juce::AudioProcessorListener
{
    explicit GainLog (int gainIndex)
        : gain (gainIndex)
    {
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == gain)
            count (changes);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == gain)
            count (begins);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == gain)
            count (ends);
    }
    void clear() { changes = begins = ends = offMessageThread = 0; }

    const int gain;
    std::atomic<int> changes{ 0 }, begins{ 0 }, ends{ 0 }, offMessageThread{ 0 };

private:
    void count (std::atomic<int>& n)
    {
        ++n;
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }
};

// A command-line tool's output, or nothing when it failed.
std::optional<juce::String> runTool (const juce::StringArray& args, int timeoutMs = 10000)
{
    juce::ChildProcess process;
    if (!process.start (args))
        return std::nullopt;
    auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs) || process.getExitCode() != 0)
        return std::nullopt;
    return output;
}

bool haveTool (const char* name) { return runTool ({ "sh", "-c", juce::String ("command -v ") + name }).has_value(); }

// The visible X windows with exactly this name.
juce::StringArray windowsNamed (const juce::String& name)
{
    const auto found = runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" });
    auto windows = juce::StringArray::fromLines (found.value_or (juce::String()).trim());
    windows.removeEmptyStrings();
    return windows;
}

// The window below parent (at any depth) with the given size: the plug-in's
// own window inside the host's, which the framework's hosts embed it in.
juce::String childWindowSized (juce::uint64 parent, int width, int height)
{
    const auto tree = runTool ({ "xwininfo", "-tree", "-id", juce::String (static_cast<juce::int64> (parent)) });
    const auto size = juce::String (width) + "x" + juce::String (height) + "+";
    juce::String found;
    for (const auto& line : juce::StringArray::fromLines (tree.value_or (juce::String())))
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("0x") && trimmed.contains (size))
            found = trimmed.upToFirstOccurrenceOf (" ", false, false);
    }
    return found;
}

// Whether the X server shows the window (mapped, its parents too): only then
// can it take the input focus.
bool isViewable (const juce::String& window)
{
    const auto info = runTool ({ "xwininfo", "-id", window });
    return info && info->contains ("Map State: IsViewable");
}

// Gives a window the X input focus, as a click into it would, and types keys
// there through the XTEST extension, as a keyboard does. Returns what failed.
juce::String typeInto (const juce::String& window, const juce::String& keys)
{
    if (!runTool ({ "xdotool", "windowfocus", "--sync", window }))
        return "xdotool windowfocus " + window + " failed";
    if (!runTool ({ "xdotool", "key", keys }))
        return "xdotool key " + keys + " failed";
    return {};
}

class HostedSession : public ::testing::TestWithParam<Format>
{
protected:
    void TearDown() override { stopAudio(); }

    // The host's audio thread: a block for every instance that gets audio,
    // about every 10 ms, from the first call of play() on.
    void startAudio()
    {
        if (audio.joinable())
            return;
        audio = std::thread (
            [this]
            {
                while (!stopping.load())
                {
                    feed();
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });
    }

    void stopAudio()
    {
        stopping = true;
        if (audio.joinable())
            audio.join();
    }

    // One block for every instance that gets audio.
    void feed()
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        ++blocks;
        for (int i = 0; i < kInstances; ++i)
        {
            const auto feedKind = feedOf (i);
            if (feedKind == Feed::idle)
                continue;
            auto& instance = *instances[static_cast<std::size_t> (i)];
            if (feedKind == Feed::swinging)
                if (auto* target = findParameter (instance, "Target"))
                    target->setValueNotifyingHost (blocks % 2 == 0 ? 0.55f : 0.4f); // -18 and -24 dBFS
            const auto value = static_cast<float> (std::pow (10.0, levelOf (i) / 20.0));
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, kBlockSize);
            instance.processBlock (buffer, midi);
        }
    }

    // Runs the message loop while the audio thread plays, until done() is
    // true or the time is up.
    template <typename Done>
    bool play (int milliseconds, Done&& done)
    {
        startAudio();
        return pumpUntil (std::forward<Done> (done), milliseconds);
    }

    // Runs the message loop while the audio thread plays this many blocks.
    void playBlocks (long long count)
    {
        startAudio();
        const auto until = blocks.load() + count;
        ASSERT_TRUE (pumpUntil ([&] { return blocks.load() >= until; }, 120000))
            << "the audio thread played " << count << " blocks in no less than two minutes";
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<GainLog>> logs;
    std::atomic<long long> blocks{ 0 };
    std::atomic<bool> stopping{ false };
    std::thread audio;
};

TEST_P (HostedSession, SetAllFromTheKeyboard)
{
    const auto requireDisplay = juce::SystemStats::getEnvironmentVariable ("ZEPH_REQUIRE_DISPLAY", {}).isNotEmpty();
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || !haveTool ("xdotool") ||
        !haveTool ("xwininfo") || !haveTool ("import"))
    {
        if (requireDisplay)
            FAIL() << "no X display, or xdotool, xwininfo or import missing";
        GTEST_SKIP() << "no X display; CTest runs this under with_xvfb.py";
    }
    const bool vst3 = juce::String (GetParam().name) == "VST3";

    auto hosted = scan (GetParam());
    for (int i = 0; i < kInstances; ++i)
    {
        auto instance = hosted.create();
        ASSERT_NE (instance, nullptr);
        instance->enableAllBuses();
        instance->prepareToPlay (kSampleRate, kBlockSize);
        auto* gain = findParameter (*instance, "Gain");
        ASSERT_NE (gain, nullptr);
        logs.push_back (std::make_unique<GainLog> (gain->getParameterIndex()));
        instance->addListener (logs.back().get());
        if (vst3)
        {
            // What a VST3 host passes for the track the instance is on.
            juce::AudioProcessor::TrackProperties track;
            track.name = juce::String ("Track ") + juce::String (i + 1);
            track.colour = juce::Colour::fromHSV (static_cast<float> (i) / kInstances, 0.6f, 0.8f, 1.0f);
            instance->updateTrackProperties (track);
        }
        instances.push_back (std::move (instance));
    }
    ASSERT_TRUE (windowsNamed ("ZEPH session").isEmpty()) << "a session window is open before any was asked for";

    // One instance's editor in a window of the host's.
    HostFrame frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor (instances.front()->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    frame.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    frame.addToDesktop (0);
    frame.setVisible (true);
    frame.addAndMakeVisible (*editor);
    juce::String pluginWindow;
    play (60000,
          [&]
          {
              pluginWindow = childWindowSized (reinterpret_cast<juce::uint64> (frame.getPeer()->getNativeHandle()),
                                               editor->getWidth(), editor->getHeight());
              return pluginWindow.isNotEmpty() && isViewable (pluginWindow);
          });
    ASSERT_TRUE (pluginWindow.isNotEmpty() && isViewable (pluginWindow))
        << "the plug-in's window is not shown inside the host's";

    // Ctrl + Shift + S in the plug-in's window.
    ASSERT_EQ (typeInto (pluginWindow, "ctrl+shift+s"), "");
    juce::StringArray session;
    play (60000,
          [&]
          {
              session = windowsNamed ("ZEPH session");
              return !session.isEmpty() && isViewable (session[0]);
          });
    ASSERT_EQ (session.size(), 1) << "Ctrl + Shift + S in the plug-in's window opened no session window";

    // The session window takes its readings while the host plays: two
    // seconds of blocks fill every steady instance's history.
    playBlocks (200);

    if (vst3)
    {
        // Each row on screen shows its instance's track colour, once the
        // window has painted its rows (screenshots taken until it has, up to
        // a minute while the host plays on).
        using View = zeph::session::SessionView;
        const int rowsOnScreen = (View::kHeight - View::kFooterHeight - 8 - View::kTableTop) / View::kRowHeight;
        ASSERT_GE (rowsOnScreen, 10);
        const auto expectedColour = [] (int row)
        { return juce::Colour::fromHSV (static_cast<float> (row) / kInstances, 0.6f, 0.8f, 1.0f).getARGB(); };
        const auto colourBar = [] (const juce::Image& image, int row)
        {
            return image
                .getPixelAt (View::kMargin + 1 + View::kSwatchWidth / 2,
                             View::kTableTop + 1 + row * View::kRowHeight + View::kRowHeight / 2)
                .getARGB();
        };
        juce::Image image;
        play (60000,
              [&]
              {
                  juce::TemporaryFile shot (".png");
                  if (!runTool ({ "import", "-window", session[0], shot.getFile().getFullPathName() }))
                      return false;
                  image = juce::ImageFileFormat::loadFrom (shot.getFile());
                  return image.isValid() && colourBar (image, rowsOnScreen - 1) == expectedColour (rowsOnScreen - 1);
              });
        ASSERT_TRUE (image.isValid()) << "no screenshot of the session window";
        for (int row = 0; row < rowsOnScreen; ++row)
            EXPECT_EQ (colourBar (image, row), expectedColour (row)) << "row " << row + 1 << "'s colour bar";
    }

    // Counted from here on: what SET ALL tells the host, not what the
    // instances reported before.
    for (auto& log : logs)
        log->clear();
    ASSERT_EQ (typeInto (session[0], "ctrl+Return"), "");
    // Every steady instance has told the host (the LV2 through its next block).
    const auto told = [&]
    {
        for (int i = 0; i < kInstances; ++i)
            if (feedOf (i) == Feed::steady && logs[static_cast<std::size_t> (i)]->changes.load() == 0)
                return false;
        return true;
    };
    ASSERT_TRUE (play (120000, told)) << "SET ALL did not reach the host for every steady instance";
    playBlocks (20);

    for (int i = 0; i < kInstances; ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i + 1));
        // The host sees the gain normalised over its -24..+24 dB range.
        auto* gain = findParameter (*instances[static_cast<std::size_t> (i)], "Gain");
        ASSERT_NE (gain, nullptr);
        const double gainDb = -24.0 + 48.0 * static_cast<double> (gain->getValue());
        const auto& log = *logs[static_cast<std::size_t> (i)];
        if (feedOf (i) == Feed::steady)
        {
            EXPECT_NEAR (gainDb, setGainOf (i), 0.006);
            EXPECT_EQ (log.changes, 1);
            if (vst3)
            {
                EXPECT_EQ (log.begins, 1);
                EXPECT_EQ (log.ends, 1);
                // performEdit, beginEdit and endEdit on the host's message thread.
                EXPECT_EQ (log.offMessageThread, 0);
            }
            else
            {
                // The LV2 reports its values from run(), on the audio thread.
                EXPECT_EQ (log.offMessageThread, log.changes.load());
            }
        }
        else
        {
            EXPECT_NEAR (gainDb, 0.0, 1e-6);
            EXPECT_EQ (log.changes, 0);
            EXPECT_EQ (log.begins, 0);
        }
    }

    // The host closes the plug-in's window: with no ZEPH window left open,
    // the session window is not there either (not left on screen dead).
    frame.removeAllChildren();
    editor.reset();
    frame.removeFromDesktop();
    EXPECT_TRUE (play (60000, [] { return windowsNamed ("ZEPH session").isEmpty(); }))
        << "the session window outlived the last plug-in window";

    stopAudio();
    for (std::size_t i = 0; i < instances.size(); ++i)
        instances[i]->removeListener (logs[i].get());
    instances.clear();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedSession, ::testing::ValuesIn (formats()),
                          [] (const ::testing::TestParamInfo<Format>& param)
                          { return std::string (param.param.name); });
} // namespace
