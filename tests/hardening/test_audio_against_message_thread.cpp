// AudioAgainstMessageThread: the thread stress test, run under ThreadSanitizer.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The audio thread against the message thread. One std::thread runs
// processBlock with changing block sizes and channel counts, and automates a
// parameter now and then as a VST3 host does from inside its process call.
// The test's own thread is the message thread: it refreshes the editor,
// clicks SET, RESET, the mode and preset buttons, changes parameters as a host
// does, saves and restores the state, lets the framework's timers run, and
// closes and reopens the editor. Both sides run a fixed number of steps.
//
// Built with ThreadSanitizer, any data race fails the run. The test itself
// checks what a race-free design can still get wrong: a reset request or a
// commit that the audio thread never acts on, a reset nobody asked for, or a
// block whose channels leave at different gains.
#include "FrameworkAssertions.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

struct LumnEditorTestAccess
{
    using Editor = LumnAudioProcessorEditor;
    static void refresh (Editor& e) { e.updateReadouts(); }
    static juce::TextButton& rms (Editor& e) { return e.rmsButton; }
    static juce::TextButton& peak (Editor& e) { return e.peakButton; }
    static juce::TextButton& preset (Editor& e, int i) { return i == 0 ? e.presetButton0 : e.presetButton1; }
    static juce::TextButton& reset (Editor& e) { return e.resetButton; }
    static juce::TextButton& commit (Editor& e) { return e.commitButton; }
};

namespace
{
using A = LumnEditorTestAccess;
using Editor = LumnAudioProcessorEditor;

constexpr int kBlocks = 120000; // audio thread steps
constexpr int kActions = 60000; // message thread steps
constexpr int kSlack = 12;      // how far either side may run ahead of the other, in its own steps

// Channel 0 of block j carries the magnitude 1 - j * 2^-24: strictly falling,
// exact in single precision. The peak only ever grows between resets, so after
// any block that measured something the peak can change only through a reset,
// and after a reset it is this block's magnitude (or 0 when the block was not
// measured). That makes every serviced reset visible in the log.
float magnitudeOf (int block) { return 1.0f - static_cast<float> (block) * 0x1p-24f; }

struct Shape
{
    int channels, samples;
};

// Hosts' block sizes (including 1 and the odd ones), mono to four channels,
// and the degenerate blocks careless hosts send.
constexpr Shape kShapes[] = { { 2, 512 }, { 2, 480 }, { 1, 64 },  { 2, 1 },    { 2, 33 },   { 1, 4096 }, { 2, 128 },
                              { 4, 256 }, { 2, 0 },   { 0, 128 }, { 2, 1024 }, { 2, 8192 }, { 1, 7 },    { 2, 2048 } };
constexpr int kNumShapes = static_cast<int> (std::size (kShapes));

struct BlockRecord
{
    int channels = 0, samples = 0;
    float peakAfter = 0.0f;       // peakLevel[0] once the block returned
    std::uint64_t countAfter = 0; // sampleCount[0] once the block returned
    bool oneGainForAllSamples = true;
};

// When the message thread raised something: blocksBegun just before and just
// after. Any block with an index of at least `after` began after the request.
struct Raised
{
    std::int64_t before, after;
};

class AudioSide
{
public:
    AudioSide (LumnAudioProcessor& p, std::vector<BlockRecord>& log)
        : processor (p)
        , records (log)
    {
        // Allocated up front: the audio thread itself allocates nothing.
        for (const auto& s : kShapes)
            buffers.emplace_back (s.channels, s.samples);
    }

    // Runs block `index` with the given shape and records what it left behind.
    void runBlock (int index, int shapeIndex)
    {
        auto& buffer = buffers[static_cast<size_t> (shapeIndex)];
        const float m = magnitudeOf (index);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            const float v = std::ldexp (m, -ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                x[i] = (i & 1) != 0 ? -v : v;
        }

        processor.processBlock (buffer, midi);

        auto& r = records[static_cast<size_t> (index)];
        r.channels = buffer.getNumChannels();
        r.samples = buffer.getNumSamples();
        r.peakAfter = processor.gainStager.peakLevel[0].load();
        r.countAfter = processor.gainStager.sampleCount[0].load();
        r.oneGainForAllSamples = oneGain (buffer);
    }

private:
    // Every sample of every channel left at one gain, read once for the block,
    // inside the parameter's range: channel c sample i is (-1)^i * o / 2^c.
    static bool oneGain (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
            return true;
        const float o = buffer.getSample (0, 0);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float v = std::ldexp (o, -ch);
            const auto* x = buffer.getReadPointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (x[i] != ((i & 1) != 0 ? -v : v))
                    return false;
        }
        const float lowest = 0.5f * juce::Decibels::decibelsToGain (-24.0f);
        const float highest = juce::Decibels::decibelsToGain (24.0f);
        return o >= lowest * 0.999f && o <= highest * 1.001f;
    }

