// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Loads the built VST3 and LV2 binaries through the framework's own plug-in
// hosting (the VST3 SDK host side and lilv), the way a host does, and checks
// what a host sees: identity, channels, parameters, programs, audio and state.
// Cross-built for Windows (tests/windows), it checks the Windows VST3 under
// Wine: there the LV2 host is compiled out and the bundle is named with
// --vst3=PATH, as a Windows path.
#include "../windows/EditorWindow.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wsign-conversion",
                                     "-Wzero-as-null-pointer-constant", "-Wnon-virtual-dtor", "-Wcast-align")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
// The VST3 bundle under test: the one built beside this program, unless
// --vst3=PATH names another.
juce::File& vst3Bundle()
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
juce::File vst3Binary()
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
juce::String vst3FileOrIdentifier()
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
void PrintTo (const Format& f, std::ostream* os) { *os << f.name; }

std::vector<Format> formats()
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

Hosted scan (const Format& f)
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

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

// Feeds a hosted plug-in blocks of a sine, one channel phase-shifted from the
// next, and checks when asked that every output sample is the input times the
// expected gain.
struct SineFeeder
{
    SineFeeder (juce::AudioPluginInstance& p, double expectedGain)
        : plugin (p)
        , gain (expectedGain)
    {
    }

    juce::AudioPluginInstance& plugin;
    double gain;
    long long position = 0;
    juce::MidiBuffer midi;

    void run (int channels, int samples, bool check, const std::string& what)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (
                    ch, i, 0.5f * static_cast<float> (std::sin (0.031 * static_cast<double> (position + i) + ch)));
        const juce::AudioBuffer<float> input (buffer);
        plugin.processBlock (buffer, midi);
        position += samples;
        if (!check)
            return;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * gain, 1e-5)
                    << what << ": ch " << ch << " sample " << i;
    }
};

class HostedPlugin : public ::testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (HostedPlugin, ShowsItsIdentityChannelsAndParameters)
{
    const auto hosted = scan (GetParam());
    const auto& d = hosted.description;
    EXPECT_EQ (d.name, "ZEPH");
    EXPECT_EQ (d.manufacturerName, "Orvane Audio");
    EXPECT_FALSE (d.isInstrument);
    // JUCE 8 describes a VST3 from the moduleinfo.json in its bundle, without
    // loading it, and that file carries no channel counts: the host learns
    // them from the instance (checked below for every format).
    const bool describedFromModuleInfo = JUCE_MAJOR_VERSION >= 8 && juce::String (GetParam().name) == "VST3";
    if (!describedFromModuleInfo)
    {
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
    }

    auto plugin = hosted.create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getName(), "ZEPH");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);

    // Each wrapper formats numbers its own way ("0.0", "0"), so numbers are
    // compared as numbers; the mode shows its choice name everywhere.
    const struct
    {
        const char* name;
        float defaultNormalised;
        const char* defaultText;
    } params[] = { { "Gain", 0.5f, "0" }, { "Mode", 0.0f, "RMS" }, { "Target", 0.55f, "-18" } };

    for (const auto& c : params)
    {
        auto* param = findParameter (*plugin, c.name);
        ASSERT_NE (param, nullptr) << c.name;
        EXPECT_NEAR (param->getValue(), c.defaultNormalised, 1e-6) << c.name;
        const auto text = param->getCurrentValueAsText();
        if (juce::String (c.defaultText) == "RMS")
        {
            EXPECT_EQ (text, "RMS");
        }
        else
        {
            EXPECT_TRUE (text.containsOnly ("-0123456789.")) << c.name << ": " << text;
            EXPECT_EQ (text.getFloatValue(), juce::String (c.defaultText).getFloatValue()) << c.name << ": " << text;
        }
        EXPECT_TRUE (param->isAutomatable()) << c.name;
    }
}

