// zeph-stage-decode: the decoding baseline of the zeph-stage benchmark (scripts/bench-stage.sh).
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Decodes each file given with libsndfile, in the same reads zeph-stage
// makes, and does nothing else.
#include <sndfile.h>

#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    // The read size of zeph-stage at its default block size.
    constexpr sf_count_t kReadFrames = 16384;
    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open (argv[i], SFM_READ, &info);
        if (file == nullptr)
        {
            std::fprintf (stderr, "zeph-stage-decode: %s: %s\n", argv[i], sf_strerror (nullptr));
            status = 1;
            continue;
        }

        std::vector<float> buffer (static_cast<std::size_t> (kReadFrames * info.channels));
        sf_count_t total = 0;
        for (sf_count_t n; (n = sf_readf_float (file, buffer.data(), kReadFrames)) > 0;)
            total += n;

        if (total != info.frames || sf_error (file) != SF_ERR_NO_ERROR)
        {
            std::fprintf (stderr, "zeph-stage-decode: %s: decoded %lld of %lld frames\n", argv[i],
                          static_cast<long long> (total), static_cast<long long> (info.frames));
            status = 1;
        }
        sf_close (file);
    }
    return status;
}
