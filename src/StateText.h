// zeph::state: reading a host's state blob without exposing the faults of the framework's XML reader.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <string_view>

// Reading a state blob that a host hands back: the header, the checks that
// keep text the framework's XML reader cannot take safely away from it, the
// parse itself, and the helpers that read the stored values as the framework
// does. Everything here runs on the host's calling thread, never on the audio
// thread.
namespace zeph::state
{
// The first four bytes of a state blob, "VC2!" (the framework's binary XML mark).
inline constexpr juce::uint32 kStateMagic = 0x21324356;

// A saved blob nests two levels (root and parameters), more only inside a
// foreign child; far below what the framework's recursive reader can take.
inline constexpr int kMaxNesting = 256;

// The XML text of a blob: after the 8-byte header, as many bytes as its
// length field gives or up to the end of the blob, ending early at a zero
// byte. Nothing when the header is unusable: fewer than 9 bytes, another
// magic number, or a length field below 1.
std::optional<std::string_view> findBlobText (const void* data, int sizeInBytes);

// Whether the framework's XML reader can be trusted with this text (which
// holds no zero byte). Refused, none of which occur in a saved blob; the
// framework's faults behind each (JUCE 7.0.5 and 8.0.6 alike) are checked by
// the FrameworkFault test named with it:
// - bytes that are not well-formed UTF-8: the reader trusts every lead byte,
//   so on a truncated sequence it steps past the end of the text
//   (XmlReaderStepsPastTheEndOfTheText), and it reads an overlong form
//   differently from one save to the next
//   (XmlReaderKeepsOverlongFormsThatTheWriterChanges);
// - a character reference ("&#") with no ";" after it: the reader steps over
//   the character that ends a hexadecimal reference, which at the very end
//   of the text is the terminating zero (XmlReaderStepsPastTheEndOfTheText);
// - a processing instruction ("<?") other than the XML declaration at the
//   start: after text inside an element the reader loops forever
//   (XmlReaderLoopsOnAnInstructionAfterText);
// - elements nested deeper than kMaxNesting: the reader, the tree conversion
//   and the writer recurse once per level and would overflow the stack
//   (XmlStepsRecurseOncePerLevel);
// - a document type declaration, whose entities the reader expands into
//   further text and elements (XmlReaderExpandsDeclaredEntities).
bool frameworkCanRead (std::string_view text);

// Parses text with the framework's reader; null when it yields no element.
// The reader gets the text followed by kParseCushion spaces, so that a step
// past the last character of the text still lands inside the string (the
// reader's steps past the end: JUCE 7.0.5 and 8.0.6,
// FrameworkFaultXml.XmlReaderStepsPastTheEndOfTheText).
// Whitespace after the root element is ignored, and text that stops inside
// an element fails to parse with or without the spaces.
inline constexpr int kParseCushion = 16;
std::unique_ptr<juce::XmlElement> parseText (std::string_view text);

// Keeps only the first copy of each repeated property of node. The
// framework's parser takes repeated attributes and its tree keeps every copy;
// the state object reads the first, but the next save writes the last (JUCE
// 7.0.5 and 8.0.6, FrameworkFaultXml.RepeatedAttributesReadFirstAndWriteLast).
void keepFirstOfRepeatedProperties (juce::ValueTree& node);

// Reads a stored value as the framework does: a number as that number, text
// as the framework's number reader reads it (text that does not start with a
// number as 0, "nan" as NaN). The reader keeps a decimal exponent in an int
// and overflows on ten digits or more (JUCE 7.0.5 and 8.0.6,
// FrameworkFaultXml.NumberReaderOverflowsOnLongExponents); such an exponent only
// ever means "far outside a double's range", so a long one is shortened to
// four digits first, which the reader turns into the infinity or zero it
// stands for.
float readStoredValue (const juce::var& stored);
} // namespace zeph::state
