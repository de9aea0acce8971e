// writePlainValue: how the plug-in's own controls write a parameter, notifying the host inside a change gesture.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zeph
{
// Writes a plain value through the parameter's own range, notifying the host,
// inside a change gesture: VST3 hosts expect every edit from the plug-in
// between a begin and an end, and hosts in touch or latch automation mode
// record an edit only inside one. The value is not snapped here; the
// parameter snaps when it stores it.
inline void writePlainValue (juce::RangedAudioParameter& param, float plainValue)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.getNormalisableRange().convertTo0to1 (plainValue));
    param.endChangeGesture();
}
} // namespace zeph
