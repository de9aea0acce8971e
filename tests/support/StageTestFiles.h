// StageTestFiles: audio files written for the zeph-stage tests, and the program run as a process.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Real audio files for the zeph-stage tests, written with libsndfile into a
// temporary folder, and the built zeph-stage program run as a process.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace zeph::test
{
namespace fs = std::filesystem;

// Interleaved float frames and the file they go into.
struct Audio
{
    int channels = 2;
    int sampleRate = 48000;
    std::vector<float> samples; // interleaved

    std::int64_t frames() const { return static_cast<std::int64_t> (samples.size()) / channels; }
    float& at (std::int64_t frame, int channel)
    {
        return samples[static_cast<std::size_t> (frame * channels + channel)];
    }
    float at (std::int64_t frame, int channel) const
    {
        return samples[static_cast<std::size_t> (frame * channels + channel)];
    }
};

inline Audio silence (int channels, int sampleRate, std::int64_t frames)
{
    Audio a;
    a.channels = channels;
    a.sampleRate = sampleRate;
    a.samples.assign (static_cast<std::size_t> (frames * channels), 0.0f);
    return a;
}

// Each channel its own sine: frequency and amplitude per channel.
inline Audio sine (int channels, int sampleRate, std::int64_t frames, double hz, const std::vector<float>& amplitude)
{
    Audio a = silence (channels, sampleRate, frames);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            a.at (i, ch) = amplitude[static_cast<std::size_t> (ch) % amplitude.size()] *
                           static_cast<float> (
                               std::sin (2.0 * M_PI * hz * (1.0 + 0.1 * ch) * static_cast<double> (i) / sampleRate));
    return a;
}

// Uniform noise, a fixed seed, amplitude per channel.
inline Audio noise (int channels, int sampleRate, std::int64_t frames, const std::vector<float>& amplitude,
                    unsigned seed = 1)
{
    Audio a = silence (channels, sampleRate, frames);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            a.at (i, ch) = amplitude[static_cast<std::size_t> (ch) % amplitude.size()] * dist (rng);
    return a;
}

// Rounds every sample to what a PCM file of the given depth holds.
inline void quantise (Audio& a, int bits)
{
    const double scale = std::ldexp (1.0, bits - 1);
    for (auto& s : a.samples)
        s = static_cast<float> (std::clamp (std::nearbyint (static_cast<double> (s) * scale), -scale, scale - 1.0) /
                                scale);
}

// Writes a in the given libsndfile format; fails the test if it cannot.
inline void writeAudio (const fs::path& path, const Audio& a, int format)
{
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.sampleRate;
    info.format = format;
    SNDFILE* f = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (f, nullptr) << path << ": " << sf_strerror (nullptr);
    if (!a.samples.empty())
    {
        EXPECT_EQ (sf_writef_float (f, a.samples.data(), a.frames()), a.frames());
    }
    sf_close (f);
}

inline sf_count_t readInterleaved (SNDFILE* f, float* frames, sf_count_t count)
{
    return sf_readf_float (f, frames, count);
}
inline sf_count_t readInterleaved (SNDFILE* f, int* frames, sf_count_t count)
{
    return sf_readf_int (f, frames, count);
}

// Reads a file back into interleaved frames of AudioType's sample type
// (float, or int for bit-exact checks), with its format code.
template <typename AudioType>
AudioType readFrames (const fs::path& path, int* format = nullptr)
{
    SF_INFO info{};
    AudioType a;
    SNDFILE* f = sf_open (path.c_str(), SFM_READ, &info);
    if (f == nullptr)
    {
        ADD_FAILURE() << path << ": " << sf_strerror (nullptr);
        return a;
    }
    a.channels = info.channels;
    a.sampleRate = info.samplerate;
    a.samples.resize (static_cast<std::size_t> (info.frames * info.channels));
    EXPECT_EQ (readInterleaved (f, a.samples.data(), info.frames), info.frames);
    if (format != nullptr)
        *format = info.format;
    sf_close (f);
    return a;
}

// Reads a file back as float frames, with its format code.
inline Audio readAudio (const fs::path& path, int* format = nullptr) { return readFrames<Audio> (path, format); }

inline std::string fileBytes (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

inline void writeBytes (const fs::path& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out << bytes;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "zeph-stage-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp failed");
        path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all (path, ec);
    }
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    fs::path operator/ (const std::string& name) const { return path / name; }

    fs::path path;
};

inline std::string shellQuote (const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return q + "'";
}

struct Outcome
{
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the built zeph-stage with the arguments, in the folder cwd, standard
// output and error captured separately (neither is a terminal). Standard
// output goes to stdoutTo instead when it is given.
inline Outcome runStage (const std::vector<std::string>& args, const fs::path& cwd, const std::string& stdoutTo = {})
{
    std::string command = "cd " + shellQuote (cwd.string()) + " && " + shellQuote (ZEPH_STAGE_BINARY);
    for (const auto& a : args)
        command += " " + shellQuote (a);
    const auto outFile = cwd / ".stdout", errFile = cwd / ".stderr";
    command += " >" + shellQuote (stdoutTo.empty() ? outFile.string() : stdoutTo) + " 2>" +
               shellQuote (errFile.string()) + " </dev/null";

    Outcome run;
    const int raw = std::system (command.c_str());
    if (raw != -1 && WIFEXITED (raw))
        run.status = WEXITSTATUS (raw);
    run.out = fileBytes (outFile);
    run.err = fileBytes (errFile);
    fs::remove (outFile);
    fs::remove (errFile);
    return run;
}
} // namespace zeph::test
