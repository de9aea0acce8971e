// StateBlob: the state blob's save, round trip and failure table.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The state blob a fresh and a changed processor save, the round trip, the
// failure table, the tree saved after a restore, and randomly damaged blobs.
#include "ExactCompare.h"
#include "FrameworkAssertions.h"
#include "StateFailures.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zeph::test;

namespace
{
Values valuesOf (LumnAudioProcessor& p)
{
    return { plain (p, ParamIDs::gainDb), plain (p, ParamIDs::mode), plain (p, ParamIDs::target) };
}

void setValues (LumnAudioProcessor& p, Values v)
{
    setPlain (p, ParamIDs::gainDb, v.gainDb);
    setPlain (p, ParamIDs::mode, v.mode);
    setPlain (p, ParamIDs::target, v.target);
}
} // namespace

TEST (StateBlob, FreshInstanceSaves161Bytes)
{
    LumnAudioProcessor p;
    const std::string text = kDecl + "<Params><PARAM id=\"gainDb\" value=\"0.0\"/><PARAM id=\"mode\" value=\"0.0\"/>"
                                     "<PARAM id=\"target\" value=\"-18.0\"/></Params>";
    ASSERT_EQ (text.size(), 152u);
    const Bytes blob = save (p);
    ASSERT_EQ (blob.size(), 161u);
    EXPECT_EQ (blob, makeBlob (text));
    EXPECT_EQ (Bytes (blob.begin(), blob.begin() + 8), (Bytes{ 0x56, 0x43, 0x32, 0x21, 0x98, 0x00, 0x00, 0x00 }));
}

TEST (StateBlob, WritesCurrentValuesInTheFrameworksNumberFormat)
{
    const struct
    {
        Values v;
        const char* gain;
        const char* mode;
        const char* target;
    } cases[] = {
        { { 6.0f, 1.0f, -18.0f }, "6.0", "1.0", "-18.0" }, // 152 bytes of text
        { { -14.99f, 0.0f, -25.5f }, "-14.98999977111816", "0.0", "-25.5" },
        { { 24.0f, 1.0f, -40.0f }, "24.0", "1.0", "-40.0" },
    };

    for (const auto& c : cases)
    {
        LumnAudioProcessor p;
        setValues (p, c.v);
        const Bytes blob = save (p);
        const std::string text = kDecl + "<Params><PARAM id=\"gainDb\" value=\"" + c.gain +
                                 "\"/><PARAM id=\"mode\" value=\"" + c.mode + "\"/><PARAM id=\"target\" value=\"" +
                                 c.target + "\"/></Params>";
        EXPECT_EQ (blob, makeBlob (text)) << std::string (blob.begin() + 8, blob.end() - 1);
        EXPECT_EQ (lengthField (blob), blob.size() - 9);
    }
}

TEST (StateBlob, GetStateReplacesTheDestination)
{
    LumnAudioProcessor p;
    juce::MemoryBlock block (4096, true);
    p.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 161u);
}

TEST (StateBlob, RoundTripRestoresEveryParameter)
{
    LumnAudioProcessor source;
    setValues (source, { -7.23f, 1.0f, -31.4f });
    const Bytes blob = save (source);

    LumnAudioProcessor restored;
    load (restored, blob);
    const Values v = valuesOf (restored);
    EXPECT_FLOAT_EQ (v.gainDb, -7.23f);
    EXPECT_FLOAT_EQ (v.mode, 1.0f);
    EXPECT_FLOAT_EQ (v.target, -31.4f);
    EXPECT_EQ (save (restored), blob);

    // The audio thread sees the restored mode and target from its next block.
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    restored.processBlock (buffer, midi);
    EXPECT_EQ (restored.gainStager.measureMode.load(), GainStager::Mode::Peak);
    EXPECT_FLOAT_EQ (restored.gainStager.targetDb.load(), -31.4f);
}

// Every way a blob can be unusable or partial (StateFailures.h). The
// processor starts from non-default values so that "unchanged" and "back to
// default" differ.
TEST (StateBlob, FailureTable)
{
    const Values start = kFailureStart;
    const auto cases = stateFailures();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setValues (p, start);
        const Bytes before = save (p);
        p.setStateInformation (c.blob.data(), c.sizeOverride != 0 ? c.sizeOverride : static_cast<int> (c.blob.size()));
        const Values v = valuesOf (p);
        EXPECT_FLOAT_EQ (v.gainDb, c.expected.gainDb);
        EXPECT_FLOAT_EQ (v.mode, c.expected.mode);
        EXPECT_FLOAT_EQ (v.target, c.expected.target);

        const bool ignored = zeph::exactlyEqual (c.expected.gainDb, start.gainDb) &&
                             zeph::exactlyEqual (c.expected.mode, start.mode) &&
                             zeph::exactlyEqual (c.expected.target, start.target);
        if (ignored)
        {
            EXPECT_EQ (save (p), before) << "an unusable blob changes nothing";
        }
    }

    LumnAudioProcessor p;
    p.setStateInformation (nullptr, 161);
    EXPECT_EQ (save (p).size(), 161u);
}

