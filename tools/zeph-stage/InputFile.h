// InputFile: an audio file opened for decoding, and StageError, the reason a file fails.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zeph::stage
{
// A file that cannot be measured or written, with the reason in words.
class StageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An audio file opened for decoding through libsndfile, refused unless it is
// a WAV (also RF64), AIFF, FLAC or Ogg file with at least one frame whose
// header does not promise more audio than the file holds. A FLAC stream may
// leave its length unknown (a STREAMINFO total of 0, as streaming encoders
// write it): such a file is decoded to the end of its stream.
class InputFile
{
public:
    // Throws StageError naming the reason: missing, unreadable, not audio,
    // unsupported format, truncated, no frames.
    explicit InputFile (const std::string& path);
    ~InputFile();

    InputFile (const InputFile&) = delete;
    InputFile& operator= (const InputFile&) = delete;

    int channels() const noexcept { return info.channels; }
    int sampleRate() const noexcept { return info.samplerate; }
    // The frames the header declares; 0 when the length is unknown.
    std::int64_t frames() const noexcept { return lengthKnown ? info.frames : 0; }
    // libsndfile's format code (major format, encoding and byte order).
    int format() const noexcept { return info.format; }

    // Decodes the whole file in order, in chunks of chunkFrames interleaved
    // frames (the last one may be shorter), calling fn (data, frames) for
    // each; fn may use the chunk's memory as its own until it returns. Float
    // samples are libsndfile's -1..1 scale; integers its left-aligned 32-bit
    // form, which holds every integer PCM sample exactly, also of 32-bit
    // files; doubles hold a double file's samples exactly. Returns the frames
    // decoded. Throws StageError when decoding fails, ends before the number
    // of frames the header declares, or yields no frame.
    std::int64_t readAll (int chunkFrames, const std::function<void (float*, int)>& fn);
    std::int64_t readAll (int chunkFrames, const std::function<void (int*, int)>& fn);
    std::int64_t readAll (int chunkFrames, const std::function<void (double*, int)>& fn);

private:
    template <typename Sample>
    std::int64_t read (int chunkFrames, const std::function<void (Sample*, int)>& fn);

    std::string path;
    SF_INFO info{};
    bool lengthKnown = true;
    SNDFILE* file = nullptr;
};

// libsndfile keeps the error of a failed open in one place for the whole
// process: an open and the reading of its error are made under this lock, so
// files opened on several threads each get their own reason.
std::mutex& sndfileOpenLock() noexcept;

// True for the integer PCM encodings, which a copy in the input's own format
// writes with dither.
bool isIntegerPcm (int format) noexcept;

// Bits of an integer PCM encoding (8, 16, 24 or 32); 0 for any other.
int integerPcmBits (int format) noexcept;
} // namespace zeph::stage
