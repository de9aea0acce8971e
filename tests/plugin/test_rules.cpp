// Rules: the tests of zeph::rules (src/core/Rules.*).
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The rules of zeph_core that the window and zeph-stage share (Rules.h),
// against the real processor and its parameters where a rule stands for
// what they do.
#include "ExactCompare.h"
#include "Rules.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace zeph::test;
namespace rules = zeph::rules;

namespace
{
using Mode = GainStager::Mode;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

// The held target and the committed gain must be exactly what the plug-in's
// parameters hold after the same write, over their whole ranges, off-grid
// values and values beyond the ends included.
TEST (Rules, HeldValuesEqualTheParameters)
{
    LumnAudioProcessor processor;
    std::mt19937 rng (7);
    struct Sweep
    {
        const char* id;
        float (*held) (float);
        float from, to;
    };
    const Sweep sweeps[] = {
        { ParamIDs::target, rules::heldTargetDb, -45.0f, 5.0f },
        { ParamIDs::gainDb, rules::committedGainDb, -30.0f, 30.0f },
    };
    for (const auto& s : sweeps)
    {
        std::uniform_real_distribution<float> dist (s.from, s.to);
        const auto range = processor.apvts.getParameter (s.id)->getNormalisableRange();
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i)
        {
            // Half on a fine regular grid (near every step boundary), half at random.
            const float value = i % 2 == 0 ? s.from + (s.to - s.from) * static_cast<float> (i) / 20000.0f : dist (rng);
            // Written as the editor writes a value: normalised by the range, unsnapped.
            processor.apvts.getParameter (s.id)->setValueNotifyingHost (
                range.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
            if (!zeph::exactlyEqual (s.held (value), plain (processor, s.id)) && ++mismatches <= 5)
                ADD_FAILURE() << s.id << ": " << value << " held as " << plain (processor, s.id) << ", the rule says "
                              << s.held (value);
        }
        EXPECT_EQ (mismatches, 0) << s.id;
    }
}

// The gain SET commits: a suggestion that is not finite commits 0 dB, one
// beyond the range commits the range's end, and the parameter's step applies.
TEST (Rules, CommittedGain)
{
    const struct
    {
        float suggestion;
        float written; // gainToCommitDb
        float held;    // committedGainDb
        bool limited;
    } cases[] = {
        { 6.0f, 6.0f, 6.0f, false },
        { 30.0f, 24.0f, 24.0f, true },
        { -30.0f, -24.0f, -24.0f, true },
        { 24.0f, 24.0f, 24.0f, false },
        { -14.9897f, -14.9897f, -14.99f, false },
        { 0.0f, 0.0f, 0.0f, false },
        { kNaN, 0.0f, 0.0f, false },
        { kInf, 0.0f, 0.0f, false },
        { -kInf, 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.suggestion);
        EXPECT_FLOAT_EQ (rules::finiteSuggestionDb (c.suggestion), std::isfinite (c.suggestion) ? c.suggestion : 0.0f);
        EXPECT_FLOAT_EQ (rules::gainToCommitDb (c.suggestion), c.written);
        EXPECT_NEAR (rules::committedGainDb (c.suggestion), c.held, 1e-5f);
        EXPECT_EQ (rules::gainIsLimited (c.suggestion), c.limited);
    }
}

// The window's "! PEAKS WILL EXCEED 0 dBFS", from what the real processor
// measured: a sine at -12.1 dBFS RMS (peak 0.35) with one spike, at several
// targets.
TEST (Rules, PeakWarningOnMeasuredAudio)
{
    struct Case
    {
        float target;
        float spike; // one sample's magnitude, 0 for none
        bool warns;
    };
    const Case cases[] = {
        { -18.0f, 4.0f, true },   // -5.9 dB on a +12 dBFS spike
        { -18.0f, 0.0f, false },  // -5.9 dB on -9.1 dBFS peaks
        { 0.0f, 0.0f, true },     // +12.1 dB on -9.1 dBFS peaks
        { -14.0f, 1.0f, false },  // -1.9 dB on a full-scale spike
        { -10.0f, 0.35f, false }, // +2.1 dB on -9.1 dBFS peaks
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("target " + std::to_string (c.target) + ", spike " + std::to_string (c.spike));
        LumnAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        setPlain (processor, ParamIDs::target, c.target);
        juce::MidiBuffer midi;
        for (int start = 0; start < 48000; start += 480)
        {
            juce::AudioBuffer<float> buffer (2, 480);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (ch, i,
                                      0.35f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi *
                                                                            441.0 * (start + i) / 48000.0)));
            if (start == 24000 && c.spike > 0.0f)
                buffer.setSample (0, 0, c.spike);
            processor.processBlock (buffer, midi);
        }

        const auto& stager = processor.gainStager;
        const float peak = stager.getMaxPeak();
        const float suggestion = stager.getSuggestedGainDb();
        EXPECT_EQ (rules::peaksWillExceedFullScale (peak, suggestion), c.warns);
        EXPECT_EQ (rules::projectedPeakDb (peak, suggestion) > 0.0f, c.warns);
    }
}

// The warning's edges: no peak never warns, whatever the suggestion; a
// projected peak of exactly 0 dBFS does not exceed it.
TEST (Rules, PeakWarningEdges)
{
    const struct
    {
        float peak;
        float suggestion;
        float projected;
        bool warns;
    } cases[] = {
        { 0.0f, 40.0f, -kInf, false }, { kNaN, 40.0f, -kInf, false },   { 1.0f, 0.0f, 0.0f, false },
        { 1.0f, 0.01f, 0.01f, true },  { 0.5f, 6.0f, -0.0206f, false }, { 0.5f, 6.5f, 0.4794f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("peak " + std::to_string (c.peak) + ", suggestion " + std::to_string (c.suggestion));
        EXPECT_EQ (rules::peaksWillExceedFullScale (c.peak, c.suggestion), c.warns);
        if (std::isinf (c.projected))
            EXPECT_EQ (rules::projectedPeakDb (c.peak, c.suggestion), c.projected);
        else
            EXPECT_NEAR (rules::projectedPeakDb (c.peak, c.suggestion), c.projected, 1e-4f);
    }
}

// The preset targets and the buttons' texts per mode, and the one default
// target: the first RMS preset, which the target parameter, a fresh gain
// stager and zeph-stage's RMS measurement all start from.
TEST (Rules, PresetTargetsLabelsAndTheDefaultTarget)
{
    const struct
    {
        Mode mode;
        float targets[2];
        const char* labels[2];
    } cases[] = {
        { Mode::RMS, { -18.0f, -20.0f }, { "-18", "-20" } },
        { Mode::Peak, { -10.0f, -6.0f }, { "-10", "-6" } },
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_FLOAT_EQ (rules::presetTargets (c.mode)[i], c.targets[i]);
            EXPECT_EQ (rules::presetLabel (rules::presetTargets (c.mode)[i]), c.labels[i]);
        }
        EXPECT_FLOAT_EQ (rules::defaultTargetDb (c.mode), c.targets[0]);
    }

    LumnAudioProcessor processor;
    EXPECT_FLOAT_EQ (plain (processor, ParamIDs::target), rules::defaultTargetDb (Mode::RMS));
    EXPECT_FLOAT_EQ (GainStager{}.targetDb.load(), rules::defaultTargetDb (Mode::RMS));
}
