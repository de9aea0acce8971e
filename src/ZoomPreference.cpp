// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZoomPreference.h"

#include "EditorZoom.h"

namespace
{
constexpr const char* kZoomKey = "zoomPercent";

// The framework's per-user settings location: "~/<folderName>" on Linux,
// "%APPDATA%\<folderName>" on Windows, "~/Library/<osxLibrarySubFolder>/
// <folderName>" on macOS; the file is <applicationName>.<filenameSuffix>.
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "preferences";
    o.filenameSuffix = "xml";
#if JUCE_LINUX || JUCE_BSD
    o.folderName = ".config/ZEPH";
#else
    o.folderName = "ZEPH";
#endif
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // Written only when store() says so, never later from a timer.
    o.millisecondsBeforeSaving = -1;
    return o;
}
} // namespace

juce::File ZoomPreference::defaultFile() { return options().getDefaultFile(); }

ZoomPreference::ZoomPreference (juce::File f)
    : file (std::move (f))
{
}

int ZoomPreference::load() const
{
    if (file == juce::File() || !file.existsAsFile())
        return zeph::zoom::kDefaultPercent;

    // A damaged file loads as an empty set of values.
    const juce::PropertiesFile properties (file, options());
    const auto text = properties.getValue (kZoomKey).trim();
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 3)
        return zeph::zoom::kDefaultPercent;

    const int percent = text.getIntValue();
    return zeph::zoom::isStep (percent) ? percent : zeph::zoom::kDefaultPercent;
}

bool ZoomPreference::store (int percent) const
{
    if (file == juce::File() || !zeph::zoom::isStep (percent))
        return false;

    // Other values a later version may keep in the same file stay.
    juce::PropertiesFile properties (file, options());
    properties.setValue (kZoomKey, percent);
    const bool written = properties.save();
    // Nothing left for the destructor to try again.
    properties.setNeedsToBeSaved (false);
    return written;
}
