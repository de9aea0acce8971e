// ClapHost: the test suite's CLAP host (module, host extensions, instances), on the CLAP headers alone.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClapHost.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#if defined(_WIN32)
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #define WIN32_LEAN_AND_MEAN
    #include <windows.h>
#else
    #include <dlfcn.h>
    #include <poll.h>
#endif

namespace zeph::clap_test
{
// Returns a reference to one function-local string, so a test can set the plug-in's path before
// the first Module::get opens it. With ZEPH_CLAP_FILE defined at build time it starts as that
// path, otherwise empty. The constructor of Module reads it each time one is built, so a new path
// takes effect only after Module::unload.
std::string& clapFile()
{
#ifdef ZEPH_CLAP_FILE
    static std::string file = ZEPH_CLAP_FILE;
#else
    static std::string file;
#endif
    return file;
}

//==============================================================================
namespace
{
    // Holds the one Module for the process: Module::get fills it on first use and Module::unload
    // empties it, so the library is opened at most once between two unloads.
    std::unique_ptr<Module>& loadedModule()
    {
        static std::unique_ptr<Module> module;
        return module;
    }
} // namespace

Module& Module::get()
{
    auto& module = loadedModule();
    // A module whose load failed is still stored here with its error, so later calls report the
    // same error instead of retrying.
    if (module == nullptr)
        module.reset (new Module());
    return *module;
}

namespace
{
    // The module's file opened as the platform opens a shared library.
    void* openLibrary (const std::string& file, std::string& error)
    {
#if defined(_WIN32)
        // On failure the error text carries the numeric GetLastError code, as Windows gives no
        // message here.
        void* handle = LoadLibraryA (file.c_str());
        if (handle == nullptr)
            error = "LoadLibrary " + file + ": error " + std::to_string (GetLastError());
#else
        // RTLD_NOW resolves every symbol at open, so a library with an unresolved symbol fails
        // here with a readable error instead of at its first call; RTLD_LOCAL keeps its symbols
        // out of the global namespace.
        void* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            // dlerror can return null, in which case "?" keeps the message well-formed.
            const char* why = dlerror();
            error = "dlopen " + file + ": " + (why != nullptr ? why : "?");
        }
#endif
        return handle;
    }

    // Gives null on both platforms when the library exports no symbol of that name.
    const void* librarySymbol (void* handle, const char* name)
    {
#if defined(_WIN32)
        return reinterpret_cast<const void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
#else
        return dlsym (handle, name);
#endif
    }

    void closeLibrary (void* handle)
    {
#if defined(_WIN32)
        FreeLibrary (static_cast<HMODULE> (handle));
#else
        dlclose (handle);
#endif
    }
} // namespace

Module::Module()
{
    // Each step below returns early on failure and leaves its reason in loadError; the order is
    // required: the entry is found, its CLAP version checked, init called, and only then the
    // factory asked for.
    handle = openLibrary (clapFile(), loadError);
    if (handle == nullptr)
        return;
    entryPoint = static_cast<const clap_plugin_entry*> (librarySymbol (handle, "clap_entry"));
    if (entryPoint == nullptr)
    {
        loadError = clapFile() + " exports no clap_entry";
        return;
    }
    // A library built against an incompatible CLAP version is refused before any of its functions
    // are called.
    if (!clap_version_is_compatible (entryPoint->clap_version))
    {
        loadError = "clap_entry has an incompatible CLAP version";
        return;
    }
    // initialised records whether a matching deinit is owed; unload relies on it.
    initialised = entryPoint->init (clapFile().c_str());
    if (!initialised)
    {
        loadError = "clap_entry.init returned false";
        return;
    }
    // The factory stays null on failure, and Instance checks for exactly that before creating a
    // plug-in.
    pluginFactory = static_cast<const clap_plugin_factory*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (pluginFactory == nullptr)
        loadError = "clap_entry.get_factory gives no plug-in factory";
}

// Unloads in the reverse order of loading: deinit only if init succeeded, then close the library
// only if it opened, then reset the stored module so the next Module::get loads afresh. deinit has
// to come before closing, because its code lives inside the library.
void Module::unload()
{
    auto& module = loadedModule();
    if (module == nullptr)
        return;
    if (module->initialised)
        module->entryPoint->deinit();
    if (module->handle != nullptr)
        closeLibrary (module->handle);
    module.reset();
}

//==============================================================================
const clap_host_thread_check Host::threadCheck = {
    [] (const clap_host* h)
    {
        auto& self = of (h);
        // The counter is atomic and is updated without the mutex, so the plug-in may call this
        // from any thread, the audio thread included.
        ++self.threadCheckCount;
        return self.onMainThread();
    },
    [] (const clap_host* h)
    {
        auto& self = of (h);
        ++self.threadCheckCount;
        return self.onAudioThread();
    },
};

