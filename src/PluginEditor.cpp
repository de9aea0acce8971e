// LumnAudioProcessorEditor: the window's layout, painting, periodic refresh, button actions and zoom.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginEditor.h"

#include "EditorZoom.h"
#include "ParameterWrites.h"
#include "Rules.h"
#include "SessionWindow.h"

#include <cmath>
#include <utility>

namespace
{
using LnF = LookAndFeel_LUMN;
using Mode = GainStager::Mode;

using zeph::writePlainValue;
using zeph::accessibility::announce;

// The right-click menu's item that opens the session window; the zoom items
// use their percentages as ids.
constexpr int kSessionMenuItem = 1;

void styleLabel (juce::Label& label, const juce::String& text, float fontSize, int fontStyle, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (LnF::getMonoFont (fontSize, fontStyle));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
}

void styleSectionLabel (juce::Label& label, const juce::String& text)
{
    styleLabel (label, text, 10.0f, juce::Font::bold, LnF::kTextDim);
}

juce::String formatDb (float value) { return zeph::rules::formatDb (value); }

juce::RangedAudioParameter& parameter (LumnAudioProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    jassert (param != nullptr); // the ids are the processor's own
    return *param;
}

const std::atomic<float>& plainValueOf (LumnAudioProcessor& p, const char* id)
{
    const auto* value = p.apvts.getRawParameterValue (id);
    jassert (value != nullptr);
    return *value;
}
} // namespace

LumnAudioProcessorEditor::LumnAudioProcessorEditor (LumnAudioProcessor& p)
    : AudioProcessorEditor (&p)
    , processorRef (p)
    , modeParam (parameter (p, ParamIDs::mode))
    , targetParam (parameter (p, ParamIDs::target))
    , gainDbValue (plainValueOf (p, ParamIDs::gainDb))
    , modeValue (plainValueOf (p, ParamIDs::mode))
{
    setLookAndFeel (&lookAndFeel);

    // What a screen reader calls the window.
    setTitle ("ZEPH");
    setDescription ("Orvane Audio Gain Staging");
    // Tab and Shift + Tab cycle through the buttons inside the window; a click
    // on the background leaves the keyboard focus where it is.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setMouseClickGrabsKeyboardFocus (false);

    styleLabel (brandLabel, "Orvane Audio", 10.0f, juce::Font::bold, LnF::kTextDim);
    addAndMakeVisible (brandLabel);
    styleLabel (titleLabel, "ZEPH", 28.0f, juce::Font::bold, LnF::kCream);
    addAndMakeVisible (titleLabel);
    styleLabel (subtitleLabel, "Orvane Audio Gain Staging", 13.0f, juce::Font::plain, LnF::kTextSecondary);
    addAndMakeVisible (subtitleLabel);

    styleSectionLabel (modeSectionLabel, "MODE");
    styleSectionLabel (targetSectionLabel, "TARGET");
    styleSectionLabel (suggestedSectionLabel, "SUGGESTED");
    styleSectionLabel (committedSectionLabel, "COMMITTED GAIN");
    addAndMakeVisible (modeSectionLabel);
    addAndMakeVisible (targetSectionLabel);
    addAndMakeVisible (suggestedSectionLabel);
    addAndMakeVisible (committedSectionLabel);

    // Toggle states of the mode and preset buttons show the selection; only
    // the handlers below change them, a click never flips them by itself.
    rmsButton.setClickingTogglesState (false);
    peakButton.setClickingTogglesState (false);
    addAndMakeVisible (rmsButton);
    addAndMakeVisible (peakButton);

    // Both handlers test the mode the stager measures in, which follows the
    // mode parameter at the next processed block.
    rmsButton.onClick = [this]
    {
        if (processorRef.gainStager.measureMode.load() == Mode::RMS)
            return;
        setMode (Mode::RMS);
        rmsButton.setToggleState (true, juce::dontSendNotification);
        peakButton.setToggleState (false, juce::dontSendNotification);
    };
    peakButton.onClick = [this]
    {
        if (processorRef.gainStager.measureMode.load() == Mode::Peak)
            return;
        setMode (Mode::Peak);
        rmsButton.setToggleState (false, juce::dontSendNotification);
        peakButton.setToggleState (true, juce::dontSendNotification);
    };

    presetButton0.setClickingTogglesState (false);
    addAndMakeVisible (presetButton0);
    presetButton0.onClick = [this] { applyPreset (0); };
    presetButton1.setClickingTogglesState (false);
    addAndMakeVisible (presetButton1);
    presetButton1.onClick = [this] { applyPreset (1); };

    styleLabel (suggestionLabel, "--", 32.0f, juce::Font::bold, LnF::kWarmWhite);
    addAndMakeVisible (suggestionLabel);
    styleLabel (statusLabel, "* MEASURING", 11.0f, juce::Font::bold, LnF::kError);
    addAndMakeVisible (statusLabel);

    addAndMakeVisible (resetButton);
    addAndMakeVisible (commitButton);
    resetButton.onClick = [this] { processorRef.resetMeasurement(); };
    commitButton.onClick = [this] { commitSuggestion(); };

    styleLabel (gainReadoutLabel, "0.0 dB", 18.0f, juce::Font::bold, LnF::kCream);
    addAndMakeVisible (gainReadoutLabel);
    styleLabel (warningLabel, {}, 10.0f, juce::Font::bold, LnF::kError);
    addAndMakeVisible (warningLabel);

    currentMode = processorRef.gainStager.measureMode.load();
    rmsButton.setToggleState (currentMode == Mode::RMS, juce::dontSendNotification);
    peakButton.setToggleState (currentMode == Mode::Peak, juce::dontSendNotification);
    updatePresetLabels();

    describeForScreenReaders();

    setSize (kWidth, kHeight);

    // The user's zoom from the preference file, on top of a host scale of 1
    // until the host says otherwise.
    zoomPercent = zoomPreference.load();
    applyScale();

    startTimer (SettleTracker::kRefreshIntervalMs);

    // The session window lives only while a window of the plug-in is open.
    zeph::session::pluginWindowOpened (*this);
}

