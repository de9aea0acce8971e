// StateHostile: hostile and damaged state blobs handed to setStateInformation.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// State blobs no well-behaved host would hand back, and text the framework's
// XML reader cannot take safely: refused or restored to exactly what the
// next save restores again, without a crash or a read past the blob.
#include "StateBytes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zeph::test;

// Text the framework cannot read safely is refused, and it never reads past
// the end of the text. Its UTF-8 reading trusts every lead byte: on the first
// blob below (the state fuzzer found it) the XML parser steps past the end of
// its copy of the text, which AddressSanitizer reports as a heap buffer
// over-read; on others it reads a value out of damaged text, or reads an
// overlong form differently at every save. Its character-reference reader
// steps past the end of text that stops inside "&#x...".
// Valid multi-byte text in a foreign child is kept and saved back.
TEST (StateHostile, TextTheFrameworkCannotReadIsRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const std::string params = "<Params>" + param + "</Params>";

    const auto blobOf = [] (const std::string& text, bool terminated)
    {
        auto b = makeBlob (text);
        if (!terminated)
            b.pop_back();
        return b;
    };
    const auto raw = [] (const char* bytes, std::size_t size) {
        return Bytes (reinterpret_cast<const std::uint8_t*> (bytes),
                      reinterpret_cast<const std::uint8_t*> (bytes) + size);
    };

    // A length field of 90 cuts the text inside the declaration's 0xFF run.
    static const char found[] =
        "VC2!Z\000\000\000<\077xml versi"
        "\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377"
        "on=\"1.mode0\" encogainDb\" value=\"-14.9899ding=\"UTF-8\"\077> <Params>"
        "<PARAM id=\"gainDb\" value=\"1.234\"/></Params>";

    const struct
    {
        const char* name;
        Bytes blob; // exactly as long as the host says, so an over-read also leaves the vector
    } refused[] = {
        { "bytes the state fuzzer found", raw (found, sizeof (found)) },
        { "comment ending in lead bytes", blobOf (decl + "<!--\xF0\xF0\xF0\xF0\xF0", true) },
        { "lead byte as the last byte, no terminating zero", blobOf (decl + params + "\xE0", false) },
        { "0xFF inside a value", blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"3\xFF\"/></Params>", true) },
        { "continuation byte without a lead",
          blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"3.0\x80\"/></Params>", true) },
        // The framework reads these, but not the same way twice: an overlong
        // 'F' in a tag name loses a character at every save and restore.
        { "overlong encoding in the root tag", blobOf (decl + "<\xC1\x86ml>" + param + "</\xC1\x86ml>", true) },
        { "UTF-16 surrogate", blobOf (decl + "<Params><X a=\"\xED\xA0\x80\"/>" + param + "</Params>", true) },
        { "above U+10FFFF", blobOf (decl + "<Params><X a=\"\xF4\x90\x80\x80\"/>" + param + "</Params>", true) },
        // Refused before the framework's reader sees them, which would step
        // past the end of the text.
        { "hexadecimal reference cut off by the end", blobOf (decl + "<Other>" + param + "<P&#xd", false) },
        { "hexadecimal reference cut off in a value",
          blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"&#x3", false) },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        juce::MemoryBlock before, after;
        p.getStateInformation (before);
        p.setStateInformation (c.blob.data(), static_cast<int> (c.blob.size()));

        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), -2.0f);
        p.getStateInformation (after);
        EXPECT_EQ (after, before);
    }

    // U+00E9, U+03A9 and U+1F600 in a child the plug-in does not know: kept,
    // saved as character references, and restored to the same bytes.
    LumnAudioProcessor p;
    const auto blob = blobOf (decl + "<Params><X note=\"\xC3\xA9\xCE\xA9\xF0\x9F\x98\x80\"/>"
                                     "<PARAM id=\"gainDb\" value=\"3.0\"/></Params>",
                              true);
    p.setStateInformation (blob.data(), static_cast<int> (blob.size()));
    EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), 3.0f);
    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation (saved);
    const std::string savedText (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    EXPECT_NE (savedText.find ("<X note=\"&#233;&#937;&#128512;\"/>"), std::string::npos) << savedText;
    LumnAudioProcessor again;
    again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    again.getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}

