// AudioPath: processBlock's measurement, gain, reset, commit and odd blocks on the real processor.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExactCompare.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace zeph::test;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct AudioPath : ::testing::Test
{
    LumnAudioProcessor p;
    juce::MidiBuffer midi;
    GainStager& st = p.gainStager;

    AudioPath() { p.prepareToPlay (48000.0, 512); }

    void run (juce::AudioBuffer<float>& buffer) { p.processBlock (buffer, midi); }

    void runSine (int channels, float amplitude, int blocks = 10)
    {
        juce::AudioBuffer<float> buffer (channels, 480);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < channels; ++ch)
                fillSine (buffer, ch, amplitude);
            run (buffer);
        }
    }
};
} // namespace

TEST_F (AudioPath, FullScaleSineReadingsPerMode)
{
    const struct
    {
        float modeIndex;
        float measured, suggestion;
    } cases[] = {
        { 0.0f, -3.0103f, -14.9897f }, // RMS of a sine is amplitude / sqrt(2)
        { 1.0f, 0.0f, -18.0f },        // the sample peak
    };

    for (const auto& c : cases)
    {
        setPlain (p, ParamIDs::mode, c.modeIndex);
        st.requestReset();
        runSine (2, 1.0f);
        EXPECT_EQ (st.measureMode.load(), c.modeIndex > 0 ? GainStager::Mode::Peak : GainStager::Mode::RMS);
        EXPECT_TRUE (st.hasMeasurement());
        EXPECT_NEAR (st.getMeasuredDb(), c.measured, 1e-3);
        EXPECT_NEAR (st.getSuggestedGainDb(), c.suggestion, 1e-3);
        EXPECT_FLOAT_EQ (st.getMaxPeak(), 1.0f);
        EXPECT_EQ (st.sampleCount[0].load(), 4800u);
        EXPECT_EQ (st.sampleCount[1].load(), 4800u);
    }
}

TEST_F (AudioPath, StereoLevelIsTheLouderChannelNotTheAverage)
{
    for (const bool louderFirst : { true, false })
    {
        st.requestReset();
        juce::AudioBuffer<float> buffer (2, 480);
        fillSine (buffer, louderFirst ? 0 : 1, 0.5f);
        fillSine (buffer, louderFirst ? 1 : 0, 0.25f);
        run (buffer);
        // 20 log10 (0.5 / sqrt 2)
        EXPECT_NEAR (st.getMeasuredDb(), -9.0309f, 1e-3) << louderFirst;
        EXPECT_FLOAT_EQ (st.getMaxPeak(), 0.5f);
    }
}

TEST_F (AudioPath, MonoBlockMeasuresOnlyChannelZero)
{
    runSine (1, 0.5f, 3);
    EXPECT_EQ (st.sampleCount[0].load(), 1440u);
    EXPECT_EQ (st.sampleCount[1].load(), 0u);
    EXPECT_EQ (st.sumSquares[1].load(), 0.0);
    EXPECT_NEAR (st.getMeasuredDb(), -9.0309f, 1e-3);
    EXPECT_NEAR (st.getSuggestedGainDb(), -18.0f + 9.0309f, 1e-3);
}

TEST_F (AudioPath, ExtraChannelsAreScaledButNotMeasured)
{
    setPlain (p, ParamIDs::gainDb, -24.0f);
    juce::AudioBuffer<float> buffer (4, 480);
    fillSine (buffer, 0, 0.1f);
    fillSine (buffer, 1, 0.1f);
    fillSine (buffer, 2, 1.0f);
    fillSine (buffer, 3, 1.0f);
    juce::AudioBuffer<float> input (buffer);
    run (buffer);

    EXPECT_FLOAT_EQ (st.getMaxPeak(), 0.1f);
    EXPECT_NEAR (st.getMeasuredDb(), -23.0103f, 1e-3);
    const float g = juce::Decibels::decibelsToGain (-24.0f);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i) * g) << ch << ":" << i;
}

