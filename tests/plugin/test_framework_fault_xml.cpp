// FrameworkFaultXml: the framework's XML and number-reading faults that zeph::state guards against.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The faults of the framework's XML reader, tree conversion, writer and
// number reader that zeph::state (src/StateText.*) keeps a host's state blob
// away from, checked against the framework's own code, never through
// ZEPH's checks. Each test passes while the fault is there (JUCE 7.0.5 and
// 8.0.6 alike) and fails, naming the check that can then go, once the
// framework no longer has it.
//
// Faults that read past the end of the text are shown without reading
// memory the test does not own: the text is followed by a zero byte and more
// bytes inside one string (String's UTF-8 range constructor copies the whole
// range, zero bytes included), so the reader ends the text at that zero, and
// a step past it lands on bytes the test chose, which change what the parse
// returns. Faults that hang the reader, overflow its stack or overflow an int
// (undefined behaviour, which the sanitizer build stops at) run in a forked
// child process with a time limit, whose end the test reads.
#include "ChildProcess.h"
#include "FrameworkAssertions.h"
#include "StateText.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace zeph::test;

// The bytes, zero bytes included, as one framework string: the reader sees
// the text up to the first zero and nothing of the rest unless it steps over
// that zero.
juce::String stringHolding (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

std::string rawValue (const juce::XmlElement& e, const char* attribute)
{
    return e.getStringAttribute (attribute).toStdString();
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
} // namespace

// The reader steps past the end of the text (JUCE 7.0.5 and 8.0.6): its
// UTF-8 steps trust every lead byte (CharPointer_UTF8::operator++ skips as
// many bytes as the lead byte announces, whatever they are), and its
// hexadecimal character reference steps over the character that ends the
// digits (XmlDocument::readEntity's "++input" after the loop), the
// terminating zero included. Each text below stops inside a quoted value, so
// a reader that stays inside it finds the quotes unmatched and returns
// nothing; past the zero the test put a closing quote, which the reader
// finds only by stepping over the zero. frameworkCanRead refuses both kinds
// of text, and parseText gives the reader kParseCushion spaces after it.
TEST (FrameworkFaultXml, XmlReaderStepsPastTheEndOfTheText)
{
    const struct
    {
        const char* name;
        std::string bytes; // the text, its terminating zero, then what the reader must not see
        const char* guard;
    } cases[] = {
        { "three-byte lead byte as the last byte", kDecl + "<P a=\"x\xE1" + std::string (1, '\0') + "y\"/>",
          "the well-formed UTF-8 check in zeph::state::frameworkCanRead (once overlong forms read alike too)" },
        { "four-byte lead byte as the last byte", kDecl + "<P a=\"x\xF1" + std::string (1, '\0') + "yz\"/>",
          "the well-formed UTF-8 check in zeph::state::frameworkCanRead (once overlong forms read alike too)" },
        { "hexadecimal reference cut off by the end", kDecl + "<P a=\"&#x4" + std::string (1, '\0') + "\"/>",
          "the refusal of \"&#\" without \";\" in zeph::state::frameworkCanRead" },
    };

    // The framework asserts (in builds that log its assertions) as it steps
    // over the zero.
    const zeph::test::ExpectFrameworkAssertions steppingPastTheEnd;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = stringHolding (c.bytes);
        ASSERT_LT (text.getNumBytesAsUTF8(), c.bytes.size()) << "the string must end at the test's zero byte";

        const auto xml = juce::parseXML (text);
        EXPECT_NE (xml, nullptr) << "the framework's XML reader now stops at the end of the text: " << c.guard
                                 << " can go, and zeph::state::kParseCushion once no case of this test steps past it";
        if (xml != nullptr)
        {
            EXPECT_TRUE (xml->hasAttribute ("a")) << "the value was read past the end of the text";
        }
    }
}

