// StageFile: a file measured as processBlock measures it, the settle replay, and the gain-staged copy.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "StageFile.h"

#include "InputFile.h"
#include "PendingFiles.h"
#include "Rules.h"
#include "SettleTracker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::stage
{
namespace
{
    namespace fs = std::filesystem;

    // Frames decoded per read: a multiple of the block size near this, so
    // that every block but the file's last is whole.
    constexpr int kReadFrames = 16384;

    int framesPerRead (int blockSize) noexcept { return blockSize * std::max (1, kReadFrames / blockSize); }

    // The editor's settle rule on the file's timeline. Reading k is taken at
    // k x SettleTracker::kRefreshIntervalMs of audio and sees the stager as
    // it stands after every block that ends at or before that time.
    class SettleReplay
    {
    public:
        explicit SettleReplay (int sampleRate)
            : rate (sampleRate)
        {
        }

        // Takes the readings due strictly before frame `end` (a block ending
        // there has not been measured yet at those times).
        void readBefore (std::int64_t end, const GainStager& stager)
        {
            while (!stableAt && dueTimesRate (next) < end * 1000)
                read (stager);
        }

        // Takes the readings due at or before frame `end`: the file's last.
        void readUpTo (std::int64_t end, const GainStager& stager)
        {
            while (!stableAt && dueTimesRate (next) <= end * 1000)
                read (stager);
        }

        std::optional<double> stableAfterSeconds() const { return stableAt; }

    private:
        // Reading k's time in milliseconds times the sample rate: compared
        // with 1000 times a frame position, exactly, in integers.
        std::int64_t dueTimesRate (std::int64_t k) const noexcept
        {
            return k * SettleTracker::kRefreshIntervalMs * static_cast<std::int64_t> (rate);
        }

        // The editor's refresh, for a measurement that is never committed.
        void read (const GainStager& stager)
        {
            if (rules::takeSettleReading (stager, tracker).status == rules::SettleStatus::stable)
                stableAt = static_cast<double> (next * SettleTracker::kRefreshIntervalMs) / 1000.0;
            ++next;
        }

        int rate;
        SettleTracker tracker;
        std::int64_t next = 1;
        std::optional<double> stableAt;
    };

    // The first two channels of interleaved frames, into two arrays. Stereo,
    // the common case, has a loop of its own with a fixed stride, which the
    // compiler turns into shuffles.
    void splitFirstTwo (const float* interleaved, int channels, int frames, float* left, float* right) noexcept
    {
        if (channels == 2)
        {
            for (int i = 0; i < frames; ++i)
            {
                left[i] = interleaved[2 * i];
                right[i] = interleaved[2 * i + 1];
            }
            return;
        }

        const auto stride = static_cast<std::size_t> (channels);
        for (std::size_t i = 0; i < static_cast<std::size_t> (frames); ++i)
        {
            left[i] = interleaved[i * stride];
            right[i] = interleaved[i * stride + 1];
        }
    }

    void setTotal (Progress* progress, const InputFile& in, int pass)
    {
        if (progress == nullptr)
            return;
        progress->sampleRate.store (in.sampleRate());
        if (pass == 0)
            progress->framesTotal.store (in.frames());
    }

    void addDone (Progress* progress, int frames)
    {
        if (progress != nullptr)
            progress->framesDone.fetch_add (frames);
    }

    // NaN and infinite samples, counted over a file's interleaved chunks,
    // with the first one's place. The test on each sample is on its bits
    // (all exponent bits set), so it holds whatever the floating-point
    // options; a chunk without any costs one pass of branch-free integer
    // tests.
    class NonFiniteSamples
    {
    public:
        explicit NonFiniteSamples (int numChannels)
            : channels (numChannels)
        {
        }

        template <typename Sample>
        void scan (const Sample* data, int frames, std::int64_t firstFrame) noexcept
        {
            const auto count = static_cast<std::size_t> (frames) * static_cast<std::size_t> (channels);
            bool any = false;
            for (std::size_t i = 0; i < count; ++i)
                any |= isNonFinite (data[i]);
            if (!any)
                return;

            for (std::size_t i = 0; i < count; ++i)
            {
                if (!isNonFinite (data[i]))
                    continue;
                if (found == 0)
                {
                    firstAt = firstFrame + static_cast<std::int64_t> (i / static_cast<std::size_t> (channels));
                    firstChannel = static_cast<int> (i % static_cast<std::size_t> (channels)) + 1;
                }
                ++found;
            }
        }

        // Throws the file's error when any sample was not finite.
        void check() const
        {
            if (found > 0)
                throw StageError ("non-finite samples: " + std::to_string (found) + " (first at frame " +
                                  std::to_string (firstAt) + ", channel " + std::to_string (firstChannel) + ")");
        }

        static bool isFinite (double v) noexcept { return !isNonFinite (v); }

    private:
        static bool isNonFinite (float v) noexcept
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            return (bits & 0x7f800000u) == 0x7f800000u;
        }

        static bool isNonFinite (double v) noexcept
        {
            std::uint64_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
        }

        int channels;
        std::int64_t found = 0;
        std::int64_t firstAt = 0;
        int firstChannel = 0;
    };

    // Integer PCM samples times a gain, to integer PCM of the given depth,
    // both left-aligned in 32 bits as libsndfile gives and takes integers.
    // The product is taken in double precision. A product the depth holds
    // exactly (digital silence, or every sample of a 0 dB copy) is written
    // as it is; every other one gets triangular (TPDF) dither of +/-1 LSB and
    // is rounded. A product that rounds beyond full scale is limited, and
    // counted; one that only the dither takes past it is limited quietly.
    class Quantiser
    {
    public:
        Quantiser (int depth, float linearGain)
            : fullScale (std::ldexp (1.0, depth - 1))
            , shift (32 - depth)
            , gain (static_cast<double> (linearGain) * std::ldexp (1.0, depth - 32))
        {
        }

        int quantise (int sample) noexcept
        {
            const double exact = static_cast<double> (sample) * gain;
            double v = exact;
            if (std::floor (v) < v)
                v = std::floor (v + uniform() - uniform() + 0.5);

            // Limited by the gain: written at full scale, whatever the
            // dither; limited by the dither alone: held at full scale.
            const double nearest = std::nearbyint (exact);
            if (nearest > fullScale - 1.0 || nearest < -fullScale)
            {
                ++limited;
                v = nearest < 0.0 ? -fullScale : fullScale - 1.0;
            }
            else
            {
                v = std::clamp (v, -fullScale, fullScale - 1.0);
            }
            return static_cast<int> (static_cast<std::uint32_t> (static_cast<int> (v)) << shift);
        }

        std::int64_t limitedSamples() const noexcept { return limited; }

    private:
        // A small generator with a fixed seed, so a copy is the same on
        // every run.
        double uniform() noexcept
        {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            return static_cast<double> ((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
        }

        double fullScale;
        int shift;
        double gain; // the linear gain, in steps of the output depth per input unit
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        std::int64_t limited = 0;
    };

    mode_t processUmask()
    {
        static const mode_t mask = []
        {
            const mode_t m = ::umask (0);
            ::umask (m);
            return m;
        }();
        return mask;
    }

    bool pathTaken (const fs::path& p)
    {
        std::error_code ec;
        return fs::exists (fs::symlink_status (p, ec));
    }

    [[noreturn]] void throwOutputExists (const fs::path& output)
    {
        throw StageError ("output exists: " + output.string() + " (--force replaces it)");
    }

    // Moves the finished temporary file to output; without force, never over
    // a file that appeared meanwhile.
    void moveIntoPlace (const std::string& from, const fs::path& output, bool force)
    {
        if (force)
        {
            if (std::rename (from.c_str(), output.c_str()) != 0)
                throw StageError ("cannot write " + output.string() + ": " + std::strerror (errno));
            return;
        }

        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            throwOutputExists (output);
        if (errno != EINVAL && errno != ENOSYS)
            throw StageError ("cannot write " + output.string() + ": " + std::strerror (errno));

        // A file system without the no-replace rename: a hard link also fails
        // when the name is taken.
        if (::link (from.c_str(), output.c_str()) != 0)
        {
            if (errno == EEXIST)
                throwOutputExists (output);
            throw StageError ("cannot write " + output.string() + ": " + std::strerror (errno));
        }
        ::unlink (from.c_str());
    }
} // namespace

Result measureFile (const std::string& path, const Settings& settings, Progress* progress)
{
    Result result;
    result.file = path;
    result.mode = settings.mode;
    result.targetDb = rules::heldTargetDb (settings.targetDb);

    try
    {
        InputFile in (path);
        result.format = FileFormat{ in.channels(), in.sampleRate(), in.frames(), in.format() };
        setTotal (progress, in, 0);

        // The stager as processBlock drives it: mode and target stored, a
        // reset requested and taken at the first block.
        GainStager stager;
        stager.measureMode.store (settings.mode);
        stager.targetDb.store (result.targetDb);
        stager.requestReset();

        const int blockSize = std::max (1, settings.blockSize);
        const int chunkFrames = framesPerRead (blockSize);
        const int fileChannels = in.channels();
        const int measured = std::min (fileChannels, 2);

        // A mono file's frames are its channel; the others are split into
        // the two measured channels.
        std::vector<float> planar (fileChannels > 1 ? 2 * static_cast<std::size_t> (chunkFrames) : 0);
        float* channels[2] = { planar.data(), planar.data() + (fileChannels > 1 ? chunkFrames : 0) };

        SettleReplay settle (in.sampleRate());
        NonFiniteSamples nonFinite (fileChannels);
        std::int64_t position = 0;

        const std::int64_t decoded =
            in.readAll (chunkFrames,
                        [&] (float* interleaved, int frames)
                        {
                            const std::int64_t chunkStart = position;
                            if (fileChannels == 1)
                                channels[0] = interleaved;
                            else
                                splitFirstTwo (interleaved, fileChannels, frames, channels[0], channels[1]);

                            for (int start = 0; start < frames; start += blockSize)
                            {
                                const int length = std::min (blockSize, frames - start);
                                settle.readBefore (position + length, stager);

                                const juce::AudioBuffer<float> block (channels, measured, start, length);
                                stager.applyPendingReset();
                                stager.accumulate (block);
                                position += length;
                            }
                            // The measured channels' sums of squares stay
                            // finite until a non-finite sample arrives, and
                            // from then on are not: only then, and for the
                            // channels that are not measured, is the chunk
                            // searched.
                            if (fileChannels > 2 || !NonFiniteSamples::isFinite (stager.sumSquares[0].load()) ||
                                !NonFiniteSamples::isFinite (stager.sumSquares[1].load()))
                                nonFinite.scan (interleaved, frames, chunkStart);
                            addDone (progress, frames);
                        });
        nonFinite.check();
        result.format->frames = decoded;
        settle.readUpTo (position, stager);

        Measurement m;
        m.measuredDb = stager.getMeasuredDb();
        m.suggestedGainDb = stager.getSuggestedGainDb();
        // The window's peak warning.
        const float peak = stager.getMaxPeak();
        m.peakDb = rules::peakDb (peak);
        m.projectedPeakDb = rules::projectedPeakDb (peak, m.suggestedGainDb);
        m.peakWarning = rules::peaksWillExceedFullScale (peak, m.suggestedGainDb);
        m.stableAfterSeconds = settle.stableAfterSeconds();
        result.measurement = m;
    }
    catch (const StageError& e)
    {
        result.measurement.reset();
        result.error = e.what();
    }
    catch (const std::exception& e)
    {
        result.measurement.reset();
        result.error = std::string ("failed: ") + e.what();
    }
    return result;
}

fs::path copyPathFor (const fs::path& input, const fs::path& outDir, const CopyOptions& options)
{
    auto name = input.filename();
    if (!options.keepFormat)
        name.replace_extension (".wav");
    return outDir / name;
}

std::int64_t writeCopy (const std::string& input, const fs::path& output, float gainDb, const CopyOptions& options,
                        Progress* progress, std::int64_t measuredFrames)
{
    if (!options.force && pathTaken (output))
        throwOutputExists (output);

    InputFile in (input);
    setTotal (progress, in, 1);

    SF_INFO outInfo{};
    outInfo.channels = in.channels();
    outInfo.samplerate = in.sampleRate();
    // A float WAV; RF64 when its data would not fit in the 4 GB a WAV can
    // address. A stream of unknown length is judged by the frames measured.
    const bool lengthUnknown = in.frames() == 0;
    const auto length = lengthUnknown ? measuredFrames : in.frames();
    const bool large = static_cast<double> (length) * in.channels() * 4.0 >= 4.0e9;
    outInfo.format = options.keepFormat ? in.format() : ((large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT);
    if (!sf_format_check (&outInfo))
        throw StageError ("cannot write a copy in the input's format");

    PendingFile temporary (output.parent_path());
    // mkstemp makes the file private to its owner; give it the mode any new
    // file of this process gets.
    ::fchmod (temporary.descriptor(), 0666 & ~processUmask());
    SNDFILE* out = nullptr;
    {
        const std::lock_guard<std::mutex> lock (sndfileOpenLock());
        out = sf_open_fd (temporary.descriptor(), SFM_WRITE, &outInfo, SF_TRUE);
        if (out == nullptr)
        {
            ::close (temporary.descriptor());
            throw StageError (std::string ("cannot write the copy (libsndfile: ") + sf_strerror (nullptr) + ")");
        }
    }

    // Encodings libsndfile converts to itself (other than integer PCM, which
    // is quantised here) saturate instead of wrapping.
    sf_command (out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The plug-in's linear gain: 10^(dB/20) in single precision with the
    // framework's -100 dB floor.
    const float gain = juce::Decibels::decibelsToGain (gainDb);
    const int bits = options.keepFormat ? integerPcmBits (in.format()) : 0;
    const bool doubles = options.keepFormat && (in.format() & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
    const auto numChannels = static_cast<std::size_t> (in.channels());
    const std::size_t chunkSamples = static_cast<std::size_t> (kReadFrames) * numChannels;
    NonFiniteSamples nonFinite (in.channels());
    std::int64_t position = 0;
    std::int64_t limited = 0;

    const auto written = [&] (sf_count_t count, int frames)
    {
        if (count != frames)
            throw StageError (std::string ("cannot write the copy (libsndfile: ") + sf_strerror (out) + ")");
        position += frames;
        addDone (progress, frames);
    };

    try
    {
        if (bits > 0)
        {
            Quantiser quantiser (bits, gain);
            std::vector<int> quantised (chunkSamples);
            in.readAll (kReadFrames, std::function<void (int*, int)> (
                                         [&] (int* data, int frames)
                                         {
                                             const std::size_t count = static_cast<std::size_t> (frames) * numChannels;
                                             for (std::size_t i = 0; i < count; ++i)
                                                 quantised[i] = quantiser.quantise (data[i]);
                                             written (sf_writef_int (out, quantised.data(), frames), frames);
                                         }));
            limited = quantiser.limitedSamples();
        }
        else if (doubles)
        {
            const auto linear = static_cast<double> (gain);
            std::vector<double> scaled (chunkSamples);
            in.readAll (kReadFrames, std::function<void (double*, int)> (
                                         [&] (double* data, int frames)
                                         {
                                             nonFinite.scan (data, frames, position);
                                             const std::size_t count = static_cast<std::size_t> (frames) * numChannels;
                                             for (std::size_t i = 0; i < count; ++i)
                                                 scaled[i] = data[i] * linear;
                                             written (sf_writef_double (out, scaled.data(), frames), frames);
                                         }));
        }
        else
        {
            // One single-precision multiply per sample, as processBlock.
            std::vector<float> scaled (chunkSamples);
            in.readAll (kReadFrames, std::function<void (float*, int)> (
                                         [&] (float* data, int frames)
                                         {
                                             nonFinite.scan (data, frames, position);
                                             const std::size_t count = static_cast<std::size_t> (frames) * numChannels;
                                             for (std::size_t i = 0; i < count; ++i)
                                                 scaled[i] = data[i] * gain;
                                             written (sf_writef_float (out, scaled.data(), frames), frames);
                                         }));
        }
        nonFinite.check();
    }
    catch (...)
    {
        sf_close (out);
        throw;
    }

    if (sf_close (out) != 0)
        throw StageError ("cannot finish writing the copy");

    temporary.commit ([&] (const std::string& path) { moveIntoPlace (path, output, options.force); });
    return limited;
}
} // namespace zeph::stage
