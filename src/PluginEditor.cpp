// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

LumnAudioProcessorEditor::LumnAudioProcessorEditor (LumnAudioProcessor& p)
    : AudioProcessorEditor (&p)
    , processorRef (p)
{
    setSize (480, 460);
}

LumnAudioProcessorEditor::~LumnAudioProcessorEditor() = default;

void LumnAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xFF0C0B09)); }

void LumnAudioProcessorEditor::resized() {}
