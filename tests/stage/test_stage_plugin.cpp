// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zeph-stage against the plug-in itself: the same audio through
// LumnAudioProcessor::processBlock and through zeph-stage's file path must
// give the same measured level, suggestion and peak, bit for bit; SET in the
// real editor must commit the gain zeph-stage applies, and processBlock must
// then produce the samples of zeph-stage's copy; the real editor, refreshed
// on the file's timeline, must read STABLE first where zeph-stage says.
#include "ExactCompare.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Rules.h"
#include "SettleTracker.h"
#include "StageFile.h"
#include "StageTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

struct LumnEditorTestAccess
{
    using Editor = LumnAudioProcessorEditor;
    static void refresh (Editor& e) { e.updateReadouts(); }
    static void commit (Editor& e) { e.commitSuggestion(); }
    static juce::String status (Editor& e) { return e.statusLabel.getText(); }
    static juce::String warning (Editor& e) { return e.warningLabel.getText(); }
    static juce::Timer& timer (Editor& e) { return e; }
};

namespace
{
using A = LumnEditorTestAccess;
using Mode = GainStager::Mode;
namespace fs = std::filesystem;
namespace stage = zeph::stage;
using namespace zeph::test;

// The processor and its editor as a host holds them, with the timer stopped
// so that only the test refreshes the window.
class Plugin
{
public:
    Plugin (int channels, int sampleRate, int blockSize)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (mono));
        }
        processor.prepareToPlay (sampleRate, blockSize);
        editor = std::make_unique<LumnAudioProcessorEditor> (processor);
        A::timer (*editor).stopTimer();
    }

    ~Plugin() { editor.reset(); }

    // A plain value written as the editor writes one.
    void set (const char* id, float plain)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->getNormalisableRange().convertTo0to1 (plain));
    }

    float held (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Plays frames [begin, end) of the audio through processBlock in blocks
    // of blockSize from frame 0's grid, every channel of the file in the
    // buffer; returns the processed samples (interleaved) of those frames.
    void play (Audio& audio, int blockSize, std::int64_t begin, std::int64_t end)
    {
        juce::AudioBuffer<float> buffer (audio.channels, blockSize);
        juce::MidiBuffer midi;
        for (std::int64_t start = begin; start < end; start += blockSize)
        {
            const int length = static_cast<int> (std::min<std::int64_t> (blockSize, end - start));
            buffer.setSize (audio.channels, length, false, false, true);
            for (int ch = 0; ch < audio.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, audio.at (start + i, ch));
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < audio.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    audio.at (start + i, ch) = buffer.getSample (ch, i);
        }
    }

    LumnAudioProcessor processor;
    std::unique_ptr<LumnAudioProcessorEditor> editor;
};

//==============================================================================
// The measurement, the suggestion, the peak and the gain-staged copy

struct EqualityCase
{
    Mode mode;
    int channels;
    int blockSize;
    int format; // the file's encoding: float, or 24-bit integer
    float target;
};

std::string nameOf (const EqualityCase& c)
{
    return std::string (c.mode == Mode::Peak ? "Peak" : "Rms") + "_" + std::to_string (c.channels) + "ch_block" +
           std::to_string (c.blockSize) + ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? "_float" : "_pcm24");
}

void PrintTo (const EqualityCase& c, std::ostream* os) { *os << nameOf (c) << " target " << c.target; }

class StageEqualsProcessor : public ::testing::TestWithParam<EqualityCase>
{
};

