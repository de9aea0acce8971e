// ClapPlugin: the built ZEPH.clap's entry point, factory, descriptor, ports, latency and tail in the test CLAP host.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a CLAP host reads before it puts the plug-in on a track: the module's
// entry and its plug-in factory, the one descriptor (id, name, vendor,
// version, features), the extensions, the audio ports (stereo in and out, no
// note ports), latency and tail.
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

// The extensions a host looks for, and the stereo ports: one main input and
// one main output of two channels, processed in place, 32-bit.
TEST_F (ClapPlugin, ExtensionsAndPorts)
{
    EXPECT_NE (instance->params, nullptr);
    EXPECT_NE (instance->state, nullptr);
    EXPECT_NE (instance->gui, nullptr);
    EXPECT_NE (instance->latency, nullptr);
    EXPECT_NE (instance->tail, nullptr);
    EXPECT_NE (instance->timerSupport, nullptr);
    ASSERT_NE (instance->audioPorts, nullptr);
    ASSERT_NE (instance->notePorts, nullptr);

    const auto* plugin = instance->plugin;
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (instance->audioPorts->count (plugin, isInput), 1u);
        clap_audio_port_info info{};
        ASSERT_TRUE (instance->audioPorts->get (plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        ASSERT_NE (info.port_type, nullptr);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_EQ (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        EXPECT_NE (info.in_place_pair, CLAP_INVALID_ID);
        EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
        EXPECT_EQ (instance->notePorts->count (plugin, isInput), 0u);
    }
    // The wrapper publishes the buses' default layout and no other
    // configuration (no audio-ports-config): see docs/ARCHITECTURE.md.
    EXPECT_EQ (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS_CONFIG), nullptr);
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
