// Test programs' main: the framework's GUI singletons, and framework assertions as test failures.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameworkAssertions.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// In builds that log the framework's assertions (JUCE_LOG_ASSERTIONS), an
// assertion fails the test that triggered it instead of scrolling past.
class FailOnFrameworkAssertion : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
        {
            if (zeph::test::frameworkAssertionsExpected.load() == 0)
                ADD_FAILURE() << message;
        }
        else
            std::cerr << message << '\n';
    }
};
} // namespace

int main (int argc, char** argv)
{
    // The framework's message manager and GUI singletons, as a host provides
    // them; the editor renders headless through createComponentSnapshot.
    juce::ScopedJuceInitialiser_GUI juce;
    FailOnFrameworkAssertion logger;
    juce::Logger::setCurrentLogger (&logger);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
