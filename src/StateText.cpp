// zeph::state: the UTF-8, instruction and nesting checks on a state blob's text, the parse and the value reader.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateText.h"

#include <algorithm>

namespace zeph::state
{
namespace
{
    // Whether text is well-formed UTF-8 up to maxLength bytes or a zero byte:
    // every sequence complete, no overlong form, no UTF-16 surrogate, nothing
    // above U+10FFFF.
    bool isWellFormedUtf8 (const char* text, int maxLength)
    {
        const auto* s = reinterpret_cast<const unsigned char*> (text);
        const auto n = static_cast<size_t> (maxLength);
        size_t i = 0;
        // The scan ends at maxLength or at the first zero byte, whichever comes first, so an empty
        // text, or one that starts with a zero, counts as well-formed.
        while (i < n && s[i] != 0)
        {
            const unsigned lead = s[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // Continuation bytes follow; the first of them may have a narrower range.
            size_t extra = 0;
            unsigned low = 0x80, high = 0xBF;
            // Any lead byte outside these three ranges is refused: 0x80 to 0xC1 and 0xF5 to 0xFF.
            // 0xC0 and 0xC1 could only start an overlong two-byte form.
            if (lead >= 0xC2 && lead <= 0xDF)
                extra = 1;
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                extra = 2;
                low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
                high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                extra = 3;
                low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
                high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
            }
            else
                return false;

            // n - i - 1 is the number of bytes after the lead, and it cannot underflow because i <
            // n. Example: a three-byte lead at i = 8 with n = 10 leaves 1 byte, so the text is
            // refused before anything past its end is read.
            if (n - i - 1 < extra)
                return false;
            for (size_t k = 1; k <= extra; ++k)
            {
                const unsigned byte = s[i + k];
                // Only the first continuation byte has the narrowed range; the later ones may be
                // any byte from 0x80 to 0xBF. Example: E0 9F 80 fails because 0x9F is below 0xA0.
                if (byte < (k == 1 ? low : 0x80u) || byte > (k == 1 ? high : 0xBFu))
                    return false;
            }
            i += extra + 1;
        }
        return true;
    }

    // Deepest element nesting in XML text, counted as the framework's reader
    // reads tags: comments, CDATA sections, declarations and quoted attribute
    // values are skipped, and a tag that ends in "/>" closes itself.
    int nestingDepth (std::string_view text)
    {
        int depth = 0, deepest = 0;
        size_t i = 0;
        // skipPast moves i just beyond the next end marker, or to the end of the text when there
        // is none, so an unclosed comment or tag consumes everything after it.
        const auto skipPast = [&text, &i] (std::string_view end)
        {
            const auto at = text.find (end, i);
            i = at == std::string_view::npos ? text.size() : at + end.size();
        };

        // Every branch moves i past the '<' it found, so each search starts further on and the
        // loop ends.
        while ((i = text.find ('<', i)) != std::string_view::npos)
        {
            if (text.compare (i, 4, "<!--") == 0)
            {
                i += 4;
                skipPast ("-->");
            }
            else if (text.compare (i, 9, "<![CDATA[") == 0)
            {
                i += 9;
                skipPast ("]]>");
            }
            else if (text.compare (i, 2, "<?") == 0 || text.compare (i, 2, "<!") == 0)
            {
                i += 2;
                skipPast (">");
            }
            else if (text.compare (i, 2, "</") == 0)
            {
                // Stray closing tags can push depth below zero. Only the maximum is returned, so
                // later opening tags then count up from that lower level.
                --depth;
                i += 2;
                skipPast (">");
            }
            else
            {
                char quote = 0;
                bool closesItself = false;
                // The scan runs to the tag's '>' and ignores any '>' inside a quoted attribute
                // value. A tag that never reaches '>' still counts as open.
                for (++i; i < text.size(); ++i)
                {
                    const char c = text[i];
                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                    {
                        // Example: for "<a><b/></a>", a reaches depth 1, b closes itself and is
                        // not counted, and the result is 1.
                        closesItself = text[i - 1] == '/';
                        break;
                    }
                }
                if (!closesItself)
                    deepest = std::max (deepest, ++depth);
            }
        }
        return deepest;
    }
} // namespace

std::optional<std::string_view> findBlobText (const void* data, int sizeInBytes)
{
    // The header takes 8 bytes, and at least one byte of text must follow it.
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return std::nullopt;
    // The field is read as unsigned. A value above the int range turns negative here and is
    // refused along with the other values below 1.
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length < 1)
        return std::nullopt;