// After a restore the saved tree is the restored one: its root tag, its
// children in their order, and an appended child for each parameter it missed.
TEST (StateBlob, SavesTheRestoredTree)
{
    const struct
    {
        const char* name;
        std::string restored;
        std::string saved;
    } cases[] = {
        { "foreign root tag kept", paramsXml ("<PARAM id=\"gainDb\" value=\"2.0\"/>", "Other"),
          kDecl + "<Other><PARAM id=\"gainDb\" value=\"2.0\"/><PARAM id=\"mode\" value=\"0.0\"/>"
                  "<PARAM id=\"target\" value=\"-18.0\"/></Other>" },
        { "missing children appended", paramsXml ("<PARAM id=\"target\" value=\"-20.0\"/>"),
          kDecl + "<Params><PARAM id=\"target\" value=\"-20.0\"/><PARAM id=\"gainDb\" value=\"0.0\"/>"
                  "<PARAM id=\"mode\" value=\"0.0\"/></Params>" },
    };

    for (const auto& c : cases)
    {
        LumnAudioProcessor p;
        load (p, makeBlob (c.restored));
        const Bytes blob = save (p);
        EXPECT_EQ (std::string (blob.begin() + 8, blob.end() - 1), c.saved) << c.name;
    }
}

// Whatever bytes a host or a damaged project hands back, restoring them must
// not crash, must leave every parameter inside its range, and must leave a
// state that saves as a well-formed blob and restores to the same values.
TEST (StateBlob, SurvivesDamagedBlobs)
{
    LumnAudioProcessor source;
    setValues (source, { 7.5f, 1.0f, -22.0f });
    const Bytes valid = save (source);
    const Bytes partial = makeBlob (paramsXml ("<PARAM id=\"target\" value=\"-3\"/><PARAM id=\"x\"/>"));

    // The framework warns (in builds with its assertions on) about the invalid
    // UTF-8, XML names and text nodes such damage produces, also when the
    // damaged text it kept is saved and read back.
    const zeph::test::ExpectFrameworkAssertions damagedInput;

    juce::Random rng (2026);
    LumnAudioProcessor p;
    for (int round = 0; round < 4000; ++round)
    {
        Bytes blob = (round % 3 == 0) ? partial : valid;
        const int edits = 1 + rng.nextInt (4);
        for (int e = 0; e < edits && !blob.empty(); ++e)
        {
            const auto at = static_cast<size_t> (rng.nextInt (static_cast<int> (blob.size())));
            switch (rng.nextInt (5))
            {
            case 0: // flip a bit
                blob[at] = static_cast<std::uint8_t> (blob[at] ^ (1u << rng.nextInt (8)));
                break;
            case 1: // cut the blob short
                blob.resize (at);
                break;
            case 2: // insert a random byte
                blob.insert (blob.begin() + static_cast<std::ptrdiff_t> (at),
                             static_cast<std::uint8_t> (rng.nextInt (256)));
                break;
            case 3: // rewrite the length field
                if (blob.size() >= 8)
                    for (int i = 4; i < 8; ++i)
                        blob[static_cast<size_t> (i)] = static_cast<std::uint8_t> (rng.nextInt (256));
                break;
            default: // replace a byte with one that matters to XML
            {
                static const char special[] = "<>/=\"' &;\0x";
                blob[at] = static_cast<std::uint8_t> (special[rng.nextInt (static_cast<int> (sizeof (special)))]);
                break;
            }
            }
        }

        p.setStateInformation (blob.data(), static_cast<int> (blob.size()));

        const Values v = valuesOf (p);
        ASSERT_TRUE (v.gainDb >= -24.0f && v.gainDb <= 24.0f) << "round " << round << ": " << v.gainDb;
        ASSERT_TRUE (zeph::exactlyEqual (v.mode, 0.0f) || zeph::exactlyEqual (v.mode, 1.0f))
            << "round " << round << ": " << v.mode;
        ASSERT_TRUE (v.target >= -40.0f && v.target <= 0.0f) << "round " << round << ": " << v.target;

        const Bytes saved = save (p);
        ASSERT_GE (saved.size(), 9u) << "round " << round;
        ASSERT_EQ (Bytes (saved.begin(), saved.begin() + 4), (Bytes{ 0x56, 0x43, 0x32, 0x21 })) << "round " << round;
        ASSERT_EQ (lengthField (saved), saved.size() - 9) << "round " << round;

        LumnAudioProcessor again;
        load (again, saved);
        const Values w = valuesOf (again);
        ASSERT_EQ (w.gainDb, v.gainDb) << "round " << round;
        ASSERT_EQ (w.mode, v.mode) << "round " << round;
        ASSERT_EQ (w.target, v.target) << "round " << round << "\nin:  " << std::string (blob.begin(), blob.end())
                                       << "\nout: " << std::string (saved.begin() + 8, saved.end() - 1);
    }
}
