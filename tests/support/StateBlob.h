// StateBlob.h: the fuzzer's own rules for building and reading state blobs.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Building and reading state blobs byte by byte, for the fuzzer and its seed
// writer. Independent of the processor's own reading code on purpose: the
// fuzzer checks the processor against these rules.
#pragma once

#include "PluginProcessor.h"
#include "StateBytes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeph::hardening
{
// Bytes, kMagic, kDecl, save, load, readLE32, makeBlob and paramsXml.
using namespace zeph::test;

// The text a blob carries under the header rules, or false when the header
// refuses it: fewer than 9 bytes, another magic number, a length field below
// 1. The text runs for the length field or to the end of the blob, whichever
// comes first, and stops early at a zero byte.
inline bool headerText (const std::uint8_t* data, std::size_t size, std::string& text)
{
    if (size < 9 || readLE32 (data) != kMagic)
        return false;
    const auto length = static_cast<std::int32_t> (readLE32 (data + 4));
    if (length < 1)
        return false;
    const std::size_t available = std::min (static_cast<std::size_t> (length), size - 8);
    std::size_t end = 8;
    while (end < 8 + available && data[end] != 0)
        ++end;
    text.assign (reinterpret_cast<const char*> (data + 8), end - 8);
    return true;
}
// Parses text as the plug-in hands it to the framework's XML reader: followed
// by spaces, since some of the reader's steps go a character past the end of
// the text.
inline std::unique_ptr<juce::XmlElement> parseAsThePluginDoes (const std::string& text)
{
    std::string padded = text;
    padded.append (16, ' ');
    return juce::parseXML (juce::String::fromUTF8 (padded.data(), static_cast<int> (padded.size())));
}

// Whether text is well-formed UTF-8: decodes every sequence and checks the
// code point against the shortest form and the Unicode range.
inline bool wellFormedUtf8 (const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + static_cast<std::size_t> (length) > text.size())
            return false;
        std::uint32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (int k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + static_cast<std::size_t> (k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        const std::uint32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t> (length);
    }
    return true;
}

// Whether "<?" appears only in an XML declaration at the start of the text
// (after whitespace). The framework's XML reader loops forever on some other
// processing instructions, so the plug-in refuses text with any.
// Whether every character reference ("&#") has a ";" somewhere after it.
inline bool closedCharacterReferences (const std::string& text)
{
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", at + 1))
        if (text.find (';', at) == std::string::npos)
            return false;
    return true;
}

inline bool onlyLeadingDeclaration (const std::string& text)
{
    auto rest = text.find_first_not_of (" \t\n\v\f\r");
    if (rest == std::string::npos)
        return true;
    if (text.compare (rest, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", rest);
        rest = end == std::string::npos ? text.size() : end + 2;
    }
    return text.find ("<?", rest) == std::string::npos;
}
} // namespace zeph::hardening
