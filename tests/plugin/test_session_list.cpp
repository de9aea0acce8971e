// SessionList suites: the module's list of instances, its settle readings, and SET and RESET for one and for all.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Real processors enter this program's list as a host's instances enter the
// plug-in module's; blocks go through processBlock, and the plug-in's own
// window (with its timer stopped) is refreshed beside the session where the
// two must agree.
#include "EditorFixture.h"
#include "SessionInstances.h"
#include "SessionList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zeph::rules
{
// Statuses by name in failure messages.
inline void PrintTo (SettleStatus status, std::ostream* os)
{
    const char* names[] = { "measuring", "settling", "stable", "committed" };
    *os << names[static_cast<int> (status)];
}
} // namespace zeph::rules

namespace
{
using namespace zeph::test;
using zeph::session::List;
using zeph::session::Row;
using Status = zeph::session::Status;

List& list() { return List::ofThisModule(); }

class SessionList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No instance of another test is alive: the list holds only ours.
        ASSERT_EQ (list().size(), 0u);
        list().restartHistories();
    }

    SessionInstance& add()
    {
        instances.push_back (std::make_unique<SessionInstance>());
        return *instances.back();
    }

    const std::vector<Row>& refresh (int times = 1)
    {
        for (int i = 1; i < times; ++i)
            list().refresh();
        return list().refresh();
    }

    std::vector<std::unique_ptr<SessionInstance>> instances;
};

int numberOf (const Row& row)
{
    const auto text = row.name.fromFirstOccurrenceOf ("ZEPH ", false, false);
    EXPECT_TRUE (row.name.startsWith ("ZEPH ")) << row.name;
    return text.getIntValue();
}

TEST_F (SessionList, InstancesAppearInCreationOrderAndNumbersAreNeverReused)
{
    add();
    add();
    add();
    auto rows = refresh();
    ASSERT_EQ (rows.size(), 3u);
    const int first = numberOf (rows[0]);
    EXPECT_EQ (numberOf (rows[1]), first + 1);
    EXPECT_EQ (numberOf (rows[2]), first + 2);

    // The middle one goes: the others keep their places and names.
    instances.erase (instances.begin() + 1);
    rows = refresh();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (numberOf (rows[0]), first);
    EXPECT_EQ (numberOf (rows[1]), first + 2);

    // A new one comes last, with a number nobody had before.
    add();
    rows = refresh();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (numberOf (rows[2]), first + 3);
    EXPECT_NE (rows[2].id, rows[0].id);
    EXPECT_NE (rows[2].id, rows[1].id);

    instances.clear();
    EXPECT_EQ (list().size(), 0u);
    EXPECT_TRUE (refresh().empty());
}

