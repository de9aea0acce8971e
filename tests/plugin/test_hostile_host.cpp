// HostileHost: the processor under careless and hostile calls from a host.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The processor called the way careless and hostile hosts call it: out of
// order, with odd buffers, with the window opened and closed while audio runs,
// two instances at once, long runs of tiny and non-finite samples. Nothing may
// crash, the gain stays exact, and the measurement follows its rules. The
// state blobs no well-behaved host would hand back are StateHostile's.
#include "ExactCompare.h"
#include "MessagePump.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
    #include <xmmintrin.h>
    #define ZEPH_TEST_HAS_MXCSR 1
#else
    #define ZEPH_TEST_HAS_MXCSR 0
#endif

using namespace zeph::test;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kGainDb = -6.5f;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Fills every channel with a sine whose amplitude halves per channel.
void fillChannels (juce::AudioBuffer<float>& buffer, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        fillSine (buffer, ch, amplitude / static_cast<float> (1 << ch));
}

// Runs one block and checks that every sample of every channel left at
// exactly the input times the gain of the parameter.
void runExact (LumnAudioProcessor& p, juce::AudioBuffer<float>& buffer, float gainDb)
{
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    const float g = juce::Decibels::decibelsToGain (gainDb);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (sameBits (buffer.getSample (ch, i), input.getSample (ch, i) * g))
                << "channel " << ch << " sample " << i << " of " << buffer.getNumSamples();
}

juce::TextButton* findButton (juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

} // namespace

// The calls hosts make out of order or with buffers other than the prepared
// ones. After each sequence the counts describe exactly the samples since the
// last serviced reset, and the peak the loudest of them.
TEST (HostileHost, CallSequences)
{
    struct Step
    {
        enum Kind
        {
            prepare,
            release,
            block
        } kind;
        double rate = 0.0;
        int channels = 0, samples = 0;
        float amplitude = 0.0f;
    };
    const auto prepare = [] (double rate, int size) { return Step{ Step::prepare, rate, 0, size, 0.0f }; };
    const auto release = Step{ Step::release };
    const auto block = [] (int channels, int samples, float amplitude) {
        return Step{ Step::block, 0.0, channels, samples, amplitude };
    };

    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::uint64_t count0, count1;
        float peak;
    } cases[] = {
        { "processBlock before prepareToPlay", { block (2, 480, 0.5f), block (2, 480, 0.25f) }, 960, 960, 0.5f },
        { "blocks larger than prepared",
          { prepare (48000.0, 64), block (2, 4096, 0.5f), block (2, 1 << 16, 0.25f), block (2, 64, 0.25f) },
          4096 + (1 << 16) + 64,
          4096 + (1 << 16) + 64,
          0.5f },
        { "new sample rate mid-stream",
          { prepare (48000.0, 512), block (2, 480, 0.5f), prepare (96000.0, 1024), block (2, 960, 0.25f) },
          960,
          960,
          0.25f },
        { "releaseResources then processBlock",
          { prepare (48000.0, 512), block (2, 480, 0.5f), release, block (2, 240, 0.25f) },
          720,
          720,
          0.5f },
        { "release, prepare again at another rate",
          { prepare (48000.0, 512), block (2, 480, 0.5f), release, prepare (44100.0, 256), block (2, 240, 0.25f) },
          240,
          240,
          0.25f },
        { "zero-length block services the first reset", { block (2, 0, 0.0f), block (2, 96, 0.25f) }, 96, 96, 0.25f },
        { "zero-channel block services a pending reset",
          { block (2, 480, 0.5f), prepare (48000.0, 512), block (0, 480, 0.0f) },
          0,
          0,
          0.0f },
        { "mono blocks between stereo ones",
          { block (2, 480, 0.25f), block (1, 240, 0.5f), block (2, 48, 0.25f) },
          768,
          528,
          0.5f },
        { "more channels than any layout allows", { block (8, 256, 0.5f) }, 256, 256, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, kGainDb);
        for (const auto& s : c.steps)
        {
            if (s.kind == Step::prepare)
                p.prepareToPlay (s.rate, s.samples);
            else if (s.kind == Step::release)
                p.releaseResources();
            else
            {
                juce::AudioBuffer<float> buffer (s.channels, s.samples);
                fillChannels (buffer, s.amplitude);
                runExact (p, buffer, kGainDb);
            }
        }
        const auto& st = p.gainStager;
        EXPECT_EQ (st.sampleCount[0].load(), c.count0);
        EXPECT_EQ (st.sampleCount[1].load(), c.count1);
        EXPECT_FLOAT_EQ (st.getMaxPeak(), c.peak);
        EXPECT_FALSE (st.resetRequested.load());
        EXPECT_EQ (st.hasMeasurement(), c.count0 + c.count1 > 0);
    }
}

