// ClapParams: ZEPH.clap's three parameters as a CLAP host sees them, and their text against the VST3 build's.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Names, order, ids (which hosts store and must stay the same), ranges in dB
// and dBFS, defaults and flags (Mode stepped, Gain and Target continuous); value-to-text and text-to-value giving what
// the framework's VST3 host reads from the VST3 build, and round-tripping;
// values set by a flush, snapped and limited as the parameters hold them.
#include "ClapFixture.h"
#include "HostedPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

using namespace zeph::clap_test;

namespace
{
class ClapParams : public ClapFixture
{
};
} // namespace

TEST_F (ClapParams, InfoInTheHostsOrder)
{
    const auto infos = instance->paramInfos();
    ASSERT_EQ (infos.size(), std::size (kParams));
    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];
        const auto& expected = kParams[i];
        SCOPED_TRACE (expected.name);
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_EQ (info.id, expected.id);
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (info.min_value, expected.min);
        EXPECT_EQ (info.max_value, expected.max);
        EXPECT_EQ (info.default_value, expected.defaultValue);
        EXPECT_EQ (info.flags, expected.flags);
        EXPECT_EQ (instance->value (expected.id), expected.defaultValue);
        // A stepped parameter's whole values are its choices, and an
        // enumeration names each of them (its text stays the VST3 build's:
        // TextAsTheVst3ShowsIt).
        if ((info.flags & CLAP_PARAM_IS_ENUM) != 0)
        {
            EXPECT_NE (info.flags & CLAP_PARAM_IS_STEPPED, 0u);
            for (double v = info.min_value; v <= info.max_value; v += 1.0)
                EXPECT_NE (instance->valueToText (expected.id, v).value_or (""), "") << v;
        }
    }
}

TEST_F (ClapParams, TextAsTheVst3ShowsIt)
{
    auto vst3 = zeph::test::scan (zeph::test::formats().front()).create();
    ASSERT_NE (vst3, nullptr);

    const struct
    {
        size_t index;
        std::vector<double> values;
        std::vector<std::string> typed; // what a user may type into a host's field
    } cases[] = {
        { 0, { -24.0, -12.344, -6.0, -0.004, 0.0, 0.006, 3.5, 23.99, 24.0 }, { "-6", "+3.5", "-6 dB", "0.125", "99" } },
        { 1, { 0.0, 0.3, 0.5, 0.7, 1.0 }, { "RMS", "Peak", "0", "1" } },
        { 2, { -40.0, -18.0, -17.94, -17.96, -6.0, -0.04, 0.0 }, { "-18", "-10 dBFS", "-6.05", "-60" } },
    };
    // Values between two steps of the display, not on the half-way point,
    // where the two formats' float arithmetic may round either way.
    for (const auto& c : cases)
    {
        const auto& expected = kParams[c.index];
        SCOPED_TRACE (expected.name);
        auto* param = zeph::test::findParameter (*vst3, expected.name);
        ASSERT_NE (param, nullptr);
        const juce::NormalisableRange<float> range (static_cast<float> (expected.min),
                                                    static_cast<float> (expected.max));

        for (const double v : c.values)
        {
            const auto text = instance->valueToText (expected.id, v);
            ASSERT_TRUE (text.has_value()) << v;
            EXPECT_EQ (*text, param->getText (range.convertTo0to1 (static_cast<float> (v)), 256).toStdString())
                << "value " << v;

            // The text reads back as a value that shows the same text.
            const auto back = instance->textToValue (expected.id, *text);
            ASSERT_TRUE (back.has_value()) << *text;
            EXPECT_EQ (instance->valueToText (expected.id, *back), text) << *text;
            EXPECT_GE (*back, expected.min);
            EXPECT_LE (*back, expected.max);
        }

        // Typed text means in CLAP what it means to the VST3 build.
        for (const auto& typed : c.typed)
        {
            const auto value = instance->textToValue (expected.id, typed);
            ASSERT_TRUE (value.has_value()) << typed;
            const float viaVst3 = range.convertFrom0to1 (param->getValueForText (typed));
            EXPECT_NEAR (*value, viaVst3, 1e-4) << "typed " << typed;
        }
    }
}

// Values a host sends while nothing processes (params.flush on the main
// thread): held as the parameters hold them, on their step and within their
// range, and not echoed back to the host.
TEST_F (ClapParams, FlushSetsValuesAsTheParametersHoldThem)
{
    const struct
    {
        clap_id id;
        double sent, held;
    } cases[] = {
        { kGainId, -3.0, -3.0 },     { kGainId, 3.14159, 3.14 }, { kGainId, 100.0, 24.0 }, { kGainId, -100.0, -24.0 },
        { kModeId, 1.0, 1.0 },       { kModeId, 0.4, 0.0 },      { kModeId, 0.6, 1.0 },    { kTargetId, -17.96, -18.0 },
        { kTargetId, -10.0, -10.0 }, { kTargetId, 5.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        instance->flush ({ { c.id, c.sent } });
        const auto value = instance->value (c.id);
        ASSERT_TRUE (value.has_value());
        EXPECT_NEAR (*value, c.held, 1e-5) << "param " << c.id << " sent " << c.sent;
    }
    EXPECT_TRUE (host.outEvents().empty());
}