TEST_F (SessionList, TrackNameAndColourFromTheHost)
{
    auto& instance = add();
    const auto defaultName = refresh()[0].name;

    struct Case
    {
        const char* name;
        juce::Colour colour;
        juce::String expectedName; // empty: the default name
        std::optional<std::uint32_t> expectedArgb;
    };
    const Case cases[] = {
        { "Vocals", juce::Colour (0xFF3366CC), "Vocals", 0xFF3366CC },
        { "  Bass DI ", juce::Colour (0x803366CC), "Bass DI", 0xFF3366CC }, // trimmed; shown opaque
        { "", juce::Colours::transparentBlack, "", std::nullopt },          // nothing known: the default
        { "   ", juce::Colour (0xFF00FF00), "", 0xFF00FF00 },               // a blank name: the default
        { "Kick", juce::Colours::transparentBlack, "Kick", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::TrackProperties properties;
#if JUCE_MAJOR_VERSION >= 8
        properties.name = juce::String (c.name);
        if (!c.colour.isTransparent())
            properties.colour = c.colour;
#else
        properties.name = c.name;
        properties.colour = c.colour;
#endif
        const auto before = list().changeCount();
        instance.processor.updateTrackProperties (properties);
        const auto& row = refresh()[0];
        EXPECT_EQ (row.name, c.expectedName.isEmpty() ? defaultName : c.expectedName);
        EXPECT_EQ (row.argb, c.expectedArgb);
        EXPECT_GT (list().changeCount(), before);
    }
}

TEST_F (SessionList, RowsShowWhatTheInstanceMeasuresAndApplies)
{
    auto& rms = add();
    auto& peak = add();
    auto& silent = add();
    auto& idle = add();

    rms.processLevelDb (-24.0);
    // Peak mode, target -10, a level of -4 dBFS: the suggestion -6 dB
    // would bring the peaks to -10, no warning. Then a quieter block whose
    // peak stays: the RMS level falls, so the warning follows the peak.
    peak.processor.apvts.getParameter (ParamIDs::mode)->setValueNotifyingHost (1.0f);
    peak.processor.apvts.getParameter (ParamIDs::target)
        ->setValueNotifyingHost (zeph::params::targetRange().convertTo0to1 (-10.0f));
    peak.processLevelDb (-4.0);
    silent.processSilence();
    idle.processor.apvts.getParameter (ParamIDs::gainDb)
        ->setValueNotifyingHost (zeph::params::gainRange().convertTo0to1 (-3.5f));

    const auto& rows = refresh();
    ASSERT_EQ (rows.size(), 4u);

    EXPECT_EQ (rows[0].mode, GainStager::Mode::RMS);
    EXPECT_FLOAT_EQ (rows[0].targetDb, -18.0f);
    EXPECT_TRUE (rows[0].present);
    EXPECT_NEAR (rows[0].levelDb, -24.0f, 1e-4f);
    EXPECT_NEAR (rows[0].suggestionDb, 6.0f, 1e-4f);
    EXPECT_FALSE (rows[0].peakWarning);

    EXPECT_EQ (rows[1].mode, GainStager::Mode::Peak);
    EXPECT_FLOAT_EQ (rows[1].targetDb, -10.0f);
    EXPECT_NEAR (rows[1].levelDb, -4.0f, 1e-4f);
    EXPECT_NEAR (rows[1].suggestionDb, -6.0f, 1e-4f);
    EXPECT_FALSE (rows[1].peakWarning);

    // Silence: a measurement whose level is minus infinity, suggestion 0.
    EXPECT_TRUE (rows[2].present);
    EXPECT_TRUE (std::isinf (rows[2].levelDb) && rows[2].levelDb < 0.0f);
    EXPECT_FLOAT_EQ (rows[2].suggestionDb, 0.0f);

    // No block yet: no measurement; the gain it applies comes from the host.
    EXPECT_FALSE (rows[3].present);
    EXPECT_EQ (rows[3].status, Status::measuring);
    EXPECT_FLOAT_EQ (rows[3].gainDb, -3.5f);

    // About -26 dBFS RMS with one sample at -1 dBFS: the suggestion of about
    // +8 dB would put that peak above full scale.
    rms.processor.gainStager.requestReset();
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        buffer.clear();
        const float quiet = dbToLinear (-30.0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), quiet, kBlockSize);
        buffer.setSample (0, 7, dbToLinear (-1.0));
        juce::MidiBuffer midi;
        rms.processor.processBlock (buffer, midi);
    }
    EXPECT_TRUE (refresh()[0].peakWarning);
}

// The plug-in's window and the session, opened at the same moment and fed
// the same readings, show the same status and suggestion at every refresh.
struct Step
{
    enum class Kind
    {
        block,   // a block at db
        none,    // no block before this refresh
        set,     // the window's SET, then a block at the last level
        reset,   // the window's RESET, then a block at the last level
        restart, // a reset requested and a block at db (a fresh measurement)
    };
    Kind kind;
    double db;
};

struct ParityCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Status> passesThrough; // what the case is there to show
};

