// ClapPlugin: the built ZEPH.clap's entry point, factory, descriptor, ports, latency and tail in the test CLAP host.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a CLAP host reads before it puts the plug-in on a track: the module's
// entry and its plug-in factory, the one descriptor (id, name, vendor,
// version, features), the extensions, the audio ports (stereo in and out, or
// mono in and out once the host chooses the "Mono" configuration; no note
// ports), the window systems its editor embeds into, latency and tail.
#include "ClapFixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zeph::clap_test;

namespace
{
class ClapPlugin : public ClapFixture
{
};

// ZEPH.clap stays loaded for the whole program, as a DAW keeps a module it
// uses, and its entry is deinitialised and the module closed at the end.
class ClapModuleEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { Module::unload(); }
};
[[maybe_unused]] auto* const clapModuleEnvironment = ::testing::AddGlobalTestEnvironment (new ClapModuleEnvironment);
} // namespace

TEST_F (ClapPlugin, EntryAndFactory)
{
    auto& module = Module::get();
    ASSERT_NE (module.entry(), nullptr) << module.error();
    EXPECT_TRUE (clap_version_is_compatible (module.entry()->clap_version));
    EXPECT_EQ (module.entry()->clap_version.major, 1u);
    ASSERT_NE (module.factory(), nullptr) << module.error();
    EXPECT_EQ (module.entry()->get_factory ("clap.no-such-factory"), nullptr);

    const auto* factory = module.factory();
    EXPECT_EQ (factory->get_plugin_count (factory), 1u);

    // Another id gets no plug-in.
    Host other;
    EXPECT_EQ (factory->create_plugin (factory, other.clapHost(), "audio.orvane.not-zeph"), nullptr);
    EXPECT_TRUE (other.problems().empty()) << describe (other.problems());
}

TEST_F (ClapPlugin, Descriptor)
{
    const auto* factory = Module::get().factory();
    ASSERT_NE (factory, nullptr) << Module::get().error();
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, kPluginId);
    EXPECT_STREQ (d->name, "ZEPH");
    EXPECT_STREQ (d->vendor, "Orvane Audio");
    EXPECT_STREQ (d->url, "https://orvane.audio");
    EXPECT_STREQ (d->version, ZEPH_VERSION);
    EXPECT_STREQ (d->description, "Orvane Audio Gain Staging");

    std::vector<std::string> features;
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string>{ CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY,
                                                    CLAP_PLUGIN_FEATURE_MIXING, CLAP_PLUGIN_FEATURE_MONO,
                                                    CLAP_PLUGIN_FEATURE_STEREO }));
}

