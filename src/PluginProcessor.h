// LumnAudioProcessor: the plug-in's processor, which every format wrapper creates through createPluginFilter.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioPath.h"
#include "GainStager.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The object a host creates for each instance of the plug-in: buses,
// parameters, identity, the audio path and the state blob.

class LumnAudioProcessor : public juce::AudioProcessor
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The parameters and their state tree; the editor uses it.
    juce::AudioProcessorValueTreeState apvts;

    // Measurement shared with the editor.
    GainStager gainStager;

private:
    void completeRestoredState (juce::ValueTree& tree);

    // Plain parameter values, looked up once; the audio thread reads each with
    // one atomic load and never searches the parameter table.
    std::atomic<float>* gainDbValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* targetValue = nullptr;

    // Audio thread only: processBlock's work.
    zeph::AudioPath audioPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumnAudioProcessor)
};
