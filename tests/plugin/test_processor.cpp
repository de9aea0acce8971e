// Processor: the processor's identity, buses, programs, parameters and layouts, as hosts ask for them.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace zeph::test;

// A freshly constructed processor gives fixed answers to host queries: no MIDI in or out, no tail,
// no latency, single precision only, an editor, and exactly one stereo input bus and one stereo
// output bus, both enabled by default.
TEST (Processor, IdentityAndHostAnswers)
{
    LumnAudioProcessor p;
    EXPECT_EQ (p.getName(), "ZEPH");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getLatencySamples(), 0);

    // These are ASSERTs so that a missing bus stops the test before the getBus calls below
    // dereference a null pointer.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
}

TEST (Processor, OneUnnamedProgramThatNothingChanges)
{
    LumnAudioProcessor p;
    // The gain is moved off its default first. The final check can then show that no program call
    // below resets the parameters.
    setPlain (p, ParamIDs::gainDb, 3.0f);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Indices 1, 7 and -1 lie outside the single program. Each still gives an empty name, cannot
    // change the current program from 0, and cannot be renamed.
    for (int index : { 0, 1, 7, -1 })
    {
        EXPECT_EQ (p.getProgramName (index), "") << index;
        p.setCurrentProgram (index);
        p.changeProgramName (index, "renamed");
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), 3.0f);
}

// VST3 validation rejects an unnamed program, so only that wrapper sees a
// name; the LV2 wrapper would publish the program as a preset that does
// nothing, so it sees none.
TEST (Processor, ProgramsDependOnWrapper)
{
    // Each row gives a wrapper type with the program count and the name of program 0 that it
    // expects.
    const struct
    {
        juce::AudioProcessor::WrapperType wrapper;
        int programs;
        const char* name;
    } cases[] = {
        { juce::AudioProcessor::wrapperType_VST3, 1, "Default" },
        { juce::AudioProcessor::wrapperType_LV2, 0, "" },
        { juce::AudioProcessor::wrapperType_Standalone, 1, "" },
        { juce::AudioProcessor::wrapperType_AudioUnit, 1, "" },
        { juce::AudioProcessor::wrapperType_Undefined, 1, "" },
    };

    for (const auto& c : cases)
    {
        // The next plug-in's type is static, framework-wide state read at construction. It is put
        // back to Undefined at once so later tests in this process do not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        LumnAudioProcessor p;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // Used only to label failures with the wrapper's name.
        const auto wrapper = p.getWrapperTypeDescription (c.wrapper);
        EXPECT_EQ (p.getNumPrograms(), c.programs) << wrapper;
        EXPECT_EQ (p.getProgramName (0), c.name) << wrapper;
        // Under LV2, with no programs at all, the current program still reads 0.
        EXPECT_EQ (p.getCurrentProgram(), 0) << wrapper;
    }
}

