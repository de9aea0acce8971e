// SessionModel suites: the module's instances as the session window shows them, their settle readings, SET and RESET
// for one and for all, UNDO, inactive instances, and the registry's pins. SPDX-License-Identifier: GPL-3.0-or-later
//
// Real processors enter this program's registry as a host's instances enter
// the plug-in module's; blocks go through processBlock, and the plug-in's own
// window (with its timer stopped) is refreshed beside the session where the
// two must agree.
#include "EditorFixture.h"
#include "SessionInstances.h"
#include "SessionModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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
using zeph::session::Model;
using zeph::session::Registry;
using zeph::session::Row;
using Status = zeph::session::Status;

Model& model() { return Model::ofThisModule(); }
Registry& registry() { return Registry::ofThisModule(); }

class SessionModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No instance of another test is alive: the registry holds only ours.
        ASSERT_EQ (registry().size(), 0u);
        model().restartHistories();
    }

    void TearDown() override
    {
        instances.clear();
        // What one test left to undo is no business of the next.
        model().undo();
    }

    SessionInstance& add()
    {
        instances.push_back (std::make_unique<SessionInstance>());
        return *instances.back();
    }

    const std::vector<Row>& refresh (int times = 1)
    {
        for (int i = 1; i < times; ++i)
            model().refresh();
        return model().refresh();
    }

    std::vector<std::unique_ptr<SessionInstance>> instances;
};

int numberOf (const Row& row)
{
    const auto text = row.name.fromFirstOccurrenceOf ("ZEPH ", false, false);
    EXPECT_TRUE (row.name.startsWith ("ZEPH ")) << row.name;
    return text.getIntValue();
}

// Without a name from the host, a row is "ZEPH n" by its place among the
// instances there are now: no gaps where a host's probe instances came and
// went. The ids behind the rows are never reused.
TEST_F (SessionModel, InstancesAppearInCreationOrderNumberedByTheirPlace)
{
    add();
    add();
    add();
    auto rows = refresh();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (numberOf (rows[0]), 1);
    EXPECT_EQ (numberOf (rows[1]), 2);
    EXPECT_EQ (numberOf (rows[2]), 3);
    const auto firstId = rows[0].id, thirdId = rows[2].id;

    // The middle one goes: the others keep their order, the last one moves up.
    instances.erase (instances.begin() + 1);
    rows = refresh();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].id, firstId);
    EXPECT_EQ (rows[1].id, thirdId);
    EXPECT_EQ (numberOf (rows[1]), 2);

    // A host's probe: created and destroyed between two refreshes, it leaves
    // no gap. A new one comes last, with an id nobody had before.
    std::make_unique<SessionInstance>().reset();
    add();
    rows = refresh();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (numberOf (rows[2]), 3);
    EXPECT_NE (rows[2].id, firstId);
    EXPECT_NE (rows[2].id, thirdId);

    instances.clear();
    EXPECT_EQ (registry().size(), 0u);
    EXPECT_TRUE (refresh().empty());
}

TEST_F (SessionModel, TrackNameAndColourFromTheHost)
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
        const auto before = registry().changeCount();
        instance.processor.updateTrackProperties (properties);
        const auto& row = refresh()[0];
        EXPECT_EQ (row.name, c.expectedName.isEmpty() ? defaultName : c.expectedName);
        EXPECT_EQ (row.argb, c.expectedArgb);
        EXPECT_GT (registry().changeCount(), before);
    }
}

TEST_F (SessionModel, RowsShowWhatTheInstanceMeasuresAndApplies)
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

class SessionModelParity : public SessionModel, public ::testing::WithParamInterface<ParityCase>
{
};

// The status the plug-in's window shows, read by the session's own words for
// it: the two windows name every state the same ("* COMMITTED" there,
// COMMITTED in the session).
Status statusShownBy (LumnAudioProcessorEditor& editor)
{
    const auto text = A::status (editor).getText();
    for (const auto status : { Status::measuring, Status::settling, Status::stable, Status::committed })
        if (text == "* " + zeph::session::statusText (status))
            return status;
    ADD_FAILURE() << "the plug-in's window shows " << text << ", which the session has no word for";
    return Status::inactive;
}