// Only severities at or above CLAP_LOG_ERROR become problems, which in CLAP's order takes in fatal
// and the host- and plug-in-misbehaving kinds too; a null message is logged as empty text.
const clap_host_log Host::log = { [] (const clap_host* h, clap_log_severity severity, const char* msg)
                                  {
                                      // Debug, info and warnings are the plug-in's business.
                                      if (severity >= CLAP_LOG_ERROR)
                                          of (h).problem ("plug-in log (severity " + std::to_string (severity) +
                                                          "): " + (msg != nullptr ? msg : ""));
                                  } };

const clap_host_params Host::params = {
    [] (const clap_host* h, clap_param_rescan_flags)
    {
        auto& self = of (h);
        // A wrong-thread call is recorded as a problem but still counted, so a test can see both
        // that it happened and how often.
        self.requireMain ("clap_host_params.rescan");
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.paramsRescan;
    },
    [] (const clap_host* h, clap_id, clap_param_clear_flags)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_params.clear");
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.paramsClear;
    },
    [] (const clap_host* h)
    {
        auto& self = of (h);
        // request_flush may come from any thread except the audio thread; the flag is set outside
        // the lock and is consumed by the next pump.
        self.requireNotAudio ("clap_host_params.request_flush");
        {
            const std::lock_guard<std::mutex> lock (self.mutex);
            ++self.counters.requestFlush;
        }
        // Several requests before one pump still lead to only one flush, since pump exchanges the
        // flag back to false.
        self.flushRequested = true;
    },
};

const clap_host_state Host::state = { [] (const clap_host* h)
                                      {
                                          auto& self = of (h);
                                          self.requireMain ("clap_host_state.mark_dirty");
                                          const std::lock_guard<std::mutex> lock (self.mutex);
                                          ++self.counters.markDirty;
                                      } };

const clap_host_latency Host::latency = { [] (const clap_host* h)
                                          {
                                              auto& self = of (h);
                                              self.requireMain ("clap_host_latency.changed");
                                              const std::lock_guard<std::mutex> lock (self.mutex);
                                              ++self.counters.latencyChanged;
                                          } };

const clap_host_tail Host::tail = { [] (const clap_host* h)
                                    {
                                        auto& self = of (h);
                                        // This host requires tail changes to be announced from the
                                        // audio thread, inside processing.
                                        self.requireAudio ("clap_host_tail.changed");
                                        const std::lock_guard<std::mutex> lock (self.mutex);
                                        ++self.counters.tailChanged;
                                    } };

const clap_host_gui Host::gui = {
    [] (const clap_host* h)
    {
        // Counted from any thread, with no thread rule checked.
        auto& self = of (h);
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.resizeHintsChanged;
    },
    [] (const clap_host* h, uint32_t width, uint32_t height)
    {
        // Thread-safe: the window follows in the next pump, on the main thread.
        auto& self = of (h);
        // The latest requested size overwrites any earlier one not yet taken, and the request is
        // always accepted; pump passes that size to onResize. The three entries after it answer
        // show and hide with false and ignore closed.
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.requestResize;
        self.counters.resizeWidth = width;
        self.counters.resizeHeight = height;
        self.resizePending = true;
        return true;
    },
    [] (const clap_host*) { return false; },
    [] (const clap_host*) { return false; },
    [] (const clap_host*, bool) {},
};

const clap_host_timer_support Host::timerSupport = {
    [] (const clap_host* h, uint32_t periodMs, clap_id* timerId)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_timer_support.register_timer");
        // A null out-pointer is refused before anything is locked or registered.
        if (timerId == nullptr)
            return false;
        const std::lock_guard<std::mutex> lock (self.mutex);
        // A period of 0 ms is raised to 1 ms, so such a timer fires at most once per pump and
        // still gets a due time in the future.
        const auto period = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
        *timerId = self.nextTimerId++;
        self.timers.push_back ({ *timerId, period, std::chrono::steady_clock::now() + period });
        ++self.counters.timersRegistered;
        return true;
    },
    [] (const clap_host* h, clap_id timerId)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_timer_support.unregister_timer");
        const std::lock_guard<std::mutex> lock (self.mutex);
        const auto before = self.timers.size();
        self.timers.erase (std::remove_if (self.timers.begin(), self.timers.end(),
                                           [timerId] (const Timer& t) { return t.id == timerId; }),
                           self.timers.end());
        // True only if a timer with that id existed; unregistering an unknown id gives false.
        return self.timers.size() != before;
    },
};

const clap_host_posix_fd_support Host::posixFdSupport = {
    [] (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_posix_fd_support.register_fd");
        const std::lock_guard<std::mutex> lock (self.mutex);
        // The counter counts attempts, duplicates included, while emplace refuses an fd that is
        // already registered, returning false and leaving its flags unchanged.
        ++self.counters.fdsRegistered;
        return self.fds.emplace (fd, flags).second;
    },
    [] (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_posix_fd_support.modify_fd");
        const std::lock_guard<std::mutex> lock (self.mutex);
        const auto found = self.fds.find (fd);
        // Modifying an fd that was never registered fails without adding it.
        if (found == self.fds.end())
            return false;
        found->second = flags;
        return true;
    },
    [] (const clap_host* h, int fd)
    {
        auto& self = of (h);
        self.requireMain ("clap_host_posix_fd_support.unregister_fd");
        const std::lock_guard<std::mutex> lock (self.mutex);
        // True only when the fd was registered.
        return self.fds.erase (fd) == 1;
    },
};

