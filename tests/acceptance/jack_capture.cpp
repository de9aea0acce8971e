// jack_capture: records JACK ports from the transport's start, for the Qtractor suite.
// SPDX-License-Identifier: GPL-3.0-or-later
//
//   jack_capture OUT.wav FRAMES PORT...
//
// A JACK client of the Qtractor suite (qtractor_acceptance.py, which builds
// it): on the server JACK_DEFAULT_SERVER names, it waits up to 300 s for each
// PORT (Qtractor registers its ports while it loads the session, a few
// seconds on an idle machine), connects it to an input of its own, checks that the transport stands
// at frame 0, starts the transport and records FRAMES frames of every port
// from the period it asked the transport to start in (so the recording holds
// all a transport follower plays while the transport starts), then stops the
// transport and writes them as a 32-bit float WAV, one channel per port. It never starts a
// server. Prints how many XRUNs the server reported while it ran. Exit
// status: 0 recorded, 1 failed (said on standard error), 2 usage.

#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Capture
{
    std::vector<jack_port_t*> inputs;
    std::vector<std::vector<float>> channels; // allocated before activation
    std::size_t frames = 0;
    std::atomic<bool> armed{ false };
    std::atomic<std::size_t> recorded{ 0 };
    std::atomic<int> xruns{ 0 };
};

int process (jack_nframes_t nframes, void* arg)
{
    auto& c = *static_cast<Capture*> (arg);
    const auto done = c.recorded.load (std::memory_order_relaxed);
    if (done >= c.frames || !c.armed.load (std::memory_order_acquire))
        return 0;
    const auto n = std::min<std::size_t> (nframes, c.frames - done);
    for (std::size_t ch = 0; ch < c.inputs.size(); ++ch)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (c.inputs[ch], nframes));
        std::memcpy (c.channels[ch].data() + done, in, n * sizeof (float));
    }
    c.recorded.store (done + n, std::memory_order_release);
    return 0;
}

int onXrun (void* arg)
{
    static_cast<Capture*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

void put32 (std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = { static_cast<unsigned char> (v), static_cast<unsigned char> (v >> 8),
                                 static_cast<unsigned char> (v >> 16), static_cast<unsigned char> (v >> 24) };
    std::fwrite (b, 1, 4, f);
}

void put16 (std::FILE* f, std::uint16_t v)
{
    const unsigned char b[2] = { static_cast<unsigned char> (v), static_cast<unsigned char> (v >> 8) };
    std::fwrite (b, 1, 2, f);
}

bool writeWav (const char* path, const Capture& c, std::uint32_t rate)
{
    std::FILE* f = std::fopen (path, "wb");
    if (f == nullptr)
        return false;
    const auto channels = static_cast<std::uint32_t> (c.channels.size());
    const auto bytes = static_cast<std::uint32_t> (c.frames * channels * 4);
    std::fwrite ("RIFF", 1, 4, f);
    put32 (f, 36 + bytes);
    std::fwrite ("WAVEfmt ", 1, 8, f);
    put32 (f, 16);
    put16 (f, 3); // IEEE float
    put16 (f, static_cast<std::uint16_t> (channels));
    put32 (f, rate);
    put32 (f, rate * channels * 4);
    put16 (f, static_cast<std::uint16_t> (channels * 4));
    put16 (f, 32);
    std::fwrite ("data", 1, 4, f);
    put32 (f, bytes);
    for (std::size_t i = 0; i < c.frames; ++i)
        for (const auto& ch : c.channels)
            std::fwrite (&ch[i], sizeof (float), 1, f);
    return std::fclose (f) == 0;
}

int fail (jack_client_t* client, const std::string& why)
{
    std::fprintf (stderr, "jack_capture: %s\n", why.c_str());
    if (client != nullptr)
        jack_client_close (client);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4 || std::atol (argv[2]) <= 0)
    {
        std::fprintf (stderr, "usage: jack_capture OUT.wav FRAMES PORT...\n");
        return 2;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open ("zeph-capture", JackNoStartServer, &status);
    if (client == nullptr)
        return fail (nullptr, "no JACK server (status " + std::to_string (static_cast<int> (status)) + ")");

    Capture capture;
    capture.frames = static_cast<std::size_t> (std::atol (argv[2]));
    const std::vector<std::string> sources (argv + 3, argv + argc);
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        auto* port = jack_port_register (client, ("in_" + std::to_string (i + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsInput, 0);
        if (port == nullptr)
            return fail (client, "cannot register an input port");
        capture.inputs.push_back (port);
        capture.channels.emplace_back (capture.frames, 0.0f);
    }
    jack_set_process_callback (client, process, &capture);
    jack_set_xrun_callback (client, onXrun, &capture);
    if (jack_activate (client) != 0)
        return fail (client, "cannot activate the client");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (300);
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        while (jack_port_by_name (client, sources[i].c_str()) == nullptr)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return fail (client, "no port " + sources[i] + " after 300 s");
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        if (jack_connect (client, sources[i].c_str(), jack_port_name (capture.inputs[i])) != 0)
            return fail (client, "cannot connect " + sources[i]);
    }

    jack_position_t position;
    if (jack_transport_query (client, &position) != JackTransportStopped || position.frame != 0)
        return fail (client, "the transport does not stand at frame 0 (frame " + std::to_string (position.frame) + ")");
    capture.armed.store (true, std::memory_order_release);
    jack_transport_start (client);

    // Each period takes its time at least (twice that on the suite's dummy
    // driver); a busy machine stretches it further: allow a minute and twenty
    // times the recording.
    const auto rate = jack_get_sample_rate (client);
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds (60000 + 20 * 1000 * capture.frames / rate);
    while (capture.recorded.load (std::memory_order_acquire) < capture.frames)
    {
        if (std::chrono::steady_clock::now() > limit)
            return fail (client, "recorded only " + std::to_string (capture.recorded.load()) + " of " +
                                     std::to_string (capture.frames) + " frames before its time limit");
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    jack_transport_stop (client);
    jack_deactivate (client);
    const int xruns = capture.xruns.load();
    jack_client_close (client);
    if (!writeWav (argv[1], capture, rate))
        return fail (nullptr, std::string ("cannot write ") + argv[1]);
    std::printf ("jack_capture: %zu frames of %zu port(s) at %u Hz, %d XRUN(s)\n", capture.frames, sources.size(), rate,
                 xruns);
    return 0;
}
