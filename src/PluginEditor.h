// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LookAndFeel_LUMN.h"
#include "PluginProcessor.h"

class LumnAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit LumnAudioProcessorEditor (LumnAudioProcessor&);
    ~LumnAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    LumnAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumnAudioProcessorEditor)
};