const clap_host_audio_ports Host::audioPorts = {
    [] (const clap_host* h, uint32_t)
    {
        // This host supports no rescan flags; the calls are only checked for their thread.
        of (h).requireMain ("clap_host_audio_ports.is_rescan_flag_supported");
        return false;
    },
    [] (const clap_host* h, uint32_t) { of (h).requireMain ("clap_host_audio_ports.rescan"); },
};

const clap_host_note_ports Host::notePorts = {
    [] (const clap_host* h) -> uint32_t
    {
        // Reports no note dialects, so the plug-in cannot expect note input from this host.
        of (h).requireMain ("clap_host_note_ports.supported_dialects");
        return 0;
    },
    [] (const clap_host* h, uint32_t) { of (h).requireMain ("clap_host_note_ports.rescan"); },
};

const clap_host_track_info Host::trackInfo = { [] (const clap_host* h, clap_track_info* info)
                                               {
                                                   auto& self = of (h);
                                                   self.requireMain ("clap_host_track_info.get");
                                                   const std::lock_guard<std::mutex> lock (self.mutex);
                                                   ++self.counters.trackInfoGets;
                                                   // Track info is given only after setTrack;
                                                   // getExtension also hides the extension until then.
                                                   if (info == nullptr || !self.track)
                                                       return false;
                                                   *info = {};
                                                   info->flags =
                                                       CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
                                                   self.track->name.copy (info->name, sizeof (info->name) - 1);
                                                   info->color = self.track->colour;
                                                   return true;
                                               } };

Host::Host()
    : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    // host_data points back at this object, so the Host must stay at this address while any
    // plug-in holds its clap_host.
    host.host_data = this;
    host.name = "ZEPH test host";
    host.vendor = "Orvane Audio";
    host.url = "https://orvane.audio";
    host.version = "1.0.0";
    host.get_extension = &Host::getExtension;
    // Restart and process requests are only counted; this host never acts on them.
    host.request_restart = [] (const clap_host* h)
    {
        auto& self = of (h);
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.requestRestart;
    };
    host.request_process = [] (const clap_host* h)
    {
        auto& self = of (h);
        const std::lock_guard<std::mutex> lock (self.mutex);
        ++self.counters.requestProcess;
    };
    host.request_callback = [] (const clap_host* h)
    {
        auto& self = of (h);
        {
            const std::lock_guard<std::mutex> lock (self.mutex);
            ++self.counters.requestCallback;
        }
        // pump calls on_main_thread once for any number of requests made since the previous pump.
        self.callbackRequested = true;
    };
}

Host::~Host() = default;

const void* Host::getExtension (const clap_host* h, const char* id)
{
    // The track state is read under the lock, because setTrack may change it; a plug-in that asks
    // for track-info before setTrack gets null.
    bool hasTrack = false;
    {
        const std::lock_guard<std::mutex> lock (of (h).mutex);
        hasTrack = of (h).track.has_value();
    }
    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_THREAD_CHECK, &threadCheck },
        { CLAP_EXT_LOG, &log },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
#if !defined(_WIN32)
        { CLAP_EXT_POSIX_FD_SUPPORT, &posixFdSupport },
#endif
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_NOTE_PORTS, &notePorts },
        { CLAP_EXT_TRACK_INFO, hasTrack ? &trackInfo : nullptr },
    };
    // A null id and an unknown id both give null; posix-fd-support is in the table only off
    // Windows.
    for (const auto& [name, table] : extensions)
        if (id != nullptr && std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}

// While no plug-in is attached, pump does nothing past its thread check.
void Host::attach (const clap_plugin* p) { plugin = p; }

void Host::setTrack (const Track& newTrack)
{
    const std::lock_guard<std::mutex> lock (mutex);
    track = newTrack;
}

// Outside processing the stored id is a default std::thread::id, which equals no running thread's
// id, so every caller counts as off the audio thread.
bool Host::onAudioThread() const { return std::this_thread::get_id() == audioThread.load(); }

void Host::setAudioThread (std::thread::id id) { audioThread = id; }

// Returns a copy taken under the lock, so the caller can read it while the plug-in keeps
// reporting.
std::vector<std::string> Host::problems() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return problemList;
}

void Host::problem (const std::string& what)
{
    const std::lock_guard<std::mutex> lock (mutex);
    problemList.push_back (what);
}

void Host::requireMain (const char* function)
{
    // These checks only record; the call they guard still goes ahead.
    if (!onMainThread())
        problem (std::string (function) + " [main-thread] called from another thread");
}

