// FrameworkFaultState: the state object's restore faults that setStateInformation works around.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The framework's parameter state object on a restore, where ZEPH's
// setStateInformation completes and announces what the framework does not:
// checked on the real processor's state object directly, not through
// setStateInformation. Each test fails once the framework no longer behaves
// so, and says which workaround can then go.
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>

using namespace zeph::test;

namespace
{
struct ChangeCounter : juce::AudioProcessorListener
{
    std::array<int, 3> changes{};

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index >= 0 && index < static_cast<int> (changes.size()))
            ++changes[static_cast<size_t> (index)];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

// The framework's LV2 wrapper sends a host a value (patch:Set) only when its
// processor listener hears of a change, and the parameter state object tells
// listeners only about the values a restore changes (JUCE 7.0.5 and 8.0.6).
// A restore that leaves a value as it was would therefore leave an LV2 host's
// differing view stale; setStateInformation announces every value for the LV2
// wrapper. Once the framework reports unchanged values too, that can go.
TEST (FrameworkFaultState, RestoreReportsOnlyChangedValues)
{
    LumnAudioProcessor p;
    auto state = p.apvts.copyState();
    state.getChildWithProperty ("id", ParamIDs::gainDb).setProperty ("value", -6.0, nullptr);

    ChangeCounter counter;
    p.addListener (&counter);
    p.apvts.replaceState (state);
    p.removeListener (&counter);

    EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), -6.0f);
    EXPECT_EQ (counter.changes[0], 1) << "the changed gain is reported";
    EXPECT_EQ (counter.changes[1], 0) << "the framework now reports an unchanged value after a restore: "
                                         "the LV2 announcement in setStateInformation can go";
    EXPECT_EQ (counter.changes[2], 0) << "the framework now reports an unchanged value after a restore: "
                                         "the LV2 announcement in setStateInformation can go";
}

// A restored tree that names no child for a parameter resets that parameter
// to its default: the state object gives it a new child, and setting that
// child reads its missing value as the default (JUCE 7.0.5 and 8.0.6:
// AudioProcessorValueTreeState::updateParameterConnectionsToChildTrees and
// setNewState). Where the parameter already held its default, nothing
// changes, and the child stays without a value in the next saved state.
// completeRestoredState adds the missing child with the live value instead.
TEST (FrameworkFaultState, RestoreWithoutAParameterResetsIt)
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