// The reader takes an overlong UTF-8 form (here 0xC1 0x81, 'A' in two bytes)
// as it stands, but the writer encodes the character it decodes from it: the
// text read back from the next save is not the text read before (JUCE 7.0.5
// and 8.0.6). frameworkCanRead refuses text that is not well-formed UTF-8.
TEST (FrameworkFaultXml, XmlReaderKeepsOverlongFormsThatTheWriterChanges)
{
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "in a value", kDecl + "<P a=\"\xC1\x81\"/>" },
        { "in a tag name", kDecl + "<P\xC1\x81 a=\"1\"/>" },
    };

    const zeph::test::ExpectFrameworkAssertions damagedText;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto first = juce::parseXML (stringHolding (c.text));
        if (first == nullptr)
        {
            ADD_FAILURE() << "the framework's XML reader now refuses an overlong UTF-8 form: "
                             "the well-formed UTF-8 check in zeph::state::frameworkCanRead is needed only for "
                             "truncated sequences (FrameworkFaultXml.XmlReaderStepsPastTheEndOfTheText)";
            continue;
        }
        const auto saved = first->toString (juce::XmlElement::TextFormat().singleLine());
        const auto second = juce::parseXML (saved);

        // The saved text may not even parse again.
        const bool same = second != nullptr &&
                          first->getTagName().toStdString() == second->getTagName().toStdString() &&
                          rawValue (*first, "a") == rawValue (*second, "a");
        EXPECT_FALSE (same) << "the framework now reads an overlong UTF-8 form the same way after a save: "
                               "the well-formed UTF-8 check in zeph::state::frameworkCanRead is needed only for "
                               "truncated sequences (FrameworkFaultXml.XmlReaderStepsPastTheEndOfTheText)";
    }
}

// After text inside an element, a processing instruction makes the reader
// loop forever (JUCE 7.0.5 and 8.0.6): XmlDocument::readChildElements skips
// the instruction as white space, finds text, rolls back to before the
// instruction to read that text, stops at its "<" at once, and starts again.
// frameworkCanRead refuses any "<?" after the XML declaration.
TEST (FrameworkFaultXml, XmlReaderLoopsOnAnInstructionAfterText)
{
    const auto end = runInChild (
        []
        {
            const auto xml = juce::parseXML (kDecl + "<P>a<?x?>b</P>");
            return xml != nullptr ? 10 : 11;
        },
        3);

    EXPECT_TRUE (end.timedOut()) << "the framework's XML reader now finishes on an instruction after text ("
                                 << end.describe()
                                 << "): the refusal of \"<?\" after the declaration in "
                                    "zeph::state::frameworkCanRead can go";
}

// The reader, the conversion to a value tree and back, and the writer each
// recurse once per level of nesting (JUCE 7.0.5 and 8.0.6), so a deep enough
// document overflows the stack of whatever thread restores or saves it. Each
// step gets 100000 levels on a 1 MiB stack in a child process; the trees are
// built level by level from the innermost, without recursion, and never
// destroyed (their destructors recurse as well). frameworkCanRead refuses
// text nested deeper than kMaxNesting.
TEST (FrameworkFaultXml, XmlStepsRecurseOncePerLevel)
{
    constexpr int levels = 100000;
    constexpr rlim_t stack = 1 << 20;

    const auto deepXml = []
    {
        auto* inner = new juce::XmlElement ("a");
        for (int i = 1; i < levels; ++i)
        {
            auto* outer = new juce::XmlElement ("a");
            outer->addChildElement (inner);
            inner = outer;
        }
        return inner;
    };
    const auto deepTree = []
    {
        juce::ValueTree inner ("a");
        for (int i = 1; i < levels; ++i)
        {
            juce::ValueTree outer ("a");
            outer.appendChild (inner, nullptr);
            inner = outer;
        }
        return inner;
    };

    const struct
    {
        const char* name;
        std::function<int()> work; // returns 10 when the step finishes
    } steps[] = {
        { "reading text",
          []
          {
              std::string text;
              for (int i = 0; i < levels; ++i)
                  text += "<a>";
              for (int i = 0; i < levels; ++i)
                  text += "</a>";
              return juce::parseXML (text).release() != nullptr ? 10 : 11;
          } },
        { "XML to value tree",
          [deepXml]
          {
              auto* xml = deepXml();
              auto* tree = new juce::ValueTree (juce::ValueTree::fromXml (*xml));
              return tree->isValid() ? 10 : 11;
          } },
        { "value tree to XML",
          [deepTree]
          {
              auto* tree = new juce::ValueTree (deepTree());
              return tree->createXml().release() != nullptr ? 10 : 11;
          } },
        { "writing text",
          [deepXml]
          {
              auto* text = new juce::String (deepXml()->toString());
              return text->isNotEmpty() ? 10 : 11;
          } },
    };

    for (const auto& s : steps)
    {
        const auto end = runInChild (s.work, 60, stack);
        EXPECT_TRUE (end.crashed ({ 10, 11 }))
            << s.name << ": the framework now takes " << levels << " levels on a 1 MiB stack (" << end.describe()
            << "); once every step of this test does, the nesting limit zeph::state::kMaxNesting can go";
    }
}

