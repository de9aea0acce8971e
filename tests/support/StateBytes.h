// StateBytes: the framework's binary XML layout, built and read by the tests themselves.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// State blobs as bytes, for tests that build, damage and compare them: the
// framework's binary XML layout ("VC2!", a 32-bit little-endian text length,
// the text, a terminating zero), written and read here without the plug-in's
// own reading code.
#pragma once

#include "PluginProcessor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zeph::test
{
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMagic = 0x21324356u; // "VC2!" little-endian

inline const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

inline Bytes save (LumnAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

inline void load (LumnAudioProcessor& p, const Bytes& blob)
{
    p.setStateInformation (blob.data(), static_cast<int> (blob.size()));
}

inline std::uint32_t readLE32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8) |
           (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
}

// Bytes 4 to 7: the length of the XML text.
inline std::uint32_t lengthField (const Bytes& blob) { return readLE32 (blob.data() + 4); }

// Header, text and terminating zero; the length field is the text's length
// unless one is given.
inline Bytes makeBlob (const std::string& text, std::int64_t length = -1, std::uint32_t magic = kMagic)
{
    Bytes b;
    const auto put32 = [&b] (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    };
    put32 (magic);
    put32 (static_cast<std::uint32_t> (length < 0 ? static_cast<std::int64_t> (text.size()) : length));
    b.insert (b.end(), text.begin(), text.end());
    b.push_back (0);
    return b;
}

inline std::string paramsXml (const std::string& children, const std::string& root = "Params")
{
    return kDecl + "<" + root + ">" + children + "</" + root + ">";
}
} // namespace zeph::test
