// zeph::stage: zeph-stage's measurement of one file and its gain-staged copy.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GainStager.h"
#include "Parameters.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// zeph-stage's work on one file: the plug-in's measurement of it, as a host
// playing it through ZEPH from a reset would produce it, and the gain-staged
// copy SET would make of it.
namespace zeph::stage
{
using Mode = GainStager::Mode;

inline constexpr int kDefaultBlockSize = 512;

struct Settings
{
    Mode mode = Mode::RMS;
    // The target as given; measureFile uses the value the target parameter
    // would hold (limited to its range and snapped to its step).
    float targetDb = zeph::params::kTargetDefaultDb;
    // Samples per processing block, as a host would call the plug-in.
    int blockSize = kDefaultBlockSize;
};

// What the plug-in's window would show for the file.
struct Measurement
{
    float measuredDb = 0.0f;      // RMS or sample peak, dBFS; minus infinity for silence
    float suggestedGainDb = 0.0f; // target minus level; 0 when the level is not finite
    float peakDb = 0.0f;          // largest sample magnitude, dBFS
    float projectedPeakDb = 0.0f; // peakDb + suggestedGainDb (zeph::rules::projectedPeakDb)
    bool peakWarning = false;     // the window's "PEAKS WILL EXCEED 0 dBFS" (zeph::rules)
    // First reading (k x 33 ms of audio) at which the window reads STABLE.
    std::optional<double> stableAfterSeconds;
};

struct FileFormat
{
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    int sndfileFormat = 0;
};

// Frames decoded so far and in all, for a progress display on another thread.
struct Progress
{
    std::atomic<std::int64_t> framesDone{ 0 };
    std::atomic<std::int64_t> framesTotal{ 0 };
    std::atomic<int> sampleRate{ 0 };
};

// What a gain-staged copy got.
struct CopyResult
{
    float gainDb = 0.0f;      // as zeph::rules::committedGainDb gives it
    bool gainLimited = false; // the suggestion was beyond the gain range
    // Samples of an integer PCM copy limited to full scale by the gain.
    std::int64_t clippedSamples = 0;
};

struct Result
{
    std::string file;
    Mode mode = Mode::RMS;
    float targetDb = 0.0f; // as held by the target parameter
    std::optional<FileFormat> format;
    std::optional<Measurement> measurement;
    std::optional<CopyResult> copy; // with --apply, once the copy is in place
    std::string error;              // empty when the file was measured (and written, with --apply)
};

// Decodes the file and feeds it, in blocks of settings.blockSize samples,
// through a GainStager from a reset, exactly as processBlock measures:
// one channel for a mono file, the first two otherwise. Never throws: a
// file that cannot be measured comes back with its error and no measurement.
// A file holding a NaN or infinite sample in any channel cannot be: its
// error counts them and names the first. A file of unknown length gets the
// frames decoded as its length.
Result measureFile (const std::string& path, const Settings& settings, Progress* progress = nullptr);

// Output options of a gain-staged copy.
struct CopyOptions
{
    // The input's own format and depth, with TPDF dither for integer PCM;
    // otherwise a 32-bit float WAV.
    bool keepFormat = false;
    // Replace an existing output.
    bool force = false;
};

// Where the copy of input goes: the same name in outDir, with the extension
// ".wav" unless the input's format is kept.
std::filesystem::path copyPathFor (const std::filesystem::path& input, const std::filesystem::path& outDir,
                                   const CopyOptions& options);

// Writes input multiplied by gainDb to output, through a temporary file in
// output's folder (a PendingFile) that is renamed when complete. The gain is
// converted to a linear gain in single precision, as processBlock applies
// it; float samples are multiplied by it in single precision, one multiply
// per sample. An integer PCM copy in the input's format takes the input's
// integer samples, multiplied in double precision, so that at 0 dB every
// depth up to 32 bits is copied bit for bit; a double copy likewise.
// Throws StageError (also for a non-finite sample); an existing output is
// kept unless options.force. Returns the number of samples that the gain
// took beyond full scale and that were limited there (integer PCM only).
// measuredFrames, the length measureFile found, chooses between WAV and RF64
// for an input that does not declare its length.
std::int64_t writeCopy (const std::string& input, const std::filesystem::path& output, float gainDb,
                        const CopyOptions& options, Progress* progress = nullptr, std::int64_t measuredFrames = 0);
} // namespace zeph::stage
