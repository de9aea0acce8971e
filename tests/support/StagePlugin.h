// StagePlugin: the real processor and editor fed a file's audio, for the zeph-stage suites.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The plug-in as the zeph-stage suites play files through it: the real
// processor and its editor, audio in blocks from a file's frame grid.
#pragma once

#include "EditorTestAccess.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "StageTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace zeph::test
{
// The processor and its editor as a host holds them, with the timer stopped
// so that only the test refreshes the window.
class Plugin
{
public:
    Plugin (int channels, int sampleRate, int blockSize)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (mono));
        }
        processor.prepareToPlay (sampleRate, blockSize);
        editor = std::make_unique<LumnAudioProcessorEditor> (processor);
        LumnEditorTestAccess::timer (*editor).stopTimer();
    }

    ~Plugin() { editor.reset(); }

    // A plain value written as the editor writes one.
    void set (const char* id, float plainValue)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->getNormalisableRange().convertTo0to1 (plainValue));
    }

    float held (const char* id) { return plain (processor, id); }

    // Plays frames [begin, end) of the audio through processBlock in blocks
    // of blockSize from frame 0's grid, every channel of the file in the
    // buffer; returns the processed samples (interleaved) of those frames.
    void play (Audio& audio, int blockSize, std::int64_t begin, std::int64_t end)
    {
        juce::AudioBuffer<float> buffer (audio.channels, blockSize);
        juce::MidiBuffer midi;
        for (std::int64_t start = begin; start < end; start += blockSize)
        {
            const int length = static_cast<int> (std::min<std::int64_t> (blockSize, end - start));
            buffer.setSize (audio.channels, length, false, false, true);
            for (int ch = 0; ch < audio.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, audio.at (start + i, ch));
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < audio.channels; ++ch)
                for (int i = 0; i < length; ++i)
                    audio.at (start + i, ch) = buffer.getSample (ch, i);
        }
    }

    LumnAudioProcessor processor;
    std::unique_ptr<LumnAudioProcessorEditor> editor;
};
} // namespace zeph::test
