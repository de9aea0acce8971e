// zeph_fuzz_state: the state-blob fuzzer, and the checks it makes after each input.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// libFuzzer target: arbitrary bytes handed to setStateInformation on one live
// processor, as a host restores a damaged or foreign project. After each input:
//
// - every parameter is inside its range and on its step (the mode on one of
//   its two choices);
// - a blob the rules refuse (header, UTF-8, processing instructions, XML)
//   changes nothing: the
//   parameters and the next saved blob are exactly what they were;
// - an accepted blob leaves a state whose saved blob is well-formed, names the
//   values the parameters hold, and restores to itself (get, set, get gives
//   the same bytes and the same values);
// - the next block applies the restored gain exactly and copies the restored
//   mode and target into the stager.
//
// Address and undefined-behaviour sanitizers (and libFuzzer's leak check)
// catch the rest. A failed check aborts, so libFuzzer saves the input.
#include "StateBlob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// The entry points libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

using namespace zeph::hardening;

namespace
{
// Damaged text makes the framework's string and XML code assert (invalid
// UTF-8, bad names). That is expected here; the count is printed at exit.
class CountingLogger : public juce::Logger
{
public:
    long assertions = 0;

private:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ++assertions;
        else
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
    }
};

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    CountingLogger logger;
    LumnAudioProcessor processor;
    juce::AudioBuffer<float> block{ 2, 32 };
    juce::MidiBuffer midi;

    Harness()
    {
        juce::Logger::setCurrentLogger (&logger);
        processor.prepareToPlay (48000.0, 32);
    }
};

// Lives until exit: libFuzzer never returns from its own main.
Harness* harness = nullptr;

// The saved state, readable, for the failure report.
std::string savedText (LumnAudioProcessor& p)
{
    const Bytes b = save (p);
    return b.size() > 9 ? std::string (b.begin() + 8, b.end() - 1) : std::string ("(no text)");
}

void fail (const char* what, std::size_t size, const Bytes& savedBefore = {})
{
    std::fprintf (stderr, "\nstate fuzzer: %s (input of %zu bytes)\n", what, size);
    if (savedBefore.size() > 9)
        std::fprintf (stderr, "saved first: %s\n",
                      std::string (savedBefore.begin() + 8, savedBefore.end() - 1).c_str());
    std::fprintf (stderr, "saved now: %s\n", savedText (harness->processor).c_str());
    std::abort();
}

struct Values
{
    float gainDb, mode, target;
    bool operator== (const Values& o) const { return gainDb == o.gainDb && mode == o.mode && target == o.target; }
};

Values valuesOf (LumnAudioProcessor& p)
{
    return { p.apvts.getRawParameterValue (ParamIDs::gainDb)->load(),
             p.apvts.getRawParameterValue (ParamIDs::mode)->load(),
             p.apvts.getRawParameterValue (ParamIDs::target)->load() };
}

// Inside [start, end] and a whole number of steps from start (within float
// rounding of the step).
bool onStep (float v, float start, float end, float step)
{
    if (!(v >= start && v <= end))
        return false;
    const double steps = std::round ((static_cast<double> (v) - start) / step);
    return std::abs (static_cast<double> (v) - (start + steps * step)) <= step * 1e-3;
}

bool legal (const Values& v)
{
    return onStep (v.gainDb, -24.0f, 24.0f, 0.01f) && (v.mode == 0.0f || v.mode == 1.0f) &&
           onStep (v.target, -40.0f, 0.0f, 0.1f);
}

