// LumnAudioProcessor: buses, parameter layout, processBlock, programs, and the state blob's save and restore.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include "ExactCompare.h"
#include "ParameterWrites.h"
#include "PluginEditor.h"
#include "Rules.h"
#include "StateText.h"

#include <cmath>

LumnAudioProcessor::LumnAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "Params", createParameterLayout())
    , gainDbValue (apvts.getRawParameterValue (ParamIDs::gainDb))
    , modeValue (apvts.getRawParameterValue (ParamIDs::mode))
    , targetValue (apvts.getRawParameterValue (ParamIDs::target))
{
    jassert (gainDbValue != nullptr && modeValue != nullptr && targetValue != nullptr);
}

LumnAudioProcessor::~LumnAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout LumnAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    using namespace zeph::params;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ ParamIDs::gainDb, 1 }, "Gain",
                                                             gainRange(), kGainDefaultDb));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParamIDs::mode, 1 }, "Mode",
                                                              juce::StringArray{ "RMS", "Peak" }, 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ ParamIDs::target, 1 }, "Target",
                                                             targetRange(), kTargetDefaultDb));
    return layout;
}

const juce::String LumnAudioProcessor::getName() const { return "ZEPH"; }

void LumnAudioProcessor::prepareToPlay (double, int)
{
    gainStager.requestReset();
    released.store (false);
}

void LumnAudioProcessor::releaseResources() { released.store (true); }

