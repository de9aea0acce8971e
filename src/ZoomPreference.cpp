// ZoomPreference: the zoom choice read from and written to the user's preference file, with its damage checks.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZoomPreference.h"

#include "EditorZoom.h"
#include "StateText.h"

#include <string_view>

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

// A preference file is a few hundred bytes; a much larger one is not ours.
constexpr juce::int64 kMaxFileBytes = 64 * 1024;

// Whether the framework's PropertiesFile may read the file. Its XML reader
// loops forever or overflows its stack on some damaged texts (JUCE 7.0.5 and
// 8.0.6, FrameworkFaultXml), and would do so in the host's process when a
// window opens; the file's bytes pass the same checks as a state blob's text.
bool frameworkCanReadFile (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > kMaxFileBytes)
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return false;
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return text.find ('\0') == std::string_view::npos && zeph::state::frameworkCanRead (text);
}
} // namespace

juce::File ZoomPreference::defaultFile() { return options().getDefaultFile(); }

ZoomPreference::ZoomPreference (juce::File f)
    : file (std::move (f))
{
}

int ZoomPreference::load() const
{
    if (file == juce::File() || !frameworkCanReadFile (file))
        return zeph::zoom::kDefaultPercent;

    // A file the reader takes but cannot make sense of loads as an empty set
    // of values.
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

    // A file the framework must not read is damaged: the choice replaces it.
    if (file.existsAsFile() && !frameworkCanReadFile (file) && !file.deleteFile())
        return false;

    // Other values a later version may keep in the same file stay.
    juce::PropertiesFile properties (file, options());
    properties.setValue (kZoomKey, percent);
    const bool written = properties.save();
    // Nothing left for the destructor to try again.
    properties.setNeedsToBeSaved (false);
    return written;
}
