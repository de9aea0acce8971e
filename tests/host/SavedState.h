// SavedState: the host test program's --save-state mode.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The plug-in's own state blob as the built VST3 saves it in the framework's
// host after a host set its parameters, for the DAW suites that write it into
// a session (tests/acceptance/qtractor_acceptance.py).
#pragma once

#include <juce_core/juce_core.h>

namespace zeph::test
{
// Loads the VST3 (the file or identifier the framework's host scans), sets
// each named parameter to its normalised value through the host, processes
// one block so the values reach the processor, and writes the blob the
// plug-in saves ("VC2!", the text's length, the XML text and a zero byte,
// without the framework's private data that its VST3 wrapper appends) to out.
// values: "NAME=NORMALISED" pairs. Returns the exit status.
int saveState (const juce::String& vst3FileOrIdentifier, const juce::StringArray& values, const juce::File& out);
} // namespace zeph::test