void PrintTo (const ParityCase& c, std::ostream* os) { *os << c.name; }

class SessionListParity : public SessionList, public ::testing::WithParamInterface<ParityCase>
{
};

Status statusShownBy (LumnAudioProcessorEditor& editor)
{
    const auto text = A::status (editor).getText();
    if (text == "* COMMITTED")
        return Status::committed;
    if (text == "* STABLE")
        return Status::stable;
    if (text == "* SETTLING")
        return Status::settling;
    EXPECT_EQ (text, "* MEASURING");
    return Status::measuring;
}

TEST_P (SessionListParity, SameStatusAsThePluginsWindow)
{
    auto& instance = add();
    LumnAudioProcessorEditor editor (instance.processor);
    A::timer (editor).stopTimer();
    list().restartHistories();

    double last = -24.0;
    int tick = 0;
    std::vector<Status> seen;
    for (const auto& step : GetParam().steps)
    {
        SCOPED_TRACE ("refresh " + std::to_string (++tick));
        switch (step.kind)
        {
        case Step::Kind::block:
            last = step.db;
            instance.processLevelDb (step.db);
            break;
        case Step::Kind::none:
            break;
        case Step::Kind::set:
            click (A::commit (editor));
            instance.processLevelDb (last);
            break;
        case Step::Kind::reset:
            click (A::reset (editor));
            instance.processLevelDb (last);
            break;
        case Step::Kind::restart:
            last = step.db;
            instance.restartAt (step.db);
            break;
        }

        A::refresh (editor);
        const auto& row = refresh()[0];
        ASSERT_EQ (row.status, statusShownBy (editor));
        EXPECT_EQ (row.present ? juce::String (zeph::rules::formatDb (row.suggestionDb)) : juce::String ("--"),
                   A::suggestion (editor).getText());
        if (seen.empty() || seen.back() != row.status)
            seen.push_back (row.status);
    }
    EXPECT_EQ (seen, GetParam().passesThrough);
}

std::vector<Step> repeat (Step step, int times) { return std::vector<Step> (static_cast<std::size_t> (times), step); }

std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

// Fresh measurements 6 dB apart at every refresh: a score of 0.
std::vector<Step> swinging (int times)
{
    std::vector<Step> steps;
    for (int i = 0; i < times; ++i)
        steps.push_back ({ Step::Kind::restart, i % 2 == 0 ? -20.0 : -26.0 });
    return steps;
}

constexpr Step at (double db) { return { Step::Kind::block, db }; }
constexpr Step kNoBlock{ Step::Kind::none, 0.0 };
constexpr Step kSet{ Step::Kind::set, 0.0 };
constexpr Step kReset{ Step::Kind::reset, 0.0 };

INSTANTIATE_TEST_SUITE_P (
    Readings, SessionListParity,
    ::testing::Values (
        ParityCase{ "steady", repeat (at (-24.0), 14), { Status::measuring, Status::stable } },
        ParityCase{ "noBlocksAtAll", repeat (kNoBlock, 12), { Status::measuring } },
        ParityCase{ "swinging", swinging (16), { Status::measuring, Status::settling } },
        // After RESET the history goes on where it stopped (stable); the
        // new level moves the suggestion by 6 dB: settling until the older
        // entries have dropped out of the history.
        ParityCase{
            "setThenReset",
            join ({ repeat (at (-24.0), 11), { kSet }, repeat (at (-24.0), 3), { kReset }, repeat (at (-30.0), 70) }),
            { Status::measuring, Status::stable, Status::committed, Status::stable, Status::settling,
              Status::stable } },
        ParityCase{ "settlesAfterSwings",
                    join ({ swinging (14), repeat (at (-21.0), 70) }),
                    { Status::measuring, Status::settling, Status::stable } },
        // Blocks stop: the frozen accumulators keep suggesting the same.
        ParityCase{ "blocksStop",
                    join ({ repeat (at (-24.0), 12), repeat (kNoBlock, 5) }),
                    { Status::measuring, Status::stable } }),
    [] (const ::testing::TestParamInfo<ParityCase>& param) { return std::string (param.param.name); });

