// ZEPH — gain-staging audio effect plug-in.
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
// header does not promise more audio than the file holds.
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
    std::int64_t frames() const noexcept { return info.frames; }
    // libsndfile's format code (major format, encoding and byte order).
    int format() const noexcept { return info.format; }

    // Decodes the whole file in order, in chunks of chunkFrames interleaved
    // float frames (the last one may be shorter), calling fn (data, frames)
    // for each; fn may use the chunk's memory as its own until it returns.
    // Throws StageError when decoding fails or ends before the number of
    // frames the header declares.
    void readAll (int chunkFrames, const std::function<void (float*, int)>& fn);

private:
    std::string path;
    SF_INFO info{};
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