    LumnAudioProcessor& processor;
    std::vector<BlockRecord>& records;
    std::vector<juce::AudioBuffer<float>> buffers;
    juce::MidiBuffer midi;
};

enum class Evidence
{
    reset,     // the block serviced a reset
    noReset,   // it certainly did not
    cannotTell // nothing had been measured since the last reset, so a reset changes nothing visible
};

Evidence evidenceAt (const std::vector<BlockRecord>& log, size_t j)
{
    const float before = j == 0 ? 0.0f : log[j - 1].peakAfter;
    if (!(before > 0.0f))
        return Evidence::cannotTell;
    return log[j].peakAfter != before ? Evidence::reset : Evidence::noReset;
}
} // namespace

TEST (AudioAgainstMessageThread, NoRaceAndNoLostResetOrCommit)
{
    LumnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 8192);

    std::vector<BlockRecord> log (kBlocks + 1);
    AudioSide audio (processor, log);

    std::atomic<std::int64_t> blocksBegun{ 0 };
    std::atomic<int> actionsDone{ 0 };

    // Parameter values a host might send; the commit writes its own.
    const float hostGains[] = { -24.0f, -6.5f, 0.0f, 3.25f, 12.0f, 24.0f };
    const float hostTargets[] = { -40.0f, -23.4f, -18.0f, -6.0f, 0.0f };

    std::thread audioThread (
        [&]
        {
            juce::Random rng (7);
            auto* automated = processor.apvts.getParameter (ParamIDs::target);
            for (int j = 0; j < kBlocks; ++j)
            {
                // Keep pace with the message thread so the two overlap all along.
                while (static_cast<std::int64_t> (j) * kActions >
                       static_cast<std::int64_t> (actionsDone.load() + kSlack) * kBlocks)
                    std::this_thread::yield();

                // A VST3 host applies automation inside its process call, just
                // before the block: set the value, tell the listeners.
                if (j % 16 == 5)
                {
                    const float v = automated->convertTo0to1 (hostTargets[rng.nextInt (5)]);
                    automated->setValue (v);
                    automated->sendValueChangedMessageToListeners (v);
                }

                blocksBegun.fetch_add (1);
                audio.runBlock (j, rng.nextInt (kNumShapes));
            }
        });

    std::vector<Raised> resets, commits, modeClicks;
    std::vector<juce::MemoryBlock> savedStates;
    int editorsOpened = 1, restores = 0;

    {
        auto editor = std::unique_ptr<Editor> (static_cast<Editor*> (processor.createEditor()));
        juce::Random rng (11);

        // Runs one message-thread action and notes when it was raised.
        const auto raise = [&blocksBegun] (std::vector<Raised>& into, auto&& action)
        {
            const auto before = blocksBegun.load();
            action();
            into.push_back ({ before, blocksBegun.load() });
        };

        for (int i = 0; i < kActions; ++i)
        {
            while (static_cast<std::int64_t> (i) * kBlocks >
                   (blocksBegun.load() + kSlack) * static_cast<std::int64_t> (kActions))
                std::this_thread::yield();

            const int roll = rng.nextInt (100);
            if (roll < 25)
                A::refresh (*editor);
            else if (roll < 35)
                raise (commits, [&] { A::commit (*editor).onClick(); });
            else if (roll < 45)
                raise (resets, [&] { A::reset (*editor).onClick(); });
            else if (roll < 53)
            {
                auto& button = rng.nextBool() ? A::rms (*editor) : A::peak (*editor);
                raise (modeClicks, [&] { button.onClick(); });
            }
            else if (roll < 61)
            {
                auto& button = A::preset (*editor, rng.nextInt (2));
                raise (resets, [&] { button.onClick(); });
            }
            else if (roll < 76)
            {
                // A host changes a parameter from its own message thread.
                const int which = rng.nextInt (3);
                auto* param = processor.apvts.getParameter (which == 0   ? ParamIDs::gainDb
                                                            : which == 1 ? ParamIDs::mode
                                                                         : ParamIDs::target);
                const float plain = which == 0   ? hostGains[rng.nextInt (6)]
                                    : which == 1 ? static_cast<float> (rng.nextInt (2))
                                                 : hostTargets[rng.nextInt (5)];
                param->setValueNotifyingHost (param->convertTo0to1 (plain));
            }
            else if (roll < 86)
            {
                // The host saves the project, and now and then restores an
                // earlier save.
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                savedStates.push_back (state);
                if (rng.nextInt (3) == 0)
                {
                    const auto& old = savedStates[static_cast<size_t> (rng.nextInt ((int)savedStates.size()))];
                    processor.setStateInformation (old.getData(), static_cast<int> (old.getSize()));
                    ++restores;
                }
            }
            else if (roll < 98)
                zeph::test::pumpPending (8); // the editor's and the state object's timers
            else
            {
                // The host closes the window and opens it again.
                editor.reset();
                editor.reset (static_cast<Editor*> (processor.createEditor()));
                ++editorsOpened;
            }

            actionsDone.fetch_add (1);
        }

        audioThread.join();
        zeph::test::pumpPending (100);
    }

    // One more block, after everything the message thread raised, so every
    // request has a block that began after it.
    ASSERT_LE (blocksBegun.load(), kBlocks);
    audio.runBlock (kBlocks, 0);

    // Gain: one value for every sample of every block.
    int tornBlocks = 0;
    for (const auto& r : log)
        tornBlocks += r.oneGainForAllSamples ? 0 : 1;
    EXPECT_EQ (tornBlocks, 0);

    // Every block's counts follow the rules: after a reset they hold that block
    // alone (or nothing, when a commit landed between the reset and the
    // measuring); otherwise they grew by the block or stayed.
    std::vector<Evidence> evidence (log.size());
    int resetsSeen = 0, cannotTell = 0;
    for (size_t j = 0; j < log.size(); ++j)
    {
        evidence[j] = evidenceAt (log, j);
        const auto& r = log[j];
        const auto measured = static_cast<std::uint64_t> (r.channels > 0 ? r.samples : 0);
        const std::uint64_t countBefore = j == 0 ? 0 : log[j - 1].countAfter;
        if (evidence[j] == Evidence::reset)
        {
            ++resetsSeen;
            EXPECT_TRUE (r.countAfter == 0 || r.countAfter == measured) << "block " << j;
            EXPECT_TRUE (r.peakAfter == 0.0f || (measured > 0 && r.peakAfter == magnitudeOf ((int)j))) << "block " << j;
        }
        else if (evidence[j] == Evidence::noReset)
        {
            EXPECT_TRUE (r.countAfter == countBefore || r.countAfter == countBefore + measured) << "block " << j;
        }
        else
            ++cannotTell;
    }

    const auto serviced = [&evidence] (std::int64_t from, std::int64_t to)
    {
        for (auto j = std::max<std::int64_t> (from, 0); j <= to; ++j)
            if (evidence[static_cast<size_t> (j)] != Evidence::noReset)
                return true;
        return false;
    };

    // No lost reset: a request is serviced at the latest by the first block
    // that began after it was raised.
    int lostResets = 0;
    for (const auto& r : resets)
        lostResets += serviced (r.before - 1, r.after) ? 0 : 1;
    EXPECT_EQ (lostResets, 0) << "of " << resets.size() << " reset requests";

    // No reset without a request: a block that cleared the measurement ran
    // while some reset, preset or mode click was pending.
    int unasked = 0;
    for (size_t j = 1; j < log.size(); ++j)
    {
        if (evidence[j] != Evidence::reset)
            continue;
        const auto asked = [j] (const std::vector<Raised>& raised)
        {
            for (const auto& r : raised)
                if (r.before <= static_cast<std::int64_t> (j) + 1 && r.after >= static_cast<std::int64_t> (j))
                    return true;
            return false;
        };
        unasked += asked (resets) || asked (modeClicks) ? 0 : 1;
    }
    EXPECT_EQ (unasked, 0);

    // No lost commit: the first block that began after SET and carries audio
    // measures nothing, unless a reset was serviced in the meantime.
    int lostCommits = 0;
    for (const auto& c : commits)
    {
        auto j = static_cast<size_t> (c.after);
        while (j < log.size() && (log[j].channels == 0 || log[j].samples == 0))
            ++j;
        if (j >= log.size() || serviced (c.before - 1, static_cast<std::int64_t> (j)))
            continue;
        const bool measured = log[j].countAfter != log[j - 1].countAfter || log[j].peakAfter != log[j - 1].peakAfter;
        lostCommits += measured ? 1 : 0;
    }
    EXPECT_EQ (lostCommits, 0) << "of " << commits.size() << " commits";

    // The figures of this run, for the record.
    std::printf ("stress: %d blocks, %d message-thread actions: %zu resets/presets, %zu commits, %zu mode clicks, "
                 "%d restores, %d editors; %d resets seen in the audio, %d blocks with nothing to clear\n",
                 kBlocks + 1, kActions, resets.size(), commits.size(), modeClicks.size(), restores, editorsOpened,
                 resetsSeen, cannotTell);
    EXPECT_GT (resetsSeen, 0);
}
