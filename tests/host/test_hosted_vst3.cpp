// HostedVst3 and HostedVst3Editor: the built VST3's program list, and its editor at a content scale.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The built VST3 as the VST3 SDK's own interfaces and the framework's VST3
// host see it: the program list the validator reads, and the editor at the
// host's content scale.
#include "HostedPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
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

using namespace zeph::test;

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
    GTEST_SKIP() << "checked under Wine by tests/acceptance/windows/test-windows.sh's 150 % editor";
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
