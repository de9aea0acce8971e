// LumnAudioProcessorEditor: the plug-in's window, which shows the measurement and writes the parameters.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorAccessibility.h"
#include "LookAndFeel_LUMN.h"
#include "PluginProcessor.h"
#include "Rules.h"
#include "SettleTracker.h"
#include "ZoomPreference.h"

// The plug-in's 480 x 460 window: brand and title, MODE and TARGET rows, the
// suggested gain with its settle status, RESET and SET, and the committed gain
// with the peak warning.
//
// The layout is fixed in logical pixels. The window scales as a whole through
// the framework's component transform: by the host's content scale (passed in
// through setScaleFactor) times the user's zoom (100 to 200 %, chosen from the
// right-click menu or with Ctrl + =, Ctrl + - and Ctrl + 0, and kept in the
// user's preference file). The desktop's own scale, where the framework
// applies one, comes on top in the window's peer.
//
// Screen readers see every control and readout with a title (see
// EditorAccessibility.h); Tab and Shift + Tab move through the six buttons in
// reading order, and Space and Return press the focused one.
//
// The right-click menu's "Session..." and Ctrl + Shift + S open the module's
// session window (SessionWindow.h), which shows every instance at once.
//
// Everything here runs on the message thread. The editor only reads the gain
// stager's atomics and raises its two request flags; parameter changes go
// through the parameter objects so the host is notified.
class LumnAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    // The window's size in logical pixels, at 100 %.
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 460;

    // The logo mark painted in the left margin, level with the brand line: its
    // colour (not one of the look and feel's palette) and centre.
    static constexpr juce::uint32 kLogoArgb = 0xFFC64A2A;
    static constexpr float kLogoCentreX = 29.0f, kLogoCentreY = 27.0f;

    explicit LumnAudioProcessorEditor (LumnAudioProcessor&);
    ~LumnAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The host's content scale. The editor applies it times the user's zoom.
    void setScaleFactor (float newScale) override;

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

    // The screen readers' order of the controls and readouts, with SET in it
    // also while it is disabled.
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

private:
    // The settle status the status line shows.
    using Status = zeph::rules::SettleStatus;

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

    // Accessible titles and descriptions of the controls and readouts; the
    // decorative labels are hidden from screen readers, and no label takes
    // mouse clicks, so a right-click on any of them reaches the background.
    void describeForScreenReaders();

    // The phrases a screen reader reads for the four readouts, from what they
    // show now.
    void updateSpokenReadouts (Status status, bool present, float suggestion, bool peaksWillClip);

    // Zoom: the user's choice in percent, applied on top of the host's scale
    // and written to the preference file when it changes. The same keys and
    // menu open the session window (Ctrl + Shift + S, "Session...").
    void setZoom (int percent);
    void applyScale();
    bool handleZoomKey (const juce::KeyPress&);
    void showZoomMenu();

    // Opens the session window beside this one, or brings it to the front.
    void showSessionWindow();

    // Declaration order is construction order; the look and feel must
    // outlive every component that draws with it.
    LumnAudioProcessor& processorRef;
    LookAndFeel_LUMN lookAndFeel;

    // The parameters, looked up once: the mode and preset buttons write them,
    // the refresh reads the gain and the mode (SET goes through the
    // processor, which the session window shares).
    juce::RangedAudioParameter& modeParam;
    juce::RangedAudioParameter& targetParam;
    const std::atomic<float>& gainDbValue;
    const std::atomic<float>& modeValue;

    juce::Label brandLabel, titleLabel, subtitleLabel;
    juce::Label modeSectionLabel, targetSectionLabel, suggestedSectionLabel, committedSectionLabel;

    using EditorButton = zeph::accessibility::EditorButton;
    using ReadoutLabel = zeph::accessibility::ReadoutLabel;

    EditorButton rmsButton{ EditorButton::Kind::choice, "RMS" };
    EditorButton peakButton{ EditorButton::Kind::choice, "PEAK" };
    EditorButton presetButton0{ EditorButton::Kind::choice }, presetButton1{ EditorButton::Kind::choice };

    GainStager::Mode currentMode = GainStager::Mode::RMS;

    ReadoutLabel suggestionLabel, statusLabel;

    EditorButton resetButton{ EditorButton::Kind::action, "RESET" };
    EditorButton commitButton{ EditorButton::Kind::action, "SET" };

    ReadoutLabel gainReadoutLabel, warningLabel;

    SettleTracker settle;

    int upperRuleY = 0;
    int lowerRuleY = 0;

    // The status of the last refresh; a change to stable is announced.
    Status shownStatus = Status::measuring;

    ZoomPreference zoomPreference;
    int zoomPercent = 100;
    float hostScale = 1.0f;

    // Zoom keys reach the editor through its own keyPressed while one of its
    // buttons has the focus, and through this listener on the window around
    // it while nothing inside has (the window of a Standalone app or of a
    // plug-in wrapper).
    struct ZoomKeyListener : juce::KeyListener
    {
        explicit ZoomKeyListener (LumnAudioProcessorEditor& e)
            : editor (e)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return editor.handleZoomKey (key); }
        LumnAudioProcessorEditor& editor;
    };
    ZoomKeyListener zoomKeyListener{ *this };
    juce::Component::SafePointer<juce::Component> zoomKeySource;

    // The headless test suite reaches the components and the settle state
    // through this, without widening the editor's public interface.
    friend struct LumnEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumnAudioProcessorEditor)
};
