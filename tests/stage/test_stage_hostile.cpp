// StageHostile: the zeph-stage program on unusual and hostile input.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built zeph-stage program on input a user would not expect to work, or
// a script must be told about: non-finite samples, FLAC of unknown length,
// long and non-UTF-8 names, integer copies at 0 dB and at full scale, a
// report nobody can write, an interrupted copy and a gain beyond the range
// of a copy.
#include "Rules.h"
#include "StageFile.h"
#include "StageTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
namespace stage = zeph::stage;
using namespace zeph::test;
using json = nlohmann::ordered_json;

// The report fields that carry a measurement; a file refused for non-finite samples must have
// every one of them null, as checked key by key below.
const char* const kMeasuredKeys[] = { "measuredDb",      "suggestedGainDb", "peakDb",
                                      "projectedPeakDb", "peakWarning",     "stableAfterSeconds" };

// Integer samples as libsndfile gives and takes them: left-aligned in 32 bits.
struct IntAudio
{
    // Samples are interleaved, so the frame count is samples.size() divided by channels; a 16-bit
    // value v is held as v shifted up 16 bits, as at16 builds later.
    int channels = 1;
    int sampleRate = 48000;
    std::vector<int> samples;
};

// Any samples beyond a whole number of frames are dropped by the integer division below. On a
// failed open, ASSERT_NE returns from this helper only, so the calling test goes on and fails when
// it reads the file back.
void writeInts (const fs::path& path, const IntAudio& a, int format)
{
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.sampleRate;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (f, nullptr) << path << ": " << sf_strerror (nullptr);
    const auto frames = static_cast<sf_count_t> (a.samples.size()) / a.channels;
    EXPECT_EQ (sf_writef_int (f, a.samples.data(), frames), frames);
    sf_close (f);
}

// The optional format pointer receives the file's libsndfile format word, so a test can compare
// the copy's encoding with the input's.
IntAudio readInts (const fs::path& path, int* format = nullptr) { return readFrames<IntAudio> (path, format); }

// Turns each byte into two lowercase hex digits, so a name that is not UTF-8 can be compared and
// printed exactly.
std::string hex (const std::string& bytes)
{
    std::string h;
    char two[3];
    for (const char c : bytes)
    {
        // The cast to unsigned char first stops a byte above 0x7f from sign-extending into eight
        // hex digits; the three-char buffer holds two digits and the terminator.
        std::snprintf (two, sizeof two, "%02x", static_cast<unsigned> (static_cast<unsigned char> (c)));
        h += two;
    }
    return h;
}

class StageHostile : public ::testing::Test
{
protected:
    // Runs the program with the test's folder as its place of work, so relative file names resolve
    // there; stdoutTo is where standard output goes when given, as the /dev/full test uses.
    Outcome zephStage (const std::vector<std::string>& args, const std::string& stdoutTo = {})
    {
        return runStage (args, dir.path, stdoutTo);
    }

    // With exceptions off, text that is not JSON yields a non-array value; the expectation reports
    // it and an empty array is returned, so the size ASSERTs that follow fail cleanly instead of
    // throwing.
    static json parse (const Outcome& run)
    {
        json j = json::parse (run.out, nullptr, false);
        EXPECT_TRUE (j.is_array()) << run.out << run.err;
        return j.is_array() ? j : json::array();
    }

    // A set ignores listing order, and any leftover file, a dot-named temporary one included,
    // shows up as an extra name.
    static std::set<std::string> namesIn (const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator (folder))
            names.insert (e.path().filename().string());
        return names;
    }

    // Splits on newlines; a final newline adds no empty last line.
    static std::vector<std::string> lines (const std::string& text)
    {
        std::vector<std::string> result;
        std::istringstream in (text);
        for (std::string line; std::getline (in, line);)
            result.push_back (line);
        return result;
    }

    // A fresh folder for each test, holding the inputs and every output folder.
    TempFolder dir;
};