LumnAudioProcessorEditor::~LumnAudioProcessorEditor()
{
    zeph::session::pluginWindowClosed (*this);

    if (auto* source = zoomKeySource.getComponent())
        source->removeKeyListener (&zoomKeyListener);

    // Detach before the components go; the look and feel itself is destroyed
    // after all of them, as it is declared before them.
    setLookAndFeel (nullptr);
}

//==============================================================================
void LumnAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (LnF::kBackground);

    // Two dot textures anchored at the editor's corner. Only the lattice
    // points inside the clip region are drawn, so a partial repaint (behind a
    // label whose text changed) puts its dots exactly where a full one does.
    const auto clip = g.getClipBounds().getIntersection (getLocalBounds());

    const auto drawLattice = [&g, &clip] (int offset, int pitch, juce::Colour colour)
    {
        const auto firstAtOrAfter = [offset, pitch] (int start)
        {
            if (start <= offset)
                return offset;
            return offset + ((start - offset + pitch - 1) / pitch) * pitch;
        };

        g.setColour (colour);
        for (int y = firstAtOrAfter (clip.getY()); y < clip.getBottom(); y += pitch)
            for (int x = firstAtOrAfter (clip.getX()); x < clip.getRight(); x += pitch)
                g.fillRect (x, y, 1, 1);
    };

    if (!clip.isEmpty())
    {
        drawLattice (0, 3, LnF::kCream.withAlpha (static_cast<juce::uint8> (11)));
        drawLattice (1, 7, LnF::kCream.withAlpha (static_cast<juce::uint8> (6)));
    }

    // Logo mark in the left margin, level with the brand line: 24 rays and a disc.
    g.setColour (juce::Colour (kLogoArgb));
    constexpr float cx = kLogoCentreX, cy = kLogoCentreY;
    for (int i = 0; i < 24; ++i)
    {
        const float a = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 24.0f;
        const float c = std::cos (a), s = std::sin (a);
        g.drawLine (cx + 2.6f * c, cy + 2.6f * s, cx + 8.0f * c, cy + 8.0f * s, 1.0f);
    }
    g.fillEllipse (26.6f, 24.6f, 4.8f, 4.8f);

    const int w = getWidth();
    if (w - 20 > 20)
    {
        g.setColour (LnF::kRule);
        g.drawHorizontalLine (upperRuleY, 20.0f, static_cast<float> (w - 20));
        g.setColour (LnF::kRule);
        g.drawHorizontalLine (lowerRuleY, 20.0f, static_cast<float> (w - 20));
    }
}