TEST_F (AudioPath, DigitalSilenceHasAMeasurementButNoLevel)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    run (buffer);
    buffer.clear();
    run (buffer);
    EXPECT_TRUE (st.hasMeasurement());
    EXPECT_EQ (st.sampleCount[0].load(), 512u);
    for (float modeIndex : { 0.0f, 1.0f })
    {
        setPlain (p, ParamIDs::mode, modeIndex);
        run (buffer);
        EXPECT_EQ (st.getMeasuredDb(), -std::numeric_limits<float>::infinity());
        EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
        EXPECT_EQ (st.getMaxPeak(), 0.0f);
    }
}

TEST_F (AudioPath, FreshInstanceReadsEmpty)
{
    EXPECT_FALSE (st.hasMeasurement());
    EXPECT_EQ (st.getMeasuredDb(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
    EXPECT_TRUE (st.resetRequested.load());
    EXPECT_FALSE (st.committed.load());
    EXPECT_EQ (st.targetDb.load(), -18.0f);
}

// A non-finite sample spoils only its own channel's statistic until the next
// reset; it never becomes the peak by itself and never touches the gain.
TEST_F (AudioPath, NonFiniteSamplesStayInTheirChannel)
{
    const struct
    {
        const char* name;
        int channel;
        float bad;
        float modeIndex;
        bool sumNaN, sumInf;
        float expectedPeak; // of the spoiled channel
        bool levelFinite;   // of the combined reading
        float level;        // when finite
    } cases[] = {
        // A NaN level in channel 0 wins the comparison (level not finite, suggestion 0)...
        { "NaN ch0 RMS", 0, kNaN, 0.0f, true, false, 0.25f, false, 0.0f },
        // ...a NaN level in channel 1 loses it, so channel 0's level stands.
        { "NaN ch1 RMS", 1, kNaN, 0.0f, true, false, 0.25f, true, -9.0309f },
        // The peak ignores the NaN: channel 0's sine peak of 0.5 is the level.
        { "NaN ch0 Peak", 0, kNaN, 1.0f, true, false, 0.25f, true, -6.0206f },
        { "+inf ch1 RMS", 1, kInf, 0.0f, false, true, kInf, false, 0.0f },
        { "-inf ch0 Peak", 0, -kInf, 1.0f, false, true, kInf, false, 0.0f },
    };

    const float g = juce::Decibels::decibelsToGain (6.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain (p, ParamIDs::gainDb, 6.0f);
        setPlain (p, ParamIDs::mode, c.modeIndex);
        st.requestReset();

        juce::AudioBuffer<float> buffer (2, 480);
        fillSine (buffer, c.channel, 0.25f);
        fillSine (buffer, 1 - c.channel, 0.5f);
        buffer.setSample (c.channel, 100, c.bad);
        const juce::AudioBuffer<float> input (buffer);
        run (buffer);

        const double sum = st.sumSquares[c.channel].load();
        EXPECT_EQ (std::isnan (sum), c.sumNaN);
        EXPECT_EQ (std::isinf (sum), c.sumInf);
        EXPECT_TRUE (std::isfinite (st.sumSquares[1 - c.channel].load()));
        EXPECT_EQ (st.peakLevel[c.channel].load(), c.expectedPeak);
        EXPECT_FALSE (std::isnan (st.peakLevel[c.channel].load()));
        EXPECT_FLOAT_EQ (st.peakLevel[1 - c.channel].load(), 0.5f);

        const float level = st.getMeasuredDb();
        EXPECT_EQ (std::isfinite (level), c.levelFinite) << level;
        if (c.levelFinite)
        {
            EXPECT_NEAR (level, c.level, 1e-3);
        }
        else
        {
            EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
        }
        EXPECT_TRUE (std::isfinite (st.getSuggestedGainDb()));

        // The applied gain is untouched, on both channels.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                if (!(ch == c.channel && i == 100))
                {
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i) * g) << ch << ":" << i;
                }

        // Later clean blocks do not heal the channel...
        fillSine (buffer, 0, 0.5f);
        fillSine (buffer, 1, 0.5f);
        run (buffer);
        EXPECT_EQ (std::isfinite (st.sumSquares[c.channel].load()), false);
        // ...a reset does.
        st.requestReset();
        run (buffer);
        EXPECT_TRUE (std::isfinite (st.sumSquares[c.channel].load()));
        EXPECT_TRUE (std::isfinite (st.getMeasuredDb()));
    }
}

