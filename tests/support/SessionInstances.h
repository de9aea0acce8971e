// SessionInstances: several real processors in this program's session registry, fed their own levels, for the session
// suites. SPDX-License-Identifier: GPL-3.0-or-later
//
// What a host with a ZEPH on several tracks gives the session: real
// processors (each enters the module's registry when it is created), real blocks
// through processBlock, and a log of what each instance tells its host.
#pragma once

#include "EditorFixture.h"
#include "PluginProcessor.h"
#include "SessionModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zeph::test
{
struct SessionInstance
{
    SessionInstance() { processor.prepareToPlay (kSampleRate, kBlockSize); }
    ~SessionInstance() { processor.removeListener (&host); }

    // One block at a constant level: RMS and peak are both that level.
    void processLevelDb (double db)
    {
        const float value = dbToLinear (db);
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, kBlockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void processSilence()
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void restartAt (double db)
    {
        processor.gainStager.requestReset();
        processLevelDb (db);
    }

    float gainDb() const { return processor.apvts.getRawParameterValue (ParamIDs::gainDb)->load(); }
    void listenAsHost() { processor.addListener (&host); }

    LumnAudioProcessor processor;
    HostLog host;
};

} // namespace zeph::test
