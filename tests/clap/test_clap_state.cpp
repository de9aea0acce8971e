// ClapState: ZEPH.clap's saved state, the same blob as the VST3 build's, restored in fresh instances; bad streams
// refused. SPDX-License-Identifier: GPL-3.0-or-later
//
// The state extension hands the processor's own blob (getStateInformation)
// to the host and back: for the same values it is byte for byte the blob
// inside the VST3 build's state, so a setting moves between the formats both
// ways; it restores the values in a fresh instance; and a short, damaged or
// failing stream changes nothing, and the host is told it was not loaded.
#include "ClapFixture.h"
#include "HostedPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zeph::clap_test;

namespace
{
class ClapState : public ClapFixture
{
};

using Bytes = std::vector<uint8_t>;

// Values that differ from every default.
const std::vector<std::pair<const char*, double>> kSetting = { { "Gain", -6.5 }, { "Mode", 1.0 }, { "Target", -10.0 } };

void setInClap (Instance& instance)
{
    std::vector<std::pair<clap_id, double>> values;
    for (const auto& [name, value] : kSetting)
        values.emplace_back (paramIdByName (instance, name), value);
    instance.flush (values);
}

void expectSetting (const Instance& instance)
{
    for (const auto& [name, value] : kSetting)
        EXPECT_EQ (instance.value (paramIdByName (instance, name)), value) << name;
}

// The VST3 build in the framework's host, given the same values (through a
// processed block, as the values reach its processor while it plays).
std::unique_ptr<juce::AudioPluginInstance> vst3WithSetting()
{
    auto vst3 = zeph::test::scan (zeph::test::formats().front()).create();
    if (vst3 == nullptr)
        return vst3;
    vst3->enableAllBuses();
    vst3->prepareToPlay (48000.0, 64);
    for (const auto& [name, value] : kSetting)
        zeph::test::findParameter (*vst3, name)->setValueNotifyingHost (expectedParam (name).normalised (value));
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    vst3->processBlock (buffer, midi);
    return vst3;
}

// The VST3 component's state as the framework's VST3 host keeps it: the
// processor's blob followed by the wrapper's private data (8 zero bytes, the
// data, its size as 8 bytes, "JUCEPrivateData").
struct Vst3State
{
    juce::MemoryBlock hostState; // the framework host's whole state (XML)
    Bytes processorBlob;
    Bytes wrapperSuffix;
};

Vst3State vst3State (juce::AudioPluginInstance& vst3)
{
    Vst3State s;
    vst3.getStateInformation (s.hostState);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (s.hostState.getData(), static_cast<int> (s.hostState.getSize()));
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return s;
    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto* data = static_cast<const uint8_t*> (component.getData());
    const size_t size = component.getSize();
    const std::string magic = "JUCEPrivateData";
    if (size < magic.size() + 16 || std::memcmp (data + size - magic.size(), magic.data(), magic.size()) != 0)
        return s;
    int64_t privateSize = 0;
    std::memcpy (&privateSize, data + size - magic.size() - 8, 8);
    const size_t blobSize = size - magic.size() - 8 - static_cast<size_t> (privateSize) - 8;
    s.processorBlob.assign (data, data + blobSize);
    s.wrapperSuffix.assign (data + blobSize, data + size);
    return s;
}

// The framework host's VST3 state with another processor blob in it.
juce::MemoryBlock withProcessorBlob (const Vst3State& s, const Bytes& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (s.hostState.getData(), static_cast<int> (s.hostState.getSize()));
    juce::MemoryBlock component (blob.data(), blob.size());
    component.append (s.wrapperSuffix.data(), s.wrapperSuffix.size());
    for (auto* child : xml->getChildIterator())
        if (child->hasTagName ("IComponent") || child->hasTagName ("IEditController"))
            child->deleteAllTextElements();
    xml->getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());
    xml->removeChildElement (xml->getChildByName ("IEditController"), true);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}
} // namespace

TEST_F (ClapState, SavesTheBlobTheVst3Saves)
{
    // Defaults, then a setting: the CLAP blob is the VST3 build's processor
    // blob byte for byte.
    auto vst3Default = zeph::test::scan (zeph::test::formats().front()).create();
    ASSERT_NE (vst3Default, nullptr);
    const auto defaults = instance->save();
    ASSERT_TRUE (defaults.has_value());
    const auto vst3Defaults = vst3State (*vst3Default);
    ASSERT_FALSE (vst3Defaults.processorBlob.empty());
    EXPECT_EQ (*defaults, vst3Defaults.processorBlob);

    setInClap (*instance);
    const auto saved = instance->save();
    ASSERT_TRUE (saved.has_value());
    auto vst3 = vst3WithSetting();
    ASSERT_NE (vst3, nullptr);
    const auto vst3Saved = vst3State (*vst3);
    EXPECT_EQ (*saved, vst3Saved.processorBlob);
    EXPECT_NE (*saved, *defaults);
    EXPECT_EQ (host.calls().markDirty, 0);
}