TEST_F (AudioPath, CommitFreezesAndResetClearsAndAccumulatesItsBlock)
{
    runSine (2, 0.5f, 2);
    st.markCommitted();
    runSine (2, 1.0f, 3);
    EXPECT_EQ (st.sampleCount[0].load(), 960u) << "frozen while committed";
    EXPECT_FLOAT_EQ (st.getMaxPeak(), 0.5f);

    // The target keeps following its parameter while frozen.
    setPlain (p, ParamIDs::target, -10.0f);
    runSine (2, 1.0f, 1);
    EXPECT_FLOAT_EQ (st.targetDb.load(), -10.0f);

    st.requestReset();
    st.requestReset(); // two requests before a block: serviced as one
    EXPECT_TRUE (st.committed.load());
    runSine (2, 1.0f, 1);
    EXPECT_FALSE (st.committed.load());
    EXPECT_FALSE (st.resetRequested.load());
    EXPECT_EQ (st.sampleCount[0].load(), 480u) << "the resetting block is accumulated itself";
    EXPECT_FLOAT_EQ (st.getMaxPeak(), 1.0f);
    runSine (2, 1.0f, 1);
    EXPECT_EQ (st.sampleCount[0].load(), 960u);
}

TEST_F (AudioPath, PrepareToPlayRestartsTheMeasurement)
{
    runSine (2, 1.0f, 4);
    p.prepareToPlay (44100.0, 256);
    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (st.sampleCount[0].load(), 1920u) << "nothing changes until a block runs";
    runSine (2, 0.5f, 1);
    EXPECT_EQ (st.sampleCount[0].load(), 480u);
    EXPECT_FLOAT_EQ (st.getMaxPeak(), 0.5f);
    EXPECT_FALSE (st.resetRequested.load());
}

TEST_F (AudioPath, HostModeChangeAppliesAtNextBlockWithoutReset)
{
    runSine (2, 0.5f, 2);
    setPlain (p, ParamIDs::mode, 1.0f);
    EXPECT_EQ (st.measureMode.load(), GainStager::Mode::RMS);
    runSine (2, 0.5f, 1);
    EXPECT_EQ (st.measureMode.load(), GainStager::Mode::Peak);
    EXPECT_EQ (st.sampleCount[0].load(), 1440u);
}

TEST_F (AudioPath, GainIsAppliedByItsParameter)
{
    const struct
    {
        float gainDb;
        float factor;
    } cases[] = {
        { 0.0f, 1.0f }, { -24.0f, 0.0630957f }, { 24.0f, 15.8489f }, { 6.0f, 1.99526f }, { -0.01f, 0.998849f },
    };

    juce::Random rng (42);
    for (const auto& c : cases)
    {
        setPlain (p, ParamIDs::gainDb, c.gainDb);
        juce::AudioBuffer<float> buffer (2, 512);
        fillNoise (buffer, rng, 0.9f);
        const juce::AudioBuffer<float> input (buffer);
        run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float in = input.getSample (ch, i), out = buffer.getSample (ch, i);
                if (zeph::exactlyEqual (c.gainDb, 0.0f))
                    ASSERT_EQ (std::memcmp (&in, &out, sizeof (float)), 0) << "unity must be bit-identical";
                else
                    ASSERT_NEAR (out, in * c.factor, 2e-5f * std::abs (in) * c.factor + 1e-12f) << c.gainDb;
            }
    }
}

// The parameter itself stops at -24 dB, but the raw value the audio thread
// reads is also guarded: at or below the -100 dB floor, or NaN, it mutes.
TEST_F (AudioPath, GainFloorMutes)
{
    for (float raw : { -100.0f, -150.0f, kNaN, -kInf })
    {
        p.apvts.getRawParameterValue (ParamIDs::gainDb)->store (raw);
        juce::AudioBuffer<float> buffer (2, 64);
        fillSine (buffer, 0, 0.8f);
        fillSine (buffer, 1, 0.8f);
        run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << raw;
    }
}

TEST_F (AudioPath, DegenerateBlocksChangeNothing)
{
    runSine (2, 0.5f, 1);
    const double sum = st.sumSquares[0].load();

    juce::AudioBuffer<float> noSamples (2, 0);
    run (noSamples);
    juce::AudioBuffer<float> noChannels (0, 64);
    run (noChannels);
    EXPECT_EQ (st.sampleCount[0].load(), 480u);
    EXPECT_EQ (st.sumSquares[0].load(), sum);
    EXPECT_FLOAT_EQ (st.getMaxPeak(), 0.5f);
}