TEST (Processor, ParametersInHostOrderWithRangesAndDefaults)
{
    LumnAudioProcessor p;
    const auto& params = p.getParameters();
    // The ASSERT guards the params[c.index] lookups below, which reach index 2. Hosts see the
    // parameters in the order gain, mode, target.
    ASSERT_EQ (params.size(), 3);

    struct FloatCase
    {
        int index;
        const char* id;
        const char* name;
        float start, end, interval, defaultPlain, defaultNormalised;
    };
    // With skew 1 the normalised defaults are linear: gain (0 - -24) / 48 = 0.5, and target (-18 -
    // -40) / 40 = 0.55.
    const FloatCase floats[] = {
        { 0, "gainDb", "Gain", -24.0f, 24.0f, 0.01f, 0.0f, 0.5f },
        { 2, "target", "Target", -40.0f, 0.0f, 0.1f, -18.0f, 0.55f },
    };

    for (const auto& c : floats)
    {
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (params[c.index]);
        ASSERT_NE (f, nullptr) << c.id;
        EXPECT_EQ (f->getParameterID(), c.id);
        EXPECT_EQ (f->getName (100), c.name);
        EXPECT_EQ (f->getVersionHint(), 1);
        EXPECT_EQ (f->getLabel(), "");
        EXPECT_TRUE (f->isAutomatable());
        EXPECT_FALSE (f->isMetaParameter());
        EXPECT_FLOAT_EQ (f->range.start, c.start);
        EXPECT_FLOAT_EQ (f->range.end, c.end);
        EXPECT_FLOAT_EQ (f->range.interval, c.interval);
        EXPECT_FLOAT_EQ (f->range.skew, 1.0f);
        EXPECT_FALSE (f->range.symmetricSkew);
        EXPECT_FLOAT_EQ (f->get(), c.defaultPlain);
        // Read through the base class, getDefaultValue and getValue return the normalised 0..1
        // value that hosts see. get() above returns the plain value.
        const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (*f);
        EXPECT_FLOAT_EQ (asParameter.getDefaultValue(), c.defaultNormalised);
        EXPECT_FLOAT_EQ (asParameter.getValue(), c.defaultNormalised);
    }

    auto* m = dynamic_cast<juce::AudioParameterChoice*> (params[1]);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getParameterID(), "mode");
    EXPECT_EQ (m->getName (100), "Mode");
    EXPECT_EQ (m->getVersionHint(), 1);
    EXPECT_EQ (m->choices, juce::StringArray ({ "RMS", "Peak" }));
    EXPECT_EQ (m->getIndex(), 0);
    EXPECT_FLOAT_EQ (static_cast<const juce::AudioProcessorParameter&> (*m).getDefaultValue(), 0.0f);
    EXPECT_EQ (m->getCurrentValueAsText(), "RMS");
    // With two choices, a normalised 1.0 selects index 1, "Peak". The plain value of mode is then
    // that index, 1.
    m->setValueNotifyingHost (1.0f);
    EXPECT_EQ (m->getCurrentValueAsText(), "Peak");
    EXPECT_FLOAT_EQ (plain (p, ParamIDs::mode), 1.0f);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    // Only matching mono or stereo pairs are accepted. Discrete two-channel sets are refused even
    // though they have two channels, so the check compares channel sets, not counts.
    const struct
    {
        const char* name;
        Set in, out;
        bool accepted;
    } cases[] = {
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
        { "discrete2/discrete2", Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    LumnAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.name;
        // checkBusesLayoutSupported is the framework's path. It also compares the layout's bus
        // counts with the processor's before asking the override.
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // A layout without any bus, and one with only an output bus.
    juce::AudioProcessor::BusesLayout none;
    // These layouts go straight to the override. It must refuse a missing input or output bus by
    // itself.
    EXPECT_FALSE (p.isBusesLayoutSupported (none));
    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (outputOnly));

    // The host negotiating mono through the framework succeeds; a refused layout leaves it as it was.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // This is an ASSERT because the last check depends on mono having been applied. One output
    // channel after the refused surround request shows the refusal left the layout alone.
    ASSERT_TRUE (p.setBusesLayout (mono));
    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);
    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (Set::create5point1());
    surround.outputBuses.add (Set::create5point1());
    EXPECT_FALSE (p.setBusesLayout (surround));
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 1);
}

TEST (Processor, CreatesItsEditorAtTheFixedSize)
{
    LumnAudioProcessor p;
    // createEditor hands over ownership. The unique_ptr is declared after p, so it deletes the
    // editor before the processor is destroyed.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 460);
    EXPECT_EQ (&editor->processor, &p);
}

// The wrappers create the processor through this entry point (declared by the framework).
TEST (Processor, PluginEntryPointCreatesTheProcessor)
{
    // The entry point returns a base-class pointer. The cast checks that its dynamic type is this
    // processor.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (dynamic_cast<LumnAudioProcessor*> (p.get()), nullptr);
}
