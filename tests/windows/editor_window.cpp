// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorWindow.h"

#include "../MessagePump.h" // dispatchNextMessageOnSystemQueue

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#endif

#include <cmath>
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

    // The host's window around the editor: it takes the editor's size.
    // It is opaque, as a host's window is: the framework makes a window with
    // see-through parts a layered one on Windows, and a layered window does
    // not show the plug-in's child window inside it.
    struct Frame : juce::Component
    {
        Frame() { setOpaque (true); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getWidth(), child->getHeight());
        }
    };

    // Drives the message loop, as a host does for the plug-in's window and
    // timers, for the given time; while playing, the tone goes on too (a
    // block every 10 ms).
    void runMessages (
        int milliseconds, juce::AudioPluginInstance* playing, Tone& tone,
        const std::function<bool()>& done = [] { return false; })
    {
        const auto start = juce::Time::getMillisecondCounter();
        auto lastBlock = start;
        while (!done())
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now - start >= static_cast<juce::uint32> (milliseconds))
                return;
            if (playing != nullptr && now - lastBlock >= 10)
            {
                tone.play (*playing);
                lastBlock = now;
            }
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
    }
} // namespace

int showEditorWindow (const juce::String& vst3FileOrIdentifier, const juce::File& readyFile)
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
    // The editor goes into a top-level window of the host's, as in a DAW;
    // that window has no title bar or border, so its client area starts at
    // the screen's origin and both platforms' screenshots crop the same
    // rectangle.
    Frame frame;
    frame.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    frame.addToDesktop (0);
    frame.setVisible (true);
    frame.addAndMakeVisible (*editor);
    frame.toFront (false);

    // The editor's readouts refresh on a timer; its stability score fills up
    // over a couple of seconds of identical suggestions. The tone stops
    // before the screenshot, so the picture holds still.
    runMessages (4000, plugin.get(), tone);

#if JUCE_WINDOWS
    // The framework's Windows windows (7.0.5) put their repaints on screen at
    // the display's vertical blank, which never comes under Wine 8.0 (DXGI's
    // WaitForVBlank is a stub there): after the first paint the window would
    // keep its opening picture. Ask the system to repaint the whole window,
    // children included, as uncovering it would.
    if (auto* peer = frame.getPeer())
        RedrawWindow (static_cast<HWND> (peer->getNativeHandle()), nullptr, nullptr,
                      RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    runMessages (500, nullptr, tone);
#endif

    const auto bounds = frame.getScreenBounds();
    if (bounds.getPosition() != juce::Point<int>() || bounds.isEmpty())
    {
        std::cerr << "show-editor: window at " << bounds.toString() << "\n";
        return 1;
    }
    if (!readyFile.replaceWithText (juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight()) + "\n"))
    {
        std::cerr << "show-editor: cannot write " << readyFile.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "show-editor: editor open, " << bounds.getWidth() << "x" << bounds.getHeight() << std::endl;

    const auto done = readyFile.getSiblingFile (readyFile.getFileName() + ".done");
    runMessages (120000, nullptr, tone, [&] { return done.existsAsFile(); });
    const bool released = done.existsAsFile();
    frame.removeChildComponent (editor.get());
    frame.removeFromDesktop();
    editor.reset();
    plugin->releaseResources();
    if (!released)
        std::cerr << "show-editor: nobody took the screenshot\n";
    return released ? 0 : 1;
}
} // namespace zeph::test
