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
// where it should (the registry empty of the passing ones, the playing ones
// still there) and that the window did its work. A second test deletes
// tracks on a host thread while SET ALL commits them.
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
    auto& model = zeph::session::Model::ofThisModule();
    auto& registry = model.getRegistry();
    ASSERT_EQ (registry.size(), 0u);

    std::vector<std::unique_ptr<LumnAudioProcessor>> playing;
    for (int i = 0; i < kPlaying; ++i)
    {
        playing.push_back (std::make_unique<LumnAudioProcessor>());
        playing.back()->prepareToPlay (48000.0, 256);
    }

    zeph::session::SessionView view (model);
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
            committed += model.setAll();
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
    EXPECT_EQ (registry.size(), static_cast<std::size_t> (kPlaying));
    EXPECT_EQ (model.rows().size(), static_cast<std::size_t> (kPlaying));
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (committed, 0);
    std::printf ("session stress: %d message-thread rounds, %ld audio rounds, %d instances created and destroyed "
                 "on %d host threads\n",
                 rounds, blocks.load(), kHostThreads * kInstancesPerHostThread, kHostThreads);
}

// A host deletes stable tracks on a thread of its own while SET ALL commits
// them on the message thread: each instance is either committed whole (its
// destruction waits until its commit has returned) or skipped, and nothing
// is used once its destruction has begun.
TEST (SessionAgainstHostThreads, TracksDeletedDuringSetAll)
{
    auto& model = zeph::session::Model::ofThisModule();
    ASSERT_EQ (model.getRegistry().size(), 0u);
    constexpr int kRounds = 200, kTracks = 4;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random rng (9);
    int committed = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<std::unique_ptr<LumnAudioProcessor>> tracks;
        for (int i = 0; i < kTracks; ++i)
        {
            tracks.push_back (std::make_unique<LumnAudioProcessor>());
            tracks.back()->prepareToPlay (48000.0, 256);
        }
        model.restartHistories();
        for (int tick = 0; tick < 12; ++tick)
        {
            zeph::test::fillNoise (buffer, rng, 0.25f);
            for (auto& t : tracks)
                t->processBlock (buffer, midi);
            model.refresh();
        }
        ASSERT_EQ (model.counts().stable, kTracks);

        std::atomic<bool> go{ false };
        std::thread host (
            [&]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < round % (kTracks + 1); ++i)
                    std::this_thread::yield();
                tracks.clear();
            });
        go = true;
        const int n = model.setAll();
        host.join();
        EXPECT_LE (n, kTracks);
        committed += n;
        model.undo();
    }
    EXPECT_EQ (model.getRegistry().size(), 0u);
    std::printf ("tracks deleted during SET ALL: %d rounds, %d of %d commits made before the deletion\n", kRounds,
                 committed, kRounds * kTracks);
}
} // namespace
