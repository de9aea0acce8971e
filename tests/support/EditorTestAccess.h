// LumnEditorTestAccess: the test suites' way into the editor's private members.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's components, settle state and zoom as the test suites reach
// them, without widening the editor's public interface (the editor declares
// this struct its friend).
#pragma once

#include "PluginEditor.h"

// Every member is static and takes the editor by reference; the label and button accessors return
// references, so a test reads, clicks and checks the editor's own components rather than copies.
struct LumnEditorTestAccess
{
    using Editor = LumnAudioProcessorEditor;

    static juce::Label& brand (Editor& e) { return e.brandLabel; }
    static juce::Label& title (Editor& e) { return e.titleLabel; }
    static juce::Label& subtitle (Editor& e) { return e.subtitleLabel; }
    static juce::Label& modeSection (Editor& e) { return e.modeSectionLabel; }
    static juce::Label& targetSection (Editor& e) { return e.targetSectionLabel; }
    static juce::Label& suggestedSection (Editor& e) { return e.suggestedSectionLabel; }
    static juce::Label& committedSection (Editor& e) { return e.committedSectionLabel; }
    static juce::Label& suggestion (Editor& e) { return e.suggestionLabel; }
    static juce::Label& status (Editor& e) { return e.statusLabel; }
    static juce::Label& gainReadout (Editor& e) { return e.gainReadoutLabel; }
    static juce::Label& warning (Editor& e) { return e.warningLabel; }

    static juce::TextButton& rms (Editor& e) { return e.rmsButton; }
    static juce::TextButton& peak (Editor& e) { return e.peakButton; }
    static juce::TextButton& preset0 (Editor& e) { return e.presetButton0; }
    static juce::TextButton& preset1 (Editor& e) { return e.presetButton1; }
    static juce::TextButton& reset (Editor& e) { return e.resetButton; }
    static juce::TextButton& commit (Editor& e) { return e.commitButton; }

    // Calls the editor's readout update directly; with the timer stopped by the fixture, each call
    // is one refresh at a point the test chooses.
    static void refresh (Editor& e) { e.updateReadouts(); }
    static GainStager::Mode currentMode (Editor& e) { return e.currentMode; }
    // The settle accessors read through the editor's settle member; the fixture's settle()
    // refreshes ten times so that a steady input fills ten history entries.
    static float stability (Editor& e) { return e.settle.stability(); }
    static int historyCount (Editor& e) { return e.settle.historyCount(); }
    static int historyWriteIndex (Editor& e) { return e.settle.historyWriteIndex(); }
    static int upperRuleY (Editor& e) { return e.upperRuleY; }
    static int lowerRuleY (Editor& e) { return e.lowerRuleY; }
    // Returns the editor itself as its timer base, which the fixture uses to stop the timer.
    static juce::Timer& timer (Editor& e) { return e; }
    static void commitSuggestion (Editor& e) { e.commitSuggestion(); }

    // Zoom.
    static int zoomPercent (Editor& e) { return e.zoomPercent; }
    // Goes through the editor's own setZoom, so the test exercises the same path as a zoom change
    // in use; zoomPercent reads the outcome.
    static void setZoom (Editor& e, int percent) { e.setZoom (percent); }
    // A const reference: tests can inspect the stored preference but cannot change it through this
    // accessor.
    static const ZoomPreference& zoomPreference (Editor& e) { return e.zoomPreference; }
};
