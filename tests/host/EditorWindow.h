// EditorWindow: the host test program's --show-editor mode.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The host tests' screenshot mode: zeph_host_tests --show-editor=READY_FILE
// opens the hosted VST3's editor in a real window so a script can capture the
// screen, on Linux and under Wine alike (tests/acceptance/windows/test-windows.sh).
#pragma once

#include <juce_core/juce_core.h>

namespace zeph::test
{
// Loads the VST3 (the file or identifier the framework's host scans) as a
// host does, feeds it four seconds of a steady tone, opens its editor in a
// borderless top-level window at the given host scale (passed to the plug-in
// as its content scale, as a host on a scaled display does) and lets it
// settle. Then writes "WIDTH HEIGHT" of the window to readyFile and keeps the
// window open until a file named like readyFile with ".done" appended exists,
// or 120 s have passed. Returns the exit status.
int showEditorWindow (const juce::String& vst3FileOrIdentifier, const juce::File& readyFile, float scale = 1.0f);
} // namespace zeph::test