// An internal document type declaration's entities are expanded into the
// document, elements included (JUCE 7.0.5 and 8.0.6: XmlDocument::readEntity
// and expandExternalEntity). A saved blob has none; frameworkCanRead refuses
// any "<!DOCTYPE".
TEST (FrameworkFaultXml, XmlReaderExpandsDeclaredEntities)
{
    const zeph::test::ExpectFrameworkAssertions foreignText;
    const auto xml = juce::parseXML ("<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY e \"<X b='1'/>\">]><P>&e;</P>");
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("X"), nullptr)
        << "the framework's XML reader no longer expands declared entities into elements: "
           "the refusal of \"<!DOCTYPE\" in zeph::state::frameworkCanRead can go";
}

// An attribute given twice is kept twice, by the parser and by the value
// tree made from it; the tree's reader takes the first copy, but the XML the
// tree writes (XmlElement::setAttribute for each copy) keeps the last (JUCE
// 7.0.5 and 8.0.6). zeph::state::keepFirstOfRepeatedProperties keeps only
// the first copy before the state object sees the tree.
TEST (FrameworkFaultXml, RepeatedAttributesReadFirstAndWriteLast)
{
    const auto xml = juce::parseXML ("<P a=\"1\" a=\"2\"/>");
    ASSERT_NE (xml, nullptr);
    const auto tree = juce::ValueTree::fromXml (*xml);
    const auto written = tree.createXml();
    ASSERT_NE (written, nullptr);

    const char* const guard = "zeph::state::keepFirstOfRepeatedProperties can go";
    EXPECT_EQ (xml->getNumAttributes(), 2) << "the framework's parser now keeps one copy: " << guard;
    EXPECT_EQ (tree.getNumProperties(), 2) << "the framework's value tree now keeps one copy: " << guard;
    EXPECT_EQ (tree.getProperty ("a").toString(), "1");
    EXPECT_EQ (written->getStringAttribute ("a"), "2")
        << "the framework now writes the copy it reads: " << guard
        << " once the copy read is the first (StateHostile.RepeatedAttributesRestoreWhatIsHeld)";
}

// The number reader keeps a decimal exponent in an int, which overflows on
// ten digits or more (JUCE 7.0.5 and 8.0.6: CharacterFunctions::
// readDoubleValue). The overflow is undefined behaviour, so the reading runs
// in a child process: in practice the exponent wraps (4294967297 becomes 1,
// and "1e4294967297" reads as 10), and the sanitizer build stops the child
// at the overflow. readStoredValue shortens long exponents first.
TEST (FrameworkFaultXml, NumberReaderOverflowsOnLongExponents)
{
    const auto end = runInChild (
        []
        {
            const double value = juce::String ("1e4294967297").getDoubleValue();
            return std::isinf (value) ? 10 : 11;
        },
        10);

    EXPECT_FALSE (end.exitedWith (10)) << "the framework's number reader now reads a ten-digit exponent as the "
                                          "infinity it stands for: the exponent shortening in "
                                          "zeph::state::readStoredValue can go";
    EXPECT_TRUE (end.exitedWith (11) || end.crashed ({ 10, 11 })) << end.describe();
}
