// SessionAgainstHostThreads: the session window at work while a host creates, names, runs and destroys instances on
// threads of its own; run under ThreadSanitizer. SPDX-License-Identifier: GPL-3.0-or-later
//
// Hosts call into plug-in instances from several threads at once: an LV2
// host instantiates and cleans up instances on its own threads while the
// framework runs the plug-in's message loop on another, and every host runs
// audio on a thread of its own. Here the test's thread is the message thread
// with the session window open, refreshing it and pressing SET ALL, RESET
// ALL and a row's SET; one thread runs the audio of four instances; two
// "host" threads keep creating instances, giving them track names, running a
// few blocks through them, saving and restoring their state, and destroying
// them. ThreadSanitizer (the tsan preset, halt_on_error) fails the program
// on any data race; the test itself checks that every instance ended up
// where it should (the list empty of the passing ones, the playing ones
// still there) and that the window did its work.
#include "HeadlessWindow.h"
#include "PluginProcessor.h"
#include "SessionTestAccess.h"
#include "SessionWindow.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr int kPlaying = 4;
constexpr int kHostThreads = 2;
constexpr int kInstancesPerHostThread = 400;

TEST (SessionAgainstHostThreads, NoRaceWhileInstancesComeAndGo)
{
    auto& list = zeph::session::List::ofThisModule();
    ASSERT_EQ (list.size(), 0u);

    std::vector<std::unique_ptr<LumnAudioProcessor>> playing;
    for (int i = 0; i < kPlaying; ++i)
    {
        playing.push_back (std::make_unique<LumnAudioProcessor>());
        playing.back()->prepareToPlay (48000.0, 256);
    }

    zeph::session::SessionView view (list);
    zeph::session::SessionTestAccess::timer (view).stopTimer();
    zeph::test::HeadlessWindow window (view);

    std::atomic<bool> stop{ false };
    std::atomic<int> hostThreadsDone{ 0 };
    std::atomic<long> blocks{ 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random rng (5);
            while (!stop.load())
            {
                zeph::test::fillNoise (buffer, rng, 0.2f);
                for (auto& p : playing)
                    p->processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t)
        hosts.emplace_back (
            [&, t]
            {
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                juce::Random rng (100 + t);
                juce::MemoryBlock state;
                for (int n = 0; n < kInstancesPerHostThread; ++n)
                {
                    LumnAudioProcessor instance;
                    juce::AudioProcessor::TrackProperties track;
                    track.name = juce::String ("Thread ") + juce::String (t) + " track " + juce::String (n);
                    instance.updateTrackProperties (track);
                    instance.prepareToPlay (48000.0, 256);
                    for (int b = 0; b < 8; ++b)
                    {
                        zeph::test::fillNoise (buffer, rng, 0.1f * static_cast<float> (b + 1));
                        instance.processBlock (buffer, midi);
                    }
                    if (!state.isEmpty())
                        instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    instance.getStateInformation (state);
                }
                hostThreadsDone.fetch_add (1);
            });

    // The message thread, until the hosts are through.
    int rounds = 0, committed = 0;
    while (hostThreadsDone.load() < kHostThreads || rounds < 50)
    {
        view.refresh();
        if (rounds % 10 == 0)
            committed += list.setAll();
        if (rounds % 10 == 5)
            view.setAll();
        if (rounds % 9 == 0)
            view.resetAll();
        if (auto* reset = view.getRowButton (1, false); reset != nullptr && reset->onClick)
            reset->onClick();
        ++rounds;
        std::this_thread::yield();
    }

    stop = true;
    audio.join();
    for (auto& h : hosts)
        h.join();

    view.refresh();
    EXPECT_EQ (list.size(), static_cast<std::size_t> (kPlaying));
    EXPECT_EQ (list.rows().size(), static_cast<std::size_t> (kPlaying));
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (committed, 0);
    std::printf ("session stress: %d message-thread rounds, %ld audio rounds, %d instances created and destroyed "
                 "on %d host threads\n",
                 rounds, blocks.load(), kHostThreads * kInstancesPerHostThread, kHostThreads);
}
} // namespace