// A host's floating-point mode is its own: the denormal flushing processBlock
// switches on is switched off again before it returns.
#if ZEPH_TEST_HAS_MXCSR
TEST (HostileHost, LeavesTheHostsFloatingPointModeAsItFoundIt)
{
    LumnAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    const unsigned int original = _mm_getcsr();
    for (const unsigned int flushBits : { 0x0000u, 0x8040u })
    {
        _mm_setcsr ((original & ~0x8040u) | flushBits);
        const unsigned int before = _mm_getcsr();
        fillChannels (buffer, 0.5f);
        p.processBlock (buffer, midi);
        EXPECT_EQ (_mm_getcsr(), before);
    }
    _mm_setcsr (original);
}
#endif

// The host opens and closes the window again and again while its audio
// thread keeps calling processBlock: each editor reads the stager, paints and
// clicks RESET while blocks run, and goes away without leaving anything behind.
TEST (HostileHost, EditorOpenedAndClosedWhileAudioRuns)
{
    LumnAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    setPlain (p, ParamIDs::gainDb, kGainDb);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, inexact{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
            juce::MidiBuffer midi;
            fillChannels (input, 0.5f);
            const float g = juce::Decibels::decibelsToGain (kGainDb);
            while (!stop.load())
            {
                buffer.makeCopyOf (input, true);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        if (!sameBits (buffer.getSample (ch, i), input.getSample (ch, i) * g))
                        {
                            inexact.fetch_add (1);
                            break;
                        }
                blocks.fetch_add (1);
            }
        });

    constexpr int kOpenings = 60;
    for (int i = 0; i < kOpenings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        ASSERT_NE (editor, nullptr);
        if (i % 4 == 0)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            EXPECT_EQ (image.getWidth(), 480);
        }
        if (i % 3 == 0)
        {
            zeph::test::pumpFor (40); // at least one refresh tick
            auto* reset = findButton (*editor, "RESET");
            ASSERT_NE (reset, nullptr);
            reset->onClick();
        }
    }

    // Let the audio thread service the last reset before stopping it.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (inexact.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_FALSE (p.gainStager.resetRequested.load());
    EXPECT_TRUE (p.gainStager.hasMeasurement());
    EXPECT_FLOAT_EQ (p.gainStager.getMaxPeak(), 0.5f);
    EXPECT_EQ (p.gainStager.sampleCount[0].load() % 512, 0u);
}

