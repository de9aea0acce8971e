// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

LumnAudioProcessor::LumnAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "Params", createParameterLayout())
{
    gainDbValue = apvts.getRawParameterValue (ParamIDs::gainDb);
    modeValue = apvts.getRawParameterValue (ParamIDs::mode);
    targetValue = apvts.getRawParameterValue (ParamIDs::target);
    jassert (gainDbValue != nullptr && modeValue != nullptr && targetValue != nullptr);
}

LumnAudioProcessor::~LumnAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout LumnAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{ ParamIDs::gainDb, 1 }, "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParamIDs::mode, 1 }, "Mode",
                                                              juce::StringArray{ "RMS", "Peak" }, 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ ParamIDs::target, 1 }, "Target",
                                                             juce::NormalisableRange<float> (-40.0f, 0.0f, 0.1f),
                                                             -18.0f));
    return layout;
}

const juce::String LumnAudioProcessor::getName() const { return "ZEPH"; }

void LumnAudioProcessor::prepareToPlay (double, int) { gainStager.requestReset(); }

void LumnAudioProcessor::releaseResources() {}

// Real-time path: no allocation, no lock, no logging, no waiting. Everything
// it shares with the editor is an atomic in gainStager or a parameter value.
void LumnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Truncate the choice index toward zero; any non-zero index means Peak.
    // (Written as a comparison so a non-finite value cannot reach a float-to-int cast.)
    const float modeIndex = modeValue->load();
    const auto mode = modeIndex >= 1.0f || modeIndex <= -1.0f ? GainStager::Mode::Peak : GainStager::Mode::RMS;
    const float target = targetValue->load();

    // This thread is the only writer of both copies, so a store that would
    // write the value already there is skipped: readers cannot tell, and a
    // sequentially consistent store costs a full fence on x86.
    if (gainStager.measureMode.load() != mode)
        gainStager.measureMode.store (mode);
    if (!(gainStager.targetDb.load() == target))
        gainStager.targetDb.store (target);

    gainStager.applyPendingReset();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (!gainStager.committed.load() && numChannels > 0)
        gainStager.accumulate (buffer);

    // 10^(dB/20) with the framework's -100 dB floor; NaN also gives 0. The
    // power is worked out again only when the parameter has moved.
    const float gainDb = gainDbValue->load();
    if (!(gainDb == lastGainDb))
    {
        lastGainDb = gainDb;
        lastGain = juce::Decibels::decibelsToGain (gainDb);
    }
    const float gain = lastGain;

    // The multiply runs at unity and at zero gain too, so every block takes
    // the same path. Channels the framework marks as silent are skipped.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (buffer.hasBeenCleared())
            continue;
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gain, numSamples);
    }
}

double LumnAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LumnAudioProcessor::acceptsMidi() const { return false; }
bool LumnAudioProcessor::producesMidi() const { return false; }
bool LumnAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LumnAudioProcessor::createEditor() { return new LumnAudioProcessorEditor (*this); }
bool LumnAudioProcessor::hasEditor() const { return true; }

int LumnAudioProcessor::getNumPrograms() { return 1; }
int LumnAudioProcessor::getCurrentProgram() { return 0; }
void LumnAudioProcessor::setCurrentProgram (int) {}

const juce::String LumnAudioProcessor::getProgramName (int)
{
    // The VST3 wrapper publishes a program list as soon as there is one
    // program, and VST3 validation rejects a program without a name.
    if (wrapperType == wrapperType_VST3)
        return "Default";
    return {};
}

void LumnAudioProcessor::changeProgramName (int, const juce::String&) {}

void LumnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the parameter values into the tree and copies it under
    // the state lock; the XML is written after the lock is released.
    const auto state = apvts.copyState();
    if (!state.isValid())
        return;

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// The first four bytes of a state blob, "VC2!" (the framework's binary XML mark).
constexpr juce::uint32 kStateMagic = 0x21324356;

// A saved blob nests two levels (root and parameters), more only inside a
// foreign child; far below what the framework's recursive reader can take.
constexpr int kMaxNesting = 256;

