// SavedState: the built VST3's own state blob, saved in the framework's host after set parameter values.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SavedState.h"

#include "HostedPlugins.h" // findParameter

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <iostream>
#include <memory>

namespace zeph::test
{
namespace
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 512;

    // Reads four bytes as an unsigned little-endian number on any machine; the caller must first
    // check that four bytes are there.
    std::uint32_t readLE32 (const std::uint8_t* p)
    {
        return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
               (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    }
} // namespace

// Returns 1 if the plug-in cannot be found or loaded, or if its stream is missing or cannot be
// written; returns 2 for a bad pair; returns 0 once the blob is written.
int saveState (const juce::String& vst3FileOrIdentifier, const juce::StringArray& values, const juce::File& out)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3FileOrIdentifier);
    // No match and several matches both fail, because the blob must come from exactly one plug-in.
    if (found.size() != 1)
    {
        std::cerr << "save-state: " << found.size() << " plug-ins in " << vst3FileOrIdentifier << "\n";
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], kSampleRate, kBlockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "save-state: " << error << "\n";
        return 1;
    }
    plugin->prepareToPlay (kSampleRate, kBlockSize);
    for (const auto& pair : values)
    {
        const auto name = pair.upToFirstOccurrenceOf ("=", false, false);
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        auto* param = findParameter (*plugin, name);
        // A pair with no "=" takes all its text as the name and parses an empty value as 0, so the
        // contains check is what rejects it. A value outside 0..1 is refused, not clamped.
        if (param == nullptr || !pair.contains ("=") || value < 0.0f || value > 1.0f)
        {
            std::cerr << "save-state: no parameter " << name << ", or " << pair << " is not NAME=NORMALISED\n";
            return 2;
        }
        param->setValueNotifyingHost (value);
    }
    // One silent block carries the set values to the processor before its state is read.
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    // The framework's VST3 host saves the component's and the controller's
    // streams in an XML of its own; the component's stream opens with the
    // plug-in's blob.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    // The state is already copied into hostState, so the plug-in's resources can go before
    // parsing.
    plugin->releaseResources();
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr ||
        !component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
    {
        std::cerr << "save-state: the host's state holds no component stream\n";
        return 1;
    }
    // The smallest blob is 9 bytes: 4 for the tag, 4 for the length and 1 closing zero. Checking
    // the length against size minus 9 keeps bytes[8 + length] inside the stream. For example, a
    // 20-byte stream allows a length of at most 11, whose zero sits at index 19.
    const auto* bytes = static_cast<const std::uint8_t*> (component.getData());
    // "VC2!", the text's length, the text and a zero byte.
    if (component.getSize() < 9 || readLE32 (bytes) != 0x21324356u || readLE32 (bytes + 4) > component.getSize() - 9 ||
        bytes[8 + readLE32 (bytes + 4)] != 0)
    {
        std::cerr << "save-state: the component stream does not open with a state blob\n";
        return 1;
    }
    // Only the header, the text and the zero are written; the wrapper's bytes after them are cut
    // off.
    const auto blobSize = 9 + static_cast<size_t> (readLE32 (bytes + 4));
    if (!out.replaceWithData (bytes, blobSize))
    {
        std::cerr << "save-state: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "save-state: " << blobSize << " bytes to " << out.getFullPathName() << "\n";
    return 0;
}
} // namespace zeph::test