    const char* const text = bytes + 8;
    // The text is capped at the bytes the blob actually holds. Example: a length field of 100 in a
    // 50-byte blob yields at most 42 bytes, fewer if a zero byte comes first.
    const char* const end = std::find (text, text + juce::jmin (length, sizeInBytes - 8), '\0');
    return std::string_view (text, static_cast<size_t> (end - text));
}

bool frameworkCanRead (std::string_view view)
{
    if (!isWellFormedUtf8 (view.data(), static_cast<int> (view.size())))
        return false;

    // Empty or whitespace-only text is accepted. Otherwise, rest marks the point from which any
    // further "<?" is refused.
    auto rest = view.find_first_not_of (" \t\n\v\f\r");
    if (rest == std::string_view::npos)
        return true;
    // Only a declaration at the start is exempt. When it is unclosed, rest becomes the end of the
    // text and nothing after it is searched.
    if (view.compare (rest, 5, "<?xml") == 0)
    {
        const auto declarationEnd = view.find ("?>", rest);
        rest = declarationEnd == std::string_view::npos ? view.size() : declarationEnd + 2;
    }
    // Each "&#" needs a ';' somewhere after it, not necessarily right after it.
    for (auto at = view.find ("&#"); at != std::string_view::npos; at = view.find ("&#", at + 2))
        if (view.find (';', at + 2) == std::string_view::npos)
            return false;

    // A DOCTYPE is looked for anywhere in the text, an instruction only after the declaration.
    return view.find ("<?", rest) == std::string_view::npos && view.find ("<!DOCTYPE") == std::string_view::npos &&
           nestingDepth (view) <= kMaxNesting;
}

std::unique_ptr<juce::XmlElement> parseText (std::string_view text)
{
    // The length is passed, so the conversion does not depend on a terminating zero.
    auto padded = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    padded += juce::String::repeatedString (" ", kParseCushion);
    return juce::parseXML (padded);
}

void keepFirstOfRepeatedProperties (juce::ValueTree& node)
{
    // getProperty reads the first copy of a name; the order of first copies stays.
    juce::ValueTree firsts (node.getType());
    // getPropertyName walks every stored copy, duplicates included, so the first occurrence of a
    // name is the one that is kept.
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        if (!firsts.hasProperty (name))
            firsts.setProperty (name, node.getProperty (name), nullptr);
    }

    // Equal counts mean no name was repeated, and the node is left untouched.
    if (firsts.getNumProperties() != node.getNumProperties())
    {
        node.removeAllProperties (nullptr);
        node.copyPropertiesFrom (firsts, nullptr);
    }
}

float readStoredValue (const juce::var& stored)
{
    if (!stored.isString())
        return static_cast<float> (stored);

    auto text = stored.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    // The sign, digits and dots of the mantissa are stepped over only to reach a possible
    // exponent.
    if (*p == '+' || *p == '-')
        ++p;
    while (p.isDigit() || *p == '.')
        ++p;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // Leading zeros do not count toward the exponent's length, so "1e00005" keeps its
        // exponent.
        while (*p == '0')
            ++p;
        const auto digits = p;
        int count = 0;
        while (p.isDigit())
        {
            ++p;
            ++count;
        }
        // Example: "1e12345" has five digits and becomes "1e9999", which reads as infinity;
        // "1e-123456" becomes "1e-9999", which reads as zero. The text before and after the
        // exponent digits is kept.
        if (count > 4)
            text = juce::String (text.getCharPointer(), digits) + "9999" + juce::String (p);
    }
    return static_cast<float> (text.getDoubleValue());
}
} // namespace zeph::state