TEST_F (SessionList, SetAllCommitsOnlyStableInstances)
{
    auto& stable = add();
    auto& settling = add();
    auto& measuring = add();
    auto& committed = add();
    for (auto& i : instances)
        i->listenAsHost();

    committed.processLevelDb (-30.0);
    for (int tick = 0; tick < 12; ++tick)
    {
        stable.processLevelDb (-24.0);
        settling.restartAt (tick % 2 == 0 ? -20.0 : -26.0);
        committed.processLevelDb (-30.0);
        refresh();
    }
    committed.processor.commitSuggestion();
    committed.host.clear();
    refresh();
    const auto& rows = list().rows();
    ASSERT_EQ (rows[0].status, Status::stable);
    ASSERT_EQ (rows[1].status, Status::settling);
    ASSERT_EQ (rows[2].status, Status::measuring);
    ASSERT_EQ (rows[3].status, Status::committed);
    EXPECT_EQ (list().stableCount(), 1);

    EXPECT_EQ (list().setAll(), 1);

    // The stable one: exactly its own SET, one gestured edit, frozen.
    stable.host.expectOneGesturedEdit (0, zeph::params::gainRange().convertTo0to1 (6.0f), 1e-6f);
    EXPECT_FLOAT_EQ (stable.gainDb(), 6.0f);
    EXPECT_TRUE (stable.processor.gainStager.committed.load());

    // The others: untouched.
    for (auto* other : { &settling, &measuring, &committed })
    {
        EXPECT_TRUE (other->host.events.empty());
        EXPECT_EQ (other->processor.gainStager.committed.load(), other == &committed);
    }
    EXPECT_FLOAT_EQ (settling.gainDb(), 0.0f);
    EXPECT_FLOAT_EQ (measuring.gainDb(), 0.0f);
    EXPECT_FLOAT_EQ (committed.gainDb(), 12.0f);

    // The row reads SET at once, and a second SET ALL finds nothing to do.
    EXPECT_EQ (list().rows()[0].status, Status::committed);
    EXPECT_EQ (list().setAll(), 0);
    EXPECT_EQ (stable.host.events.size(), 3u);
}

// SET ALL commits, for each instance, exactly what that instance's own SET
// commits: the same value, inside one gesture, and the frozen measurement.
class SessionListSetAllEqualsSet : public SessionList, public ::testing::WithParamInterface<double>
{
};

TEST_P (SessionListSetAllEqualsSet, SameGainGestureAndFreezeAsTheWindowsSet)
{
    const double level = GetParam();
    auto& bySession = add();
    auto& byWindow = add();
    LumnAudioProcessorEditor editor (byWindow.processor);
    A::timer (editor).stopTimer();
    bySession.listenAsHost();
    byWindow.listenAsHost();

    for (int tick = 0; tick < 10; ++tick)
    {
        bySession.processLevelDb (level);
        byWindow.processLevelDb (level);
        A::refresh (editor);
        refresh();
    }
    ASSERT_TRUE (A::commit (editor).isEnabled());
    click (A::commit (editor));
    // Only the first instance is still stable in the session's eyes.
    refresh();
    EXPECT_EQ (list().setAll(), 1);

    EXPECT_EQ (bySession.gainDb(), byWindow.gainDb());
    EXPECT_EQ (bySession.gainDb(), zeph::rules::committedGainDb (byWindow.processor.gainStager.getSuggestedGainDb()));
    ASSERT_EQ (bySession.host.events.size(), byWindow.host.events.size());
    for (std::size_t i = 0; i < bySession.host.events.size(); ++i)
    {
        EXPECT_EQ (bySession.host.events[i].kind, byWindow.host.events[i].kind);
        EXPECT_EQ (bySession.host.events[i].index, byWindow.host.events[i].index);
        EXPECT_EQ (bySession.host.events[i].value, byWindow.host.events[i].value);
    }
    ASSERT_EQ (byWindow.host.events.size(), 3u);
    bySession.host.expectOneGesturedEdit (0, byWindow.host.events[1].value);
    EXPECT_TRUE (bySession.processor.gainStager.committed.load());
    EXPECT_TRUE (byWindow.processor.gainStager.committed.load());
}

