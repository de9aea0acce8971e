// InputFile: opening and decoding an audio file with libsndfile, with the checks that refuse an unusable one.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zeph::stage
{
namespace
{
    namespace fs = std::filesystem;

    // Lets unique_ptr close the FILE on every return path of audioChunkShortfall.
    struct FileCloser
    {
        void operator() (std::FILE* f) const noexcept { std::fclose (f); }
    };

    // Builds an integer least significant byte first, or reversed when bigEndian: the bytes 00 00
    // 01 00 read as 0x10000 little-endian and 0x100 big-endian.
    std::uint64_t readUnsigned (const unsigned char* p, int bytes, bool bigEndian) noexcept
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t> (p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }

    struct Shortfall
    {
        std::uint64_t declared;
        std::uint64_t available;
    };

    // libsndfile opens a WAV or AIFF file whose audio chunk declares more
    // bytes than the file holds and quietly decodes what is there. This walks
    // the chunks itself and compares the declared size of the audio chunk
    // ("data", or "SSND") with the bytes that follow its header. A size of 0,
    // or 0xFFFFFFFF outside RF64, is the mark of a writer that could not seek
    // back to fill it in; libsndfile then reads to the end, and so is no
    // shortfall.
    std::optional<Shortfall> audioChunkShortfall (const std::string& path, std::uint64_t fileSize)
    {
        // Any failure to open or read here yields no shortfall, so the check refuses a file only
        // on sizes it has actually read.
        std::unique_ptr<std::FILE, FileCloser> f (std::fopen (path.c_str(), "rb"));
        if (f == nullptr)
            return std::nullopt;

        unsigned char head[12];
        if (std::fread (head, 1, sizeof head, f.get()) != sizeof head)
            return std::nullopt;

        const auto is = [] (const unsigned char* p, const char* id) { return std::memcmp (p, id, 4) == 0; };
        const bool riff = is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64");
        const bool aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));
        // A FLAC or Ogg file, or anything else that is not WAVE or AIFF/AIFC, has no chunk sizes
        // to compare.
        if (!(riff && is (head + 8, "WAVE")) && !aiff)
            return std::nullopt;

        // RIFX and AIFF store sizes big-endian, RIFF and RF64 little-endian.
        const bool bigEndian = aiff || is (head, "RIFX");
        const bool rf64 = is (head, "RF64");
        const char* audioId = aiff ? "SSND" : "data";
        // Stays 0 unless a ds64 chunk comes before the audio chunk.
        std::uint64_t ds64DataSize = 0;

        // The walk starts after the 12-byte header and goes on while a full 8-byte chunk header
        // fits; running off the end without an audio chunk is no shortfall.
        for (std::uint64_t pos = 12; pos + 8 <= fileSize;)
        {
            unsigned char chunk[8];
            if (fseeko (f.get(), static_cast<off_t> (pos), SEEK_SET) != 0 || std::fread (chunk, 1, 8, f.get()) != 8)
                return std::nullopt;
            const std::uint64_t size32 = readUnsigned (chunk + 4, 4, bigEndian);

            // In RF64 the real sizes sit in the ds64 chunk; bytes 8 to 15 of its body, always
            // little-endian, are taken as the audio chunk's size.
            if (rf64 && is (chunk, "ds64") && size32 >= 16)
            {
                unsigned char sizes[16];
                if (std::fread (sizes, 1, sizeof sizes, f.get()) != sizeof sizes)
                    return std::nullopt;
                ds64DataSize = readUnsigned (sizes + 8, 8, false);
            }

            if (is (chunk, audioId))
            {
                const bool open = size32 == 0 || (!rf64 && size32 == 0xFFFFFFFFu);
                // In RF64 a 32-bit size of 0xFFFFFFFF defers to the ds64 value rather than marking
                // an unfilled size.
                const std::uint64_t declared = rf64 && size32 == 0xFFFFFFFFu ? ds64DataSize : size32;
                // Bytes after this chunk's header: a data chunk at offset 36 in a 1000-byte file
                // has 956.
                const std::uint64_t available = fileSize - pos - 8;
                if (!open && declared > available)
                    return Shortfall{ declared, available };
                return std::nullopt;
            }

            // A body of odd size is followed by a pad byte: a 3-byte chunk at 12 puts the next
            // header at 24.
            pos += 8 + size32 + (size32 & 1);
        }
        return std::nullopt;
    }

    bool isReadableFormat (int format) noexcept
    {
        // Only the major type counts; the encoding bits are masked off.
        switch (format & SF_FORMAT_TYPEMASK)
        {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
            return true;
        default:
            return false;
        }
    }

    std::string majorFormatName (int format)
    {
        SF_FORMAT_INFO formatInfo{};
        formatInfo.format = format & SF_FORMAT_TYPEMASK;
        // An unknown major type is named by its hex code instead.
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &formatInfo, sizeof formatInfo) == 0 &&
            formatInfo.name != nullptr)
            return formatInfo.name;
        char code[32];
        std::snprintf (code, sizeof code, "format 0x%06x", static_cast<unsigned> (format & SF_FORMAT_TYPEMASK));
        return code;
    }

    std::string openFailure (int code)
    {
        const std::string message = sf_error_number (code);
        // Each refusal starts with the same words as the other checks use, with libsndfile's own
        // message in brackets.
        switch (code)
        {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "not an audio file (libsndfile: " + message + ")";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "unsupported format (libsndfile: " + message + ")";
        case SF_ERR_MALFORMED_FILE:
            return "corrupt data (libsndfile: " + message + ")";
        default:
            return "cannot open as audio (libsndfile: " + message + ")";
        }
    }
} // namespace