void Host::requireNotAudio (const char* function)
{
    if (onAudioThread())
        problem (std::string (function) + " [!audio-thread] called from the audio thread");
}

void Host::requireAudio (const char* function)
{
    if (!onAudioThread())
        problem (std::string (function) + " [audio-thread] called from another thread");
}

Host::Calls Host::calls() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The counters are copied under the lock and the atomic thread-check count is added, giving
    // one consistent snapshot.
    auto c = counters;
    c.threadChecks = threadCheckCount.load();
    return c;
}

std::vector<OutEvent> Host::outEvents() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return events;
}

void Host::clearOutEvents()
{
    const std::lock_guard<std::mutex> lock (mutex);
    events.clear();
}

void Host::pushOutEvent (const OutEvent& e)
{
    const std::lock_guard<std::mutex> lock (mutex);
    events.push_back (e);
}

// One turn of the host's main loop, in a fixed order: due timers, the pending resize, ready
// descriptors, a requested callback, then a flush when nothing is processing.
void Host::pump()
{
    // A pump off the main thread is itself a problem and does nothing, since it would call
    // main-thread plug-in functions from the wrong thread.
    if (!onMainThread())
    {
        problem ("the test pumped the host off the main thread");
        return;
    }
    if (plugin == nullptr)
        return;

    // Due timers, called outside the lock: the plug-in may register or
    // unregister timers from inside one.
    std::vector<clap_id> due;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> descriptors;
    bool resize = false;
    uint32_t width = 0, height = 0;
    {
        // All shared state is copied under the lock and the plug-in is called only after it is
        // released, as the plug-in may call back into the host and take the lock again.
        const std::lock_guard<std::mutex> lock (mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto& t : timers)
            if (now >= t.due)
            {
                due.push_back (t.id);
                // The next due time counts from now, not from the missed one, so a pump that runs
                // 35 ms late on a 10 ms timer calls it once, not three times to catch up.
                t.due = now + t.period;
            }
        descriptors.assign (fds.begin(), fds.end());
        resize = resizePending;
        // The resize flag is cleared as it is read, so each request reaches onResize at most once.
        resizePending = false;
        width = counters.resizeWidth;
        height = counters.resizeHeight;
    }

    if (resize && onResize)
        onResize (width, height);

    if (!due.empty())
    {
        // The plug-in's timer extension is looked up on every pump that has a due timer.
        const auto* timerExt =
            static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        for (const auto id : due)
            if (timerExt != nullptr)
                timerExt->on_timer (plugin, id);
    }

    if (!descriptors.empty())
        pollDescriptors (descriptors);

    // exchange clears the flag before the call, so a request made from inside on_main_thread is
    // kept for the next pump.
    if (callbackRequested.exchange (false))
        plugin->on_main_thread (plugin);

    // While nothing processes, the host asks the plug-in for its parameter
    // changes itself; while processing, they come with the next block.
    if (!processing && flushRequested.exchange (false))
    {
        // Flushes with no input events and out-events tagged with block -1, which marks them as
        // coming from a flush and not from a process block.
        const auto* paramsExt =
            static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        if (paramsExt != nullptr)
        {
            const InputEvents none;
            const OutputEvents out (*this, -1);
            paramsExt->flush (plugin, none.get(), out.get());
        }
    }
}

void Host::pollDescriptors (const std::vector<std::pair<int, clap_posix_fd_flags_t>>& descriptors)
{
#if defined(_WIN32)
    // posix-fd-support is offered on Linux only.
    (void)descriptors;
#else
    std::vector<pollfd> polled;
    for (const auto& [fd, flags] : descriptors)
    {
        // Only the directions the plug-in registered are asked for.
        short wanted = 0;
        if ((flags & CLAP_POSIX_FD_READ) != 0)
            wanted |= POLLIN;
        if ((flags & CLAP_POSIX_FD_WRITE) != 0)
            wanted |= POLLOUT;
        polled.push_back ({ fd, wanted, 0 });
    }
    // A timeout of 0 makes poll return at once, so pump never blocks; when nothing is ready, or
    // poll fails, no plug-in call is made.
    if (poll (polled.data(), polled.size(), 0) <= 0)
        return;
    const auto* fdExt =
        static_cast<const clap_plugin_posix_fd_support*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    for (const auto& p : polled)
    {
        clap_posix_fd_flags_t flags = 0;
        if ((p.revents & POLLIN) != 0)
            flags |= CLAP_POSIX_FD_READ;
        if ((p.revents & POLLOUT) != 0)
            flags |= CLAP_POSIX_FD_WRITE;
        // poll reports errors and hang-ups even when they were not asked for, and they reach the
        // plug-in as CLAP_POSIX_FD_ERROR.
        if ((p.revents & (POLLERR | POLLHUP)) != 0)
            flags |= CLAP_POSIX_FD_ERROR;
        // Descriptors with no reported event are skipped.
        if (flags != 0 && fdExt != nullptr)
            fdExt->on_fd (plugin, p.fd, flags);
    }
#endif
}