// A buffer the host marked as silent is measured (as zeros) but not written,
// so it stays marked.
TEST_F (AudioPath, ClearedBufferIsMeasuredButNotTouched)
{
    setPlain (p, ParamIDs::gainDb, 12.0f);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    run (buffer);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (st.sampleCount[0].load(), 128u);
    EXPECT_EQ (st.getMaxPeak(), 0.0f);
}

namespace
{
// A block of silence is measured unless the host says its transport is
// stopped: hosts such as Ardour run their plug-ins on silence while stopped,
// which would drag every level down. Live input while stopped, and anything
// from a host that says nothing, is measured as always.
TEST_F (AudioPath, SilenceWhileStoppedIsNotMeasured)
{
    using Says = zeph::test::HostPlayHead::Says;
    enum class Block
    {
        silent,           // zeros on both measured channels
        cleared,          // the framework's mark for known silence
        oneSample,        // silent but for one sample at -120 dBFS
        thirdChannelOnly, // signal on a channel that is not measured
    };
    const struct
    {
        const char* name;
        bool withPlayHead;
        Says says;
        Block block;
        bool measured;
    } cases[] = {
        { "no playhead", false, Says::nothing, Block::silent, true },
        { "a playhead without a position", true, Says::nothing, Block::silent, true },
        { "playing, silent", true, Says::playing, Block::silent, true },
        { "stopped, silent", true, Says::stopped, Block::silent, false },
        { "stopped, cleared", true, Says::stopped, Block::cleared, false },
        { "stopped, one quiet sample", true, Says::stopped, Block::oneSample, true },
        { "stopped, signal on the third channel only", true, Says::stopped, Block::thirdChannelOnly, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor processor;
        processor.prepareToPlay (48000.0, 480);
        zeph::test::HostPlayHead head;
        head.says = c.says;
        if (c.withPlayHead)
            processor.setPlayHead (&head);

        juce::AudioBuffer<float> buffer (3, 480);
        buffer.clear();
        if (c.block == Block::oneSample)
            buffer.setSample (1, 200, 1.0e-6f);
        if (c.block == Block::thirdChannelOnly)
            buffer.setSample (2, 10, 0.5f);
        if (c.block != Block::cleared)
            for (int ch = 0; ch < 3; ++ch)
                buffer.getWritePointer (ch); // written: no longer marked as silence
        juce::MidiBuffer none;
        processor.processBlock (buffer, none);
        EXPECT_EQ (processor.gainStager.hasMeasurement(), c.measured);
        EXPECT_EQ (processor.gainStager.sampleCount[0].load(), c.measured ? 480u : 0u);
        processor.setPlayHead (nullptr);
    }
}

// Ardour's case: a track plays at -30 dBFS, then the transport stops and the
// track gets silence: the level stays at -30 dBFS. A host that describes its
// transport only when it changes (LV2 hosts send a position then) leaves it
// stopped for the blocks that say nothing.
TEST_F (AudioPath, LevelHoldsWhileTheTransportIsStopped)
{
    zeph::test::HostPlayHead head;
    using Says = zeph::test::HostPlayHead::Says;
    head.says = Says::playing;
    p.setPlayHead (&head);
    runSine (2, 0.0316228f * std::sqrt (2.0f), 20); // -30 dBFS RMS
    const float playing = st.getMeasuredDb();
    ASSERT_NEAR (playing, -30.0f, 0.05f);

    juce::AudioBuffer<float> silence (2, 480);
    head.says = Says::stopped;
    for (int b = 0; b < 200; ++b)
    {
        silence.clear();
        silence.getWritePointer (0);
        silence.getWritePointer (1);
        run (silence);
        head.says = Says::nothing; // said once, not again
    }
    EXPECT_EQ (st.getMeasuredDb(), playing);

    // Playing again on silence: measured.
    head.says = Says::playing;
    run (silence);
    EXPECT_LT (st.getMeasuredDb(), playing);
    p.setPlayHead (nullptr);
}
} // namespace
