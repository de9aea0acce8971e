// StageCli suites: the zeph-stage program's output, exit status and --apply.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built zeph-stage program, run as a process on real files made here:
// its JSON and table, exit status, messages, --apply and its refusals.
#include "ExactCompare.h"
#include "Rules.h"
#include "StageFile.h"
#include "StageTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace stage = zeph::stage;
using namespace zeph::test;
using json = nlohmann::ordered_json;

// Each JSON object must carry exactly these keys in this order, including those whose value is
// null. Because the alias is ordered_json, a parsed object keeps the document's key order, so
// comparing key lists checks the order as well as the set.
const std::vector<std::string> kKeys = { "file",   "channels",        "sampleRate",  "frames",
                                         "mode",   "targetDb",        "measuredDb",  "suggestedGainDb",
                                         "peakDb", "projectedPeakDb", "peakWarning", "stableAfterSeconds",
                                         "error" };

// A folder of test files: good ones of several kinds, and bad ones.
class StageCli : public ::testing::Test
{
protected:
    // Builds the fixture's input files afresh for every test, because gtest makes a new fixture,
    // and so a new TempFolder, for each test. The good files cover 16-bit, float, 24-bit and FLAC
    // encodings at 44.1, 48 and 96 kHz. The bad files each trigger one refusal reason checked
    // below.
    void SetUp() override
    {
        constexpr int rate = 48000;
        Audio s = sine (2, rate, 2 * rate, 440.0, { 0.5f, 0.3f });
        // Quantised to 16 bits before being written as PCM_16, in the same way as deep.wav at 24
        // bits and tone.flac at 24 bits below.
        quantise (s, 16);
        writeAudio (dir / "sine.wav", s, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

        writeAudio (dir / "noise.wav", noise (1, 44100, 3 * 44100, { 0.1f }), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writeAudio (dir / "silence.wav", silence (2, rate, rate), SF_FORMAT_WAV | SF_FORMAT_PCM_16);

        // A sine driven 6 dB past full scale and clipped there.
        Audio clipped = sine (2, rate, rate, 220.0, { 2.0f });
        for (auto& v : clipped.samples)
            v = std::clamp (v, -1.0f, 32767.0f / 32768.0f);
        writeAudio (dir / "clipping.wav", clipped, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

        Audio deep = noise (2, 96000, 96000, { 0.05f, 0.08f }, 3);
        quantise (deep, 24);
        writeAudio (dir / "deep.wav", deep, SF_FORMAT_WAV | SF_FORMAT_PCM_24);

        Audio flac = sine (2, rate, 2 * rate, 1000.0, { 0.1f });
        quantise (flac, 24);
        writeAudio (dir / "tone.flac", flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);

        // Cut short: the header promises a second, the file holds 0.6 s.
        writeAudio (dir / "whole.wav", sine (2, rate, rate, 440.0, { 0.5f }), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // truncated.wav keeps the first 60 % of the bytes, header included. Its header still
        // announces the full second, so a reader runs out of data early.
        const auto bytes = fileBytes (dir / "whole.wav");
        writeBytes (dir / "truncated.wav", bytes.substr (0, bytes.size() * 6 / 10));
        const auto flacBytes = fileBytes (dir / "tone.flac");
        writeBytes (dir / "truncated.flac", flacBytes.substr (0, flacBytes.size() / 2));
        // whole.wav exists only as the source of the truncated copy; removing it leaves no
        // untruncated twin in the folder.
        fs::remove (dir / "whole.wav");

        // A WAV name on plain text. Its expected reason is "not an audio file", not a truncation.
        writeBytes (dir / "text.wav", "This is not a sound file, whatever its name says.\n");
        // A valid header with zero frames, expected to fail as "no audio frames".
        writeAudio (dir / "empty.wav", silence (2, rate, 0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // AU is a container libsndfile writes, yet zeph-stage must refuse it as "unsupported
        // format".
        writeAudio (dir / "sound.au", sine (1, 8000, 8000, 300.0, { 0.5f }), SF_FORMAT_AU | SF_FORMAT_PCM_16);
    }

    // Runs the built program with the temporary folder as its directory. Because of that, the bare
    // file names passed as arguments resolve there.
    Outcome zephStage (const std::vector<std::string>& args) { return runStage (args, dir.path); }

    // Parses the JSON output; fails the test when it is not one array.
    static json parse (const Outcome& run)
    {
        // With a null callback and exceptions off, bad JSON yields a discarded value instead of
        // throwing. The check then fails with both streams printed, and an empty array is
        // returned, so callers fail on their size assertions instead of crashing.
        json j = json::parse (run.out, nullptr, false);
        EXPECT_TRUE (j.is_array()) << run.out << run.err;
        return j.is_array() ? j : json::array();
    }

    // The number of a JSON value as the float zeph-stage printed.
    static float asFloat (const json& v) { return v.get<float>(); }

    // The folder every test writes into and runs the program in, one per fixture instance.
    TempFolder dir;
};

// The order is load-bearing: the spot checks in the first test index the JSON array by position,
// j[0] sine.wav through j[5] tone.flac.
const std::vector<std::string> kGood = {
    "sine.wav", "noise.wav", "silence.wav", "clipping.wav", "deep.wav", "tone.flac"
};

//==============================================================================
// Reports

TEST_F (StageCli, JsonReportsEveryFileWithThePluginsNumbers)
{
    // Only good files, so the run must exit 0 with nothing on standard error; standard error is a
    // pipe here, not a terminal, so no progress appears either.
    std::vector<std::string> args = { "--json" };
    args.insert (args.end(), kGood.begin(), kGood.end());
    const auto run = zephStage (args);
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (run.err, "");

    const auto j = parse (run);
    ASSERT_EQ (j.size(), kGood.size());
    for (std::size_t i = 0; i < kGood.size(); ++i)
    {
        const auto& o = j[i];
        SCOPED_TRACE (kGood[i]);
        std::vector<std::string> keys;
        for (const auto& item : o.items())
            keys.push_back (item.key());
        // Failed-file fields and infinite numbers must still appear as keys, so every object has
        // all 13.
        EXPECT_EQ (keys, kKeys);

        // The numbers are those of the measuring code itself.
        const auto direct = stage::measureFile ((dir / kGood[i]).string(), {});
        ASSERT_TRUE (direct.measurement.has_value()) << direct.error;
        const auto& m = *direct.measurement;
        EXPECT_EQ (o["file"], kGood[i]);
        EXPECT_EQ (o["channels"], direct.format->channels);
        EXPECT_EQ (o["sampleRate"], direct.format->sampleRate);
        EXPECT_EQ (o["frames"], direct.format->frames);
        EXPECT_EQ (o["mode"], "rms");
        EXPECT_EQ (asFloat (o["targetDb"]), -18.0f);
        const auto same = [] (const json& v, float expected)
        {
            // JSON has no infinity, so a non-finite value, such as the -inf level of silence, must
            // be printed as null.
            if (std::isfinite (expected))
                EXPECT_EQ (asFloat (v), expected);
            else
                EXPECT_TRUE (v.is_null()) << v;
        };
        same (o["measuredDb"], m.measuredDb);
        same (o["suggestedGainDb"], m.suggestedGainDb);
        same (o["peakDb"], m.peakDb);
        same (o["projectedPeakDb"], m.projectedPeakDb);
        EXPECT_EQ (o["peakWarning"], m.peakWarning);
        // stableAfterSeconds is optional: absent means null in the JSON, present means an exactly
        // equal double.
        if (m.stableAfterSeconds)
            EXPECT_EQ (o["stableAfterSeconds"].get<double>(), *m.stableAfterSeconds);
        else
            EXPECT_TRUE (o["stableAfterSeconds"].is_null());
        EXPECT_TRUE (o["error"].is_null());
    }

    // Spot values that do not depend on the code above.
    EXPECT_EQ (j[0]["frames"], 96000);
    // noise.wav was written mono at 44.1 kHz, so these two numbers come from the file itself, not
    // from the measuring code.
    EXPECT_EQ (j[1]["channels"], 1);
    EXPECT_EQ (j[1]["sampleRate"], 44100);
    // Channel 0 of sine.wav has amplitude 0.5: RMS 0.5/sqrt(2) is about -9.03 dBFS and the peak
    // 0.5 is about -6.02 dBFS, within 0.01 dB.
    EXPECT_NEAR (asFloat (j[0]["measuredDb"]), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.01);
    EXPECT_NEAR (asFloat (j[0]["peakDb"]), 20.0 * std::log10 (0.5), 0.01);
    // Silence: no level, no peak, the window's +0.0 dB suggestion.
    EXPECT_TRUE (j[2]["measuredDb"].is_null());
    // Digital silence has no finite level, so measuredDb, peakDb and projectedPeakDb are all null.
    EXPECT_TRUE (j[2]["peakDb"].is_null());
    EXPECT_TRUE (j[2]["projectedPeakDb"].is_null());
    EXPECT_EQ (asFloat (j[2]["suggestedGainDb"]), 0.0f);
    EXPECT_EQ (j[2]["peakWarning"], false);
    // The clipped file peaks at full scale (libsndfile writes 1.0 as 32767).
    EXPECT_NEAR (asFloat (j[3]["peakDb"]), 0.0f, 0.001);
    EXPECT_EQ (j[4]["sampleRate"], 96000);
    // A steady tone reads stable at the tenth reading.
    EXPECT_EQ (j[5]["stableAfterSeconds"].get<double>(), 0.33);
}

// One run mixing good and failing inputs: every input gets an object in argument order, and the
// run's exit status becomes 1.
TEST_F (StageCli, BadFilesAreNamedWithTheirReasonAndTheOthersStillMeasured)
{
    struct Bad
    {
        const char* file;
        const char* reason;
    };
    // "." is a directory, not a file, and is expected to fail as "cannot read"; missing.wav is
    // never created.
    const Bad bad[] = {
        { "missing.wav", "file not found" },
        { "truncated.wav", "truncated" },
        { "truncated.flac", "truncated or corrupt data" },
        { "text.wav", "not an audio file" },
        { "empty.wav", "no audio frames" },
        { "sound.au", "unsupported format" },
        { ".", "cannot read" },
    };
    // A good file before and after the bad ones shows a failure stops neither the later files nor
    // the report.
    std::vector<std::string> args = { "--json", "sine.wav" };
    for (const auto& b : bad)
        args.push_back (b.file);
    args.push_back ("tone.flac");

    const auto run = zephStage (args);
    EXPECT_EQ (run.status, 1);
    const auto j = parse (run);
    // One object per file argument; the only non-file argument is "--json".
    ASSERT_EQ (j.size(), args.size() - 1);
    EXPECT_TRUE (j.front()["error"].is_null());
    EXPECT_TRUE (j.back()["error"].is_null());
    EXPECT_FALSE (j.back()["measuredDb"].is_null());

    for (std::size_t i = 0; i < std::size (bad); ++i)
    {
        // Offset by one because j[0] is sine.wav.
        const auto& o = j[i + 1];
        SCOPED_TRACE (bad[i].file);
        EXPECT_EQ (o["file"], bad[i].file);
        ASSERT_TRUE (o["error"].is_string());
        EXPECT_NE (o["error"].get<std::string>().find (bad[i].reason), std::string::npos) << o["error"];
        // A failed file has no measurement at all, never a short one.
        for (const char* key :
             { "measuredDb", "suggestedGainDb", "peakDb", "projectedPeakDb", "peakWarning", "stableAfterSeconds" })
            EXPECT_TRUE (o[key].is_null()) << key;
        // Standard error names the file and the reason too.
        const std::string line = std::string ("zeph-stage: ") + bad[i].file + ": " + o["error"].get<std::string>();
        // Each failure also prints "zeph-stage: FILE: REASON" followed by a newline, using the
        // same reason text as the JSON.
        EXPECT_NE (run.err.find (line + "\n"), std::string::npos) << run.err;
    }
}

TEST_F (StageCli, ModeTargetAndBlockReachTheMeasurement)
{
    struct Case
    {
        std::vector<std::string> args;
        stage::Settings settings;
        const char* mode;
        float target;
    };
    // Each case pairs command-line arguments with the settings they should turn into: mode, target
    // and block size. The snapping cases show a target rounded to 0.1 dB, -20.04 to -20.0 and
    // -0.06 to -0.1. The "--target=-0.06" case shows the option also accepts the equals form.
    const Case cases[] = {
        { {}, { stage::Mode::RMS, -18.0f, 512 }, "rms", -18.0f },
        { { "--mode", "peak" }, { stage::Mode::Peak, -10.0f, 512 }, "peak", -10.0f },
        { { "--mode", "PEAK", "--target", "-6" }, { stage::Mode::Peak, -6.0f, 512 }, "peak", -6.0f },
        // Snapped to the target parameter's 0.1 dB step.
        { { "--target", "-20.04" }, { stage::Mode::RMS, -20.0f, 512 }, "rms", -20.0f },
        { { "--target=-0.06", "--block", "64" }, { stage::Mode::RMS, -0.1f, 64 }, "rms", -0.1f },
        { { "--target", "-40", "--block", "4096" }, { stage::Mode::RMS, -40.0f, 4096 }, "rms", -40.0f },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.push_back ("--json");
        args.push_back ("noise.wav");
        const auto run = zephStage (args);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto o = parse (run).at (0);
        // Measured directly with the already snapped settings, so equal numbers show the program
        // snapped the target before measuring, not only when printing it.
        const auto direct = stage::measureFile ((dir / "noise.wav").string(), c.settings);
        ASSERT_TRUE (direct.measurement.has_value());
        EXPECT_EQ (o["mode"], c.mode);
        // The printed target is compared with zeph::rules::heldTargetDb of the case's target, not
        // with the raw value.
        EXPECT_EQ (asFloat (o["targetDb"]), zeph::rules::heldTargetDb (c.target));
        EXPECT_EQ (asFloat (o["measuredDb"]), direct.measurement->measuredDb);
        EXPECT_EQ (asFloat (o["suggestedGainDb"]), direct.measurement->suggestedGainDb);
    }
}

// Table output for three measured files and one missing one.
TEST_F (StageCli, TableShowsRowsAlignedWithMarks)
{
    // At -2 dBFS the sine (crest 3 dB) would peak above full scale, the
    // clipped sine (crest about 1.2 dB) would not.
    const auto run = zephStage ({ "--target", "-2", "sine.wav", "silence.wav", "clipping.wav", "missing.wav" });
    EXPECT_EQ (run.status, 1);

    std::vector<std::string> lines;
    std::istringstream in (run.out);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    // Six lines: the header, four file rows in argument order, and a legend line.
    ASSERT_EQ (lines.size(), 6u) << run.out;

    // Right-aligned numeric columns end where their headers end.
    const auto endOf = [] (const std::string& line, const std::string& word)
    { return line.find (word) == std::string::npos ? std::string::npos : line.find (word) + word.size(); };
    // The rate column is right-aligned: the header "RATE" and each row's "48000" end at the same
    // column.
    EXPECT_EQ (endOf (lines[0], "RATE"), endOf (lines[1], "48000"));
    EXPECT_EQ (endOf (lines[0], "RATE"), endOf (lines[3], "48000"));
    // rfind with position 0 is a starts-with test: the row begins with the file name.
    EXPECT_EQ (lines[1].rfind ("sine.wav", 0), 0u);
    // Silence reads -inf; the warning is marked on its row only.
    EXPECT_NE (lines[2].find ("-inf"), std::string::npos) << lines[2];
    EXPECT_NE (lines[1].find (" !"), std::string::npos) << lines[1];
    EXPECT_EQ (lines[3].find (" !"), std::string::npos) << lines[3];
    EXPECT_NE (lines[4].find ("missing.wav"), std::string::npos);
    EXPECT_NE (lines[4].find ("error: file not found"), std::string::npos);
    EXPECT_NE (lines[5].find ("!"), std::string::npos) << "legend for the mark";
}

// The printed order must follow the arguments even when files finish out of order.
TEST_F (StageCli, ParallelJobsKeepTheArgumentOrderAndTheNumbers)
{
    // Long files first, so later ones finish earlier with several jobs.
    std::vector<std::string> files;
    // Six noise files lasting 6 s down to 1 s, with rising amplitudes and distinct seeds, so each
    // gives different numbers. With three jobs, the shorter later files can finish first.
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "len" + std::to_string (i) + ".wav";
        writeAudio (
            dir / name,
            noise (2, 48000, (6 - i) * 48000, { 0.1f * static_cast<float> (i + 1) }, 10u + static_cast<unsigned> (i)),
            SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        files.push_back (name);
    }
    files.push_back ("missing.wav");
    files.push_back ("sine.wav");

    auto serialArgs = files, parallelArgs = files;
    serialArgs.insert (serialArgs.begin(), { "--json", "--jobs", "1" });
    parallelArgs.insert (parallelArgs.begin(), { "--json", "--jobs", "3" });
    const auto serial = zephStage (serialArgs);
    const auto parallel = zephStage (parallelArgs);
    EXPECT_EQ (serial.status, 1);
    EXPECT_EQ (parallel.status, 1);
    const auto j = parse (parallel);
    ASSERT_EQ (j.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ (j[i]["file"], files[i]);
    // Byte-identical output between the two runs proves the parallel run changed neither the order
    // nor any number.
    EXPECT_EQ (parallel.out, serial.out);
}

// Exit status 0 when every file measures, 1 when any file fails, and 2 for a usage error, which
// prints only to standard error.
TEST_F (StageCli, ExitStatusAndUsageErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
    };
    // -41 and 0.5 are refused while -40 and -0.06 are accepted elsewhere. The options
    // --keep-format and --force appear in --help yet are refused here, where --apply is absent. An
    // empty argument list is a usage error too.
    const Case cases[] = {
        { { "sine.wav", "tone.flac" }, 0 },
        { { "sine.wav", "missing.wav" }, 1 },
        { { "truncated.wav" }, 1 },
        { { "--target", "-41", "sine.wav" }, 2 },
        { { "--target", "0.5", "sine.wav" }, 2 },
        { { "--target", "nan", "sine.wav" }, 2 },
        { { "--target", "loud", "sine.wav" }, 2 },
        { { "--mode", "lufs", "sine.wav" }, 2 },
        { { "--block", "0", "sine.wav" }, 2 },
        { { "--jobs", "0", "sine.wav" }, 2 },
        { { "--keep-format", "sine.wav" }, 2 },
        { { "--force", "sine.wav" }, 2 },
        { { "--loudness", "sine.wav" }, 2 },
        { {}, 2 },
    };
    for (const auto& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE (joined);
        const auto run = zephStage (c.args);
        EXPECT_EQ (run.status, c.status) << run.err;
        if (c.status == 2)
        {
            EXPECT_EQ (run.out, "");
            EXPECT_NE (run.err, "");
        }
    }
}

TEST_F (StageCli, VersionAndHelp)
{
    const auto version = zephStage ({ "--version" });
    EXPECT_EQ (version.status, 0);
    // The version line is the build's ZEPH_PROJECT_VERSION after the program name, with nothing
    // else.
    EXPECT_EQ (version.out, std::string ("zeph-stage ") + ZEPH_PROJECT_VERSION + "\n");

    const auto help = zephStage ({ "--help" });
    EXPECT_EQ (help.status, 0);
    // Help must mention every option and also the text "33 ms".
    for (const char* option : { "--mode", "--target", "--json", "--apply", "--keep-format", "--force", "--jobs",
                                "--block", "--quiet", "33 ms" })
        EXPECT_NE (help.out.find (option), std::string::npos) << option;
}

//==============================================================================
// Progress

// Standard error carries progress only when it is a terminal: run under
// script(1), which gives the program a pseudo-terminal.
TEST_F (StageCli, ProgressOnlyOnATerminal)
{
    // command -v exits non-zero when script is not on the path, and the test is then skipped
    // rather than failed.
    if (std::system ("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script(1) is not installed";

    // One-sample blocks make 5 minutes of audio, twice, take long enough to show.
    writeAudio (dir / "long.wav", noise (1, 48000, 300 * 48000, { 0.1f }), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Standard output and error both reach script's terminal; the table
    // goes to /dev/null, so what script copies out is standard error.
    const auto underTerminal = [this] (const std::string& extra)
    {
        // One-sample blocks over two passes of five minutes keep the run long enough for progress
        // to print. Standard output goes to /dev/null inside the pseudo-terminal, so only standard
        // error reaches it.
        const std::string inner =
            shellQuote (ZEPH_STAGE_BINARY) + " --block 1 --jobs 1 " + extra + " long.wav long.wav >/dev/null";
        // script -q keeps its own banner out, -e returns the child's exit status, -c runs the
        // command, and /dev/null discards the typescript file. What script echoes from the
        // terminal arrives on the pipe read below.
        const std::string command =
            "cd " + shellQuote (dir.path.string()) + " && script -qec " + shellQuote (inner) + " /dev/null";
        std::string output;
        if (FILE* p = ::popen (command.c_str(), "r"))
        {
            char buffer[4096];
            for (std::size_t n; (n = std::fread (buffer, 1, sizeof buffer, p)) > 0;)
                output.append (buffer, n);
            // pclose returns 0 only if the program itself exited 0, because of script's -e.
            EXPECT_EQ (::pclose (p), 0);
        }
        return output;
    };

    const auto shown = underTerminal ("");
    EXPECT_NE (shown.find ("real time"), std::string::npos) << shown;
    EXPECT_NE (shown.find ("long.wav"), std::string::npos) << shown;
    // With --quiet, a terminal gets no progress at all.
    EXPECT_EQ (underTerminal ("--quiet"), "");

    // Not a terminal: nothing at all on standard error.
    const auto piped = zephStage ({ "--block", "1", "long.wav" });
    EXPECT_EQ (piped.status, 0);
    // Without a terminal, even this long run writes nothing to standard error.
    EXPECT_EQ (piped.err, "");
}

//==============================================================================
// --apply

class StageCliApply : public StageCli
{
protected:
    // After the base fixture writes the files, their exact bytes are recorded, so any --apply test
    // can show its inputs were never written.
    void SetUp() override
    {
        StageCli::SetUp();
        for (const auto& f : kGood)
            before[f] = fileBytes (dir / f);
    }

    void expectInputsUnchanged()
    {
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE (fileBytes (dir / name) == bytes) << name << " changed";
    }

    // Only the folder's direct entries are listed, by file name, so a stray temporary file or any
    // extra copy shows up as an extra name.
    static std::set<std::string> namesIn (const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator (folder))
            names.insert (e.path().filename().string());
        return names;
    }

    std::map<std::string, std::string> before;
};

TEST_F (StageCliApply, CopiesMeasureAtTheTargetAndInputsStayUntouched)
{
    const std::vector<std::string> files = { "sine.wav", "noise.wav", "deep.wav", "tone.flac", "clipping.wav" };
    struct Case
    {
        stage::Mode mode;
        const char* modeArg;
        float target;
    };
    for (const Case c : { Case{ stage::Mode::RMS, "rms", -18.0f }, Case{ stage::Mode::RMS, "rms", -23.3f },
                          Case{ stage::Mode::Peak, "peak", -6.0f } })
    {
        // Each case has its own output folder. static_cast<int> truncates -23.3 to -23, which
        // gives the folder names out-rms-18, out-rms-23 and out-peak-6.
        const std::string out = std::string ("out-") + c.modeArg + std::to_string (static_cast<int> (c.target));
        std::vector<std::string> args = { "--apply", out, "--mode", c.modeArg, "--target", std::to_string (c.target) };
        args.insert (args.end(), files.begin(), files.end());
        const auto run = zephStage (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (run.err, "");

        // NAME.wav, float, and nothing else (no temporary file left).
        EXPECT_EQ (namesIn (dir / out),
                   (std::set<std::string>{ "sine.wav", "noise.wav", "deep.wav", "tone.wav", "clipping.wav" }));
        for (const auto& f : files)
        {
            // Every copy is a .wav whatever the input's extension, so tone.flac becomes tone.wav.
            const auto copy = dir / out / fs::path (f).replace_extension (".wav");
            SCOPED_TRACE (copy.string());
            int format = 0;
            const Audio staged = readAudio (copy, &format);
            const Audio original = readAudio (dir / f);
            EXPECT_EQ (format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            EXPECT_EQ (staged.frames(), original.frames());
            EXPECT_EQ (staged.sampleRate, original.sampleRate);

            // Remeasured in the case's own mode and target; the copy must land within 0.01 dB of
            // the held target.
            const auto remeasured = stage::measureFile (copy.string(), { c.mode, c.target, 512 });
            ASSERT_TRUE (remeasured.measurement.has_value()) << remeasured.error;
            EXPECT_NEAR (remeasured.measurement->measuredDb, zeph::rules::heldTargetDb (c.target), 0.01);
        }
    }
    expectInputsUnchanged();
}

TEST_F (StageCliApply, AnExistingCopyIsKeptUnlessForced)
{
    fs::create_directory (dir / "out");
    writeBytes (dir / "out" / "sine.wav", "an earlier copy");

    // The existing copy is not replaced: that file's object carries an error containing "exists",
    // the run exits 1, and the other file is still written.
    const auto kept = zephStage ({ "--apply", "out", "--json", "sine.wav", "noise.wav" });
    EXPECT_EQ (kept.status, 1);
    EXPECT_EQ (fileBytes (dir / "out" / "sine.wav"), "an earlier copy");
    const auto j = parse (kept);
    ASSERT_EQ (j.size(), 2u);
    ASSERT_TRUE (j[0]["error"].is_string());
    EXPECT_NE (j[0]["error"].get<std::string>().find ("exists"), std::string::npos) << j[0]["error"];
    // The measurement itself stands; the other file is written.
    EXPECT_FALSE (j[0]["measuredDb"].is_null());
    EXPECT_TRUE (j[1]["error"].is_null());
    EXPECT_TRUE (fs::exists (dir / "out" / "noise.wav"));

    const auto forced = zephStage ({ "--apply", "out", "--force", "sine.wav" });
    EXPECT_EQ (forced.status, 0) << forced.err;
    const auto remeasured = stage::measureFile ((dir / "out" / "sine.wav").string(), {});
    ASSERT_TRUE (remeasured.measurement.has_value()) << remeasured.error;
    // The forced copy was made with the default RMS -18 dB, so it now measures at -18 dB.
    EXPECT_NEAR (remeasured.measurement->measuredDb, -18.0f, 0.01);
    // The folder holds exactly the two copies, with no temporary file left.
    EXPECT_EQ (namesIn (dir / "out"), (std::set<std::string>{ "sine.wav", "noise.wav" }));
    expectInputsUnchanged();
}

TEST_F (StageCliApply, RefusesToWriteOverOrBesideItsInputs)
{
    fs::create_directory (dir / "a");
    fs::create_directory (dir / "b");
    fs::copy_file (dir / "sine.wav", dir / "a" / "same.wav");
    fs::copy_file (dir / "noise.wav", dir / "b" / "same.wav");
    // A directory link to the inputs' folder: it names another path, but it is the same folder.
    fs::create_directory_symlink (dir.path, dir / "link-to-inputs");
    fs::create_directory (dir / "trap");
    // A symbolic link named like the copy but pointing at an input; writing the copy through it
    // with --force would overwrite sine.wav.
    fs::create_symlink (dir / "sine.wav", dir / "trap" / "sine.wav");

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        { "the inputs' own folder", { "--apply", ".", "sine.wav" } },
        { "the same folder by its full path", { "--apply", dir.path.string(), "--force", "sine.wav" } },
        { "the same folder through a link", { "--apply", "link-to-inputs", "--force", "sine.wav" } },
        { "an input file as the folder", { "--apply", "sine.wav", "noise.wav" } },
        { "a copy whose path leads to an input", { "--apply", "trap", "--force", "sine.wav" } },
        { "two inputs with one copy name", { "--apply", "out", "a/same.wav", "b/same.wav" } },
        { "two inputs with one copy name by extension", { "--apply", "out", "tone.flac", "tone.wav" } },
    };
    // tone.wav is written after SetUp, so it is not among the recorded inputs. It collides with
    // tone.flac's copy name.
    writeAudio (dir / "tone.wav", sine (1, 48000, 4800, 100.0, { 0.1f }), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = zephStage (c.args);
        EXPECT_EQ (run.status, 2) << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_NE (run.err, "");
    }
    expectInputsUnchanged();
    // Every refusal comes before anything is written, so no output folder is ever created.
    EXPECT_FALSE (fs::exists (dir / "out"));
    // The trap link is left in place and still points at the input.
    EXPECT_TRUE (fs::is_symlink (dir / "trap" / "sine.wav"));
}

TEST_F (StageCliApply, KeepFormatWritesTheInputsFormatWithDither)
{
    // A quiet 16-bit sine: +12 dB puts most samples between two steps.
    Audio quiet = sine (1, 48000, 4 * 48000, 441.0, { 0.0625f });
    quantise (quiet, 16);
    writeAudio (dir / "quiet.wav", quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const auto run =
        zephStage ({ "--apply", "kept", "--keep-format", "--target", "-18", "quiet.wav", "tone.flac", "silence.wav" });
    ASSERT_EQ (run.status, 0) << run.err;
    // With --keep-format each copy keeps its input's name, extension and encoding, silence.wav
    // included.
    EXPECT_EQ (namesIn (dir / "kept"), (std::set<std::string>{ "quiet.wav", "tone.flac", "silence.wav" }));

    struct Expect
    {
        const char* name;
        int format;
    };
    for (const Expect e : { Expect{ "quiet.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
                            Expect{ "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 } })
    {
        int format = 0;
        readAudio (dir / "kept" / e.name, &format);
        EXPECT_EQ (format, e.format) << e.name;
        const auto m = stage::measureFile ((dir / "kept" / e.name).string(), {});
        ASSERT_TRUE (m.measurement.has_value()) << m.error;
        EXPECT_NEAR (m.measurement->measuredDb, -18.0f, 0.01) << e.name;
    }

    // The rounding error of each sample against the plug-in's float output,
    // in steps of the 16-bit grid: TPDF dither of +/-1 step plus rounding
    // gives errors within 1.5 steps with a variance of 1/4 (rounding alone:
    // within 0.5, variance 1/12).
    const auto measured = stage::measureFile ((dir / "quiet.wav").string(), {});
    // The gain actually applied is the committed form of the suggestion, which is what the kept
    // samples are compared against.
    const float gain =
        juce::Decibels::decibelsToGain (zeph::rules::committedGainDb (measured.measurement->suggestedGainDb));
    const Audio kept = readAudio (dir / "kept" / "quiet.wav");
    ASSERT_EQ (kept.samples.size(), quiet.samples.size());
    double sum = 0.0, squares = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < quiet.samples.size(); ++i)
    {
        // The difference is scaled by 32768 to express it in steps of the 16-bit grid.
        const double error =
            (static_cast<double> (kept.samples[i]) - static_cast<double> (quiet.samples[i] * gain)) * 32768.0;
        sum += error;
        squares += error * error;
        largest = std::max (largest, std::abs (error));
    }
    const double n = static_cast<double> (quiet.samples.size());
    EXPECT_NEAR (sum / n, 0.0, 0.02);
    // TPDF dither spanning ±1 step has variance 1/6, and rounding adds 1/12, giving 1/4 in total.
    // The mean should stay near 0 because the dither is unbiased.
    EXPECT_NEAR (squares / n, 0.25, 0.02);
    EXPECT_LT (largest, 1.5);

    // Digital silence stays digital silence.
    const Audio silent = readAudio (dir / "kept" / "silence.wav");
    // Dither must not be added where the input is exactly zero: every sample of the silent copy
    // stays at 0.0.
    EXPECT_TRUE (std::all_of (silent.samples.begin(), silent.samples.end(),
                              [] (float v) { return zeph::exactlyEqual (v, 0.0f); }));
    expectInputsUnchanged();
}
} // namespace