// The saved blob: header, length field = size - 9, one-line text, zero at the
// end; and for each parameter, the last child naming it (the one the state
// object binds on restore) carries exactly the value the parameter holds.
bool describes (const Bytes& blob, const Values& v)
{
    if (blob.size() < 10 || readLE32 (blob.data()) != kMagic || readLE32 (blob.data() + 4) != blob.size() - 9 ||
        blob.back() != 0)
        return false;

    std::string text;
    if (!headerText (blob.data(), blob.size(), text) || text.size() != blob.size() - 9 ||
        text.find ('\n') != std::string::npos)
        return false;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    if (xml == nullptr)
        return false;

    const struct
    {
        const char* id;
        float value;
    } expected[] = { { ParamIDs::gainDb, v.gainDb }, { ParamIDs::mode, v.mode }, { ParamIDs::target, v.target } };

    for (const auto& e : expected)
    {
        const juce::XmlElement* last = nullptr;
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == e.id)
                last = child;
        if (last == nullptr || !last->hasAttribute ("value") ||
            static_cast<float> (last->getDoubleAttribute ("value")) != e.value)
            return false;
    }
    return true;
}

// Levels of elements in a parsed document, the root counted as 1.
int elementDepth (const juce::XmlElement& e)
{
    int below = 0;
    for (auto* child : e.getChildIterator())
        if (!child->isTextElement())
            below = std::max (below, elementDepth (*child));
    return 1 + below;
}

// Whether the rules take the blob: the header rules; then the text must be
// well-formed UTF-8 (the framework misreads anything else), carry no
// processing instruction but a leading XML declaration (its reader can loop
// forever on one), no character reference without a ";" after it (its reader
// steps past the end of one cut off by the end) and no document type, parse as an XML document with an
// element, and nest at most 256 levels (the reader recurses per level).
bool accepted (const std::uint8_t* data, std::size_t size)
{
    std::string text;
    if (!headerText (data, size, text) || text.empty() || !wellFormedUtf8 (text) || !onlyLeadingDeclaration (text) ||
        !closedCharacterReferences (text) || text.find ("<!DOCTYPE") != std::string::npos)
        return false;
    const auto xml = parseAsThePluginDoes (text);
    return xml != nullptr && elementDepth (*xml) <= 256;
}

// One block of 0.5 on both channels: every sample leaves at 0.5 times the gain
// of the restored parameter, and the stager copies the restored mode and target.
bool blockFollows (Harness& h, const Values& v)
{
    h.block.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < h.block.getNumSamples(); ++i)
            h.block.setSample (ch, i, 0.5f);
    h.processor.processBlock (h.block, h.midi);

    const float expected = 0.5f * juce::Decibels::decibelsToGain (v.gainDb);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < h.block.getNumSamples(); ++i)
            if (h.block.getSample (ch, i) != expected)
                return false;

    const auto mode = v.mode == 1.0f ? GainStager::Mode::Peak : GainStager::Mode::RMS;
    return h.processor.gainStager.measureMode.load() == mode && h.processor.gainStager.targetDb.load() == v.target;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness = new Harness();
    std::atexit (
        []
        {
            if (harness != nullptr)
                std::fprintf (stderr, "state fuzzer: %ld framework assertions on damaged input (expected)\n",
                              harness->logger.assertions);
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return -1;

    auto& h = *harness;
    auto& p = h.processor;

    const Bytes before = save (p);
    const Values valuesBefore = valuesOf (p);

    p.setStateInformation (data, static_cast<int> (size));

    const Values v = valuesOf (p);
    if (!legal (v))
        fail ("a parameter is outside its range or off its step", size);

    const Bytes after = save (p);
    if (!describes (after, v))
        fail ("the saved blob does not describe the parameter values", size);

    if (!accepted (data, size))
    {
        if (!(v == valuesBefore))
            fail ("a refused blob changed a parameter", size);
        if (after != before)
            fail ("a refused blob changed the saved state", size);
    }
    else
    {
        load (p, after);
        if (!(valuesOf (p) == v))
            fail ("restoring the saved blob changed a parameter", size);
        if (save (p) != after)
            fail ("get, set, get gave different bytes", size, after);
    }

    if (!blockFollows (h, v))
        fail ("the next block does not follow the restored parameters", size);

    return 0;
}
