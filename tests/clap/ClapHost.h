// ClapHost: the test suite's own CLAP host, written against the CLAP headers alone, that loads the built ZEPH.clap.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// A small but complete CLAP host for the tests of tests/clap: it loads the
// built ZEPH.clap as a shared library (dlopen; LoadLibrary in the Windows
// build of the tests), creates instances through its factory and drives them
// the way a DAW does, with a main thread (the thread that made the host) and
// an audio thread of its own for processing.
//
// It offers the plug-in the host extensions a Linux DAW offers (thread-check,
// log, params, state, latency, tail, gui, timer-support, posix-fd-support
// (not on Windows), audio-ports, note-ports, and track-info once it is given
// a track), and checks every call the plug-in makes into it:
// a function the CLAP headers mark [main-thread] called from any other
// thread, [audio-thread] from any other, [!audio-thread] from the audio
// thread, and every message the plug-in logs as an error or as misbehaviour
// (its checks of this host's calls included) are recorded as problems, which
// every test reads.
//
// Nothing here uses the framework: the tests compare what this host sees with
// what the framework's own VST3 host sees of the VST3 build.
#pragma once

#include <clap/clap.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zeph::clap_test
{
// The plug-in's CLAP id and the built ZEPH.clap.
inline constexpr const char* kPluginId = "audio.orvane.zeph";
std::string& clapFile();

// The loaded ZEPH.clap: opened and its entry initialised once, on first
// use, for the whole program (as a DAW keeps a scanned module); unload()
// deinitialises it at the program's end.
class Module
{
public:
    static Module& get();
    static void unload();

    const clap_plugin_entry* entry() const { return entryPoint; }
    const clap_plugin_factory* factory() const { return pluginFactory; }
    const std::string& error() const { return loadError; }

private:
    Module();
    void* handle = nullptr;
    const clap_plugin_entry* entryPoint = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
    bool initialised = false;
    std::string loadError;
};

// An event the plug-in pushed to the host, with the block it came in (-1 for
// params.flush on the main thread).
struct OutEvent
{
    uint16_t type = 0;
    clap_id paramId = CLAP_INVALID_ID;
    double value = 0.0;
    int64_t block = -1;
};

class Host
{
public:
    Host();
    ~Host();

    const clap_host* clapHost() const { return &host; }

    // The plug-in this host serves, for its timers, fds and callbacks.
    void attach (const clap_plugin* plugin);

    // Threads: the main thread is the one that made the host; the audio
    // thread is the one running processing at the moment.
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    bool onAudioThread() const;
    void setAudioThread (std::thread::id id);

    // What went wrong: thread rules broken by the plug-in, its error and
    // misbehaviour logs. Empty while all is well.
    std::vector<std::string> problems() const;
    void problem (const std::string& what);

    // The main thread's work between two looks at the plug-in, as a DAW's
    // event loop does it: due timers, readable descriptors, a requested
    // callback, and a requested parameter flush while nothing processes.
    void pump();
    // Pumps for the given time, or until done() turns true.
    void pumpFor (std::chrono::milliseconds time, const std::function<bool()>& done = {});

    // Counters and the last values of the plug-in's calls into the host.
    struct Calls
    {
        int requestFlush = 0, requestCallback = 0, requestRestart = 0, requestProcess = 0;
        int paramsRescan = 0, paramsClear = 0, markDirty = 0, latencyChanged = 0, tailChanged = 0;
        int requestResize = 0, resizeHintsChanged = 0, timersRegistered = 0, fdsRegistered = 0;
        int threadChecks = 0, trackInfoGets = 0;
        uint32_t resizeWidth = 0, resizeHeight = 0;
    };
    Calls calls() const;

    // Events the plug-in pushed, in order (from process and params.flush).
    std::vector<OutEvent> outEvents() const;
    void clearOutEvents();
    void pushOutEvent (const OutEvent& e);

    // Called when the plug-in asks for a new GUI size (after the host agreed).
    std::function<void (uint32_t, uint32_t)> onResize;

    // Processing runs; the host then leaves parameter flushes to process.
    std::atomic<bool> processing{ false };

    // The track the plug-in is on, as track-info tells it. A host given one
    // offers track-info to the instances made after; the instance's
    // track_info.changed tells it of a new one.
    struct Track
    {
        std::string name;
        clap_color colour;
    };
    void setTrack (const Track& newTrack);

private:
    static const void* getExtension (const clap_host*, const char* id);
    static Host& of (const clap_host* h) { return *static_cast<Host*> (h->host_data); }
    void requireMain (const char* function);
    void requireNotAudio (const char* function);
    void requireAudio (const char* function);
    void pollDescriptors (const std::vector<std::pair<int, clap_posix_fd_flags_t>>& descriptors);

    struct Timer
    {
        clap_id id;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    clap_host host{};
    std::thread::id mainThread;
    std::atomic<std::thread::id> audioThread{};
    const clap_plugin* plugin = nullptr;

    mutable std::mutex mutex;
    std::vector<std::string> problemList;
    Calls counters;
    std::vector<OutEvent> events;
    std::vector<Timer> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    clap_id nextTimerId = 1;
    bool resizePending = false;
    std::atomic<bool> callbackRequested{ false }, flushRequested{ false };
    std::atomic<int> threadCheckCount{ 0 };
    std::optional<Track> track;

    // The extension tables the plug-in gets.
    static const clap_host_thread_check threadCheck;
    static const clap_host_log log;
    static const clap_host_params params;
    static const clap_host_state state;
    static const clap_host_latency latency;
    static const clap_host_tail tail;
    static const clap_host_gui gui;
    static const clap_host_timer_support timerSupport;
    static const clap_host_posix_fd_support posixFdSupport;
    static const clap_host_audio_ports audioPorts;
    static const clap_host_note_ports notePorts;
    static const clap_host_track_info trackInfo;
};

// Input events for one process call or flush: parameter values at sample
// offsets, kept sorted by time.
class InputEvents
{
public:
    void addParamValue (uint32_t time, clap_id param, double value);
    const clap_input_events* get() const { return &list; }
    bool empty() const { return values.empty(); }

private:
    static uint32_t sizeOf (const clap_input_events*);
    static const clap_event_header* at (const clap_input_events*, uint32_t index);

    std::vector<clap_event_param_value> values;
    clap_input_events list{ this, &sizeOf, &at };
};

// Output events of one process call or flush, handed to the host's list.
class OutputEvents
{
public:
    OutputEvents (Host& h, int64_t blockIndex)
        : host (h)
        , block (blockIndex)
    {
    }
    const clap_output_events* get() const { return &list; }

private:
    static bool tryPush (const clap_output_events*, const clap_event_header*);

    Host& host;
    int64_t block;
    clap_output_events list{ this, &tryPush };
};

// A parameter value to send while processing: at an absolute sample position.
struct ParamChange
{
    int64_t position;
    clap_id param;
    double value;
};

// One instance of ZEPH in the host, with the plug-in extensions it offers.
class Instance
{
public:
    explicit Instance (Host& host);
    ~Instance();

    bool valid() const { return plugin != nullptr && initialised; }

    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_tail* tail = nullptr;
    const clap_plugin_audio_ports* audioPorts = nullptr;
    const clap_plugin_note_ports* notePorts = nullptr;
    const clap_plugin_timer_support* timerSupport = nullptr;
    const clap_plugin_posix_fd_support* posixFdSupport = nullptr;
    const clap_plugin_audio_ports_config* portsConfig = nullptr;
    const clap_plugin_track_info* trackInfo = nullptr;

    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool active() const { return isActive; }

    // Processes audio in blocks of the given sizes on an audio thread of its
    // own (start_processing, process per block, stop_processing), sending
    // each change at its sample position, while this (the main) thread pumps
    // the host. The blocks have the channels audio-ports gives the main
    // input: stereo, or mono after the "Mono" configuration, which takes the
    // left channel and gives an output whose right channel is empty. Returns
    // the output, or nothing when a call failed (a problem is recorded).
    struct Stereo
    {
        std::vector<float> left, right;
        size_t size() const { return left.size(); }
    };
    std::optional<Stereo> processOnAudioThread (const Stereo& input, const std::vector<uint32_t>& blockSizes,
                                                const std::vector<ParamChange>& changes = {});

    // The channels of the main input or output as audio-ports gives them
    // (0 without one).
    uint32_t mainChannels (bool isInput) const;
    // The audio-ports-config configurations, in the plug-in's order.
    std::vector<clap_audio_ports_config> portsConfigs() const;

    // Parameters.
    std::vector<clap_param_info> paramInfos() const;
    std::optional<double> value (clap_id id) const;
    std::optional<std::string> valueToText (clap_id id, double value) const;
    std::optional<double> textToValue (clap_id id, const std::string& text) const;
    // params.flush on the main thread (not processing): sets values.
    void flush (const std::vector<std::pair<clap_id, double>>& values);

    // State through the state extension, in memory. load() hands the bytes
    // over in reads of at most chunk bytes; with failAfter set, the stream
    // reports an error once that many bytes have been read.
    std::optional<std::vector<uint8_t>> save() const;
    bool load (const std::vector<uint8_t>& bytes, size_t chunk = 4096, std::optional<size_t> failAfter = {}) const;

private:
    friend class Runner;
    Host& host;
    bool initialised = false;
    bool isActive = false;
    uint32_t maxFrames = 0;
};

// Processing that keeps going on an audio thread of its own, as a DAW's
// while the user works in the plug-in's window: stereo blocks of a fixed
// size from a source, paced at about the sample rate, until stop(). The main
// thread keeps pumping the host meanwhile.
class Runner
{
public:
    using Source = std::function<void (float* left, float* right, uint32_t frames, int64_t position)>;
    Runner (Instance& instance, Host& host, double sampleRate, uint32_t frames, Source source);
    ~Runner();
    void stop();

    // The last block processed: its input and output (left channel).
    struct Block
    {
        std::vector<float> input, output;
    };
    Block last() const;
    int64_t blocks() const { return blockCount; }

private:
    Host& host;
    std::atomic<bool> running{ true };
    std::atomic<int64_t> blockCount{ 0 };
    mutable std::mutex mutex;
    Block lastBlock;
    std::thread thread;
};

// The CLAP id of a parameter by its name, or CLAP_INVALID_ID.
clap_id paramIdByName (const Instance& instance, const std::string& name);
} // namespace zeph::clap_test
