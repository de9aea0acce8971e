// StateText: the tests of zeph::state (src/StateText.*).
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The text checks and the parse that stand between a host's state blob and
// the framework's XML reader, tested on their own.
#include "StateText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
}

// A character reference that the end of the text cuts off makes the
// framework's reader step over the terminating zero. Only references
// ("&#") without a ";" after them are refused; named entities and closed
// references are the reader's own business.
TEST (StateText, CharacterReferencesMustBeClosedBeforeTheEnd)
{
    const struct
    {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        { "closed hexadecimal reference", kDecl + "<Params a=\"&#x41;\"/>", true },
        { "closed decimal reference", kDecl + "<Params a=\"&#65;\"/>", true },
        { "closed reference, another cut off later", kDecl + "<Params a=\"&#65;\"/><X>&#x4", false },
        { "hexadecimal digits up to the end", kDecl + "<Params>&#x4", false },
        { "bare '&#x' at the end", kDecl + "<Params a=\"&#x", false },
        { "decimal digits up to the end", kDecl + "<Params>&#65", false },
        { "bare '&#' at the end", kDecl + "<Params>&#", false },
        { "reference cut short by other text, ';' later", kDecl + "<Params>&#x4<X/>;</Params>", true },
        { "named entity without ';'", kDecl + "<Params a=\"&amp\"/>", true },
        { "ampersand at the very end", kDecl + "<Params>&", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zeph::state::frameworkCanRead (c.text), c.readable) << c.name;
}

// The parse hands the reader the text with spaces after it, so a step past
// the last character lands inside the string. Each text below stops inside a
// hexadecimal reference, which the checks above refuse; parsed regardless,
// the reader must stay inside its string (AddressSanitizer watches the
// sanitizer build) and yield nothing. The lengths cover every position of
// the end relative to the allocator's 4- and 8-byte rounding.
TEST (StateText, ParseStaysInsideTextCutOffInAReference)
{
    for (const std::string tail : { "&#x", "&#x4", "&#x41", "&#x414", "&#x4142", "&#x41424", "&#x414243" })
        for (const std::string open : { "<P>", "<P a=\"", "<Pa>" })
        {
            const auto text = kDecl + open + tail;
            EXPECT_EQ (zeph::state::parseText (text), nullptr) << text;
        }
}

// The spaces after the text change nothing the reader returns for a
// complete document.
TEST (StateText, ParseOfACompleteDocument)
{
    const auto xml = zeph::state::parseText (kDecl + "<Params><PARAM id=\"gainDb\" value=\"&#x36;.0\"/></Params>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<Params><PARAM id=\"gainDb\" value=\"6.0\"/></Params>");
}

// The header: where the text is, and what makes a blob unusable.
TEST (StateText, FindsTheTextBehindTheHeader)
{
    const auto blob = [] (juce::uint32 magic, juce::int32 length, const std::string& body)
    {
        std::string b (8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            b[static_cast<size_t> (i)] = static_cast<char> ((magic >> (8 * i)) & 0xff);
            b[static_cast<size_t> (4 + i)] = static_cast<char> ((static_cast<juce::uint32> (length) >> (8 * i)) & 0xff);
        }
        return b + body;
    };

    const struct
    {
        const char* name;
        std::string bytes;
        bool usable;
        std::string text;
    } cases[] = {
        { "text and terminating zero", blob (zeph::state::kStateMagic, 3, std::string ("abc\0", 4)), true, "abc" },
        { "length beyond the data", blob (zeph::state::kStateMagic, 100, "abc"), true, "abc" },
        { "length shorter than the data", blob (zeph::state::kStateMagic, 2, "abc"), true, "ab" },
        { "zero byte inside the text", blob (zeph::state::kStateMagic, 5, std::string ("ab\0cd", 5)), true, "ab" },
        { "empty text", blob (zeph::state::kStateMagic, 1, std::string ("\0", 1)), true, "" },
        { "length zero", blob (zeph::state::kStateMagic, 0, "abc"), false, "" },
        { "negative length", blob (zeph::state::kStateMagic, -5, "abc"), false, "" },
        { "wrong magic", blob (0x21324357, 3, "abc"), false, "" },
        { "eight bytes", blob (zeph::state::kStateMagic, 3, ""), false, "" },
    };

    for (const auto& c : cases)
    {
        const auto text = zeph::state::findBlobText (c.bytes.data(), static_cast<int> (c.bytes.size()));
        ASSERT_EQ (text.has_value(), c.usable) << c.name;
        if (text)
        {
            EXPECT_EQ (std::string (*text), c.text) << c.name;
        }
    }
    EXPECT_FALSE (zeph::state::findBlobText (nullptr, 16).has_value());
}
