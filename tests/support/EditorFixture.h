// EditorFixture: the headless editor on a real processor, shared by the editor suites.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The fixture of the editor suites (layout, readouts, actions, painting): the
// editor driven headless on a real processor. Blocks go through
// processBlock, the refresh is called directly (the timer is stopped so no
// tick lands between the steps of a test), buttons are clicked through the
// framework's own click path, and what the host hears is recorded.
#pragma once

#include "EditorTestAccess.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zeph::test
{
using A = LumnEditorTestAccess;
using Editor = LumnAudioProcessorEditor;
using LnF = LookAndFeel_LUMN;
using Mode = GainStager::Mode;

inline constexpr double kSampleRate = 48000.0;
inline constexpr int kBlockSize = 480;

// A click as the framework delivers it: posted, then handled on the message
// thread, where a disabled button ignores it.
inline void click (juce::Button& button)
{
#if ZEPH_TEST_CAN_PUMP_MESSAGES
    button.triggerClick();
    pumpPending();
#else
    if (button.isEnabled() && button.onClick)
        button.onClick();
#endif
}

inline float dbToLinear (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

// Records what the host hears from the processor: parameter changes (index
// and normalised value), and every callback, gestures included, in order.
struct HostLog : juce::AudioProcessorListener
{
    struct Change
    {
        int index;
        float value;
    };

    enum class Kind
    {
        begin,
        change,
        end
    };

    struct Event
    {
        Kind kind;
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
        events.push_back ({ Kind::change, index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Kind::end, index, 0.0f });
    }

    void clear()
    {
        changes.clear();
        events.clear();
    }

    // Exactly one edit of the parameter at index, to value, inside its own
    // change gesture: begin, change, end, and nothing else.
    void expectOneGesturedEdit (int index, float value, float tolerance = 0.0f) const
    {
        ASSERT_EQ (events.size(), 3u);
        EXPECT_EQ (events[0].kind, Kind::begin);
        EXPECT_EQ (events[0].index, index);
        EXPECT_EQ (events[1].kind, Kind::change);
        EXPECT_EQ (events[1].index, index);
        EXPECT_NEAR (events[1].value, value, tolerance);
        EXPECT_EQ (events[2].kind, Kind::end);
        EXPECT_EQ (events[2].index, index);
    }

    std::vector<Change> changes;
    std::vector<Event> events;
};

class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (kSampleRate, kBlockSize);
        openEditor();
    }

    void TearDown() override
    {
        processor.removeListener (&host);
        editor.reset();
    }

    void openEditor()
    {
        editor.reset();
        editor = std::make_unique<Editor> (processor);
        // The tests call the refresh themselves.
        A::timer (*editor).stopTimer();
    }

    // One block through the processor, both channels filled by fn(sampleIndex).
    template <typename Fn>
    void processBlockOf (Fn&& fn, int numSamples = kBlockSize)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, fn (i));
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // A constant signal: its RMS and its peak are both the given level.
    void processLevelDb (double db)
    {
        const float value = dbToLinear (db);
        processBlockOf ([value] (int) { return value; });
    }

    void processSilence()
    {
        processBlockOf ([] (int) { return 0.0f; });
    }

    // A fresh measurement of one block at the given level.
    void restartAt (double db)
    {
        processor.gainStager.requestReset();
        processLevelDb (db);
    }

    // Level that makes the suggestion s at the default target of -18 dBFS.
    static double levelForSuggestion (double s) { return -18.0 - s; }

    void refresh (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            A::refresh (*editor);
    }

    // Refresh until ten entries are in: a steady input reads "* STABLE".
    void settle() { refresh (10); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void listenAsHost() { processor.addListener (&host); }

    // The mode the editor shows: currentMode, the two toggles, the preset labels.
    void expectShowing (Mode mode)
    {
        const bool peak = mode == Mode::Peak;
        EXPECT_EQ (A::currentMode (*editor), mode);
        EXPECT_EQ (A::rms (*editor).getToggleState(), !peak);
        EXPECT_EQ (A::peak (*editor).getToggleState(), peak);
        EXPECT_EQ (A::preset0 (*editor).getButtonText(), peak ? "-10" : "-18");
        EXPECT_EQ (A::preset1 (*editor).getButtonText(), peak ? "-6" : "-20");
    }

    LumnAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    HostLog host;
};

inline juce::String textOf (juce::Label& label) { return label.getText(); }
inline juce::uint32 colourOf (juce::Label& label) { return label.findColour (juce::Label::textColourId).getARGB(); }

} // namespace zeph::test