//==============================================================================
TEST_F (StageHostile, NonFiniteSamplesAreAnErrorNamedAsSuch)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Bad
    {
        std::int64_t frame;
        // Counted from 0 here, while the expected reasons number channels from 1.
        int channel; // from 0
        float value;
    };
    struct Case
    {
        const char* file;
        int channels;
        int format;
        std::vector<Bad> bad;
        const char* reason;
    };
    // The reason counts every non-finite sample and names the earliest by frame, not by the order
    // written: in inf.wav frame 100 on the second channel comes before frame 47999 on the first,
    // so it is named "frame 100, channel 2".
    const Case cases[] = {
        { "nan-left.wav",
          2,
          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
          { { 24000, 0, nan } },
          "non-finite samples: 1 (first at frame 24000, channel 1)" },
        { "nan-right.wav",
          2,
          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
          { { 24000, 1, nan }, { 24001, 1, nan }, { 40000, 1, nan } },
          "non-finite samples: 3 (first at frame 24000, channel 2)" },
        { "inf.wav",
          2,
          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
          { { 47999, 0, -inf }, { 100, 1, inf } },
          "non-finite samples: 2 (first at frame 100, channel 2)" },
        // The third channel is not measured, but a copy would carry it.
        { "nan-third.wav",
          3,
          SF_FORMAT_WAV | SF_FORMAT_FLOAT,
          { { 5, 2, nan } },
          "non-finite samples: 1 (first at frame 5, channel 3)" },
        { "inf-mono.aiff",
          1,
          SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
          { { 0, 0, -inf } },
          "non-finite samples: 1 (first at frame 0, channel 1)" },
        { "nan-double.wav",
          2,
          SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
          { { 33333, 0, nan } },
          "non-finite samples: 1 (first at frame 33333, channel 1)" },
    };

    // One good WAV before the bad files and a FLAC after them, so the first and last report
    // entries must still be measured and copied; the FLAC's copy is expected as tone.wav.
    writeAudio (dir / "good.wav", noise (2, 48000, 48000, { 0.1f }), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio (dir / "tone.flac", sine (1, 48000, 48000, 500.0, { 0.25f }), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::vector<std::string> args = { "--json", "--apply", "out", "good.wav" };
    for (const auto& c : cases)
    {
        // Seed 7 and 48000 frames, so frame 47999 in inf.wav is the last frame of the file.
        Audio a = noise (c.channels, 48000, 48000, { 0.2f }, 7);
        for (const auto& b : c.bad)
            a.at (b.frame, b.channel) = b.value;
        writeAudio (dir / c.file, a, c.format);
        args.push_back (c.file);
    }
    args.push_back ("tone.flac");

    // Exit status 1 because some files failed, though the good ones still succeed.
    const auto run = zephStage (args);
    EXPECT_EQ (run.status, 1);
    const auto j = parse (run);
    ASSERT_EQ (j.size(), std::size (cases) + 2);
    // The good files sit at both ends of the argument list, hence front and back.
    for (const auto& o : { j.front(), j.back() })
    {
        EXPECT_TRUE (o["error"].is_null()) << o;
        EXPECT_TRUE (o["measuredDb"].is_number()) << o;
    }
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        // Offset by one because good.wav is the first entry.
        const auto& o = j[i + 1];
        SCOPED_TRACE (cases[i].file);
        EXPECT_EQ (o["error"], cases[i].reason);
        for (const char* key : kMeasuredKeys)
            EXPECT_TRUE (o[key].is_null()) << key << ": " << o[key];
        EXPECT_TRUE (o["appliedGainDb"].is_null());
        EXPECT_NE (run.err.find (std::string ("zeph-stage: ") + cases[i].file + ": " + cases[i].reason + "\n"),
                   std::string::npos)
            << run.err;
    }
    // Copies of the good files only, and nothing left besides.
    EXPECT_EQ (namesIn (dir / "out"), (std::set<std::string>{ "good.wav", "tone.wav" }));

    // The table: the reason on the row, no numbers.
    const auto table = lines (zephStage ({ "nan-right.wav", "good.wav" }).out);
    // Row 0 is the header, so row 1 is nan-right.wav's line.
    ASSERT_GE (table.size(), 3u);
    EXPECT_NE (table[1].find ("error: non-finite samples: 3"), std::string::npos) << table[1];
    // No "inf" anywhere on the row, as a non-finite level would print.
    EXPECT_EQ (table[1].find ("inf"), std::string::npos) << table[1];
}

