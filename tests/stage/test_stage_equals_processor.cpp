// StageEqualsProcessor: zeph-stage and the plug-in give the same numbers and the same samples.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zeph-stage against the plug-in itself: the same audio through
// LumnAudioProcessor::processBlock and through zeph-stage's file path must
// give the same measured level, suggestion and peak, bit for bit; SET in the
// real editor must commit the gain zeph-stage applies, and processBlock must
// then produce the samples of zeph-stage's copy.
#include "ExactCompare.h"
#include "Rules.h"
#include "SettleTracker.h"
#include "StageFile.h"
#include "StagePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
using A = LumnEditorTestAccess;
using Mode = GainStager::Mode;
namespace fs = std::filesystem;
namespace stage = zeph::stage;
using namespace zeph::test;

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
    A::commitSuggestion (*plugin.editor);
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
} // namespace