// The extensions a host looks for, and the ports: one main input and one
// main output, processed in place, 32-bit, of two channels, or of one once
// the host has chosen the "Mono" configuration (audio-ports-config), as the
// VST3 build offers a mono and a stereo layout. The features claim both.
TEST_F (ClapPlugin, ExtensionsPortsAndTheirConfigurations)
{
    EXPECT_NE (instance->params, nullptr);
    EXPECT_NE (instance->state, nullptr);
    EXPECT_NE (instance->gui, nullptr);
    EXPECT_NE (instance->latency, nullptr);
    EXPECT_NE (instance->tail, nullptr);
    EXPECT_NE (instance->timerSupport, nullptr);
    EXPECT_NE (instance->trackInfo, nullptr);
    ASSERT_NE (instance->audioPorts, nullptr);
    ASSERT_NE (instance->notePorts, nullptr);
    ASSERT_NE (instance->portsConfig, nullptr);

    const auto* plugin = instance->plugin;
    const auto expectPorts = [&] (const std::string& when, uint32_t channels, const char* portType)
    {
        for (const bool isInput : { true, false })
        {
            SCOPED_TRACE (when + (isInput ? ", input" : ", output"));
            ASSERT_EQ (instance->audioPorts->count (plugin, isInput), 1u);
            clap_audio_port_info info{};
            ASSERT_TRUE (instance->audioPorts->get (plugin, 0, isInput, &info));
            EXPECT_EQ (info.channel_count, channels);
            ASSERT_NE (info.port_type, nullptr);
            EXPECT_STREQ (info.port_type, portType);
            EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
            EXPECT_EQ (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
            EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID);
            EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
            EXPECT_EQ (instance->notePorts->count (plugin, isInput), 0u);
        }
    };
    expectPorts ("before any choice", 2, CLAP_PORT_STEREO);

    const auto configs = instance->portsConfigs();
    ASSERT_EQ (configs.size(), 2u);
    const struct
    {
        const char* name;
        uint32_t channels;
        const char* portType;
    } expected[] = { { "Mono", 1, CLAP_PORT_MONO }, { "Stereo", 2, CLAP_PORT_STEREO } };
    for (size_t i = 0; i < configs.size(); ++i)
    {
        const auto& config = configs[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_STREQ (config.name, e.name);
        EXPECT_NE (config.id, CLAP_INVALID_ID);
        EXPECT_EQ (config.input_port_count, 1u);
        EXPECT_EQ (config.output_port_count, 1u);
        EXPECT_TRUE (config.has_main_input);
        EXPECT_TRUE (config.has_main_output);
        EXPECT_EQ (config.main_input_channel_count, e.channels);
        EXPECT_EQ (config.main_output_channel_count, e.channels);
        ASSERT_NE (config.main_input_port_type, nullptr);
        ASSERT_NE (config.main_output_port_type, nullptr);
        EXPECT_STREQ (config.main_input_port_type, e.portType);
        EXPECT_STREQ (config.main_output_port_type, e.portType);
    }
    EXPECT_NE (configs[0].id, configs[1].id);

    // Chosen while deactivated, as the headers allow: the ports follow, and
    // an id the plug-in never gave changes nothing.
    for (const auto& config : { configs[0], configs[1], configs[0] })
    {
        ASSERT_TRUE (instance->portsConfig->select (plugin, config.id)) << config.name;
        expectPorts (std::string ("chose ") + config.name, config.main_input_channel_count,
                     config.main_input_port_type);
    }
    const clap_id unknown = configs[0].id + configs[1].id + 1;
    EXPECT_FALSE (instance->portsConfig->select (plugin, unknown));
    expectPorts ("after an unknown id", 1, CLAP_PORT_MONO);
}

// The headers allow a configuration to be chosen only while the plug-in is
// deactivated: chosen while active, it is refused (the plug-in also tells
// the host it misbehaves) and the ports stay.
TEST_F (ClapPlugin, PortsConfigurationRefusedWhileActive)
{
    // In a host of its own: the plug-in's complaint is expected here.
    Host other;
    Instance active (other);
    ASSERT_TRUE (active.valid()) << describe (other.problems());
    const auto configs = active.portsConfigs();
    ASSERT_EQ (configs.size(), 2u);
    ASSERT_TRUE (active.activate (48000.0, 1, 256));
    EXPECT_FALSE (active.portsConfig->select (active.plugin, configs[0].id));
    EXPECT_EQ (active.mainChannels (true), 2u);
    active.deactivate();
    const auto problems = other.problems();
    ASSERT_EQ (problems.size(), 1u) << describe (problems);
    EXPECT_NE (problems[0].find ("set_config"), std::string::npos) << problems[0];
}

// The editor embeds into a window of the platform's own window system and
// of no other, never floating, and says so as its preferred one.
TEST_F (ClapPlugin, GuiOnlyForThePlatformsWindowSystem)
{
#if defined(_WIN32)
    const char* own = CLAP_WINDOW_API_WIN32;
#elif defined(__APPLE__)
    const char* own = CLAP_WINDOW_API_COCOA;
#else
    const char* own = CLAP_WINDOW_API_X11;
#endif
    const auto* gui = instance->gui;
    ASSERT_NE (gui, nullptr);
    const auto* plugin = instance->plugin;
    for (const char* api :
         { CLAP_WINDOW_API_X11, CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_COCOA, CLAP_WINDOW_API_WAYLAND })
    {
        SCOPED_TRACE (api);
        const bool isOwn = std::strcmp (api, own) == 0;
        EXPECT_EQ (gui->is_api_supported (plugin, api, false), isOwn);
        EXPECT_FALSE (gui->is_api_supported (plugin, api, true));
        // No editor is made for a window system it cannot embed into.
        if (!isOwn)
        {
            EXPECT_FALSE (gui->create (plugin, api, false));
        }
    }

    const char* preferred = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin, &preferred, &floating));
    ASSERT_NE (preferred, nullptr);
    EXPECT_STREQ (preferred, own);
    EXPECT_FALSE (floating);
}

TEST_F (ClapPlugin, NoLatencyAndNoTail)
{
    ASSERT_NE (instance->latency, nullptr);
    ASSERT_NE (instance->tail, nullptr);
    // Latency is asked of an active plug-in only: it may depend on the rate.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ASSERT_TRUE (instance->activate (rate, 1, 4096)) << rate;
        EXPECT_EQ (instance->latency->get (instance->plugin), 0u) << rate;
        // The wrapper answers tail.get from the sample rate, so only while
        // active; asked after some processing, as a host asks it.
        const auto input = testSignal (64, rate);
        const auto output = instance->processOnAudioThread (input, { 64 });
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (instance->tail->get (instance->plugin), 0u) << rate;
        instance->deactivate();
    }
    EXPECT_EQ (host.calls().latencyChanged, 0);
}