TEST_P (StageEqualsProcessor, SameNumbersAndSameCopy)
{
    const auto& c = GetParam();
    constexpr int rate = 48000;
    // Several seconds, not a whole number of blocks, so the last block is short.
    const std::int64_t frames = 3 * rate + 37;

    // Channel levels differ, so the louder channel must win; channels beyond
    // the second are louder still and must be ignored.
    Audio audio = noise (c.channels, rate, frames, { 0.05f, 0.2f, 0.9f, 0.9f, 0.9f, 0.9f });
    // A short burst on channel 0 late in the file sets the peak.
    for (std::int64_t i = frames - 3000; i < frames - 2900; ++i)
        audio.at (i, 0) *= 9.0f;
    if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24)
        quantise (audio, 24);

    TempFolder folder;
    const auto input = folder / "input.wav";
    writeAudio (input, audio, c.format);
    // The plug-in gets the samples the file holds, as a host decodes them.
    audio = readAudio (input);

    const auto result = stage::measureFile (input.string(), { c.mode, c.target, c.blockSize });
    ASSERT_TRUE (result.error.empty()) << result.error;
    ASSERT_TRUE (result.measurement.has_value());
    const auto& m = *result.measurement;

    Plugin plugin (c.channels, rate, c.blockSize);
    plugin.set (ParamIDs::mode, c.mode == Mode::Peak ? 1.0f : 0.0f);
    plugin.set (ParamIDs::target, c.target);
    EXPECT_EQ (result.targetDb, plugin.held (ParamIDs::target));

    Audio played = audio;
    plugin.play (played, c.blockSize, 0, frames);
    auto& stager = plugin.processor.gainStager;
    EXPECT_EQ (m.measuredDb, stager.getMeasuredDb());
    EXPECT_EQ (m.suggestedGainDb, stager.getSuggestedGainDb());
    EXPECT_EQ (m.peakDb, 20.0f * std::log10 (stager.getMaxPeak()));

    // SET in the editor commits what zeph-stage applies.
    A::commit (*plugin.editor);
    EXPECT_EQ (zeph::rules::committedGainDb (m.suggestedGainDb), plugin.held (ParamIDs::gainDb));

    // Played again, the committed plug-in gives the samples of the copy.
    const auto outDir = folder / "out";
    fs::create_directory (outDir);
    const auto output = stage::copyPathFor (input, outDir, {});
    stage::writeCopy (input.string(), output, zeph::rules::committedGainDb (m.suggestedGainDb), {});
    int outFormat = 0;
    const Audio copy = readAudio (output, &outFormat);
    EXPECT_EQ (outFormat, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ (copy.channels, c.channels);
    ASSERT_EQ (copy.frames(), frames);

    Audio staged = audio;
    plugin.play (staged, c.blockSize, 0, frames);
    std::int64_t differing = 0;
    for (std::size_t i = 0; i < staged.samples.size(); ++i)
        differing += zeph::exactlyEqual (staged.samples[i], copy.samples[i]) ? 0 : 1;
    EXPECT_EQ (differing, 0);
}

std::vector<EqualityCase> equalityCases()
{
    std::vector<EqualityCase> cases;
    for (const Mode mode : { Mode::RMS, Mode::Peak })
        for (const int channels : { 1, 2, 6 })
            for (const int block : { 64, 512 })
                for (const int format : { SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_24 })
                    // Targets off the parameter's 0.1 dB grid, so both sides must snap.
                    cases.push_back ({ mode, channels, block, format, mode == Mode::Peak ? -10.04f : -23.47f });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Cases, StageEqualsProcessor, ::testing::ValuesIn (equalityCases()),
                          [] (const ::testing::TestParamInfo<EqualityCase>& p) { return nameOf (p.param); });

//==============================================================================
// Values held by the parameters