//==============================================================================
TEST_F (StageHostile, FlacOfUnknownLengthIsMeasuredToItsEnd)
{
    // 1.5 s: not a whole number of the reads zeph-stage makes.
    constexpr std::int64_t frames = 72000;
    // Quantised to 16 bits so the 16-bit FLAC holds the samples exactly and both FLACs decode to
    // the same values.
    Audio a = sine (2, 48000, frames, 700.0, { 0.3f, 0.2f });
    quantise (a, 16);
    writeAudio (dir / "known.flac", a, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    // The total sample count (36 bits at byte 13 of STREAMINFO, which starts
    // at byte 8 of the file after "fLaC" and the block header) set to 0.
    std::string bytes = fileBytes (dir / "known.flac");
    // FLAC streams begin with the four-byte marker "fLaC".
    ASSERT_EQ (bytes.substr (0, 4), "fLaC");
    // The low seven bits of the first metadata block header give its type, 0 for STREAMINFO; the
    // byte offsets below hold only if it comes first.
    ASSERT_EQ (bytes[4] & 0x7f, 0) << "STREAMINFO first";
    // The low nibble of file byte 21 (8 + 13) is the top four bits of the 36-bit sample count; the
    // high nibble belongs to the bits-per-sample field and is kept.
    bytes[21] = static_cast<char> (bytes[21] & 0xf0);
    // Bytes 22 to 25 are the count's low 32 bits; with all 36 bits zero the stream declares no
    // length.
    for (int i = 22; i < 26; ++i)
        bytes[static_cast<std::size_t> (i)] = 0;
    writeBytes (dir / "unknown.flac", bytes);
    // Half of each file, with and without a declared length, to check that a cut stream is refused
    // either way.
    writeBytes (dir / "unknown-cut.flac", bytes.substr (0, bytes.size() / 2));
    const auto knownBytes = fileBytes (dir / "known.flac");
    writeBytes (dir / "known-cut.flac", knownBytes.substr (0, knownBytes.size() / 2));

    // Status 1 because the two cut files fail.
    const auto run = zephStage ({ "--json", "known.flac", "unknown.flac", "unknown-cut.flac", "known-cut.flac" });
    EXPECT_EQ (run.status, 1);
    const auto j = parse (run);
    ASSERT_EQ (j.size(), 4u);
    // Entry 1 is unknown.flac: read to its end, it must still give all 72000 frames.
    EXPECT_TRUE (j[1]["error"].is_null()) << j[1]["error"];
    EXPECT_EQ (j[1]["frames"], frames);
    // The same audio, the same numbers.
    for (const char* key : { "channels", "sampleRate", "measuredDb", "suggestedGainDb", "peakDb", "projectedPeakDb",
                             "peakWarning", "stableAfterSeconds" })
        EXPECT_EQ (j[1][key], j[0][key]) << key;
    // A cut stream is still refused, with or without a declared length.
    for (std::size_t i : { 2u, 3u })
    {
        ASSERT_TRUE (j[i]["error"].is_string()) << j[i];
        EXPECT_NE (j[i]["error"].get<std::string>().find ("truncated or corrupt"), std::string::npos) << j[i]["error"];
    }

    // Copies of it have every frame: a float WAV, and a FLAC of its own.
    const auto applied = zephStage ({ "--apply", "out", "known.flac", "unknown.flac" });
    // By default each copy is a float WAV named after the input with a .wav ending.
    ASSERT_EQ (applied.status, 0) << applied.err;
    // With --keep-format the copy stays FLAC and keeps its name.
    const auto kept = zephStage ({ "--apply", "kept", "--keep-format", "unknown.flac" });
    ASSERT_EQ (kept.status, 0) << kept.err;
    int format = 0;
    const Audio fromKnown = readAudio (dir / "out" / "known.wav");
    const Audio fromUnknown = readAudio (dir / "out" / "unknown.wav", &format);
    EXPECT_EQ (format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ (fromUnknown.frames(), frames);
    // The copies of both FLACs must hold exactly the same samples.
    EXPECT_TRUE (fromUnknown.samples == fromKnown.samples);
    const Audio keptCopy = readAudio (dir / "kept" / "unknown.flac", &format);
    EXPECT_EQ (format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ (keptCopy.frames(), frames);
}

//==============================================================================
TEST_F (StageHostile, NamesUpToTheLongestLegalOneAreMeasuredAndCopied)
{
    const Audio a = noise (1, 48000, 4800, { 0.1f });
    std::vector<std::string> names;
    // Each name is exactly that many bytes, .wav included, the last being 255.
    for (const std::size_t length : { 200u, 248u, 251u, 255u })
    {
        names.push_back (std::string (length - 4, 'n') + ".wav");
        writeAudio (dir / names.back(), a, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // Run once for float copies and once with --keep-format; both keep the .wav name, so the
    // copies must carry exactly the input names.
    for (const bool keepFormat : { false, true })
    {
        SCOPED_TRACE (keepFormat ? "--keep-format" : "float copies");
        const std::string out = keepFormat ? "kept" : "out";
        std::vector<std::string> args = { "--json", "--apply", out };
        if (keepFormat)
            args.push_back ("--keep-format");
        args.insert (args.end(), names.begin(), names.end());
        const auto run = zephStage (args);
        EXPECT_EQ (run.status, 0) << run.err;
        const auto j = parse (run);
        ASSERT_EQ (j.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            EXPECT_TRUE (j[i]["error"].is_null()) << names[i].size() << ": " << j[i]["error"];
            EXPECT_TRUE (j[i]["measuredDb"].is_number());
        }
        EXPECT_EQ (namesIn (dir / out), std::set<std::string> (names.begin(), names.end()));
    }
}

//==============================================================================
TEST_F (StageHostile, NamesThatAreNotUtf8ComeOutInTheStatedForm)
{
    const Audio a = noise (2, 44100, 4410, { 0.1f });
    // Only the third name is valid UTF-8, as the check at i == 2 below relies on; the last is cut
    // short inside a multi-byte sequence.
    const std::vector<std::string> present = { "caf\xe9.wav", "\xff\xfe-raw.wav", "caf\xc3\xa9-utf8.wav",
                                               "cut\xc3.wav" };
    for (const auto& name : present)
        writeAudio (dir / name, a, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<std::string> args = { "--json" };
    args.insert (args.end(), present.begin(), present.end());
    // A missing file, also with a name that is not UTF-8; it must get an entry with an error.
    args.push_back ("gone\xff.wav");

    const auto run = zephStage (args);
    // Status 1 comes from the missing file alone.
    EXPECT_EQ (run.status, 1) << run.err;
    // The parser refuses text that is not UTF-8.
    const auto j = parse (run);
    // One entry per file: every argument but "--json".
    ASSERT_EQ (j.size(), args.size() - 1);
    for (std::size_t i = 0; i < j.size(); ++i)
    {
        const std::string& name = args[i + 1];
        const auto& o = j[i];
        SCOPED_TRACE (hex (name));
        // Index 2 is the only valid UTF-8 name, reported as it is with no fileBytes field.
        const bool utf8 = i == 2;
        if (utf8)
        {
            EXPECT_EQ (o["file"], name);
            EXPECT_FALSE (o.contains ("fileBytes"));
        }
        else
        {
            // The name's bytes exactly, right after file; file readable,
            // each byte sequence that does not decode replaced with U+FFFD.
            ASSERT_TRUE (o.contains ("fileBytes"));
            EXPECT_EQ (o["fileBytes"], hex (name));
            // ordered_json keeps members in the order written, so the second member must be the
            // hex form, right after file.
            EXPECT_EQ (std::next (o.begin())->get<std::string>(), hex (name));
            const auto file = o["file"].get<std::string>();
            // The replacement character in its UTF-8 bytes, with the rest of the name kept around
            // it.
            EXPECT_NE (file.find ("\xef\xbf\xbd"), std::string::npos) << file;
            EXPECT_NE (file.find (".wav"), std::string::npos) << file;
        }
        // The missing file is the last entry, the only one with an error and no level.
        const bool missing = i + 1 == j.size();
        EXPECT_EQ (o["error"].is_null(), !missing) << o["error"];
        EXPECT_EQ (o["measuredDb"].is_number(), !missing);
    }
    EXPECT_NE (run.err.find ("zeph-stage: gone\xff.wav: file not found\n"), std::string::npos) << run.err;
}

//==============================================================================
TEST_F (StageHostile, IntegerCopiesAtZeroDbAreBitIdentical)
{
    struct Case
    {
        const char* file;
        int format;
        int bits;
    };
    // Six integer encodings across WAV, AIFF and FLAC, with their depths from 8 to 32 bits.
    const Case cases[] = {
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8 },     { "s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16 },
        { "s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24 },   { "s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32 },
        { "s32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32 }, { "s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24 },
    };

    // Every value the depth holds is likely, both full-scale ends certain:
    // the sample peak is 0 dBFS, so a peak target of 0 suggests 0 dB.
    std::mt19937 rng (5);
    // In peak mode at a 0 dBFS target a full-scale file suggests exactly 0 dB, so each copy must
    // equal its input.
    std::vector<std::string> args = { "--json", "--apply", "out", "--keep-format", "--mode", "peak", "--target", "0" };
    for (const auto& c : cases)
    {
        IntAudio a;
        a.channels = 2;
        // The depth's whole signed range, for 16 bits -32768 to 32767.
        std::uniform_int_distribution<std::int64_t> value (-(std::int64_t (1) << (c.bits - 1)),
                                                           (std::int64_t (1) << (c.bits - 1)) - 1);
        // 40000 samples, 20000 stereo frames.
        for (int i = 0; i < 2 * 20000; ++i)
            a.samples.push_back (static_cast<int> (static_cast<std::uint32_t> (value (rng)) << (32 - c.bits)));
        // INT_MIN is negative full scale at every depth once left-aligned.
        a.samples[10] = std::numeric_limits<int>::min();
        // Positive full scale at the depth: for 16 bits, 32767 shifted up 16.
        a.samples[11] = static_cast<int> (static_cast<std::uint32_t> ((1u << (c.bits - 1)) - 1u) << (32 - c.bits));
        writeInts (dir / c.file, a, c.format);
        args.push_back (c.file);
    }

    const auto run = zephStage (args);
    EXPECT_EQ (run.status, 0) << run.err;
    // Standard error must stay empty: no clipping warning or any other message.
    EXPECT_EQ (run.err, "") << "no clipping warning";
    const auto j = parse (run);
    ASSERT_EQ (j.size(), std::size (cases));
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].file);
        EXPECT_EQ (j[i]["appliedGainDb"], 0.0) << j[i];
        EXPECT_EQ (j[i]["clippedSamples"], 0) << j[i];
        int inFormat = 0, outFormat = 0;
        const auto original = readInts (dir / cases[i].file, &inFormat);
        const auto copy = readInts (dir / "out" / cases[i].file, &outFormat);
        // --keep-format keeps the input's encoding in the copy.
        EXPECT_EQ (outFormat, inFormat);
        ASSERT_EQ (copy.samples.size(), original.samples.size());
        std::size_t changed = 0;
        for (std::size_t k = 0; k < copy.samples.size(); ++k)
            changed += copy.samples[k] != original.samples[k] ? 1u : 0u;
        EXPECT_EQ (changed, 0u);
    }
}

TEST_F (StageHostile, OnlySamplesTheGainTakesBeyondFullScaleCountAsClipped)
{
    // Peak 32730/32768 (-0.0101 dBFS) at a peak target of 0: a gain of
    // +0.01 dB, a factor of 1.0011514. It takes 32730 to 32767.7, beyond the
    // largest sample; 32729 goes to 32766.7, which rounds to 32767 and which
    // only dither takes past full scale now and then; -32730 goes to
    // -32767.7, still within the range.
    IntAudio a;
    // Left-aligns a 16-bit value in 32 bits, as libsndfile expects for 16-bit files.
    const auto at16 = [] (int v) { return static_cast<int> (static_cast<std::uint32_t> (v) << 16); };
    // Mono, 80000 samples in a cycle of four values; 32729 sits at every position divisible by 4.
    for (int i = 0; i < 20000; ++i)
        for (const int v : { 32729, -32729, -32730, 0 })
            a.samples.push_back (at16 (v));
    // Positions 0, 80, ... 39920 are all divisible by 4, so 500 of the 32729 values become 32730,
    // the file's peak.
    for (int i = 0; i < 500; ++i)
        a.samples[static_cast<std::size_t> (i) * 80] = at16 (32730);
    writeInts (dir / "near.wav", a, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto run =
        zephStage ({ "--json", "--apply", "out", "--keep-format", "--mode", "peak", "--target", "0", "near.wav" });
    EXPECT_EQ (run.status, 0) << run.err;
    const auto j = parse (run);
    ASSERT_EQ (j.size(), 1u);
    // About +0.01 dB, the gain that takes the 32730 peak to full scale.
    EXPECT_NEAR (j[0]["appliedGainDb"].get<double>(), 0.01, 1e-6) << j[0];
    // Exactly the 500 samples at 32730 count; a 32729 that dither takes past full scale now and
    // then does not.
    EXPECT_EQ (j[0]["clippedSamples"], 500);
    EXPECT_EQ (run.err, "zeph-stage: near.wav: warning: 500 samples of the copy were limited to full scale\n");

    const auto copy = readInts (dir / "out" / "near.wav");
    ASSERT_EQ (copy.samples.size(), a.samples.size());
    // Each of them limited to the largest 16-bit value.
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ (copy.samples[static_cast<std::size_t> (i) * 80], at16 (32767));

    // The table reports it too.
    const auto table =
        zephStage ({ "--apply", "out2", "--keep-format", "--mode", "peak", "--target", "0", "near.wav" });
    const auto rows = lines (table.out);
    ASSERT_GE (rows.size(), 2u);
    EXPECT_NE (rows[0].find ("CLIPPED"), std::string::npos) << rows[0];
    // The row ends with the clipped count under the CLIPPED column.
    EXPECT_EQ (rows[1].substr (rows[1].size() - 4), " 500") << rows[1];
}

//==============================================================================
TEST_F (StageHostile, AReportThatCannotBeWrittenFails)
{
    // /dev/full refuses every write with "No space left on device"; where it is absent the test
    // cannot run.
    if (!fs::exists ("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    writeAudio (dir / "a.wav", noise (2, 48000, 4800, { 0.1f }), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Both report forms, JSON and the table, must fail the same way.
    for (const auto& args : { std::vector<std::string>{ "--json", "a.wav" }, std::vector<std::string>{ "a.wav" } })
    {
        SCOPED_TRACE (args.front());
        const auto run = zephStage (args, "/dev/full");
        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.err, "zeph-stage: cannot write the report: No space left on device\n");
    }
}

//==============================================================================
TEST_F (StageHostile, InterruptedCopiesLeaveNothingBehind)
{
    // The second file's dithered copy takes long enough to be caught: two
    // minutes of 24-bit stereo.
    Audio shortOne = noise (2, 48000, 4800, { 0.1f });
    // Quantised to 24 bits so the 24-bit files hold the samples exactly and the copy's sample
    // count can be compared.
    quantise (shortOne, 24);
    writeAudio (dir / "short.wav", shortOne, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    Audio longOne = noise (2, 48000, 120 * 48000, { 0.1f }, 9);
    quantise (longOne, 24);
    writeAudio (dir / "long.wav", longOne, SF_FORMAT_WAV | SF_FORMAT_PCM_24);

    // Each signal gets its own output folder, so one run's leftovers cannot affect the next.
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (signal));
        const auto out = dir / ("out-" + std::to_string (signal));
        // The child runs the program itself, so the test can signal it mid-copy and read how it
        // ended.
        const pid_t pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // The child's standard streams go to /dev/null, keeping its output out of the test's.
            const int null = ::open ("/dev/null", O_RDWR);
            ::dup2 (null, 0);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            // Relative names resolve in the test folder; with --jobs 1 the test expects
            // short.wav's copy to be done before long.wav's starts. Exit code 127 marks a failed
            // chdir or exec.
            if (::chdir (dir.path.c_str()) == 0)
                ::execl (ZEPH_STAGE_BINARY, "zeph-stage", "--jobs", "1", "--quiet", "--apply", out.c_str(),
                         "--keep-format", "short.wav", "long.wav", static_cast<char*> (nullptr));
            ::_exit (127);
        }

        // Once the first copy is in place and the second one's temporary
        // file is there, interrupt.
        bool sent = false;
        // Filled by waitpid; later checked for the terminating signal.
        int status = 0;
        // Two minutes at most of polling before the test gives up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (!sent && std::chrono::steady_clock::now() < deadline)
        {
            // The child ended by itself: the loop stops with sent still false and the ASSERT below
            // fails.
            if (::waitpid (pid, &status, WNOHANG) == pid)
                break;
            // The output folder may not exist yet; with an error_code the iterator gives an empty
            // range instead of throwing.
            std::error_code ec;
            bool shortDone = false, temporary = false;
            for (const auto& e : fs::directory_iterator (out, ec))
            {
                const auto name = e.path().filename().string();
                shortDone = shortDone || name == "short.wav";
                // A dot-named entry is taken as the temporary file of a copy in progress.
                temporary = temporary || name.front() == '.';
            }
            if (shortDone && temporary)
            {
                ::kill (pid, signal);
                // The blocking waitpid that follows collects how the child ended.
                sent = true;
                ASSERT_EQ (::waitpid (pid, &status, 0), pid);
            }
            else
            {
                // Polls every half millisecond so the signal lands while the long copy is still
                // running.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        }
        ASSERT_TRUE (sent) << "the copy ended before it could be interrupted";
        // Ended by the signal itself: a shell shows 128 + its number.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << status;
        // Only the finished copy remains: no temporary file and no partial long.wav.
        EXPECT_EQ (namesIn (out), (std::set<std::string>{ "short.wav" }));
        EXPECT_EQ (readInts (out / "short.wav").samples.size(), shortOne.samples.size());
    }
}

//==============================================================================
TEST_F (StageHostile, CopiesSayWhatGainTheyGot)
{
    // At a -40 dBFS target: -70 dBFS would need +30 dB, a loud file -24
    // and more, a -30 dBFS one -10 dB.
    writeAudio (dir / "whisper.wav", noise (2, 48000, 48000, { 0.000548f }), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // A sine at 0.9 is loud enough to need a cut beyond 24 dB at a -40 target.
    writeAudio (dir / "loud.wav", sine (2, 48000, 48000, 300.0, { 0.9f }), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio (dir / "middle.wav", noise (2, 48000, 48000, { 0.0548f }), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::vector<std::string> files = { "whisper.wav", "loud.wav", "middle.wav" };

    // The same target for all three files; no mode is given to the program.
    std::vector<std::string> args = { "--json", "--apply", "out", "--target", "-40" };
    args.insert (args.end(), files.begin(), files.end());
    const auto run = zephStage (args);
    EXPECT_EQ (run.status, 0) << run.err;
    const auto j = parse (run);
    ASSERT_EQ (j.size(), 3u);
    // The applied gain stops at ±24 dB: the whisper gets +24, the loud file -24, and the middle
    // file the committed form of its own suggestion.
    const float expected[] = { 24.0f, -24.0f, zeph::rules::committedGainDb (j[2]["suggestedGainDb"].get<float>()) };
    for (std::size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (files[i]);
        EXPECT_EQ (j[i]["appliedGainDb"].get<float>(), expected[i]);
        EXPECT_EQ (j[i]["clippedSamples"], 0);
        // What the copy measures is the measurement moved by that gain.
        const auto copy = stage::measureFile ((dir / "out" / files[i]).string(), { stage::Mode::RMS, -40.0f, 512 });
        ASSERT_TRUE (copy.measurement.has_value()) << copy.error;
        // Measuring the copy must give the original level moved by the applied gain, to within
        // 0.01 dB.
        EXPECT_NEAR (copy.measurement->measuredDb, j[i]["measuredDb"].get<float>() + expected[i], 0.01);
    }
    // These show the first two suggestions lie beyond ±24 dB, so they were limited, and the third
    // within it.
    EXPECT_GT (j[0]["suggestedGainDb"].get<float>(), 29.0f);
    EXPECT_LT (j[1]["suggestedGainDb"].get<float>(), -30.0f);
    EXPECT_GT (j[2]["suggestedGainDb"].get<float>(), -23.0f);
    // Each limited file gets a warning naming its suggested gain.
    for (const char* file : { "whisper.wav", "loud.wav" })
        EXPECT_NE (run.err.find (std::string ("zeph-stage: ") + file + ": warning: the suggested gain of "),
                   std::string::npos)
            << run.err;
    // The unlimited file is never mentioned on standard error.
    EXPECT_EQ (run.err.find ("middle.wav"), std::string::npos) << run.err;

    // The table marks the limited gains, and says what the mark means.
    const auto table = zephStage ({ "--apply", "out2", "--target", "-40", "whisper.wav", "middle.wav" });
    EXPECT_EQ (table.status, 0) << table.err;
    const auto rows = lines (table.out);
    // Four rows: header, one per file and the line explaining the mark.
    ASSERT_EQ (rows.size(), 4u) << table.out;
    EXPECT_NE (rows[0].find ("APPLIED"), std::string::npos) << rows[0];
    // The limited whisper row shows +24.00 followed by the '*' mark.
    EXPECT_NE (rows[1].find ("+24.00 *"), std::string::npos) << rows[1];
    EXPECT_EQ (rows[2].find ('*'), std::string::npos) << rows[2];
    EXPECT_NE (rows[3].find ("* marks"), std::string::npos) << rows[3];
}
} // namespace