TEST_P (SessionModelParity, SameStatusAsThePluginsWindow)
{
    auto& instance = add();
    LumnAudioProcessorEditor editor (instance.processor);
    A::timer (editor).stopTimer();
    model().restartHistories();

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
    Readings, SessionModelParity,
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

TEST_F (SessionModel, SetAllCommitsOnlyStableInstances)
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
    const auto& rows = model().rows();
    ASSERT_EQ (rows[0].status, Status::stable);
    ASSERT_EQ (rows[1].status, Status::settling);
    ASSERT_EQ (rows[2].status, Status::measuring);
    ASSERT_EQ (rows[3].status, Status::committed);
    EXPECT_EQ (model().counts().stable, 1);
    EXPECT_EQ (model().counts().committed, 1);

    EXPECT_EQ (model().setAll(), 1);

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

    // The row reads COMMITTED at once, and a second SET ALL finds nothing to do.
    EXPECT_EQ (model().rows()[0].status, Status::committed);
    EXPECT_EQ (model().setAll(), 0);
    EXPECT_EQ (stable.host.events.size(), 3u);
}

// SET ALL commits, for each instance, exactly what that instance's own SET
// commits: the same value, inside one gesture, and the frozen measurement.
class SessionModelSetAllEqualsSet : public SessionModel, public ::testing::WithParamInterface<double>
{
};

TEST_P (SessionModelSetAllEqualsSet, SameGainGestureAndFreezeAsTheWindowsSet)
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
    EXPECT_EQ (model().setAll(), 1);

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
INSTANTIATE_TEST_SUITE_P (Levels, SessionModelSetAllEqualsSet,
                          ::testing::Values (-24.0, -18.0, -21.237, -3.0103, -60.0, 9.0, -300.0));