void Host::pumpFor (std::chrono::milliseconds time, const std::function<bool()>& done)
{
    // Pumps at least once when time is positive, checks done after each pump, and simply returns
    // when the time runs out, leaving it to the caller to test the outcome.
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end)
    {
        pump();
        if (done && done())
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

//==============================================================================
void InputEvents::addParamValue (uint32_t time, clap_id param, double value)
{
    // The -1 values for note id, port, channel and key are CLAP's wildcards, so the value applies
    // to the parameter as a whole.
    clap_event_param_value e{};
    e.header.size = sizeof (e);
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = param;
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    // upper_bound keeps the list sorted by time and places a new event after any with the same
    // time: with events at 0, 5 and 5, a new one at 5 goes last, so same-time values arrive in the
    // order they were added.
    const auto at = std::upper_bound (values.begin(), values.end(), time,
                                      [] (uint32_t t, const clap_event_param_value& v) { return t < v.header.time; });
    values.insert (at, e);
}

uint32_t InputEvents::sizeOf (const clap_input_events* list)
{
    // ctx points back at the owning InputEvents, which is how the C callback finds the list.
    return static_cast<uint32_t> (static_cast<const InputEvents*> (list->ctx)->values.size());
}

const clap_event_header* InputEvents::at (const clap_input_events* list, uint32_t index)
{
    const auto& values = static_cast<const InputEvents*> (list->ctx)->values;
    // An out-of-range index gives null, not an out-of-bounds read.
    return index < values.size() ? &values[index].header : nullptr;
}

bool OutputEvents::tryPush (const clap_output_events* list, const clap_event_header* event)
{
    auto& self = *static_cast<OutputEvents*> (list->ctx);
    // Any event that is not null is recorded, whatever its space or type; only its parameter id
    // and value depend on the checks below.
    if (event == nullptr)
        return false;
    OutEvent e;
    e.type = event->type;
    e.block = self.block;
    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID)
    {
        // The size check makes sure the event really is large enough before it is read as the
        // larger struct.
        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value))
        {
            const auto* v = reinterpret_cast<const clap_event_param_value*> (event);
            e.paramId = v->param_id;
            e.value = v->value;
        }
        else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                 event->size >= sizeof (clap_event_param_gesture))
        {
            e.paramId = reinterpret_cast<const clap_event_param_gesture*> (event)->param_id;
        }
    }
    // Each event is tagged with the block that produced it, so a test can tell which block, or a
    // flush at -1, sent it.
    self.host.pushOutEvent (e);
    return true;
}

//==============================================================================
namespace
{
    template <typename Ext>
    const Ext* extension (const clap_plugin* plugin, const char* id)
    {
        return static_cast<const Ext*> (plugin->get_extension (plugin, id));
    }

    // One process call on the audio thread, as a DAW makes it: one input and
    // one output port of the given channels, the block's position and its
    // events.
    clap_process_status processBlock (const clap_plugin* plugin, float** in, float** out, uint32_t channels,
                                      uint32_t frames, int64_t position, const clap_input_events* inEvents,
                                      const clap_output_events* outEvents)
    {
        // Input and output have the same channel count and 32-bit buffers only, with no 64-bit
        // data, latency or constant mask.
        clap_audio_buffer inBuffer{ in, nullptr, channels, 0, 0 };
        clap_audio_buffer outBuffer{ out, nullptr, channels, 0, 0 };
        clap_process process{};
        // steady_time is the block's first frame counted from the start of processing, and no
        // transport is given.
        process.steady_time = position;
        process.frames_count = frames;
        process.transport = nullptr;
        process.audio_inputs = &inBuffer;
        process.audio_outputs = &outBuffer;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = inEvents;
        process.out_events = outEvents;
        return plugin->process (plugin, &process);
    }
} // namespace

Instance::Instance (Host& h)
    : host (h)
{
    // Each failure below records a problem and leaves plugin null or initialised false, which
    // valid and the destructor rely on.
    auto& module = Module::get();
    if (module.factory() == nullptr)
    {
        host.problem (module.error());
        return;
    }
    plugin = module.factory()->create_plugin (module.factory(), host.clapHost(), kPluginId);
    if (plugin == nullptr)
    {
        host.problem ("create_plugin returned nothing");
        return;
    }
    // The plug-in is attached before init, so any host call it makes during init can already find
    // it.
    host.attach (plugin);
    initialised = plugin->init (plugin);
    if (!initialised)
    {
        host.problem ("clap_plugin.init returned false");
        return;
    }
    // Extensions are queried once, after init; each pointer stays null when the plug-in does not
    // offer that extension.
    params = extension<clap_plugin_params> (plugin, CLAP_EXT_PARAMS);
    state = extension<clap_plugin_state> (plugin, CLAP_EXT_STATE);
    gui = extension<clap_plugin_gui> (plugin, CLAP_EXT_GUI);
    latency = extension<clap_plugin_latency> (plugin, CLAP_EXT_LATENCY);
    tail = extension<clap_plugin_tail> (plugin, CLAP_EXT_TAIL);
    audioPorts = extension<clap_plugin_audio_ports> (plugin, CLAP_EXT_AUDIO_PORTS);
    notePorts = extension<clap_plugin_note_ports> (plugin, CLAP_EXT_NOTE_PORTS);
    timerSupport = extension<clap_plugin_timer_support> (plugin, CLAP_EXT_TIMER_SUPPORT);
    posixFdSupport = extension<clap_plugin_posix_fd_support> (plugin, CLAP_EXT_POSIX_FD_SUPPORT);
    portsConfig = extension<clap_plugin_audio_ports_config> (plugin, CLAP_EXT_AUDIO_PORTS_CONFIG);
    trackInfo = extension<clap_plugin_track_info> (plugin, CLAP_EXT_TRACK_INFO);
}