void LumnAudioProcessorEditor::resized()
{
    // The window's size in logical pixels never changes; scaling is a
    // transform. A wrapper that converts a scaled window size back may be a
    // pixel off after rounding (the framework's VST3 and LV2 wrappers, JUCE
    // 7.0.5 and 8.0.6: 481 x 461 at 175 %,
    // FrameworkFaultEditor.ScaledEditorSizeDoesNotRoundTrip): take the fixed size
    // back rather than lay the window out a pixel off.
    if (getWidth() != kWidth || getHeight() != kHeight)
    {
        setSize (kWidth, kHeight);
        return;
    }

    // Content column: 20 px margins, plus 22 px on the left for the logo mark.
    auto area = getLocalBounds().reduced (20);
    area = area.withLeft (area.getX() + 22);

    brandLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    titleLabel.setBounds (area.removeFromTop (30));
    subtitleLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (8);
    upperRuleY = area.getY();
    area.removeFromTop (8);

    modeSectionLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    {
        auto row = area.removeFromTop (32);
        rmsButton.setBounds (row.removeFromLeft (84));
        row.removeFromLeft (8);
        peakButton.setBounds (row.removeFromLeft (84));
    }
    area.removeFromTop (16);

    targetSectionLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    {
        auto row = area.removeFromTop (32);
        presetButton0.setBounds (row.removeFromLeft (64));
        row.removeFromLeft (8);
        presetButton1.setBounds (row.removeFromLeft (64));
    }
    area.removeFromTop (16);

    suggestedSectionLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    suggestionLabel.setBounds (area.removeFromTop (42));
    statusLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (16);
    {
        auto row = area.removeFromTop (38);
        resetButton.setBounds (row.removeFromLeft (110));
        commitButton.setBounds (row.removeFromRight (110));
    }
    area.removeFromTop (8);
    lowerRuleY = area.getY();
    area.removeFromTop (8);

    committedSectionLabel.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    gainReadoutLabel.setBounds (area.removeFromTop (26));

    // The column has only 6 px left here; the warning takes its full 18 px,
    // reaching into the bottom margin, so its 10 px text is not clipped.
    warningLabel.setBounds (area.getX(), area.getY(), area.getWidth(), 18);
}

//==============================================================================
void LumnAudioProcessorEditor::timerCallback() { updateReadouts(); }

void LumnAudioProcessorEditor::updateReadouts()
{
    auto& stager = processorRef.gainStager;

    // The host may have changed the mode (automation, a preset, a restored
    // project) while the window is open: show what the plug-in uses.
    const auto hostMode = GainStager::modeForIndex (modeValue.load());
    if (hostMode != currentMode)
        followHostMode (hostMode);

    // The suggestion into the settle history, and the status it gives.
    const auto reading = zeph::rules::takeSettleReading (stager, settle);
    const bool present = reading.present;
    const float suggestion = reading.suggestionDb;
    const Status status = reading.status;

    suggestionLabel.setText (present ? formatDb (suggestion) : juce::String ("--"), juce::dontSendNotification);

    statusLabel.setText (juce::String ("* ") + zeph::rules::statusWord (status), juce::dontSendNotification);
    switch (status)
    {
    case Status::committed:
        statusLabel.setColour (juce::Label::textColourId, LnF::kAccent);
        break;
    case Status::measuring:
        statusLabel.setColour (juce::Label::textColourId, LnF::kError);
        break;
    case Status::settling:
        statusLabel.setColour (juce::Label::textColourId, LnF::kAccent);
        break;
    case Status::stable:
        statusLabel.setColour (juce::Label::textColourId, LnF::kSuccess);
        break;
    }

    const bool canCommit = present && settle.isStable() && !stager.committed.load();
    // A keyboard user who just pressed SET keeps the focus beside it, on
    // RESET, rather than losing it to the first button of the window.
    if (!canCommit && commitButton.hasKeyboardFocus (false))
        resetButton.grabKeyboardFocus();
    commitButton.setEnabled (canCommit);

    gainReadoutLabel.setText (formatDb (gainDbValue.load()), juce::dontSendNotification);

    // Would committing the current suggestion push the peaks over full scale?
    const bool peaksWillClip = zeph::rules::peaksWillExceedFullScale (stager.getMaxPeak(), stager.getSuggestedGainDb());
    warningLabel.setText (peaksWillClip ? "! PEAKS WILL EXCEED 0 dBFS" : "", juce::dontSendNotification);

    updateSpokenReadouts (status, present, suggestion, peaksWillClip);

    // A screen reader user cannot see the status turn green: say it, once per
    // change to stable, with the gain that SET would now commit.
    const auto previous = std::exchange (shownStatus, status);
    if (status == Status::stable && previous != Status::stable)
        announce ("Measurement stable, suggested gain " + formatDb (suggestion));
}