TEST_F (SessionModel, RowSetAndResetActOnTheirOwnInstance)
{
    auto& a = add();
    auto& b = add();
    for (int tick = 0; tick < 10; ++tick)
    {
        a.processLevelDb (-24.0);
        b.processLevelDb (-20.0);
        refresh();
    }
    const auto idA = model().rows()[0].id;
    const auto idB = model().rows()[1].id;

    // Both stable; SET on the second row commits the second instance only.
    EXPECT_TRUE (model().set (idB));
    EXPECT_FALSE (a.processor.gainStager.committed.load());
    EXPECT_TRUE (b.processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (b.gainDb(), 2.0f);
    EXPECT_FALSE (model().set (idB)); // committed now: as its disabled SET

    // RESET requests a reset of that instance only (serviced at its next block).
    a.processLevelDb (-24.0);
    b.processLevelDb (-20.0);
    EXPECT_TRUE (model().reset (idA));
    EXPECT_TRUE (a.processor.gainStager.resetRequested.load());
    EXPECT_FALSE (b.processor.gainStager.resetRequested.load());

    EXPECT_EQ (model().resetAll(), 2);
    EXPECT_TRUE (b.processor.gainStager.resetRequested.load());
    b.processLevelDb (-20.0);
    EXPECT_FALSE (b.processor.gainStager.committed.load());
    EXPECT_FLOAT_EQ (b.gainDb(), 2.0f); // the committed gain stays, as after the window's RESET

    // An instance that is gone: nothing to do, nothing touched.
    instances.erase (instances.begin());
    EXPECT_FALSE (model().set (idA));
    EXPECT_FALSE (model().reset (idA));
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

TEST_F (SessionModel, InstancesDestroyedOrCreatedDuringSetAllAreSkipped)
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
    ASSERT_EQ (model().counts().stable, 4);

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

    EXPECT_EQ (model().setAll(), 2);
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

// UNDO puts back what the last SET ALL, RESET ALL or row SET changed: each
// gain as the window's SET writes one (a gesture the host hears) and each
// measurement frozen or running as it was; once.
TEST_F (SessionModel, UndoTakesBackTheLastActionOnce)
{
    auto& a = add();
    auto& b = add();
    auto& c = add();
    for (auto& i : instances)
        i->listenAsHost();
    c.processor.apvts.getParameter (ParamIDs::gainDb)
        ->setValueNotifyingHost (zeph::params::gainRange().convertTo0to1 (-2.0f));
    for (int tick = 0; tick < 10; ++tick)
    {
        a.processLevelDb (-24.0);
        b.processLevelDb (-20.0);
        c.restartAt (tick % 2 == 0 ? -20.0 : -26.0); // never stable
        refresh();
    }
    EXPECT_EQ (model().undoLine(), "Nothing to undo");
    EXPECT_EQ (model().undo(), 0);

    // SET ALL, then UNDO: the gains of before, measurements running again
    // from where they froze, and the host told with a gesture each.
    ASSERT_EQ (model().setAll(), 2);
    EXPECT_EQ (model().undoLine(), "UNDO takes back SET ALL (2 gains)");
    const float frozenA = a.processor.gainStager.getMeasuredDb();
    for (auto& i : instances)
        i->host.clear();
    EXPECT_EQ (model().undo(), 2);
    for (auto* i : { &a, &b })
    {
        EXPECT_FLOAT_EQ (i->gainDb(), 0.0f);
        EXPECT_FALSE (i->processor.gainStager.committed.load());
        i->host.expectOneGesturedEdit (0, zeph::params::gainRange().convertTo0to1 (0.0f), 1e-6f);
    }
    EXPECT_TRUE (c.host.events.empty());
    EXPECT_FLOAT_EQ (c.gainDb(), -2.0f);
    EXPECT_EQ (a.processor.gainStager.getMeasuredDb(), frozenA);
    // One level: a second UNDO finds nothing.
    EXPECT_EQ (model().undoLine(), "Nothing to undo");
    EXPECT_EQ (model().undo(), 0);

    // SET ALL, then RESET ALL, then UNDO: the gains stay where SET ALL put
    // them, and the measurements are frozen again. The reset the audio
    // thread has not taken yet is taken back, so they keep what they
    // measured.
    refresh();
    ASSERT_EQ (model().setAll(), 2);
    const float gainA = a.gainDb();
    refresh();
    EXPECT_EQ (model().resetAll(), 3);
    EXPECT_EQ (model().undoLine(), "UNDO takes back RESET ALL (3 instances)");
    for (auto& i : instances)
        i->host.clear();
    EXPECT_EQ (model().undo(), 3);
    EXPECT_FLOAT_EQ (a.gainDb(), gainA);
    EXPECT_TRUE (a.host.events.empty()); // nothing to tell: the gain did not move
    for (auto* i : { &a, &b })
    {
        EXPECT_TRUE (i->processor.gainStager.committed.load());
        EXPECT_FALSE (i->processor.gainStager.resetRequested.load());
    }
    EXPECT_FALSE (c.processor.gainStager.committed.load());
    a.processLevelDb (-30.0);
    EXPECT_EQ (a.processor.gainStager.getMeasuredDb(), frozenA);

    // A row's SET, then UNDO; an action that did nothing keeps the last one.
    b.processor.apvts.getParameter (ParamIDs::gainDb)
        ->setValueNotifyingHost (zeph::params::gainRange().convertTo0to1 (-5.0f));
    for (auto* i : { &a, &b })
        i->processor.resetMeasurement();
    for (int tick = 0; tick < 10; ++tick)
    {
        a.processLevelDb (-24.0);
        b.processLevelDb (-20.0);
        refresh();
    }
    const auto idB = model().rows()[1].id;
    ASSERT_TRUE (model().set (idB));
    EXPECT_FLOAT_EQ (b.gainDb(), 2.0f);
    EXPECT_EQ (model().undoLine(), "UNDO takes back SET on " + model().rows()[1].name);
    EXPECT_FALSE (model().set (idB));
    EXPECT_EQ (model().undoAction(), zeph::session::Action::setOne);
    EXPECT_EQ (model().undo(), 1);
    EXPECT_FLOAT_EQ (b.gainDb(), -5.0f);
    EXPECT_FALSE (b.processor.gainStager.committed.load());
    EXPECT_FALSE (a.processor.gainStager.committed.load());
}

// The UNDO record belongs to the module, not to a window: closing the
// session window and opening it again (a new view, histories afresh) keeps
// it; an instance destroyed since is skipped.
TEST_F (SessionModel, UndoOutlivesTheWindowAndSkipsInstancesThatAreGone)
{
    add();
    add();
    for (int tick = 0; tick < 10; ++tick)
    {
        for (auto& i : instances)
            i->processLevelDb (-24.0);
        refresh();
    }
    ASSERT_EQ (model().setAll(), 2);
    model().restartHistories();
    refresh();
    instances.erase (instances.begin());
    EXPECT_EQ (model().undo(), 1);
    EXPECT_FLOAT_EQ (instances[0]->gainDb(), 0.0f);
}

// An instance its host has released, or one left behind while the others
// play on (a deleted track Qtractor keeps for its undo), reads INACTIVE: its
// SET and RESET do nothing, SET ALL and RESET ALL leave it out, and the
// summary does not count it. It comes back when the host plays it again.
TEST_F (SessionModel, InactiveInstancesAreLeftOut)
{
    auto& playing = add();
    auto& released = add();
    auto& leftBehind = add();
    for (int tick = 0; tick < 12; ++tick)
    {
        for (auto& i : instances)
            i->processLevelDb (-24.0);
        refresh();
    }
    ASSERT_EQ (model().counts().stable, 3);

    released.processor.releaseResources();
    for (int tick = 0; tick < zeph::session::kInactiveRefreshes; ++tick)
    {
        playing.processLevelDb (-24.0);
        released.processLevelDb (-24.0); // a host that plays a released instance regardless
        refresh();
        ASSERT_EQ (model().rows()[2].status,
                   tick + 1 < zeph::session::kInactiveRefreshes ? Status::stable : Status::inactive)
            << "refresh " << tick;
    }
    const auto& rows = model().rows();
    EXPECT_EQ (rows[0].status, Status::stable);
    EXPECT_EQ (rows[1].status, Status::inactive);
    EXPECT_EQ (zeph::session::summary (model().counts()), "1 stable, 0 committed of 1");

    EXPECT_FALSE (model().set (rows[1].id));
    EXPECT_FALSE (model().reset (rows[2].id));
    EXPECT_EQ (model().setAll(), 1);
    EXPECT_EQ (model().resetAll(), 1);
    EXPECT_FALSE (released.processor.gainStager.committed.load());
    EXPECT_FALSE (leftBehind.processor.gainStager.committed.load());
    EXPECT_FALSE (released.processor.gainStager.resetRequested.load());
    EXPECT_FALSE (leftBehind.processor.gainStager.resetRequested.load());

    // Played again: active again.
    released.processor.prepareToPlay (kSampleRate, kBlockSize);
    leftBehind.processLevelDb (-24.0);
    playing.processLevelDb (-24.0);
    refresh();
    EXPECT_NE (model().rows()[1].status, Status::inactive);
    EXPECT_NE (model().rows()[2].status, Status::inactive);
}

// A host that stops playing every instance at once (a stopped engine)
// leaves them all active: SET ALL still commits what is stable.
TEST_F (SessionModel, AnEngineThatStopsLeavesEveryInstanceActive)
{
    add();
    add();
    for (int tick = 0; tick < 12; ++tick)
    {
        for (auto& i : instances)
            i->processLevelDb (-24.0);
        refresh();
    }
    refresh (3 * zeph::session::kInactiveRefreshes);
    for (const auto& row : model().rows())
        EXPECT_EQ (row.status, Status::stable);
    EXPECT_EQ (model().setAll(), 2);
}

// An instance a host destroys on another thread while the session is using
// it (a SET under way) is destroyed only once that use is over; the use
// never runs on a half-destroyed instance.
TEST_F (SessionModel, DestructionOnAnotherThreadWaitsForAUseInProgress)
{
    add();
    refresh();
    const auto id = model().rows()[0].id;
    std::atomic<bool> destroyed{ false };
    std::thread host;
    const bool used =
        registry().use (id,
                        [&] (zeph::session::Member& member)
                        {
                            host = std::thread (
                                [&]
                                {
                                    instances.clear();
                                    destroyed = true;
                                });
                            // The host's thread has started the destruction: the instance is
                            // no longer in the registry, but it is still whole.
                            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
                            while (registry().size() != 0 && juce::Time::getMillisecondCounter() < deadline)
                                std::this_thread::yield();
                            ASSERT_EQ (registry().size(), 0u);
                            EXPECT_FALSE (destroyed.load());
                            EXPECT_FALSE (member.sessionMeasurement().committed.load());
                            EXPECT_FALSE (registry().use (id, [] (zeph::session::Member&) {}));
                        });
    host.join();
    EXPECT_TRUE (used);
    EXPECT_TRUE (destroyed.load());
    EXPECT_FALSE (registry().use (id, [] (zeph::session::Member&) { FAIL() << "used after destruction"; }));
}
} // namespace