// Whether text is well-formed UTF-8 up to maxLength bytes or a zero byte:
// every sequence complete, no overlong form, no UTF-16 surrogate, nothing
// above U+10FFFF.
bool isWellFormedUtf8 (const char* text, int maxLength)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    const auto n = static_cast<size_t> (maxLength);
    size_t i = 0;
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

        if (n - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned byte = s[i + k];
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
    const auto skipPast = [&text, &i] (std::string_view end)
    {
        const auto at = text.find (end, i);
        i = at == std::string_view::npos ? text.size() : at + end.size();
    };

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
            --depth;
            i += 2;
            skipPast (">");
        }
        else
        {
            char quote = 0;
            bool closesItself = false;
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

// Whether the framework's XML reader can be trusted with a blob's text (the
// given number of bytes, with no zero byte among them). Kinds of text it
// cannot read safely, none of which occur in a saved blob, are refused:
// - bytes that are not well-formed UTF-8: its UTF-8 reading trusts every
//   lead byte, so on a truncated sequence it steps past the end of the text,
//   and it reads an overlong form differently from one save to the next;
// - a processing instruction ("<?") other than the XML declaration at the
//   start: after text inside an element its reader loops forever;
// - elements nested deeper than kMaxNesting: the reader, the tree conversion
//   and the writer recurse once per level and would overflow the stack;
// - a document type declaration, whose entities the reader expands into
//   further text and elements.
bool frameworkCanRead (const char* text, int length)
{
    if (!isWellFormedUtf8 (text, length))
        return false;

    const std::string_view view (text, static_cast<size_t> (length));
    auto rest = view.find_first_not_of (" \t\n\v\f\r");
    if (rest == std::string_view::npos)
        return true;
    if (view.compare (rest, 5, "<?xml") == 0)
    {
        const auto declarationEnd = view.find ("?>", rest);
        rest = declarationEnd == std::string_view::npos ? view.size() : declarationEnd + 2;
    }
    return view.find ("<?", rest) == std::string_view::npos && view.find ("<!DOCTYPE") == std::string_view::npos &&
           nestingDepth (view) <= kMaxNesting;
}

void keepFirstOfRepeatedProperties (juce::ValueTree& node)
{
    // getProperty reads the first copy of a name; the order of first copies stays.
    juce::ValueTree firsts (node.getType());
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        if (!firsts.hasProperty (name))
            firsts.setProperty (name, node.getProperty (name), nullptr);
    }

    if (firsts.getNumProperties() != node.getNumProperties())
    {
        node.removeAllProperties (nullptr);
        node.copyPropertiesFrom (firsts, nullptr);
    }
}

// Reads a stored value as the framework does. Its number reader keeps a
// decimal exponent in an int and overflows on ten digits or more; such an
// exponent only ever means "far outside a double's range", so a long one is
// shortened to four digits first, which the reader turns into the infinity or
// zero it stands for.
float readStoredValue (const juce::var& stored)
{
    if (!stored.isString())
        return static_cast<float> (stored);

    auto text = stored.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    while (p.isDigit() || *p == '.')
        ++p;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        while (*p == '0')
            ++p;
        const auto digits = p;
        int count = 0;
        while (p.isDigit())
        {
            ++p;
            ++count;
        }
        if (count > 4)
            text = juce::String (text.getCharPointer(), digits) + "9999" + juce::String (p);
    }
    return static_cast<float> (text.getDoubleValue());
}
} // namespace

void LumnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Rejects short blobs, a wrong magic number, a non-positive length and
    // text that is empty or not well-formed; such a blob changes nothing.
    if (data == nullptr)
        return;

    // The header: the magic number, then the length of the text, which runs
    // for that many bytes or to the end of the blob and stops at a zero byte.
    if (sizeInBytes < 9)
        return;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kStateMagic)
        return;
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length < 1)
        return;
    const char* const text = bytes + 8;
    const auto textLength =
        static_cast<int> (std::find (text, text + juce::jmin (length, sizeInBytes - 8), '\0') - text);

    if (!frameworkCanRead (text, textLength))
        return;

    // Some of the framework's XML readers step a character or more past the
    // end of the text (a character reference cut off by the end, for one).
    // The text goes to them with a cushion of zero bytes after it, in the same
    // allocation, so such a step still finds the end.
    constexpr int cushion = 16;
    if (textLength > std::numeric_limits<int>::max() - cushion)
        return;
    juce::HeapBlock<char> padded (static_cast<size_t> (textLength + cushion), true);
    std::copy (text, text + textLength, padded.get());
    const auto xml = juce::parseXML (juce::String::fromUTF8 (padded.get(), textLength + cushion));
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return;

    // Complete the tree before the state object takes it, so that the state
    // it holds saves as exactly what the parameters now use:
    // - A parameter that no child names keeps its current value. (The
    //   framework would reset it to its default and leave a child without a
    //   value for the next saved blob.)
    // - A child that names a parameter without a value, or with one that is
    //   not a number, gets that parameter's default, which is what the
    //   parameter takes.
    // - Every other value is written back as the parameter will hold it:
    //   limited to the range and snapped to the step. Otherwise a value the
    //   parameter already had would keep its restored text, and text that
    //   reads differently the second time (damaged bytes) would restore a
    //   different value from the next saved blob.
    // - A child that repeats an attribute keeps only its first copy. The
    //   framework's parser takes repeated attributes and its tree keeps every
    //   copy; the state object reads the first, but the next save writes the
    //   last, which would restore another value or bind another parameter.
    for (auto child : tree)
        keepFirstOfRepeatedProperties (child);

    static const juce::Identifier idProperty ("id"), valueProperty ("value");
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto asHeld = [ranged] (float plain)
        { return static_cast<double> (ranged->convertFrom0to1 (ranged->convertTo0to1 (plain))); };
        const double defaultValue = static_cast<double> (ranged->convertFrom0to1 (ranged->getDefaultValue()));

        bool named = false;
        for (auto child : tree)
        {
            if (child.getProperty (idProperty).toString() != ranged->paramID)
                continue;

            named = true;
            const float restored = readStoredValue (child.getProperty (valueProperty, defaultValue));
            child.setProperty (valueProperty, std::isnan (restored) ? defaultValue : asHeld (restored), nullptr);
        }

        if (!named)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty (idProperty, ranged->paramID, nullptr);
            child.setProperty (valueProperty, static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())),
                               nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    apvts.replaceState (tree);
}

bool LumnAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainInputChannelSet();
    const auto out =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

// Entry point used by every plug-in wrapper.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new LumnAudioProcessor(); }
