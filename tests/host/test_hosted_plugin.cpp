// HostedPlugin: the built VST3 and LV2 loaded as a host loads them, one instantiation per format.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built VST3 and LV2 loaded through the framework's own hosting (the
// VST3 SDK host side and lilv), the way a host loads them: identity,
// channels, parameters, the gain, careless blocks and state. Cross-built for
// Windows (tests/windows), the VST3 half checks the Windows VST3 under Wine.
#include "HostedPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <string>

using namespace zeph::test;

namespace
{
// Feeds a hosted plug-in blocks of a sine, one channel phase-shifted from the
// next, and checks when asked that every output sample is the input times the
// expected gain.
struct SineFeeder
{
    SineFeeder (juce::AudioPluginInstance& p, double expectedGain)
        : plugin (p)
        , gain (expectedGain)
    {
    }

    juce::AudioPluginInstance& plugin;
    double gain;
    long long position = 0;
    juce::MidiBuffer midi;

    void run (int channels, int samples, bool check, const std::string& what)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (
                    ch, i, 0.5f * static_cast<float> (std::sin (0.031 * static_cast<double> (position + i) + ch)));
        const juce::AudioBuffer<float> input (buffer);
        plugin.processBlock (buffer, midi);
        position += samples;
        if (!check)
            return;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * gain, 1e-5)
                    << what << ": ch " << ch << " sample " << i;
    }
};

class HostedPlugin : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (HostedPlugin, ShowsItsIdentityChannelsAndParameters)
{
    const auto hosted = scan (GetParam());
    const auto& d = hosted.description;
    EXPECT_EQ (d.name, "ZEPH");
    EXPECT_EQ (d.manufacturerName, "Orvane Audio");
    EXPECT_FALSE (d.isInstrument);
    // JUCE 8 describes a VST3 from the moduleinfo.json in its bundle, without
    // loading it, and that file carries no channel counts: the host learns
    // them from the instance (checked below for every format).
    const bool describedFromModuleInfo = JUCE_MAJOR_VERSION >= 8 && juce::String (GetParam().name) == "VST3";
    if (!describedFromModuleInfo)
    {
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
    }

    auto plugin = hosted.create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getName(), "ZEPH");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    // Each wrapper formats numbers its own way ("0.0", "0"), so numbers are
    // compared as numbers; the mode shows its choice name everywhere.
    const struct
    {
        const char* name;
        float defaultNormalised;
        const char* defaultText;
    } params[] = { { "Gain", 0.5f, "0" }, { "Mode", 0.0f, "RMS" }, { "Target", 0.55f, "-18" } };

    for (const auto& c : params)
    {
        auto* param = findParameter (*plugin, c.name);
        ASSERT_NE (param, nullptr) << c.name;
        EXPECT_NEAR (param->getValue(), c.defaultNormalised, 1e-6) << c.name;
        const auto text = param->getCurrentValueAsText();
        if (juce::String (c.defaultText) == "RMS")
        {
            EXPECT_EQ (text, "RMS");
        }
        else
        {
            EXPECT_TRUE (text.containsOnly ("-0123456789.")) << c.name << ": " << text;
            EXPECT_EQ (text.getFloatValue(), juce::String (c.defaultText).getFloatValue()) << c.name << ": " << text;
        }
        EXPECT_TRUE (param->isAutomatable()) << c.name;
    }
}

TEST_P (HostedPlugin, NegotiatesMonoAndStereoOnly)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // A wrapper may only offer a fixed set of layouts to a host (LV2
        // bundles declare stereo ports); what it must never do is accept a
        // layout the plug-in refuses.
        const bool accepted = plugin->checkBusesLayoutSupported (layout);
        if (!c.accepted)
        {
            EXPECT_FALSE (accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
        }
        else if (std::string (GetParam().name) == "VST3")
        {
            EXPECT_TRUE (accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
        }
    }
}

TEST_P (HostedPlugin, AppliesTheGainTheHostSets)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost ((-6.0f + 24.0f) / 48.0f);

    SineFeeder feeder{ *plugin, std::pow (10.0, -6.0 / 20.0) };
    // The change has reached the plug-in after two blocks in every wrapper.
    for (int block = 0; block < 8; ++block)
        feeder.run (2, 512, block >= 2, "block " + std::to_string (block));
    plugin->releaseResources();
}

// Careless hosts: a block larger than the one prepared for, an empty block,
// and (where the wrapper lets a host choose) mono after stereo. The gain must
// stay exact through all of them.
//
// Larger blocks go to the LV2 only. The framework's VST3 wrapper (7.0.5)
// copies the host's input into scratch channels sized for the prepared
// maxSamplesPerBlock before the plug-in runs, so a VST3 host that breaks that
// limit overwrites the wrapper's memory whatever the plug-in does; the
// processor itself is tested with such blocks in the main suite.
TEST_P (HostedPlugin, KeepsTheGainExactThroughCarelessBlocks)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);
    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost ((-6.0f + 24.0f) / 48.0f);
    SineFeeder feeder{ *plugin, std::pow (10.0, -6.0 / 20.0) };

    const bool isVst3 = std::string (GetParam().name) == "VST3";
    feeder.run (2, 256, false, "settle");
    feeder.run (2, 256, false, "settle");
    feeder.run (2, 256, true, "prepared size");
    if (!isVst3)
        feeder.run (2, 1024, true, "four times the prepared size");
    feeder.run (2, 0, true, "empty block");
    feeder.run (2, 100, true, "after the empty block");
    if (!isVst3)
        feeder.run (2, 4096, true, "sixteen times the prepared size");

    if (isVst3)
    {
        // The LV2 bundle declares stereo ports, so only the VST3 host can
        // switch the plug-in to mono.
        plugin->releaseResources();
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (plugin->setBusesLayout (mono));
        plugin->prepareToPlay (44100.0, 128);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
        feeder.run (1, 128, true, "mono after stereo");
        feeder.run (1, 0, true, "mono, empty block");
        feeder.run (1, 77, true, "mono, a short block");
    }
    plugin->releaseResources();
}

TEST_P (HostedPlugin, StateSurvivesAReload)
{
    const auto hosted = scan (GetParam());
    auto first = hosted.create();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 256);
    const struct
    {
        const char* name;
        float normalised;
    } values[] = { { "Gain", 0.8125f }, { "Mode", 1.0f }, { "Target", 0.75f } }; // +15 dB, Peak, -10 dBFS

    for (const auto& v : values)
        findParameter (*first, v.name)->setValueNotifyingHost (v.normalised);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = hosted.create();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 256);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The LV2 wrapper reports restored values to the host from its next run.
    second->processBlock (buffer, midi);
    for (const auto& v : values)
        EXPECT_NEAR (findParameter (*second, v.name)->getValue(), v.normalised, 1e-6) << v.name;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const ::testing::TestParamInfo<Format>& p) { return std::string (p.param.name); });