// Two instances in one host share nothing: each applies its own gain,
// measures its own input, freezes on its own SET and saves its own state.
TEST (HostileHost, TwoInstancesSideBySide)
{
    LumnAudioProcessor a, b;
    a.prepareToPlay (48000.0, 480);
    b.prepareToPlay (44100.0, 256);
    setPlain (a, ParamIDs::gainDb, 6.0f);
    setPlain (b, ParamIDs::gainDb, -12.5f);
    setPlain (b, ParamIDs::mode, 1.0f);
    setPlain (b, ParamIDs::target, -6.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editorA (a.createEditor()), editorB (b.createEditor());

    for (int round = 0; round < 20; ++round)
    {
        juce::AudioBuffer<float> blockA (2, 480), blockB (1, 256);
        fillChannels (blockA, 1.0f);
        fillChannels (blockB, 0.25f);
        runExact (a, blockA, 6.0f);
        runExact (b, blockB, -12.5f);
        if (round == 9)
            b.gainStager.markCommitted();
    }

    // a: 20 stereo blocks of a full-scale sine, RMS; b: frozen after 10 mono blocks, Peak.
    EXPECT_EQ (a.gainStager.sampleCount[0].load(), 20u * 480u);
    EXPECT_NEAR (a.gainStager.getMeasuredDb(), -3.0103f, 1e-3f);
    EXPECT_NEAR (a.gainStager.getSuggestedGainDb(), -18.0f + 3.0103f, 1e-3f);
    EXPECT_FALSE (a.gainStager.committed.load());
    EXPECT_EQ (b.gainStager.sampleCount[0].load(), 10u * 256u);
    EXPECT_EQ (b.gainStager.sampleCount[1].load(), 0u);
    EXPECT_NEAR (b.gainStager.getMeasuredDb(), -12.0412f, 1e-3f);
    EXPECT_NEAR (b.gainStager.getSuggestedGainDb(), -6.0f + 12.0412f, 1e-3f);

    // RESET in a's window clears a only.
    auto* resetA = findButton (*editorA, "RESET");
    ASSERT_NE (resetA, nullptr);
    resetA->onClick();
    EXPECT_TRUE (a.gainStager.resetRequested.load());
    EXPECT_FALSE (b.gainStager.resetRequested.load());

    juce::MemoryBlock stateA, stateB;
    a.getStateInformation (stateA);
    b.getStateInformation (stateB);
    EXPECT_NE (stateA, stateB);
    LumnAudioProcessor restored;
    restored.setStateInformation (stateB.getData(), static_cast<int> (stateB.getSize()));
    EXPECT_FLOAT_EQ (plain (restored, ParamIDs::gainDb), -12.5f);
    EXPECT_FLOAT_EQ (plain (a, ParamIDs::gainDb), 6.0f);
}

// Long runs of one kind of bad sample in channel 0 next to ordinary audio in
// channel 1: channel 1 leaves at exactly its gain, no peak ever becomes NaN,
// and the readings stay usable.
TEST (HostileHost, LongRunsOfTinyAndNonFiniteSamples)
{
    const float subnormal = 1e-38f; // below FLT_MIN: a denormal
    ASSERT_LT (subnormal, FLT_MIN);

    const struct
    {
        const char* name;
        float a, b; // channel 0 alternates between these
        bool peakInfinite;
    } cases[] = {
        { "denormals", subnormal, -subnormal, false },
        { "smallest denormal", std::numeric_limits<float>::denorm_min(), 0.0f, false },
        { "tiny normals whose gained value is denormal", 2.0f * FLT_MIN, -2.0f * FLT_MIN, false },
        { "NaN", kNaN, -kNaN, false },
        { "+inf and -inf", kInf, -kInf, true },
        { "NaN and inf", kNaN, kInf, true },
    };

    constexpr int kBlocks = 400;  // 192000 samples a channel: four seconds at 48 kHz
    constexpr int kSamples = 480; // whole cycles of the test sine
    const float g = juce::Decibels::decibelsToGain (kGainDb);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const float modeIndex : { 0.0f, 1.0f })
        {
            LumnAudioProcessor p;
            p.prepareToPlay (48000.0, kSamples);
            setPlain (p, ParamIDs::gainDb, kGainDb);
            setPlain (p, ParamIDs::mode, modeIndex);
            const auto& st = p.gainStager;

            juce::AudioBuffer<float> buffer (2, kSamples);
            juce::MidiBuffer midi;
            for (int b = 0; b < kBlocks; ++b)
            {
                for (int i = 0; i < kSamples; ++i)
                    buffer.setSample (0, i, (i & 1) != 0 ? c.b : c.a);
                fillSine (buffer, 1, 0.5f);
                const juce::AudioBuffer<float> input (buffer);
                p.processBlock (buffer, midi);

                for (int i = 0; i < kSamples; ++i)
                {
                    ASSERT_TRUE (sameBits (buffer.getSample (1, i), input.getSample (1, i) * g)) << i;
                    // Channel 0 keeps its kind: NaN stays NaN, an infinity keeps
                    // its sign, and a finite sample leaves at its gain or, when
                    // that is below the normal range, flushed to zero.
                    const float in = input.getSample (0, i), out = buffer.getSample (0, i);
                    if (std::isnan (in))
                        ASSERT_TRUE (std::isnan (out)) << i;
                    else if (std::isinf (in))
                        ASSERT_EQ (out, in) << i;
                    else
                        ASSERT_TRUE (sameBits (out, in * g) ||
                                     (zeph::exactlyEqual (out, 0.0f) && std::abs (in * g) < FLT_MIN))
                            << in << " -> " << out;
                }

                ASSERT_FALSE (std::isnan (st.peakLevel[0].load())) << "block " << b;
                ASSERT_FALSE (std::isnan (st.peakLevel[1].load())) << "block " << b;
                ASSERT_TRUE (std::isfinite (st.getSuggestedGainDb())) << "block " << b;
            }

            EXPECT_EQ (st.sampleCount[0].load(), static_cast<std::uint64_t> (kBlocks * kSamples));
            EXPECT_EQ (st.sampleCount[1].load(), static_cast<std::uint64_t> (kBlocks * kSamples));
            EXPECT_TRUE (std::isfinite (st.sumSquares[1].load()));
            EXPECT_FLOAT_EQ (st.peakLevel[1].load(), 0.5f);
            EXPECT_EQ (std::isinf (st.peakLevel[0].load()), c.peakInfinite);
            if (!c.peakInfinite)
            {
                EXPECT_LE (st.peakLevel[0].load(), 2.0f * FLT_MIN);
                // Channel 0 is (nearly) silent or NaN, so channel 1's level is the one shown
                // in Peak mode; in RMS mode a NaN channel 0 wins and the suggestion is 0.
                const bool nanLevel = std::isnan (c.a) && zeph::exactlyEqual (modeIndex, 0.0f);
                if (!nanLevel)
                {
                    EXPECT_NEAR (st.getMeasuredDb(), zeph::exactlyEqual (modeIndex, 1.0f) ? -6.0206f : -9.0309f, 1e-3f);
                }
                else
                {
                    EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
                }
            }
            else
            {
                EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
            }
        }
    }
}