TEST_F (ClapState, MovesBetweenInstancesAndFormats)
{
    setInClap (*instance);
    const auto saved = instance->save();
    ASSERT_TRUE (saved.has_value());

    // Into a fresh CLAP instance, read in small pieces as a host may hand it.
    {
        Host other;
        Instance fresh (other);
        ASSERT_TRUE (fresh.valid());
        ASSERT_TRUE (fresh.load (*saved, 7));
        expectSetting (fresh);
        EXPECT_EQ (fresh.save(), saved);
        EXPECT_TRUE (other.problems().empty()) << describe (other.problems());
    }

    // From the VST3 build into a fresh CLAP instance.
    {
        auto vst3 = vst3WithSetting();
        ASSERT_NE (vst3, nullptr);
        Host other;
        Instance fresh (other);
        ASSERT_TRUE (fresh.valid());
        ASSERT_TRUE (fresh.load (vst3State (*vst3).processorBlob));
        expectSetting (fresh);
        EXPECT_TRUE (other.problems().empty()) << describe (other.problems());
    }

    // From the CLAP instance into a fresh VST3 instance.
    {
        auto vst3 = zeph::test::scan (zeph::test::formats().front()).create();
        ASSERT_NE (vst3, nullptr);
        const auto state = withProcessorBlob (vst3State (*vst3), *saved);
        vst3->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        for (const auto& [name, value] : kSetting)
            EXPECT_NEAR (zeph::test::findParameter (*vst3, name)->getValue(), expectedParam (name).normalised (value),
                         1e-6)
                << name;
        EXPECT_EQ (vst3State (*vst3).processorBlob, *saved);
    }
}

// What load answers the host, and that a refused state changes nothing: the
// processor refuses a blob it cannot read whole (too short, damaged, noise),
// and the stream itself may be empty or fail; it takes a blob that reads
// whole, also one that ends without its terminating zero or another plug-in's
// well-formed state that names none of its parameters (the values stay).
TEST_F (ClapState, LoadSaysWhetherTheStateWasTaken)
{
    setInClap (*instance);
    const auto saved = instance->save();
    ASSERT_TRUE (saved.has_value());
    ASSERT_GT (saved->size(), 16u);

    juce::MemoryBlock foreignBlock;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), foreignBlock);
    const auto* foreignBytes = static_cast<const uint8_t*> (foreignBlock.getData());
    const Bytes foreign (foreignBytes, foreignBytes + foreignBlock.getSize());
    Bytes noise (200);
    uint32_t seed = 99;
    for (auto& b : noise)
        b = static_cast<uint8_t> ((seed = seed * 1664525u + 1013904223u) >> 24);
    Bytes damaged (*saved);
    for (size_t i = 8; i < damaged.size(); i += 5)
        damaged[i] = static_cast<uint8_t> (damaged[i] ^ 0x5A);

    const struct
    {
        const char* name;
        Bytes bytes;
        std::optional<size_t> failAfter;
        bool loads; // what load must answer
    } cases[] = {
        { "empty", {}, {}, false },
        { "first 4 bytes", Bytes (saved->begin(), saved->begin() + 4), {}, false },
        { "first half", Bytes (saved->begin(), saved->begin() + static_cast<long> (saved->size() / 2)), {}, false },
        { "noise", noise, {}, false },
        { "every fifth byte flipped", damaged, {}, false },
        { "read error after 10 bytes", *saved, 10, false },
        { "all but the terminating zero", Bytes (saved->begin(), saved->end() - 1), {}, true },
        { "another plug-in's state", foreign, {}, true },
        { "the same state", *saved, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (instance->load (c.bytes, 4096, c.failAfter), c.loads);
        expectSetting (*instance);
        // Another plug-in's state leaves its root tag in the next blob
        // (StateBlob.SavesTheRestoredTree); every other case saves the same.
        if (c.bytes != foreign)
        {
            EXPECT_EQ (instance->save(), saved);
        }
    }

    // A valid state with other values loads and takes them.
    Host other;
    const Instance fresh (other);
    ASSERT_TRUE (fresh.valid());
    const auto defaults = fresh.save();
    ASSERT_TRUE (defaults.has_value());
    EXPECT_TRUE (instance->load (*defaults));
    for (const auto& p : kParams)
        EXPECT_EQ (instance->value (p.id), p.defaultValue) << p.name;
    EXPECT_EQ (instance->save(), defaults);
    EXPECT_TRUE (other.problems().empty()) << describe (other.problems());
}