// Real-time path: the audio path of the core, on this instance's stager and
// parameter values.
void LumnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The transport as the host last described it. A block without a
    // description keeps the last one: LV2 hosts send their position only
    // when it changes, and the framework's LV2 wrapper forgets it after the
    // block that carried it (JUCE 7.0.5 and 8.0.6,
    // FrameworkFault.lv2-transport). A host that never describes one leaves
    // it unknown, and every block is measured.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            transport =
                position->getIsPlaying() ? zeph::AudioPath::Transport::playing : zeph::AudioPath::Transport::stopped;

    audioPath.process (gainStager, buffer, { gainDbValue, modeValue, targetValue }, transport);

    // This thread is the counter's only writer: a load and a store, no
    // locked instruction.
    blocksProcessed.store (blocksProcessed.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

double LumnAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LumnAudioProcessor::acceptsMidi() const { return false; }
bool LumnAudioProcessor::producesMidi() const { return false; }
bool LumnAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LumnAudioProcessor::createEditor() { return new LumnAudioProcessorEditor (*this); }
bool LumnAudioProcessor::hasEditor() const { return true; }

int LumnAudioProcessor::getNumPrograms()
{
    // ZEPH has no presets: its one program only stands for the current
    // settings, and choosing it changes nothing. The framework's LV2 wrapper
    // writes every program into the bundle's manifest as an LV2 preset (JUCE
    // 7.0.5 and 8.0.6, FrameworkFault.lv2-presets), which hosts such as Ardour
    // and Qtractor then list as a preset that does nothing, so the LV2 build
    // publishes none.
    return wrapperType == wrapperType_LV2 ? 0 : 1;
}

int LumnAudioProcessor::getCurrentProgram() { return 0; }
void LumnAudioProcessor::setCurrentProgram (int) {}

const juce::String LumnAudioProcessor::getProgramName (int)
{
    // The framework's VST3 wrapper publishes a program list as soon as there
    // is one program (JUCE 7.0.5 and 8.0.6,
    // FrameworkFaultVst3.WrapperListsASingleProgram in the host tests), and
    // VST3 validation rejects a program without a name.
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

void LumnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreStateInformation (data, sizeInBytes);
}

bool LumnAudioProcessor::restoreStateInformation (const void* data, int sizeInBytes)
{
    // A blob that fails any step below changes nothing.
    const auto text = zeph::state::findBlobText (data, sizeInBytes);
    if (!text || !zeph::state::frameworkCanRead (*text))
        return false;

    const auto xml = zeph::state::parseText (*text);
    if (xml == nullptr)
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return false;

    completeRestoredState (tree);
    apvts.replaceState (tree);

    // The framework's LV2 wrapper tells the host about a value (a patch:Set
    // in the next run) only when a parameter changes, so a restore that leaves
    // a value as it was would leave a host whose view differs with a stale
    // one (JUCE 7.0.5 and 8.0.6,
    // FrameworkFaultState.RestoreReportsOnlyChangedValues). Announce every
    // value; the wrapper sends them from its next run.
    if (wrapperType == wrapperType_LV2)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    return true;
}

// Brings a restored tree to exactly what the parameters will hold once the
// state object takes it, so that the next saved blob restores the same values:
// - a child that repeats an attribute keeps only its first copy;
// - a parameter that no child names keeps its current value (the framework
//   would reset it to its default and leave a child without a value: JUCE
//   7.0.5 and 8.0.6, FrameworkFaultState.RestoreWithoutAParameterResetsIt);
// - a child without a value, or whose value reads as NaN, gets the
//   parameter's default;
// - every other value is written back limited to the range and snapped to
//   the step, so text that reads differently the second time (damaged bytes)
//   cannot restore another value from the next saved blob.
void LumnAudioProcessor::completeRestoredState (juce::ValueTree& tree)
{
    for (auto child : tree)
        zeph::state::keepFirstOfRepeatedProperties (child);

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
            const float restored = zeph::state::readStoredValue (child.getProperty (valueProperty, defaultValue));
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

void LumnAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // JUCE 8 tells "not given" apart with optionals; JUCE 7 gives an empty
    // name and a transparent colour instead.
#if JUCE_MAJOR_VERSION >= 8
    const auto name = properties.name.value_or (juce::String());
    const auto colour = properties.colour;
#else
    const auto name = properties.name;
    const auto colour =
        properties.colour.isTransparent() ? std::nullopt : std::optional<juce::Colour> (properties.colour);
#endif
    sessionMembership.getRegistry().setTrack (
        *this, name.trim(), colour ? std::optional<std::uint32_t> (colour->withAlpha (1.0f).getARGB()) : std::nullopt);
}

float LumnAudioProcessor::commitSuggestion()
{
    auto& gain = *apvts.getParameter (ParamIDs::gainDb);

    // The suggestion of this moment, not a displayed text or an average,
    // limited to the gain range; the parameter snaps it to its step.
    zeph::writePlainValue (gain, zeph::rules::gainToCommitDb (gainStager.getSuggestedGainDb()));

    // Gain first, then the freeze: a block that runs in between already
    // applies the new gain and is still measured.
    gainStager.markCommitted();
    tellHostTheStateChanged();
    return gainDbValue->load();
}

void LumnAudioProcessor::sessionRestore (float gainDb, bool committed)
{
    auto& gain = *apvts.getParameter (ParamIDs::gainDb);
    if (!zeph::exactlyEqual (gainDbValue->load(), gainDb))
        zeph::writePlainValue (gain, gainDb);

    // Frozen again, with a reset the audio thread has not taken yet taken
    // back; or running again from where SET froze it.
    if (committed)
    {
        gainStager.withdrawReset();
        gainStager.markCommitted();
    }
    else
    {
        gainStager.unmarkCommitted();
    }
    tellHostTheStateChanged();
}

void LumnAudioProcessor::tellHostTheStateChanged()
{
    // The LV2 wrapper turns this into a state:StateChanged notification at
    // the next block.
    if (wrapperType == wrapperType_LV2)
        updateHostDisplay (ChangeDetails{}.withNonParameterStateChanged (true));
}

zeph::session::Member::Activity LumnAudioProcessor::sessionActivity() const noexcept
{
    return { released.load(), blocksProcessed.load (std::memory_order_relaxed) };
}

void LumnAudioProcessor::resetMeasurement() { gainStager.requestReset(); }

zeph::session::Member::Parameters LumnAudioProcessor::sessionParameters() const noexcept
{
    return { gainDbValue->load(), GainStager::modeForIndex (modeValue->load()), targetValue->load() };
}

// Entry point used by every plug-in wrapper.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new LumnAudioProcessor(); }
