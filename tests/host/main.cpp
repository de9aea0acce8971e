// zeph_host_tests' entry point, on Linux and in the Windows cross-build.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The host test program's main: the GoogleTest suites of tests/host, or the
// editor in a window for a screenshot (tests/acceptance/windows/test-windows.sh).
#include "EditorWindow.h"
#include "HostedPlugins.h"
#include "SavedState.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zeph::test;

#ifdef ZEPH_CLAP_FILE
// The ZEPH.clap the CLAP host tests load (tests/clap/ClapHost.cpp).
namespace zeph::clap_test
{
std::string& clapFile();
}
#endif

// Options besides GoogleTest's: --vst3=PATH (the bundle to load),
// --clap=PATH (the ZEPH.clap the CLAP host tests load, on Linux),
// --show-editor=READY_FILE (open the editor for a screenshot, run no test),
// --editor-scale=S (the host scale that editor is opened at), and
// --save-state=FILE with --set=NAME=NORMALISED for each parameter to set
// (write the plug-in's state blob after a host set those values, run no test).
int main (int argc, char** argv)
{
#if JUCE_PLUGINHOST_LV2
    // lilv keeps the first bundle it finds for a URI, and the LV2 host scans
    // ~/.lv2 before the build folder: with an empty home, an installed copy
    // cannot stand in for the bundle under test.
    char home[] = "/tmp/zeph-host-tests-XXXXXX";
    if (mkdtemp (home) == nullptr || setenv ("HOME", home, 1) != 0)
    {
        std::perror ("temporary HOME");
        return 1;
    }
#endif

    juce::String showEditorReadyFile;
    juce::String saveStateFile;
    juce::StringArray setValues;
    float editorScale = 1.0f;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--vst3="))
            vst3Bundle() = juce::File (arg.fromFirstOccurrenceOf ("=", false, false));
#ifdef ZEPH_CLAP_FILE
        else if (arg.startsWith ("--clap="))
            zeph::clap_test::clapFile() = arg.fromFirstOccurrenceOf ("=", false, false).toStdString();
#endif
        else if (arg.startsWith ("--show-editor="))
            showEditorReadyFile = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg.startsWith ("--editor-scale="))
            editorScale = arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        else if (arg.startsWith ("--save-state="))
            saveStateFile = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg.startsWith ("--set="))
            setValues.add (arg.fromFirstOccurrenceOf ("=", false, false));
    }
    if (!(editorScale >= 1.0f && editorScale <= 4.0f))
    {
        std::fprintf (stderr, "--editor-scale: a scale from 1 to 4\n");
        return 2;
    }
    if (vst3Bundle() == juce::File())
    {
        std::fprintf (stderr, "no VST3 bundle: pass --vst3=PATH\n");
        return 2;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        if (saveStateFile.isNotEmpty())
        {
            result = zeph::test::saveState (vst3FileOrIdentifier(), setValues,
                                            juce::File::getCurrentWorkingDirectory().getChildFile (saveStateFile));
        }
        else if (showEditorReadyFile.isNotEmpty())
        {
            result =
                zeph::test::showEditorWindow (vst3FileOrIdentifier(), juce::File (showEditorReadyFile), editorScale);
        }
        else
        {
            ::testing::InitGoogleTest (&argc, argv);
            result = RUN_ALL_TESTS();
        }
    }
#if JUCE_PLUGINHOST_LV2
    juce::File (home).deleteRecursively();
#endif
    return result;
}
