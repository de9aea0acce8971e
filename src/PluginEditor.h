// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LookAndFeel_LUMN.h"
#include "PluginProcessor.h"
#include "SettleTracker.h"

// The plug-in's fixed 480 x 460 window: brand and title, MODE and TARGET
// rows, the suggested gain with its settle status, RESET and SET, and the
// committed gain with the peak warning.
//
// Everything here runs on the message thread. The editor only reads the gain
// stager's atomics and raises its two request flags; parameter changes go
// through the parameter objects so the host is notified.
class LumnAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit LumnAudioProcessorEditor (LumnAudioProcessor&);
    ~LumnAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    // The periodic refresh: suggestion, settle score, status, SET enabled
    // state, applied gain and peak warning.
    void updateReadouts();

    // Switches the shown mode, writes the mode parameter, clears the preset
    // selection and restarts the measurement.
    void setMode (GainStager::Mode newMode);

    // Shows the current mode's preset targets on the two preset buttons.
    void updatePresetLabels();

    // Shows newMode without writing any parameter or restarting the
    // measurement: used when the host changed the mode behind the editor's back.
    void followHostMode (GainStager::Mode newMode);

    void applyPreset (int index);
    void commitSuggestion();

    // Declaration order is construction order; the look and feel must
    // outlive every component that draws with it.
    LumnAudioProcessor& processorRef;
    LookAndFeel_LUMN lookAndFeel;

    // The parameters, looked up once: the buttons write them, the refresh
    // reads the gain and the mode.
    juce::RangedAudioParameter& gainParam;
    juce::RangedAudioParameter& modeParam;
    juce::RangedAudioParameter& targetParam;
    const std::atomic<float>& gainDbValue;
    const std::atomic<float>& modeValue;

    juce::Label brandLabel, titleLabel, subtitleLabel;
    juce::Label modeSectionLabel, targetSectionLabel, suggestedSectionLabel, committedSectionLabel;

    juce::TextButton rmsButton{ "RMS" };
    juce::TextButton peakButton{ "PEAK" };
    juce::TextButton presetButton0, presetButton1;

    GainStager::Mode currentMode = GainStager::Mode::RMS;

    juce::Label suggestionLabel, statusLabel;

    juce::TextButton resetButton{ "RESET" };
    juce::TextButton commitButton{ "SET" };

    juce::Label gainReadoutLabel, warningLabel;

    SettleTracker settle;

    int upperRuleY = 0;
    int lowerRuleY = 0;

    // The headless test suite reaches the components and the settle state
    // through this, without widening the editor's public interface.
    friend struct LumnEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumnAudioProcessorEditor)
};
