// ZoomPreference: the per-user file that keeps the editor's zoom across windows, hosts and projects.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The user's zoom choice, kept per user in the user's settings folder, so
// that every editor opened later, in any host or project, opens at it:
//
//   Linux    ~/.config/ZEPH/preferences.xml
//   Windows  %APPDATA%\ZEPH\preferences.xml
//   macOS    ~/Library/Application Support/ZEPH/preferences.xml
//
// It is the framework's PropertiesFile in XML, with one value, "zoomPercent".
// It is not part of the plug-in's state: hosts never see it, and the state
// blob does not change. The editor reads it when a window opens and writes it
// when the user picks another zoom, on the message thread only.
//
// A missing, unreadable or damaged file, or a value that is not one of the
// zoom steps, reads as 100 %; a file that cannot be written is left as it
// is. Neither is reported: the plug-in works the same without the file.
class ZoomPreference
{
public:
    // The file in the current user's settings folder (above).
    static juce::File defaultFile();

    explicit ZoomPreference (juce::File file = defaultFile());

    // The stored zoom in percent, one of zeph::zoom::kStepsPercent; 100 when
    // there is none that can be used.
    int load() const;

    // Writes percent (a zoom step; anything else is not written) and tells
    // whether it reached the file.
    bool store (int percent) const;

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
};
