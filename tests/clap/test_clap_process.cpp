// ClapProcess: ZEPH.clap processing on the test host's audio thread, against the VST3 build in the framework's host.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Activation at 44.1, 48 and 96 kHz with block sizes from 1 to 4096 frames,
// fixed and varying, in stereo and in mono, processed on an audio thread
// that is not the main thread; and parameter events inside a block, whose output must be the VST3
// build's sample for sample when the framework's VST3 host sets the same
// values for the same blocks.
#include "ClapFixture.h"
#include "HostedPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

using namespace zeph::clap_test;

namespace
{
class ClapProcess : public ClapFixture
{
};

// Where output and input times the gain first differ (exactly: the same
// multiply), or -1; a mono output (its right channel empty) on the left
// channel alone.
long firstMismatch (const Instance::Stereo& in, const Instance::Stereo& out, float gain)
{
    const std::equal_to<float> same;
    const bool stereo = !out.right.empty();
    for (size_t i = 0; i < in.size(); ++i)
        if (!same (out.left[i], in.left[i] * gain) || (stereo && !same (out.right[i], in.right[i] * gain)))
            return static_cast<long> (i);
    return -1;
}
} // namespace

TEST_F (ClapProcess, RatesAndBlockSizes)
{
    // Block sizes from 1 to the largest the host announced, in a fixed order
    // and then varying from block to block (a fixed pseudo-random walk).
    std::vector<uint32_t> varying;
    uint32_t walk = 7;
    for (int i = 0; i < 40; ++i)
    {
        walk = walk * 1103515245u + 12345u;
        varying.push_back (1 + (walk >> 8) % 4096);
    }
    const struct
    {
        const char* name;
        uint32_t maxFrames;
        std::vector<uint32_t> blocks;
    } activations[] = {
        { "single frames", 1, std::vector<uint32_t> (300, 1) },
        { "64 fixed", 64, std::vector<uint32_t> (40, 64) },
        { "1 to 4096", 4096, { 1, 2, 3, 31, 64, 511, 512, 1000, 4095, 4096, 1 } },
        { "4096 varying", 4096, varying },
    };
    const float gainDb = -6.0f;
    const float gain = juce::Decibels::decibelsToGain (gainDb);

    // In each of the port configurations a host may choose, in which the
    // host sends blocks of one or of two channels.
    const auto configs = instance->portsConfigs();
    ASSERT_EQ (configs.size(), 2u);
    for (const auto& config : configs)
    {
        ASSERT_TRUE (instance->portsConfig->select (instance->plugin, config.id)) << config.name;
        ASSERT_EQ (instance->mainChannels (true), config.main_input_channel_count) << config.name;
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const auto& a : activations)
            {
                SCOPED_TRACE (std::string (config.name) + ", " + std::to_string (rate) + " Hz, " + a.name);
                ASSERT_TRUE (instance->activate (rate, 1, a.maxFrames));
                const size_t frames = std::accumulate (a.blocks.begin(), a.blocks.end(), size_t{ 0 });
                const auto input = testSignal (frames, rate);
                const auto output = instance->processOnAudioThread (input, a.blocks, { { 0, kGainId, gainDb } });
                instance->deactivate();
                ASSERT_TRUE (output.has_value()) << describe (host.problems());
                EXPECT_EQ (output->right.size(), config.main_output_channel_count == 2 ? frames : 0u);
                EXPECT_EQ (firstMismatch (input, *output, gain), -1);
            }
        }
    }
    EXPECT_EQ (instance->value (kGainId), gainDb);
}

// Parameter events inside blocks, at their first, a middle and their last
// sample: the CLAP build applies each from the start of the block that
// carries it, as the VST3 build applies a value the host set before that
// block, so the two outputs are the same sample for sample.
TEST_F (ClapProcess, ParameterEventsInABlockAsInTheVst3)
{
    constexpr double rate = 48000.0;
    constexpr uint32_t block = 512;
    constexpr int blocks = 12;
    const auto input = testSignal (block * blocks, rate, 3);

    const std::vector<ParamChange> changes = {
        { 2 * block + 100, kGainId, -6.0 },    // a middle sample
        { 5 * block + 511, kGainId, 3.0 },     // the last sample
        { 6 * block + 200, kModeId, 1.0 },     // the mode: measurement only
        { 8 * block, kGainId, -12.0 },         // the first sample
        { 10 * block + 300, kTargetId, -6.0 }, // the target: measurement only
        { 10 * block + 301, kGainId, 7.5 },
    };

    ASSERT_TRUE (instance->activate (rate, 1, block));
    const auto clap = instance->processOnAudioThread (input, std::vector<uint32_t> (blocks, block), changes);
    ASSERT_TRUE (clap.has_value()) << describe (host.problems());

    // The same through the framework's VST3 host: each value set (normalised
    // to the parameter's range) before the block that carries it in CLAP.
    auto vst3 = zeph::test::scan (zeph::test::formats().front()).create();
    ASSERT_NE (vst3, nullptr);
    vst3->enableAllBuses();
    vst3->prepareToPlay (rate, static_cast<int> (block));
    juce::MidiBuffer midi;
    Instance::Stereo viaVst3{ std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (int b = 0; b < blocks; ++b)
    {
        const auto start = static_cast<int64_t> (b) * block;
        for (const auto& c : changes)
        {
            if (c.position < start || c.position >= start + block)
                continue;
            const auto& described = expectedParam (c.param);
            auto* param = zeph::test::findParameter (*vst3, described.name);
            ASSERT_NE (param, nullptr);
            param->setValueNotifyingHost (described.normalised (c.value));
        }
        juce::AudioBuffer<float> buffer (2, static_cast<int> (block));
        buffer.copyFrom (0, 0, input.left.data() + start, static_cast<int> (block));
        buffer.copyFrom (1, 0, input.right.data() + start, static_cast<int> (block));
        vst3->processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), block, viaVst3.left.begin() + start);
        std::copy_n (buffer.getReadPointer (1), block, viaVst3.right.begin() + start);
    }
    vst3->releaseResources();

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (clap->left[i], viaVst3.left[i]) << "left, sample " << i;
        ASSERT_EQ (clap->right[i], viaVst3.right[i]) << "right, sample " << i;
    }

    // And what that is: each gain from the start of its block.
    const struct
    {
        int block;
        float gainDb;
    } expected[] = { { 0, 0.0f }, { 2, -6.0f }, { 4, -6.0f }, { 5, 3.0f }, { 8, -12.0f }, { 10, 7.5f }, { 11, 7.5f } };
    for (const auto& e : expected)
    {
        const auto first = static_cast<size_t> (e.block) * block;
        EXPECT_EQ (clap->left[first], input.left[first] * juce::Decibels::decibelsToGain (e.gainDb)) << e.block;
    }
    EXPECT_EQ (instance->value (kModeId), 1.0);
    EXPECT_EQ (instance->value (kTargetId), -6.0);
}
