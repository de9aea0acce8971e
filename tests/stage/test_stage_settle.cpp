// StageSettle: zeph-stage's STABLE time against the real editor's.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// When zeph-stage reports STABLE: the real editor, refreshed at k x 33 ms of
// a file's audio after every block that ends by then, must read "* STABLE"
// first where zeph-stage says.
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
            if (A::status (*plugin.editor).getText() == "* STABLE")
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
} // namespace