TEST_P (HostedPlugin, NegotiatesMonoAndStereoOnly)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // A wrapper may only offer a fixed set of layouts to a host (LV2
        // bundles declare stereo ports); what it must never do is accept a
        // layout the plug-in refuses.
        const bool accepted = plugin->checkBusesLayoutSupported (layout);
        if (!c.accepted)
        {
            EXPECT_FALSE (accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
        }
        else if (std::string (GetParam().name) == "VST3")
        {
            EXPECT_TRUE (accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
        }
    }
}

TEST_P (HostedPlugin, AppliesTheGainTheHostSets)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost ((-6.0f + 24.0f) / 48.0f);

    SineFeeder feeder{ *plugin, std::pow (10.0, -6.0 / 20.0) };
    // The change has reached the plug-in after two blocks in every wrapper.
    for (int block = 0; block < 8; ++block)
        feeder.run (2, 512, block >= 2, "block " + std::to_string (block));
    plugin->releaseResources();
}

// Careless hosts: a block larger than the one prepared for, an empty block,
// and (where the wrapper lets a host choose) mono after stereo. The gain must
// stay exact through all of them.
//
// Larger blocks go to the LV2 only. The framework's VST3 wrapper (7.0.5)
// copies the host's input into scratch channels sized for the prepared
// maxSamplesPerBlock before the plug-in runs, so a VST3 host that breaks that
// limit overwrites the wrapper's memory whatever the plug-in does; the
// processor itself is tested with such blocks in the main suite.
TEST_P (HostedPlugin, KeepsTheGainExactThroughCarelessBlocks)
{
    auto plugin = scan (GetParam()).create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);
    auto* gain = findParameter (*plugin, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost ((-6.0f + 24.0f) / 48.0f);
    SineFeeder feeder{ *plugin, std::pow (10.0, -6.0 / 20.0) };

    const bool isVst3 = std::string (GetParam().name) == "VST3";
    feeder.run (2, 256, false, "settle");
    feeder.run (2, 256, false, "settle");
    feeder.run (2, 256, true, "prepared size");
    if (!isVst3)
        feeder.run (2, 1024, true, "four times the prepared size");
    feeder.run (2, 0, true, "empty block");
    feeder.run (2, 100, true, "after the empty block");
    if (!isVst3)
        feeder.run (2, 4096, true, "sixteen times the prepared size");

    if (isVst3)
    {
        // The LV2 bundle declares stereo ports, so only the VST3 host can
        // switch the plug-in to mono.
        plugin->releaseResources();
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (plugin->setBusesLayout (mono));
        plugin->prepareToPlay (44100.0, 128);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
        feeder.run (1, 128, true, "mono after stereo");
        feeder.run (1, 0, true, "mono, empty block");
        feeder.run (1, 77, true, "mono, a short block");
    }
    plugin->releaseResources();
}

TEST_P (HostedPlugin, StateSurvivesAReload)
{
    const auto hosted = scan (GetParam());
    auto first = hosted.create();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 256);
    const struct
    {
        const char* name;
        float normalised;
    } values[] = { { "Gain", 0.8125f }, { "Mode", 1.0f }, { "Target", 0.75f } }; // +15 dB, Peak, -10 dBFS

    for (const auto& v : values)
        findParameter (*first, v.name)->setValueNotifyingHost (v.normalised);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = hosted.create();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 256);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The LV2 wrapper reports restored values to the host from its next run.
    second->processBlock (buffer, midi);
    for (const auto& v : values)
        EXPECT_NEAR (findParameter (*second, v.name)->getValue(), v.normalised, 1e-6) << v.name;
}

// What the VST3 validator looks at: the edit controller's program list.
// (The framework's own host reads programs only through a program-change
// parameter, which its wrapper adds for more than one program, so this goes
// to the plug-in's interfaces directly.)
TEST (HostedVst3, ProgramListHasOneNamedProgram)
{
    using namespace Steinberg;
    const auto binary = vst3Binary();
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (binary.getFullPathName())) << binary.getFullPathName();

    using FactoryFn = IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<FactoryFn> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