// Levels whose suggestions lie inside the gain range, on its step, between
// steps, at 0, and beyond both ends.
INSTANTIATE_TEST_SUITE_P (Levels, SessionListSetAllEqualsSet,
                          ::testing::Values (-24.0, -18.0, -21.237, -3.0103, -60.0, 9.0, -300.0));

TEST_F (SessionList, RowSetAndResetActOnTheirOwnInstance)
{
    auto& a = add();
    auto& b = add();
    for (int tick = 0; tick < 10; ++tick)
    {
        a.processLevelDb (-24.0);
        b.processLevelDb (-20.0);
        refresh();
    }
    const auto idA = list().rows()[0].id;
    const auto idB = list().rows()[1].id;

    // Both stable; SET on the second row commits the second instance only.
    EXPECT_TRUE (list().set (idB));
    EXPECT_FALSE (a.processor.gainStager.committed.load());
    EXPECT_TRUE (b.processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (b.gainDb(), 2.0f);
    EXPECT_FALSE (list().set (idB)); // committed now: as its disabled SET

    // RESET requests a reset of that instance only (serviced at its next block).
    a.processLevelDb (-24.0);
    b.processLevelDb (-20.0);
    EXPECT_TRUE (list().reset (idA));
    EXPECT_TRUE (a.processor.gainStager.resetRequested.load());
    EXPECT_FALSE (b.processor.gainStager.resetRequested.load());

    list().resetAll();
    EXPECT_TRUE (b.processor.gainStager.resetRequested.load());
    b.processLevelDb (-20.0);
    EXPECT_FALSE (b.processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (b.gainDb(), 2.0f); // the committed gain stays, as after the window's RESET

    // An instance that is gone: nothing to do, nothing touched.
    instances.erase (instances.begin());
    EXPECT_FALSE (list().set (idA));
    EXPECT_FALSE (list().reset (idA));
}

// A host may destroy or create instances from a callback on the message
// thread while SET ALL writes another instance's gain.
struct DestroysOnChange : juce::AudioProcessorListener
{
    std::function<void()> action;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        if (action)
            std::exchange (action, nullptr)();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST_F (SessionList, InstancesDestroyedOrCreatedDuringSetAllAreSkipped)
{
    auto& first = add();
    add();
    auto& third = add();
    add();
    for (int tick = 0; tick < 10; ++tick)
    {
        for (auto& i : instances)
            i->processLevelDb (-24.0);
        refresh();
    }
    ASSERT_EQ (list().stableCount(), 4);

    // The first commit makes the host delete the second and fourth
    // instances and create a new one.
    DestroysOnChange host;
    std::unique_ptr<SessionInstance> created;
    host.action = [&]
    {
        instances.erase (instances.begin() + 3);
        instances.erase (instances.begin() + 1);
        created = std::make_unique<SessionInstance>();
    };
    first.processor.addListener (&host);

    EXPECT_EQ (list().setAll(), 2);
    first.processor.removeListener (&host);

    EXPECT_TRUE (first.processor.gainStager.committed.load());
    EXPECT_TRUE (third.processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (third.gainDb(), 6.0f);
    ASSERT_NE (created, nullptr);
    EXPECT_FALSE (created->processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (created->gainDb(), 0.0f);

    const auto& rows = refresh();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[2].status, Status::measuring);
}
} // namespace