// zeph-stage's snapping of the target and of the committed gain must give
// exactly what the plug-in's parameters hold after the same write, over
// their whole ranges, off-grid values and values beyond the ends included.
TEST (StageParameters, SnappedValuesEqualTheParameters)
{
    Plugin plugin (2, 48000, 512);
    std::mt19937 rng (7);
    struct Sweep
    {
        const char* id;
        float (*held) (float);
        float from, to;
    };
    const Sweep sweeps[] = {
        { ParamIDs::target, zeph::rules::heldTargetDb, -45.0f, 5.0f },
        { ParamIDs::gainDb, zeph::rules::committedGainDb, -30.0f, 30.0f },
    };
    for (const auto& s : sweeps)
    {
        std::uniform_real_distribution<float> dist (s.from, s.to);
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i)
        {
            // Half on a fine regular grid (near every step boundary), half at random.
            const float plain = i % 2 == 0 ? s.from + (s.to - s.from) * static_cast<float> (i) / 20000.0f : dist (rng);
            const float clamped =
                juce::jlimit (plugin.processor.apvts.getParameter (s.id)->getNormalisableRange().start,
                              plugin.processor.apvts.getParameter (s.id)->getNormalisableRange().end, plain);
            plugin.set (s.id, clamped);
            if (!zeph::exactlyEqual (s.held (plain), plugin.held (s.id)) && ++mismatches <= 5)
                ADD_FAILURE() << s.id << ": " << plain << " held as " << plugin.held (s.id) << ", zeph-stage "
                              << s.held (plain);
        }
        EXPECT_EQ (mismatches, 0) << s.id;
    }
}

//==============================================================================
// When the suggestion reads STABLE

struct SettleCase
{
    const char* name;
    int sampleRate;
    int blockSize;
    std::int64_t frames;
    // Sample level (linear) at a frame.
    float (*level) (std::int64_t frame, int sampleRate);
    // What zeph-stage must report, besides agreeing with the editor.
    enum class Expect
    {
        tenthReading,
        laterThanTenth,
        never,
        any
    } expect;
};

// The real editor, refreshed at k x 33 ms of audio after every block that ends
// by then: the time of the first "* STABLE", or none.
std::optional<double> editorStableAfter (const Audio& audio, int blockSize)
{
    Plugin plugin (audio.channels, audio.sampleRate, blockSize);
    Audio played = audio;
    const std::int64_t interval = SettleTracker::kRefreshIntervalMs;
    std::int64_t k = 1;
    const auto readingsBefore = [&] (std::int64_t frame, bool inclusive) -> std::optional<double>
    {
        while (inclusive ? k * interval * audio.sampleRate <= frame * 1000
                         : k * interval * audio.sampleRate < frame * 1000)
        {
            A::refresh (*plugin.editor);
            if (A::status (*plugin.editor) == "* STABLE")
                return static_cast<double> (k * interval) / 1000.0;
            ++k;
        }
        return std::nullopt;
    };

    for (std::int64_t start = 0; start < audio.frames(); start += blockSize)
    {
        const std::int64_t end = std::min<std::int64_t> (start + blockSize, audio.frames());
        if (const auto t = readingsBefore (end, false))
            return t;
        plugin.play (played, blockSize, start, end);
    }
    return readingsBefore (audio.frames(), true);
}

void PrintTo (const SettleCase& c, std::ostream* os) { *os << c.name; }

class StageSettle : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P (StageSettle, StableWhereTheEditorReadsStable)
{
    const auto& c = GetParam();
    Audio audio = silence (2, c.sampleRate, c.frames);
    for (std::int64_t i = 0; i < c.frames; ++i)
    {
        const float s = c.level (i, c.sampleRate) *
                        static_cast<float> (std::sin (2.0 * M_PI * 997.0 * static_cast<double> (i) / c.sampleRate));
        audio.at (i, 0) = s;
        audio.at (i, 1) = 0.5f * s;
    }

