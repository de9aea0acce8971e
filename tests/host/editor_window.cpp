// EditorWindow: the hosted VST3's editor in a real window, with a tone playing, held open for a screenshot.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorWindow.h"

#include "HostFrame.h"
#include "MessagePump.h" // dispatchNextMessageOnSystemQueue

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#endif

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

namespace zeph::test
{
namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 512;

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& fileOrIdentifier)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, fileOrIdentifier);
        if (found.size() != 1)
        {
            std::cerr << "show-editor: " << found.size() << " plug-ins in " << fileOrIdentifier << "\n";
            return nullptr;
        }
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], kSampleRate, kBlockSize, error);
        if (instance == nullptr)
            std::cerr << "show-editor: " << error << "\n";
        return instance;
    }

    // A 220 Hz tone at about -21 dBFS RMS in stereo blocks: the same picture
    // on every run and platform (a stable suggestion), with no random part.
    struct Tone
    {
        long long position = 0;
        juce::AudioBuffer<float> buffer{ 2, kBlockSize };
        juce::MidiBuffer midi;

        void play (juce::AudioPluginInstance& plugin)
        {
            const double step = juce::MathConstants<double>::twoPi * 220.0 / kSampleRate;
            for (int i = 0; i < kBlockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (
                        ch, i, 0.125f * static_cast<float> (std::sin (step * static_cast<double> (position + i))));
            position += kBlockSize;
            plugin.processBlock (buffer, midi);
        }
    };

    // What the message loop has done: blocks of the tone played and
    // messages dispatched (the plug-in's timer callbacks among them).
    struct Progress
    {
        long long blocks = 0;
        long long messages = 0;
        bool drained = false; // the last look found no message waiting
    };

    // Drives the message loop, as a host does for the plug-in's window and
    // timers, until done() or for at most the given time; while playing, the
    // tone goes on too (a block every 10 ms).
    Progress runMessages (
        int milliseconds, juce::AudioPluginInstance* playing, Tone& tone,
        const std::function<bool (const Progress&)>& done = [] (const Progress&) { return false; })
    {
        Progress progress;
        const auto start = juce::Time::getMillisecondCounter();
        auto lastBlock = start;
        while (!done (progress))
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now - start >= static_cast<juce::uint32> (milliseconds))
                break;
            if (playing != nullptr && now - lastBlock >= 10)
            {
                tone.play (*playing);
                lastBlock = now;
                ++progress.blocks;
            }
            progress.drained = !dispatchNextMessageOnSystemQueue (true);
            if (progress.drained)
                juce::Thread::sleep (1);
            else
                ++progress.messages;
        }
        return progress;
    }

    // Lets the open editor settle, tells the screenshot script its size and
    // waits for the screenshot. Returns the exit status.
    int showUntilCaptured (juce::Component& window, juce::AudioPluginInstance& plugin, Tone& tone,
                           const juce::File& readyFile)
    {
        // The editor's readouts refresh on a timer; its stability score fills
        // up over a couple of seconds of identical suggestions. Four seconds
        // of the tone (400 blocks) and at least as many messages dispatched
        // as the editor's 33 ms refreshes of those seconds, however long a
        // busy machine needs for them (up to two minutes). The tone stops
        // before the screenshot, so the picture holds still.
        constexpr long long kBlocks = 400, kMessages = 120;
        const auto settled = runMessages (
            120000, &plugin, tone, [] (const Progress& p) { return p.blocks >= kBlocks && p.messages >= kMessages; });
        if (settled.blocks < kBlocks || settled.messages < kMessages)
        {
            std::cerr << "show-editor: in two minutes the tone played " << settled.blocks << " blocks and "
                      << settled.messages << " messages ran, not " << kBlocks << " and " << kMessages << "\n";
            return 1;
        }

#if JUCE_WINDOWS
        // The framework's Windows windows (7.0.5, the version the Windows
        // build uses) put their repaints on screen at the display's vertical
        // blank, which never comes under Wine 8.0 (DXGI's WaitForVBlank is a
        // stub there): after the first paint a window keeps its opening
        // picture. Ask the system to repaint every window, children included,
        // as uncovering the screen would. ZEPH_NO_FORCED_REPAINT leaves that
        // out, for tests/acceptance/windows/test-windows.sh's control run, which shows the
        // stale picture (FrameworkFault.wine-vblank).
        if (std::getenv ("ZEPH_NO_FORCED_REPAINT") == nullptr)
        {
            RedrawWindow (nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            // Whatever the repaint left to dispatch.
            runMessages (120000, nullptr, tone, [] (const Progress& p) { return p.drained; });
        }
#endif

        if (window.getWidth() <= 0 || window.getHeight() <= 0 ||
            !readyFile.replaceWithText (juce::String (window.getWidth()) + " " + juce::String (window.getHeight()) +
                                        "\n"))
        {
            std::cerr << "show-editor: cannot write " << readyFile.getFullPathName() << " for a window of "
                      << window.getWidth() << "x" << window.getHeight() << "\n";
            return 1;
        }
        std::cout << "show-editor: editor open, " << window.getWidth() << "x" << window.getHeight() << std::endl;

        const auto done = readyFile.getSiblingFile (readyFile.getFileName() + ".done");
        runMessages (120000, nullptr, tone, [&] (const Progress&) { return done.existsAsFile(); });
        if (!done.existsAsFile())
        {
            std::cerr << "show-editor: nobody took the screenshot\n";
            return 1;
        }
        return 0;
    }
} // namespace

int showEditorWindow (const juce::String& vst3FileOrIdentifier, const juce::File& readyFile, float scale)
{
    auto plugin = loadVst3 (vst3FileOrIdentifier);
    if (plugin == nullptr)
        return 1;
    plugin->enableAllBuses();
    plugin->prepareToPlay (kSampleRate, kBlockSize);
    Tone tone;
    for (int block = 0; block < static_cast<int> (4.0 * kSampleRate) / kBlockSize; ++block)
        tone.play (*plugin);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "show-editor: the plug-in opened no editor\n";
        return 1;
    }
    // The host's scale reaches the plug-in as its view's content scale; the
    // host's editor takes the size the plug-in then asks for.
    if (!juce::approximatelyEqual (scale, 1.0f))
        editor->setScaleFactor (scale);

    // The editor goes into a top-level window of the host's, as in a DAW,
    // with no title bar or border; the screenshot script finds it on the X
    // server by its size.
    HostFrame frame;
    frame.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    frame.addToDesktop (0);
    frame.setVisible (true);
    frame.addAndMakeVisible (*editor);
    frame.toFront (false);

    const int status = showUntilCaptured (frame, *plugin, tone, readyFile);

    frame.setVisible (false);
    frame.removeAllChildren();
    frame.removeFromDesktop();
    editor.reset();
    plugin->releaseResources();
    return status;
}
} // namespace zeph::test