Instance::~Instance()
{
    // A plug-in that was never created needs no teardown.
    if (plugin == nullptr)
        return;
    // CLAP requires deactivation before destroy, so an instance the test left active is
    // deactivated here.
    if (isActive)
        deactivate();
    plugin->destroy (plugin);
    // Detaching afterwards stops pump from calling a destroyed plug-in.
    host.attach (nullptr);
}

bool Instance::activate (double sampleRate, uint32_t minFrames, uint32_t maxFramesCount)
{
    // maxFrames is stored even when activation fails; every block processOnAudioThread is asked
    // for is checked against it.
    isActive = plugin->activate (plugin, sampleRate, minFrames, maxFramesCount);
    maxFrames = maxFramesCount;
    return isActive;
}

void Instance::deactivate()
{
    plugin->deactivate (plugin);
    isActive = false;
}

std::optional<Instance::Stereo> Instance::processOnAudioThread (const Stereo& input,
                                                                const std::vector<uint32_t>& blockSizes,
                                                                const std::vector<ParamChange>& changes)
{
    // Everything the audio thread needs is made here, before it starts.
    size_t total = 0;
    for (const auto size : blockSizes)
    {
        // A zero-sized block or one larger than the activated maximum is refused before any thread
        // starts.
        if (size == 0 || size > maxFrames)
        {
            host.problem ("the test asked for a block of " + std::to_string (size) + " frames, max " +
                          std::to_string (maxFrames));
            return std::nullopt;
        }
        total += size;
    }
    if (total > input.size())
    {
        host.problem ("the blocks need more input than given");
        return std::nullopt;
    }

    // Changes are given in frames from the start of the input and are placed by block: with blocks
    // of 64 and 64, a change at frame 100 goes into the second block at offset 36. Changes past
    // the last block are dropped.
    std::vector<InputEvents> blockEvents (blockSizes.size());
    {
        int64_t start = 0;
        for (size_t b = 0; b < blockSizes.size(); ++b)
        {
            for (const auto& c : changes)
                if (c.position >= start && c.position < start + blockSizes[b])
                    blockEvents[b].addParamValue (static_cast<uint32_t> (c.position - start), c.param, c.value);
            start += blockSizes[b];
        }
    }

    // The host sends the channels the plug-in's main input has now.
    const uint32_t channels = mainChannels (true);
    // Only mono and stereo main inputs are handled; with mono only the left channel is fed and the
    // right output stays empty.
    if (channels != 1 && channels != 2)
    {
        host.problem ("the main input has " + std::to_string (channels) + " channels");
        return std::nullopt;
    }
    Stereo output{ std::vector<float> (total), std::vector<float> (channels == 2 ? total : 0) };
    // Buffers are sized to maxFrames and made before the audio thread starts, so blocks only copy
    // into them.
    std::vector<float> inL (maxFrames), inR (maxFrames), outL (maxFrames), outR (maxFrames);
    std::atomic<bool> done{ false };
    bool ok = true;

    // While processing is set, pump does not flush, as the plug-in delivers parameter changes with
    // its blocks instead.
    host.processing = true;
    std::thread audio (
        [&]
        {
            // The audio thread's id is registered before start_processing, so thread checks from
            // that call already see the audio thread.
            host.setAudioThread (std::this_thread::get_id());
            if (!plugin->start_processing (plugin))
            {
                host.problem ("start_processing returned false");
                ok = false;
            }
            size_t position = 0;
            // After a failure no further block is processed, yet the failing block's output is
            // still copied out.
            for (size_t b = 0; ok && b < blockSizes.size(); ++b)
            {
                const uint32_t frames = blockSizes[b];
                const auto at = static_cast<std::ptrdiff_t> (position);
                std::copy_n (input.left.begin() + at, frames, inL.begin());
                if (channels == 2)
                    std::copy_n (input.right.begin() + at, frames, inR.begin());
                float* inChannels[] = { inL.data(), inR.data() };
                float* outChannels[] = { outL.data(), outR.data() };
                const OutputEvents outEvents (host, static_cast<int64_t> (b));
                if (processBlock (plugin, inChannels, outChannels, channels, frames, static_cast<int64_t> (position),
                                  blockEvents[b].get(), outEvents.get()) == CLAP_PROCESS_ERROR)
                {
                    host.problem ("process returned CLAP_PROCESS_ERROR in block " + std::to_string (b));
                    ok = false;
                }
                std::copy_n (outL.begin(), frames, output.left.begin() + at);
                if (channels == 2)
                    std::copy_n (outR.begin(), frames, output.right.begin() + at);
                position += frames;
            }
            // stop_processing is called even after a failure, and the audio thread id is cleared,
            // so later calls count as off the audio thread.
            plugin->stop_processing (plugin);
            host.setAudioThread ({});
            done = true;
        });
    // The test thread pumps about every millisecond while blocks run, so timers, callbacks and
    // resizes are served on the main thread during processing, as a DAW serves them.
    while (!done)
    {
        host.pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // join makes the audio thread's writes to ok and output visible here; the last pump then
    // serves any flush held back while processing.
    audio.join();
    host.processing = false;
    host.pump();
    if (!ok)
        return std::nullopt;
    return output;
}

uint32_t Instance::mainChannels (bool isInput) const
{
    // Reads port index 0 as the main port; it gives 0 when the plug-in has no audio-ports
    // extension, no port in that direction, or get fails.
    clap_audio_port_info info{};
    if (audioPorts == nullptr || audioPorts->count (plugin, isInput) == 0 ||
        !audioPorts->get (plugin, 0, isInput, &info))
        return 0;
    return info.channel_count;
}

namespace
{
    // Every entry of one of the plug-in's lists, as a host reads it: the
    // count, then each index; an index the plug-in gives nothing for is a
    // problem.
    template <typename Entry, typename Extension, typename Get>
    std::vector<Entry> everyEntry (Host& host, const clap_plugin* plugin, const Extension* extension, Get get,
                                   const char* what)
    {
        // Calls get through a member pointer, so one routine serves each counted list; entries
        // that fail are recorded as problems and skipped, so the result may be shorter than the
        // count.
        std::vector<Entry> entries;
        if (extension == nullptr)
            return entries;
        const auto count = extension->count (plugin);
        for (uint32_t i = 0; i < count; ++i)
        {
            Entry entry{};
            if ((extension->*get) (plugin, i, &entry))
                entries.push_back (entry);
            else
                host.problem (std::string (what) + " failed for index " + std::to_string (i));
        }
        return entries;
    }
} // namespace

std::vector<clap_audio_ports_config> Instance::portsConfigs() const
{
    return everyEntry<clap_audio_ports_config> (host, plugin, portsConfig, &clap_plugin_audio_ports_config::get,
                                                "audio_ports_config.get");
}

std::vector<clap_param_info> Instance::paramInfos() const
{
    return everyEntry<clap_param_info> (host, plugin, params, &clap_plugin_params::get_info, "params.get_info");
}

std::optional<double> Instance::value (clap_id id) const
{
    double v = 0.0;
    // Gives nothing when the plug-in has no params extension or does not know the id.
    if (params == nullptr || !params->get_value (plugin, id, &v))
        return std::nullopt;
    return v;
}

std::optional<std::string> Instance::valueToText (clap_id id, double v) const
{
    // The buffer starts zeroed and strnlen bounds the result, so a plug-in that fills the buffer
    // without a terminator still gives a bounded string.
    char text[256]{};
    if (params == nullptr || !params->value_to_text (plugin, id, v, text, sizeof (text)))
        return std::nullopt;
    return std::string (text, strnlen (text, sizeof (text)));
}

std::optional<double> Instance::textToValue (clap_id id, const std::string& text) const
{
    double v = 0.0;
    if (params == nullptr || !params->text_to_value (plugin, id, text.c_str(), &v))
        return std::nullopt;
    return v;
}

void Instance::flush (const std::vector<std::pair<clap_id, double>>& values)
{
    // Every value is sent at time 0, in the given order, and the resulting out-events are tagged
    // with block -1.
    InputEvents in;
    for (const auto& [id, v] : values)
        in.addParamValue (0, id, v);
    const OutputEvents out (host, -1);
    params->flush (plugin, in.get(), out.get());
}

namespace
{
    struct WriteStream
    {
        std::vector<uint8_t> bytes;
        // Appends everything it is given and reports the full size as written, so save sees no
        // short writes.
        clap_ostream stream{ this,
                             [] (const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t
                             {
                                 auto& self = *static_cast<WriteStream*> (s->ctx);
                                 const auto* data = static_cast<const uint8_t*> (buffer);
                                 self.bytes.insert (self.bytes.end(), data, data + size);
                                 return static_cast<int64_t> (size);
                             } };
    };

    struct ReadStream
    {
        // Holds the bytes by reference, so they must outlive the load call.
        const std::vector<uint8_t>& bytes;
        size_t chunk;
        std::optional<size_t> failAfter;
        size_t position = 0;
        clap_istream stream{ this,
                             [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
                             {
                                 auto& self = *static_cast<ReadStream*> (s->ctx);
                                 // Once failAfter bytes have been read, every further read fails
                                 // with -1; at the end of the data a read returns 0.
                                 if (self.failAfter && self.position >= *self.failAfter)
                                     return -1;
                                 // Reads are cut to the chunk size and to failAfter: with 10
                                 // bytes, chunk 4 and failAfter 6, the reads return 4, 2 and then
                                 // -1, exercising short reads and a failing stream.
                                 auto n = std::min<uint64_t> ({ size, self.chunk, self.bytes.size() - self.position });
                                 if (self.failAfter)
                                     n = std::min<uint64_t> (n, *self.failAfter - self.position);
                                 std::copy_n (self.bytes.begin() + static_cast<std::ptrdiff_t> (self.position), n,
                                              static_cast<uint8_t*> (buffer));
                                 self.position += n;
                                 return static_cast<int64_t> (n);
                             } };
    };
} // namespace

std::optional<std::vector<uint8_t>> Instance::save() const
{
    WriteStream out;
    // Gives nothing when the plug-in has no state extension or its save fails.
    if (state == nullptr || !state->save (plugin, &out.stream))
        return std::nullopt;
    return out.bytes;
}

bool Instance::load (const std::vector<uint8_t>& bytes, size_t chunk, std::optional<size_t> failAfter) const
{
    // A chunk of 0 is raised to 1, so every read can make progress.
    ReadStream in{ bytes, std::max<size_t> (chunk, 1), failAfter };
    return state != nullptr && state->load (plugin, &in.stream);
}

Runner::Runner (Instance& instance, Host& h, double sampleRate, uint32_t frames, Source source)
    : host (h)
{
    // processing is set before the thread starts and cleared only in stop, so pump holds back
    // flushes for the whole run.
    host.processing = true;
    thread = std::thread (
        [this, &instance, sampleRate, frames, source = std::move (source)]
        {
            const auto* plugin = instance.plugin;
            // The Runner always processes two channels of its fixed block size, whatever the
            // plug-in's main input reports.
            std::vector<float> inL (frames), inR (frames), outL (frames), outR (frames);
            host.setAudioThread (std::this_thread::get_id());
            if (!plugin->start_processing (plugin))
                host.problem ("start_processing returned false");
            // One block's real duration: 512 frames at 48000 Hz last about 10.67 ms.
            const auto blockTime = std::chrono::duration<double> (frames / sampleRate);
            auto next = std::chrono::steady_clock::now();
            int64_t position = 0;
            while (running)
            {
                // The source fills both input channels for the block starting at position.
                source (inL.data(), inR.data(), frames, position);
                float* inChannels[] = { inL.data(), inR.data() };
                float* outChannels[] = { outL.data(), outR.data() };
                const InputEvents none;
                // Out-events are tagged with the number of blocks processed so far, which matches
                // the position divided by frames.
                const OutputEvents outEvents (host, blockCount.load());
                if (processBlock (plugin, inChannels, outChannels, 2, frames, position, none.get(), outEvents.get()) ==
                    CLAP_PROCESS_ERROR)
                    host.problem ("process returned CLAP_PROCESS_ERROR");
                {
                    // Only the left channel of the latest block is kept, under the lock, for
                    // last() to read from another thread.
                    const std::lock_guard<std::mutex> lock (mutex);
                    lastBlock.input = inL;
                    lastBlock.output = outL;
                }
                position += frames;
                ++blockCount;
                // Deadlines advance by a fixed step from the previous one, not from now, so a slow
                // block is made up by a shorter sleep and the pace does not drift; when behind,
                // sleep_until returns at once.
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
                std::this_thread::sleep_until (next);
            }
            plugin->stop_processing (plugin);
            host.setAudioThread ({});
        });
}

Runner::~Runner() { stop(); }

void Runner::stop()
{
    // The loop sees the flag only between blocks, so stop waits for the current block and its
    // sleep to end.
    running = false;
    // The joinable check lets stop be called again, as the destructor does after an explicit stop.
    if (thread.joinable())
        thread.join();
    host.processing = false;
}

Runner::Block Runner::last() const
{
    // Returns a copy taken under the lock, so the audio thread can keep overwriting the latest
    // block.
    const std::lock_guard<std::mutex> lock (mutex);
    return lastBlock;
}

clap_id paramIdByName (const Instance& instance, const std::string& name)
{
    // Looks the name up in the plug-in's own parameter list, the first match winning, and gives
    // CLAP_INVALID_ID when none matches.
    for (const auto& info : instance.paramInfos())
        if (name == info.name)
            return info.id;
    return CLAP_INVALID_ID;
}
} // namespace zeph::clap_test
