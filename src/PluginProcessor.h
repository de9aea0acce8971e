// LumnAudioProcessor: the plug-in's processor, which every format wrapper creates through createPluginFilter.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPath.h"
#include "GainStager.h"
#include "Parameters.h"
#include "SessionRegistry.h"

#include <clap-juce-extensions/clap-juce-extensions.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// The object a host creates for each instance of the plug-in: buses,
// parameters, identity, the audio path and the state blob. Each instance is
// also a member of its module's session registry (SessionRegistry.h), which
// the session window reads; the audio path knows nothing of it.

class LumnAudioProcessor : public juce::AudioProcessor,
                           public clap_juce_extensions::clap_juce_state_capabilities,
                           private zeph::session::Member
{
public:
    LumnAudioProcessor();
    ~LumnAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // setStateInformation that says whether it took the blob (false: refused,
    // nothing changed); the CLAP build's state load answers the host with it.
    bool restoreStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The host's name and colour for the track this instance is on, shown
    // by the session window.
    void updateTrackProperties (const TrackProperties& properties) override;

    // The actions of the window's SET and RESET, which the session window's
    // buttons take too. SET writes the suggestion of this moment, limited to
    // the gain range, inside a change gesture, then freezes the measurement;
    // it returns the gain the parameter now holds. RESET asks the audio
    // thread to start the measurement again. Message thread.
    float commitSuggestion();
    void resetMeasurement();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The parameters and their state tree; the editor uses it.
    juce::AudioProcessorValueTreeState apvts;

    // Measurement shared with the editor.
    GainStager gainStager;

private:
    void completeRestoredState (juce::ValueTree& tree);

    // zeph::session::Member: what the session window reads and does.
    const GainStager& sessionMeasurement() const noexcept override { return gainStager; }
    Parameters sessionParameters() const noexcept override;
    Activity sessionActivity() const noexcept override;
    void sessionCommit() override { commitSuggestion(); }
    void sessionReset() override { resetMeasurement(); }
    void sessionRestore (float gainDb, bool committed) override;

    // Tells an LV2 host that the plug-in's state changed, so that it counts
    // its session as modified: LV2 hosts do not do so for the parameter
    // values a plug-in reports, as VST3 and CLAP hosts do for its edits.
    void tellHostTheStateChanged();

    // The host's transport as of the last block that said anything of it
    // (see processBlock). Audio thread only.
    zeph::AudioPath::Transport transport = zeph::AudioPath::Transport::unknown;

    // Plain parameter values, looked up once; the audio thread reads each with
    // one atomic load and never searches the parameter table.
    std::atomic<float>* const gainDbValue;
    std::atomic<float>* const modeValue;
    std::atomic<float>* const targetValue;

    // Audio thread only: processBlock's work.
    zeph::AudioPath audioPath;

    // Whether the host has released the instance (releaseResources, not
    // followed by prepareToPlay), and the blocks processBlock has processed
    // (written by the audio thread alone): the session tells an instance the
    // host no longer plays by them.
    std::atomic<bool> released{ false };
    std::atomic<std::uint64_t> blocksProcessed{ 0 };

    // The instance's entry in its module's session registry: declared last,
    // so that it enters once everything above exists and leaves before any
    // of it is destroyed (the session window may read the instance from
    // another thread in between).
    zeph::session::Membership sessionMembership{ zeph::session::Registry::ofThisModule(), *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumnAudioProcessor)
};