// The framework's parser takes an attribute given twice and its tree keeps
// both copies: the state object reads the first, the next save writes the
// last. Whatever a blob repeats, the live values are those of the first
// copy, and the saved blob restores exactly those values.
TEST (StateHostile, RepeatedAttributesRestoreWhatIsHeld)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const struct
    {
        const char* name;
        std::string children;
        float gainDb, mode, target;
    } cases[] = {
        { "value twice", "<PARAM id=\"mode\" value=\"1.0\" value=\"-40.0\"/>", -2.0f, 1.0f, -30.0f },
        { "value twice, first not a number", "<PARAM id=\"gainDb\" value=\"1.0x\" value=\"12\"/>", 1.0f, 0.0f, -30.0f },
        { "id twice, first foreign", "<PARAM id=\"gainDb\" value=\"1\"/><PARAM id=\"x\" id=\"gainDb\" value=\"5\"/>",
          1.0f, 0.0f, -30.0f },
        { "id twice, first ours", "<PARAM id=\"target\" id=\"x\" value=\"-6\"/>", -2.0f, 0.0f, -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        setPlain (p, ParamIDs::target, -30.0f);
        const std::string text = decl + "<Params>" + c.children + "</Params>";
        load (p, makeBlob (text));

        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.gainDb);
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::mode), c.mode);
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::target), c.target);

        juce::MemoryBlock saved, savedAgain;
        p.getStateInformation (saved);
        LumnAudioProcessor restored;
        restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::gainDb), c.gainDb);
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::mode), c.mode);
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::target), c.target);
        restored.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}

// Values with exponents of ten digits and more: the framework's number reader
// keeps the exponent in an int, which overflows (undefined behaviour, reported
// by the sanitizer build). Such a number lies far outside any double's range,
// so it restores as the framework reads an exponent that fits: an infinity,
// limited to the range, or zero.
TEST (StateHostile, ExponentsTooLongForTheFrameworksReader)
{
    const struct
    {
        const char* value;
        float gainDb;
    } cases[] = {
        { "1e99999999999", 24.0f },         { "-1e+99999999999", -24.0f },
        { "1e-99999999999", 0.0f },         { "7.5e-00000000000000000000001", 0.75f },
        { "2E0000000000000000001", 20.0f }, { " -3.0e12345678901234567890x", -24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        const std::string text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Params><PARAM id=\"gainDb\" "
                                              "value=\"") +
                                 c.value + "\"/></Params>";
        load (p, makeBlob (text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.gainDb);
    }
}

// The framework's XML reader loops forever on a processing instruction that
// follows text inside an element (the state fuzzer found one). A saved blob
// carries only the XML declaration at its start, so any other "<?" refuses
// the blob; comments, which the reader handles, do not.
TEST (StateHostile, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        { "after text inside the root", decl + "<Params>" + param + "x<?pi?>y</Params>", false },
        { "between children", decl + "<Params>" + param + "<?pi?></Params>", false },
        { "before the root", decl + "<?pi?><Params>" + param + "</Params>", false },
        { "second declaration", decl + decl + "<Params>" + param + "</Params>", false },
        { "comments inside and before the root", decl + "<!-- a --><Params><!-- b -->" + param + "</Params>", true },
        { "no declaration", "<Params>" + param + "</Params>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        load (p, makeBlob (c.text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.taken ? 3.0f : -2.0f);
    }
}

// The framework's XML reader, its tree conversion and its writer recurse once
// per level of nesting: a blob nested a few thousand levels deep overflows
// the stack of the thread that restores it. A saved blob nests two levels
// (more only inside a foreign child), so text nested deeper than 256 levels
// is refused; so is a document type declaration, whose entities the reader
// expands into further elements.
TEST (StateHostile, DeepNestingAndDocumentTypesAreRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const auto nested = [] (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += "<a>";
        for (int i = 0; i < levels; ++i)
            s += "</a>";
        return s;
    };
    const auto deepNotNested = [] (int count)
    {
        // Many elements, each closed at once (by "/>" or by its end tag), and
        // comments, CDATA and quoted values that hold what looks like tags.
        std::string s;
        for (int i = 0; i < count; ++i)
            s += "<b q=\"<c>\"/><!-- <d> --><e a='>'></e>";
        return s;
    };

    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        { "200000 levels", decl + "<Params>" + param + nested (200000) + "</Params>", false },
        { "300 levels", decl + "<Params>" + param + nested (300) + "</Params>", false },
        { "254 levels below the root", decl + "<Params>" + param + nested (254) + "</Params>", true },
        { "many elements side by side", decl + "<Params>" + param + deepNotNested (2000) + "</Params>", true },
        { "document type",
          "<?xml version=\"1.0\"?><!DOCTYPE Params [<!ENTITY g \"3.0\">]><Params>" + param + "</Params>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        load (p, makeBlob (c.text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.taken ? 3.0f : -2.0f);

        // What is taken saves and restores as itself.
        juce::MemoryBlock saved, savedAgain;
        p.getStateInformation (saved);
        LumnAudioProcessor again;
        again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        again.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}