// Checks run in order: existence and type, a plain open, size, libsndfile's open, then what the
// header declares.
InputFile::InputFile (const std::string& pathToOpen)
    : path (pathToOpen)
{
    std::error_code ec;
    const auto status = fs::status (path, ec);
    // A missing file reads as "file not found"; any other status error keeps the system's message.
    if (ec || !fs::exists (status))
        throw StageError (ec && ec != std::errc::no_such_file_or_directory ? "cannot read: " + ec.message()
                                                                           : "file not found");
    if (fs::is_directory (status))
        throw StageError ("cannot read: is a directory");
    if (!fs::is_regular_file (status))
        throw StageError ("cannot read: not a regular file");

    // libsndfile reports a failure to open as a generic system error; ask
    // the system first so the reason is the system's own.
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw StageError (std::string ("cannot read: ") + std::strerror (errno));
        ::close (fd);
    }

    const auto fileSize = static_cast<std::uint64_t> (fs::file_size (path, ec));
    if (ec)
        throw StageError ("cannot read: " + ec.message());
    if (fileSize == 0)
        throw StageError ("not an audio file (the file is empty)");

    {
        // sf_error(nullptr) reads the process-wide error of the last failed open, so it must be
        // read under the same lock as the open.
        const std::lock_guard<std::mutex> lock (sndfileOpenLock());
        file = sf_open (path.c_str(), SFM_READ, &info);
        if (file == nullptr)
            throw StageError (openFailure (sf_error (nullptr)));
    }

    // The constructor throws from here with file already open, and the destructor does not run for
    // it, so the catch closes file before rethrowing.
    try
    {
        if (!isReadableFormat (info.format))
            throw StageError ("unsupported format: " + majorFormatName (info.format) +
                              " (zeph-stage reads WAV, AIFF, FLAC and Ogg)");
        if (info.channels < 1 || info.samplerate < 1)
            throw StageError ("corrupt data: the header declares no channels or no sample rate");

        if (const auto shortfall = audioChunkShortfall (path, fileSize))
            throw StageError ("truncated: the header declares " + std::to_string (shortfall->declared) +
                              " bytes of audio, the file holds " + std::to_string (shortfall->available));

        // libsndfile gives this length for a FLAC stream whose STREAMINFO
        // leaves the total unknown, which is legal: that stream is decoded to
        // its end. For an Ogg stream it means the end could not be found, as
        // in a file cut short.
        if (info.frames == SF_COUNT_MAX && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
            lengthKnown = false;
        else if (info.frames == SF_COUNT_MAX)
            throw StageError ("truncated or corrupt data: the end of the audio stream is missing");
        // The FLAC case of unknown length skips this check.
        if (lengthKnown && info.frames <= 0)
            throw StageError ("no audio frames");
    }
    catch (...)
    {
        sf_close (file);
        throw;
    }
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close (file);
}