void LumnAudioProcessorEditor::updateSpokenReadouts (Status status, bool present, float suggestion, bool peaksWillClip)
{
    if (present)
        suggestionLabel.setSpoken ("Suggested gain, " + formatDb (suggestion), formatDb (suggestion));
    else
        suggestionLabel.setSpoken ("Suggested gain, none yet", "none");

    switch (status)
    {
    case Status::measuring:
        statusLabel.setSpoken ("Measuring", "measuring");
        break;
    case Status::settling:
        statusLabel.setSpoken ("Measurement settling", "settling");
        break;
    case Status::stable:
        statusLabel.setSpoken ("Measurement stable", "stable");
        break;
    case Status::committed:
        statusLabel.setSpoken ("Gain committed, measurement frozen", "committed");
        break;
    }

    const auto gain = formatDb (gainDbValue.load());
    gainReadoutLabel.setSpoken ("Committed gain, " + gain, gain);

    if (peaksWillClip)
        warningLabel.setSpoken ("Warning: peaks will exceed 0 dBFS at the suggested gain", "peaks will exceed 0 dBFS");
    else
        warningLabel.setSpoken ({}, {});
}

void LumnAudioProcessorEditor::describeForScreenReaders()
{
    for (auto* label : { &brandLabel, &titleLabel, &subtitleLabel, &modeSectionLabel, &targetSectionLabel,
                         &suggestedSectionLabel, &committedSectionLabel })
    {
        label->setAccessible (false);
        label->setInterceptsMouseClicks (false, false);
    }
    for (auto* label : { &suggestionLabel, &statusLabel, &gainReadoutLabel, &warningLabel })
        label->setInterceptsMouseClicks (false, false);

    rmsButton.setTitle ("RMS mode");
    rmsButton.setDescription ("Measures the RMS level of the input");
    peakButton.setTitle ("Peak mode");
    peakButton.setDescription ("Measures the sample peak of the input");
    for (auto* preset : { &presetButton0, &presetButton1 })
        preset->setDescription ("Sets the target level and restarts the measurement");
    resetButton.setTitle ("Reset measurement");
    resetButton.setDescription ("Discards the measurement and starts a new one");
    commitButton.setTitle ("Set gain");
    commitButton.setDescription ("Applies the suggested gain and freezes the measurement");

    suggestionLabel.setDescription ("The gain that brings the measured level to the target");
    statusLabel.setDescription ("How steady the suggestion has been over the last two seconds");
    gainReadoutLabel.setDescription ("The gain the plug-in applies");

    // What the readouts show before the first refresh.
    updateSpokenReadouts (Status::measuring, false, 0.0f, false);
}

//==============================================================================
void LumnAudioProcessorEditor::setMode (GainStager::Mode newMode)
{
    currentMode = newMode;

    writePlainValue (modeParam, newMode == Mode::Peak ? 1.0f : 0.0f);

    presetButton0.setToggleState (false, juce::dontSendNotification);
    presetButton1.setToggleState (false, juce::dontSendNotification);

    // Parameter first, then the reset: a block that runs in between already
    // measures in the new mode and is cleared at the following one.
    processorRef.gainStager.requestReset();
    updatePresetLabels();
}

void LumnAudioProcessorEditor::followHostMode (GainStager::Mode newMode)
{
    currentMode = newMode;
    rmsButton.setToggleState (newMode == Mode::RMS, juce::dontSendNotification);
    peakButton.setToggleState (newMode == Mode::Peak, juce::dontSendNotification);
    presetButton0.setToggleState (false, juce::dontSendNotification);
    presetButton1.setToggleState (false, juce::dontSendNotification);
    updatePresetLabels();
}

