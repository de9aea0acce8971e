// ClapThreads: ZEPH.clap and the test host's thread-check: the plug-in asks it, and its checks and the host's can fail.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Every CLAP test fails when the plug-in calls a host function on a thread
// the CLAP headers forbid, or logs an error (ClapFixture). This suite shows
// that those checks are live: the plug-in consults the host's thread-check
// extension, notices a host that calls it on the wrong thread and says so in
// the host's log, and the host notices a call into it on the wrong thread.
#include "ClapFixture.h"

#include <string>
#include <thread>

using namespace zeph::clap_test;

namespace
{
bool mentions (const std::vector<std::string>& problems, const std::string& what)
{
    for (const auto& p : problems)
        if (p.find (what) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST (ClapThreads, PluginConsultsTheHostsThreadCheck)
{
    Host host;
    {
        Instance instance (host);
        ASSERT_TRUE (instance.valid()) << describe (host.problems());
        ASSERT_TRUE (instance.activate (48000.0, 1, 256));
        const auto input = testSignal (1024, 48000.0);
        ASSERT_TRUE (instance.processOnAudioThread (input, { 256, 256, 256, 256 }).has_value());
        EXPECT_TRUE (host.problems().empty()) << describe (host.problems());
        EXPECT_GT (host.calls().threadChecks, 0);

        // A main-thread function called from another thread: the plug-in
        // tells the host it misbehaves.
        std::thread ([&instance] { instance.params->count (instance.plugin); }).join();
        EXPECT_TRUE (mentions (host.problems(), "clap_plugin_params.count")) << describe (host.problems());
        instance.deactivate();
    }
}

TEST (ClapThreads, HostNoticesCallsOnTheWrongThread)
{
    Host host;
    const auto* params =
        static_cast<const clap_host_params*> (host.clapHost()->get_extension (host.clapHost(), CLAP_EXT_PARAMS));
    const auto* timers = static_cast<const clap_host_timer_support*> (
        host.clapHost()->get_extension (host.clapHost(), CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE (params, nullptr);
    ASSERT_NE (timers, nullptr);

    // On the main thread: fine.
    params->rescan (host.clapHost(), CLAP_PARAM_RESCAN_VALUES);
    params->request_flush (host.clapHost());
    EXPECT_TRUE (host.problems().empty()) << describe (host.problems());

    // From another thread, and from the audio thread.
    std::thread (
        [&]
        {
            params->rescan (host.clapHost(), CLAP_PARAM_RESCAN_VALUES);
            clap_id id = 0;
            timers->register_timer (host.clapHost(), 10, &id);
            host.setAudioThread (std::this_thread::get_id());
            params->request_flush (host.clapHost());
            host.setAudioThread ({});
        })
        .join();
    const auto problems = host.problems();
    EXPECT_EQ (problems.size(), 3u) << describe (problems);
    EXPECT_TRUE (mentions (problems, "clap_host_params.rescan [main-thread]"));
    EXPECT_TRUE (mentions (problems, "clap_host_timer_support.register_timer [main-thread]"));
    EXPECT_TRUE (mentions (problems, "clap_host_params.request_flush [!audio-thread]"));
}
