// FrameworkFaultVst3: the VST3 wrapper's program list, the reason for the "Default" program name.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The framework's VST3 wrapper as built into the ZEPH binary, asked directly
// through its VST3 interfaces for what ZEPH works around. The test fails
// once the wrapper no longer behaves so, and says which workaround can go.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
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

#if !JUCE_WINDOWS && defined(ZEPH_VST3_BINARY_DIR)
// The wrapper publishes a program list (IUnitInfo) as soon as the processor
// has one program, which every plug-in must have (JUCE 7.0.5 and 8.0.6:
// getProgramListCount is 1 whenever getNumPrograms() > 0). VST3 validation
// then asks for that program's name and rejects an empty one, which is why
// LumnAudioProcessor::getProgramName answers "Default" in the VST3 wrapper.
TEST (FrameworkFaultVst3, WrapperListsASingleProgram)
{
    using namespace Steinberg;
    const auto binary = juce::File (ZEPH_VST3_BINARY_DIR).getChildFile ("ZEPH.so"); // ZEPH.vst3/Contents/<arch>/ZEPH.so
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (binary.getFullPathName())) << binary.getFullPathName();
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (library.getFunction ("GetPluginFactory"));
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit"));
    ASSERT_NE (getFactory, nullptr);
    if (moduleEntry != nullptr)
    {
        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
    }

    int32 programLists = -1, programs = -1;
    {
        IPluginFactory* factory = getFactory();
        ASSERT_NE (factory, nullptr);
        TUID componentId{}, controllerId{};
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);
            if (std::string (info.category) == kVstAudioEffectClass)
                std::memcpy (componentId, info.cid, sizeof (TUID));
            else if (std::string (info.category) == kVstComponentControllerClass)
                std::memcpy (controllerId, info.cid, sizeof (TUID));
        }

        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
        ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
                   kResultOk);
        ASSERT_EQ (
            factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)),
            kResultOk);
        EXPECT_EQ (component->initialize (nullptr), kResultOk);
        EXPECT_EQ (controller->initialize (nullptr), kResultOk);

        // The controller learns of the processor through the connection, as
        // in a host.
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        Vst::IUnitInfo* units = nullptr;
        controller->queryInterface (Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units));
        if (componentPoint != nullptr && controllerPoint != nullptr && units != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);

            programLists = units->getProgramListCount();
            Vst::ProgramListInfo list{};
            if (programLists > 0 && units->getProgramListInfo (0, list) == kResultOk)
                programs = list.programCount;

            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        for (FUnknown* p : { static_cast<FUnknown*> (units), static_cast<FUnknown*> (controllerPoint),
                             static_cast<FUnknown*> (componentPoint) })
            if (p != nullptr)
                p->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
    }
    if (moduleExit != nullptr)
    {
        EXPECT_TRUE (moduleExit());
    }

    ASSERT_GE (programLists, 0) << "the wrapper's controller did not connect or has no IUnitInfo";
    EXPECT_EQ (programLists, 1) << "the framework's VST3 wrapper no longer publishes a program list for a "
                                   "single program: the \"Default\" of LumnAudioProcessor::getProgramName can go";
    EXPECT_EQ (programs, 1);
}
#endif