namespace
{
    // The overloads choose libsndfile's read call by sample type, so read compiles once per type.
    sf_count_t readFrames (SNDFILE* file, float* data, sf_count_t frames)
    {
        return sf_readf_float (file, data, frames);
    }
    sf_count_t readFrames (SNDFILE* file, int* data, sf_count_t frames) { return sf_readf_int (file, data, frames); }
    sf_count_t readFrames (SNDFILE* file, double* data, sf_count_t frames)
    {
        return sf_readf_double (file, data, frames);
    }
} // namespace

template <typename Sample>
std::int64_t InputFile::read (int chunkFrames, const std::function<void (Sample*, int)>& fn)
{
    const auto numChannels = static_cast<std::size_t> (info.channels);
    // One chunk of interleaved samples, reused for every call to fn.
    std::vector<Sample> buffer (static_cast<std::size_t> (chunkFrames) * numChannels);
    std::int64_t total = 0;

    for (;;)
    {
        // With a known length the last chunk shrinks: 1000 frames in chunks of 480 give 480, 480,
        // 40, then 0, which ends the loop; a chunkFrames of 0 ends it at once, and the call throws
        // "no audio frames".
        const auto want = static_cast<sf_count_t> (
            lengthKnown ? std::min<std::int64_t> (chunkFrames, info.frames - total) : chunkFrames);
        if (want <= 0)
            break;

        sf_count_t got = 0;
        // A read may return fewer frames than asked, so reading repeats until the chunk is full or
        // a read returns nothing.
        while (got < want)
        {
            const sf_count_t n =
                readFrames (file, buffer.data() + static_cast<std::size_t> (got) * numChannels, want - got);
            if (n <= 0)
                break;
            got += n;
        }

        // fn has already seen every decoded frame when the check below throws.
        if (got > 0)
            fn (buffer.data(), static_cast<int> (got));
        total += got;

        const int error = sf_error (file);
        if (error != SF_ERR_NO_ERROR || (lengthKnown && got < want))
            throw StageError (
                "truncated or corrupt data: decoding stopped after " + std::to_string (total) +
                (lengthKnown ? " of " + std::to_string (info.frames) : std::string()) + " frames" +
                (error != SF_ERR_NO_ERROR ? " (libsndfile: " + std::string (sf_strerror (file)) + ")" : std::string()));
        // A stream of unknown length ends where the decoder runs out.
        if (got < want)
            break;
    }

    if (total == 0)
        throw StageError ("no audio frames");
    return total;
}

std::int64_t InputFile::readAll (int chunkFrames, const std::function<void (float*, int)>& fn)
{
    return read (chunkFrames, fn);
}

std::int64_t InputFile::readAll (int chunkFrames, const std::function<void (int*, int)>& fn)
{
    return read (chunkFrames, fn);
}

std::int64_t InputFile::readAll (int chunkFrames, const std::function<void (double*, int)>& fn)
{
    return read (chunkFrames, fn);
}

// A function-local static, created on first use and shared by every caller.
std::mutex& sndfileOpenLock() noexcept
{
    static std::mutex lock;
    return lock;
}

int integerPcmBits (int format) noexcept
{
    // Only the encoding bits count, so 16-bit PCM gives 16 in any container; float and compressed
    // encodings give 0.
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

// Defined through integerPcmBits, so the two agree on which encodings are integer PCM.
bool isIntegerPcm (int format) noexcept { return integerPcmBits (format) != 0; }
} // namespace zeph::stage