#if JUCE_WINDOWS
    // Windows hosts call InitDll and ExitDll around the factory's use.
    auto initDll = reinterpret_cast<bool (*)()> (library.getFunction ("InitDll"));
    auto moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ExitDll"));
    ASSERT_NE (initDll, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_TRUE (initDll());
#else
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit"));
    if (moduleEntry != nullptr)
    {
        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
    }
#endif

    {
        IPluginFactory* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        TUID componentId{}, controllerId{};
        bool haveComponent = false, haveController = false;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
            if (std::string (info.category) == kVstAudioEffectClass)
            {
                std::memcpy (componentId, info.cid, sizeof (TUID));
                haveComponent = true;
            }
            else if (std::string (info.category) == kVstComponentControllerClass)
            {
                std::memcpy (controllerId, info.cid, sizeof (TUID));
                haveController = true;
            }
        }
        ASSERT_TRUE (haveComponent && haveController);

        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
                   kResultOk);
        ASSERT_EQ (
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)),
            kResultOk);
        EXPECT_EQ (component->initialize (nullptr), kResultOk);
        EXPECT_EQ (controller->initialize (nullptr), kResultOk);

        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        ASSERT_NE (componentPoint, nullptr);
        ASSERT_NE (controllerPoint, nullptr);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        Vst::IUnitInfo* units = nullptr;
        controller->queryInterface (Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units));
        ASSERT_NE (units, nullptr);
        ASSERT_EQ (units->getProgramListCount(), 1);
        Vst::ProgramListInfo list{};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
        EXPECT_EQ (list.programCount, 1);
        Vst::String128 name{};
        ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
        EXPECT_EQ (
            juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
            "Default");

        units->release();
        controllerPoint->disconnect (componentPoint);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->release();
        componentPoint->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
    }

    if (moduleExit != nullptr)
    {
        EXPECT_TRUE (moduleExit());
    }
}

// The editor in the framework's VST3 host, which passes its scale to the
// plug-in's view as the content scale (IPlugViewContentScaleSupport): the
// window the plug-in asks for grows with it, and shrinks back. The host's
// window needs an X server on Linux: without one the test is skipped, and
// CTest runs it again under xvfb-run (HostedVst3Editor.UnderXvfb), where
// ZEPH_REQUIRE_DISPLAY turns a missing display into a failure. Under Wine the
// Windows editor's scale is checked by the 150 % screenshot instead.
TEST (HostedVst3Editor, FollowsTheHostsContentScale)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "checked under Wine by scripts/test-windows.sh's 150 % editor";
#else
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        if (juce::SystemStats::getEnvironmentVariable ("ZEPH_REQUIRE_DISPLAY", {}).isNotEmpty())
            FAIL() << "no X display";
        GTEST_SKIP() << "no X display; CTest runs this under xvfb-run";
    }
#endif

    auto plugin = scan (formats().front()).create();
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (480, 460));

        const struct
        {
            float scale;
            int width, height;
        } cases[] = { { 1.5f, 720, 690 }, { 2.0f, 960, 920 }, { 1.25f, 600, 575 }, { 1.0f, 480, 460 } };
        for (const auto& c : cases)
        {
            editor->setScaleFactor (c.scale);
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (c.width, c.height))
                << "content scale " << c.scale;
        }
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (formats()),
                          [] (const ::testing::TestParamInfo<Format>& p) { return std::string (p.param.name); });

// Options besides GoogleTest's: --vst3=PATH (the bundle to load),
// --show-editor=READY_FILE (open the editor for a screenshot, run no test)
// and --editor-scale=S (the host scale that editor is opened at).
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
    float editorScale = 1.0f;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--vst3="))
            vst3Bundle() = juce::File (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg.startsWith ("--show-editor="))
            showEditorReadyFile = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (arg.startsWith ("--editor-scale="))
            editorScale = arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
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
        if (showEditorReadyFile.isNotEmpty())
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