    TempFolder folder;
    const auto input = folder / "settle.wav";
    writeAudio (input, audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto result = stage::measureFile (input.string(), { Mode::RMS, -18.0f, c.blockSize });
    ASSERT_TRUE (result.measurement.has_value()) << result.error;
    const auto stable = result.measurement->stableAfterSeconds;

    EXPECT_EQ (stable, editorStableAfter (audio, c.blockSize));

    const double tenth = 10.0 * SettleTracker::kRefreshIntervalMs / 1000.0;
    switch (c.expect)
    {
    case SettleCase::Expect::tenthReading:
        EXPECT_EQ (stable, std::optional<double> (tenth));
        break;
    case SettleCase::Expect::laterThanTenth:
        ASSERT_TRUE (stable.has_value());
        EXPECT_GT (*stable, tenth);
        break;
    case SettleCase::Expect::never:
        EXPECT_FALSE (stable.has_value()) << *stable;
        break;
    case SettleCase::Expect::any:
        break;
    }
}

float steady (std::int64_t, int) { return 0.25f; }
float silent (std::int64_t, int) { return 0.0f; }
// -40 dB, then +30 dB at 0.2 s: the running level climbs for a while.
float stepEarly (std::int64_t frame, int rate) { return frame < rate / 5 ? 0.01f : 0.3f; }
// Steady for 2 s, then 30 dB louder: stable before the step already.
float stepLate (std::int64_t frame, int rate) { return frame < 2 * rate ? 0.01f : 0.3f; }
// Rising 20 dB a second for the whole file: never settles.
float rising (std::int64_t frame, int rate)
{
    return static_cast<float> (0.001 * std::pow (10.0, static_cast<double> (frame) / rate));
}

using E = SettleCase::Expect;
const SettleCase kSettleCases[] = {
    { "SteadyBlock512", 48000, 512, 2 * 48000, steady, E::tenthReading },
    { "SteadyBlock64At44k", 44100, 64, 2 * 44100, steady, E::tenthReading },
    // 1584 samples are 33 ms at 48 kHz: every block ends exactly at a reading,
    // which sees it, so the first reading already has a measurement.
    { "SteadyBlocksEndingOnReadings", 48000, 1584, 2 * 48000, steady, E::tenthReading },
    // Blocks longer than the refresh interval: the first readings find nothing measured.
    { "SteadyBlock4096", 48000, 4096, 2 * 48000, steady, E::laterThanTenth },
    { "Silence", 48000, 512, 48000, silent, E::tenthReading },
    { "LevelStepEarly", 48000, 512, 6 * 48000, stepEarly, E::laterThanTenth },
    { "LevelStepLate", 48000, 512, 4 * 48000, stepLate, E::tenthReading },
    { "RisingLevel", 48000, 512, 3 * 48000, rising, E::never },
    // Shorter than ten readings: cannot be stable.
    { "TooShort", 48000, 512, 48000 / 4, steady, E::never },
};

INSTANTIATE_TEST_SUITE_P (Cases, StageSettle, ::testing::ValuesIn (kSettleCases),
                          [] (const ::testing::TestParamInfo<SettleCase>& p) { return std::string (p.param.name); });

//==============================================================================
// The peak warning

// zeph-stage's warning is the window's "! PEAKS WILL EXCEED 0 dBFS".
TEST (StagePeakWarning, MatchesTheWindow)
{
    struct Case
    {
        float target;
        float spike; // one sample's magnitude in a sine at -12.1 dBFS RMS (peak 0.35)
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
        Audio audio = sine (2, 48000, 48000, 441.0, { 0.35f });
        if (c.spike > 0.0f)
            audio.at (24000, 0) = c.spike;

        TempFolder folder;
        writeAudio (folder / "w.wav", audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const auto result = stage::measureFile ((folder / "w.wav").string(), { Mode::RMS, c.target, 512 });
        ASSERT_TRUE (result.measurement.has_value()) << result.error;
        EXPECT_EQ (result.measurement->peakWarning, c.warns) << "target " << c.target << ", spike " << c.spike;

        Plugin plugin (2, 48000, 512);
        plugin.set (ParamIDs::target, c.target);
        plugin.play (audio, 512, 0, audio.frames());
        A::refresh (*plugin.editor);
        EXPECT_EQ (result.measurement->peakWarning, A::warning (*plugin.editor).isNotEmpty())
            << "target " << c.target << ", spike " << c.spike;
    }
}
} // namespace