void LumnAudioProcessorEditor::updatePresetLabels()
{
    const auto& targets = zeph::rules::presetTargets (currentMode);
    presetButton0.setButtonText (zeph::rules::presetLabel (targets[0]));
    presetButton1.setButtonText (zeph::rules::presetLabel (targets[1]));

    // "Target -18 dBFS": what the preset selects, for screen readers.
    for (auto* preset : { &presetButton0, &presetButton1 })
    {
        const auto title = "Target " + preset->getButtonText() + " dBFS";
        if (title != preset->getTitle())
        {
            preset->setTitle (title);
            if (auto* handler = preset->getAccessibilityHandler())
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        }
    }
}

void LumnAudioProcessorEditor::applyPreset (int index)
{
    presetButton0.setToggleState (index == 0, juce::dontSendNotification);
    presetButton1.setToggleState (index == 1, juce::dontSendNotification);

    const float value = zeph::rules::presetTargets (currentMode)[index == 0 ? 0 : 1];
    writePlainValue (targetParam, juce::jlimit (zeph::params::kTargetMinDb, zeph::params::kTargetMaxDb, value));

    processorRef.gainStager.requestReset();
}

void LumnAudioProcessorEditor::commitSuggestion()
{
    // The gain as stored, after the parameter's step.
    announce ("Gain set to " + formatDb (processorRef.commitSuggestion()));
}

//==============================================================================
void LumnAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = std::isfinite (newScale) && newScale > 0.0f ? newScale : 1.0f;
    applyScale();
}

void LumnAudioProcessorEditor::applyScale()
{
    // The framework's own editor scale: a transform on the editor, which the
    // wrappers measure to size the window around it.
    AudioProcessorEditor::setScaleFactor (hostScale * zeph::zoom::toScale (zoomPercent));
}

void LumnAudioProcessorEditor::setZoom (int percent)
{
    if (!zeph::zoom::isStep (percent) || percent == zoomPercent)
        return;

    zoomPercent = percent;
    applyScale();
    // A file that cannot be written leaves this window at its zoom all the
    // same; the next one opens at the old choice.
    zoomPreference.store (percent);
}

bool LumnAudioProcessorEditor::handleZoomKey (const juce::KeyPress& key)
{
    if (zeph::session::isOpenSessionKey (key) && isShowing())
    {
        showSessionWindow();
        return true;
    }

    const auto command = zeph::zoom::commandForKey (key);
    if (command == zeph::zoom::Command::none || !isShowing())
        return false;

    setZoom (zeph::zoom::apply (command, zoomPercent));
    return true;
}

bool LumnAudioProcessorEditor::keyPressed (const juce::KeyPress& key) { return handleZoomKey (key); }

void LumnAudioProcessorEditor::parentHierarchyChanged()
{
    AudioProcessorEditor::parentHierarchyChanged();

    auto* top = getTopLevelComponent();
    if (top == this)
        top = nullptr;
    if (top == zoomKeySource.getComponent())
        return;

    if (auto* old = zoomKeySource.getComponent())
        old->removeKeyListener (&zoomKeyListener);
    zoomKeySource = top;
    if (top != nullptr)
        top->addKeyListener (&zoomKeyListener);
}

std::unique_ptr<juce::ComponentTraverser> LumnAudioProcessorEditor::createFocusTraverser()
{
    return std::make_unique<zeph::accessibility::ReadingOrderTraverser>();
}

void LumnAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showZoomMenu();
}

void LumnAudioProcessorEditor::showZoomMenu()
{
    // Opened on the editor, so the menu takes its look and its scale.
    auto menu = zeph::zoom::makeMenu (zoomPercent);
    menu.addSeparator();
    menu.addItem (kSessionMenuItem, "Session...");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [editor = juce::Component::SafePointer<LumnAudioProcessorEditor> (this)] (int chosen)
                        {
                            if (editor == nullptr)
                                return;
                            if (chosen == kSessionMenuItem)
                                editor->showSessionWindow();
                            else if (chosen != 0)
                                editor->setZoom (chosen);
                        });
}

void LumnAudioProcessorEditor::showSessionWindow()
{
    zeph::session::showWindow (*this, processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone);
}
