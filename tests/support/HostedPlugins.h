// HostedPlugins: the bundles under test, their scan and a hosted instance's parameters, for the host tests.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built plug-ins as the host test program finds and loads them through
// the framework's own hosting: the bundles under test, each format's scan,
// and a hosted instance's parameters by name.
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace zeph::test
{
// The VST3 bundle under test: the one built beside this program, unless
// --vst3=PATH names another.
inline juce::File& vst3Bundle()
{
#ifdef ZEPH_VST3_BINARY_DIR
    // ZEPH.vst3/Contents/<arch>/ZEPH.so is two levels below the bundle folder.
    static juce::File bundle = juce::File (ZEPH_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
#else
    static juce::File bundle;
#endif
    return bundle;
}

// The plug-in's own binary inside the bundle.
inline juce::File vst3Binary()
{
#if JUCE_WINDOWS
    return vst3Bundle().getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile ("ZEPH.vst3");
#else
    return vst3Bundle()
        .getChildFile ("Contents")
        .getChildFile (juce::File (ZEPH_VST3_BINARY_DIR).getFileName())
        .getChildFile ("ZEPH.so");
#endif
}

// What the framework's VST3 host is given to scan: the bundle folder, except
// on Windows, where its host (7.0.5) takes only a file with the .vst3
// extension, the DLL that a folder scan finds inside the bundle.
inline juce::String vst3FileOrIdentifier()
{
#if JUCE_WINDOWS
    return vst3Binary().getFullPathName();
#else
    return vst3Bundle().getFullPathName();
#endif
}

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String fileOrIdentifier;
    juce::String searchFolder; // LV2 only: where lilv looks for the bundle
};

// Test names and failure messages show the format's name.
inline void PrintTo (const Format& f, std::ostream* os) { *os << f.name; }

inline std::vector<Format> formats()
{
    std::vector<Format> list;
    list.push_back ({ "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, vst3FileOrIdentifier(), {} });
#if JUCE_PLUGINHOST_LV2
    list.push_back ({ "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, ZEPH_LV2_URI,
                      juce::File (ZEPH_LV2_BUNDLE).getParentDirectory().getFullPathName() });
#endif
    return list;
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;

    std::unique_ptr<juce::AudioPluginInstance> create() const
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }
};

inline Hosted scan (const Format& f)
{
    Hosted h{ f.make(), {} };
    if (f.searchFolder.isNotEmpty())
        h.format->searchPathsForPlugins (juce::FileSearchPath (f.searchFolder), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    h.format->findAllTypesForFile (found, f.fileOrIdentifier);
    EXPECT_EQ (found.size(), 1) << f.name << " " << f.fileOrIdentifier;
    if (!found.isEmpty())
        h.description = *found[0];
    return h;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}
} // namespace zeph::test
