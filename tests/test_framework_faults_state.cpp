// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The framework's parameter state object on a restore that ZEPH completes
// first (LumnAudioProcessor::completeRestoredState), checked on the real
// processor's state object directly, not through setStateInformation. The
// test fails once the framework no longer behaves so, and says what can go.
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace zeph::test;

// A restored tree that names no child for a parameter resets that parameter
// to its default: the state object gives it a new child, and setting that
// child reads its missing value as the default (JUCE 7.0.5 and 8.0.6:
// AudioProcessorValueTreeState::updateParameterConnectionsToChildTrees and
// setNewState). Where the parameter already held its default, nothing
// changes, and the child stays without a value in the next saved state.
// completeRestoredState adds the missing child with the live value instead.
TEST (FrameworkFault, RestoreWithoutAParameterResetsIt)
{
    const auto restoreWithoutGain = [] (LumnAudioProcessor& p)
    {
        auto state = p.apvts.copyState();
        state.removeChild (state.getChildWithProperty ("id", ParamIDs::gainDb), nullptr);
        p.apvts.replaceState (state);
        return p.apvts.copyState().getChildWithProperty ("id", ParamIDs::gainDb);
    };
    const char* const guard = "the child that LumnAudioProcessor::completeRestoredState adds for a parameter a "
                              "restore leaves out can go";

    LumnAudioProcessor moved;
    setPlain (moved, ParamIDs::gainDb, -6.0f);
    restoreWithoutGain (moved);
    EXPECT_FLOAT_EQ (plain (moved, ParamIDs::gainDb), zeph::params::kGainDefaultDb)
        << "the framework now keeps the live value of a parameter a restore leaves out: " << guard;

    LumnAudioProcessor atDefault;
    const auto child = restoreWithoutGain (atDefault);
    ASSERT_TRUE (child.isValid());
    EXPECT_FALSE (child.hasProperty ("value"))
        << "the framework now saves a value for a parameter a restore leaves out: " << guard
        << " once it also keeps the live value";
}
