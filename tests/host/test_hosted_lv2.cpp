// HostedLv2: the values an LV2 host hears after a state restore, and the presets and latency it reads.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// An LV2 host learns ZEPH's values only from the patch:Set messages the
// plug-in sends. After a state restore it must learn every value, also those
// the restore left as they were, or a host whose view differs keeps a stale
// one. A host also lists the bundle's presets and reads the latency port.
// Checked through the framework's own LV2 hosting (lilv).
#include "HostedPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

using zeph::test::findParameter;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadLv2()
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (ZEPH_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, ZEPH_LV2_URI);
    if (found.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    if (instance != nullptr)
        instance->prepareToPlay (48000.0, 512);
    return instance;
}

void processOneBlock (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

// The host writes values between the parameters' steps (and a choice between
// its two entries). ZEPH snaps each one when it takes it and, as the host set
// it, does not send it back: the host's view now differs from what the
// plug-in holds. A state that holds exactly the plug-in's current values is
// then restored, so no value changes. After one block the host must see the
// restored values.
TEST (HostedLv2, RestoreAnnouncesEveryValue)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);

    const struct
    {
        const char* name;
        float hostNormalised; // what the host writes, off the parameter's step
        float heldNormalised; // what ZEPH holds after snapping it
    } params[] = {
        // Gain: -24..24 dB in 0.01 dB steps; 5.005 dB is held as 5.01 dB.
        { "Gain", (5.005f + 24.0f) / 48.0f, (5.01f + 24.0f) / 48.0f },
        // Mode: 0.3 of the way from RMS to Peak is held as RMS.
        { "Mode", 0.3f, 0.0f },
        // Target: -40..0 dBFS in 0.1 steps; -12.04 is held as -12.0.
        { "Target", (-12.04f + 40.0f) / 40.0f, (-12.0f + 40.0f) / 40.0f },
    };

    // Whatever the plug-in announces on loading reaches the host first.
    processOneBlock (*instance);

    for (const auto& p : params)
    {
        auto* param = findParameter (*instance, p.name);
        ASSERT_NE (param, nullptr) << p.name;
        param->setValue (p.hostNormalised);
    }
    processOneBlock (*instance); // delivers the host's values to the plug-in

    // The plug-in's state holds the snapped values; the host still shows its own.
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    for (const auto& p : params)
    {
        SCOPED_TRACE (p.name);
        ASSERT_NEAR (findParameter (*instance, p.name)->getValue(), p.hostNormalised, 1e-6f);
        ASSERT_GT (std::abs (p.hostNormalised - p.heldNormalised), 1e-4f);
    }

    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processOneBlock (*instance);

    for (const auto& p : params)
        EXPECT_NEAR (findParameter (*instance, p.name)->getValue(), p.heldNormalised, 1e-5f) << p.name;

    instance->releaseResources();
}

// What a host reads besides the ports and parameters. The framework's LV2
// host lists the bundle's presets as the instance's programs: ZEPH publishes
// none (it has no presets; the framework would publish its one program as a
// preset that changes nothing). The wrapper declares a latency output port
// for every plug-in and writes the processor's latency to it after each run;
// the host reads it from there: ZEPH adds no latency, so it must read 0.
TEST (HostedLv2, NoPresetsAndNoLatency)
{
    auto instance = loadLv2();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getNumPrograms(), 0);

    for (int block = 0; block < 3; ++block)
    {
        processOneBlock (*instance);
        EXPECT_EQ (instance->getLatencySamples(), 0) << "after block " << block;
    }
    instance->releaseResources();
}
