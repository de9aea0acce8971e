// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Behaviours of the framework that ZEPH's code works around, checked against
// the framework itself (not through ZEPH's workaround). Each test fails once
// the framework no longer behaves so, and says which workaround can then go.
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
TEST (FrameworkFault, StateRestoreReportsOnlyChangedValues)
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
