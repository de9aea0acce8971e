// zeph::session::Model: one refresh of every instance's row, the session's actions and UNDO.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionModel.h"

#include <algorithm>
#include <utility>

namespace zeph::session
{
Model::Model (Registry& r)
    : registry (r)
{
}

Model& Model::ofThisModule()
{
    // Message thread only; one per shared object, as the registry is.
    static Model model (Registry::ofThisModule());
    return model;
}

void Model::restartHistories()
{
    histories.clear();
    refreshesSinceAnyBlock = 0;
}

const std::vector<Row>& Model::refresh()
{
    for (auto& [id, history] : histories)
        history.touched = false;

    bool anyBlock = false;
    std::size_t n = 0;

    // Under the registry's mutex: atomic loads, the settle step and the row,
    // nothing that reaches a host.
    registry.read (
        [&] (const Registry::Reading& reading)
        {
            auto& history = histories[reading.id];
            history.touched = true;

            // The step the plug-in's window takes at each of its refreshes.
            const auto settle = rules::takeSettleReading (*reading.stager, history.settle);

            if (!history.seen)
            {
                history.seen = true;
                history.blocks = reading.activity.blocks;
            }
            else if (reading.activity.blocks != history.blocks)
            {
                history.blocks = reading.activity.blocks;
                history.refreshesWithoutBlocks = 0;
                anyBlock = true;
            }
            else
            {
                ++history.refreshesWithoutBlocks;
            }

            if (n == shownRows.size())
                shownRows.emplace_back();
            auto& row = shownRows[n++];
            row.id = reading.id;
            row.name = reading.trackName.isNotEmpty() ? reading.trackName : defaultName (static_cast<int> (n));
            row.argb = reading.argb;
            row.mode = reading.parameters.mode;
            row.targetDb = reading.parameters.targetDb;
            row.present = settle.present;
            row.levelDb = reading.stager->getMeasuredDb();
            row.suggestionDb = settle.suggestionDb;
            row.status = fromSettle (settle.status);
            row.gainDb = reading.parameters.gainDb;
            row.peakWarning =
                rules::peaksWillExceedFullScale (reading.stager->getMaxPeak(), reading.stager->getSuggestedGainDb());
            history.released = reading.activity.released;
        });
    shownRows.resize (n);

    refreshesSinceAnyBlock = anyBlock ? 0 : refreshesSinceAnyBlock + 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        auto& row = shownRows[i];
        auto& history = histories[row.id];
        if (isInactive (history.released, history.refreshesWithoutBlocks, refreshesSinceAnyBlock))
            row.status = Status::inactive;
        history.shown = row.status;
    }

    // Instances that are gone take their histories with them.
    for (auto it = histories.begin(); it != histories.end();)
        it = it->second.touched ? std::next (it) : histories.erase (it);

    return shownRows;
}

Model::History* Model::find (std::uint64_t id)
{
    const auto it = histories.find (id);
    return it == histories.end() ? nullptr : &it->second;
}

const Row* Model::rowOf (std::uint64_t id) const
{
    const auto it = std::find_if (shownRows.begin(), shownRows.end(), [id] (const Row& row) { return row.id == id; });
    return it == shownRows.end() ? nullptr : &*it;
}

void Model::markShown (std::uint64_t id, Status status)
{
    if (auto* history = find (id))
        history->shown = status;
    for (auto& row : shownRows)
        if (row.id == id)
            row.status = status;
}

bool Model::commitIfStable (std::uint64_t id)
{
    auto* history = find (id);
    if (history == nullptr || !canCommit (history->shown))
        return false;

    std::optional<Saved> before;
    registry.use (id,
                  [&] (Member& member)
                  {
                      if (member.sessionMeasurement().committed.load())
                          return;
                      before = Saved{ id, member.sessionParameters().gainDb, false };
                      member.sessionCommit();
                  });
    if (!before)
        return false;

    // The host may have destroyed or created instances from its callbacks
    // meanwhile, so nothing found before the call is used after it. The row
    // reads COMMITTED from now on, so a second SET ALL before the next
    // refresh leaves it alone.
    markShown (id, Status::committed);
    if (undoRecord)
        undoRecord->instances.push_back (*before);
    return true;
}

bool Model::set (std::uint64_t id)
{
    const Row* row = rowOf (id);
    if (row == nullptr || !canCommit (row->status))
        return false;

    auto previous = std::exchange (undoRecord, UndoRecord{ Action::setOne, row->name, {} });
    if (commitIfStable (id))
        return true;
    undoRecord = std::move (previous);
    return false;
}

bool Model::reset (std::uint64_t id)
{
    const Row* row = rowOf (id);
    if (row == nullptr || !isActive (row->status))
        return false;
    return registry.use (id, [] (Member& member) { member.sessionReset(); });
}

int Model::setAll()
{
    // The ids first: committing calls into the host, which may create or
    // destroy instances (and so change the rows) before it returns.
    std::vector<std::uint64_t> ids;
    ids.reserve (shownRows.size());
    for (const auto& row : shownRows)
        if (canCommit (row.status))
            ids.push_back (row.id);

    auto previous = std::exchange (undoRecord, UndoRecord{ Action::setAll, {}, {} });
    int committed = 0;
    for (const auto id : ids)
        if (commitIfStable (id))
            ++committed;

    // A SET ALL that committed nothing leaves the last action to undo.
    if (committed == 0)
        undoRecord = std::move (previous);
    return committed;
}

int Model::resetAll()
{
    std::vector<std::uint64_t> ids;
    ids.reserve (shownRows.size());
    for (const auto& row : shownRows)
        if (isActive (row.status))
            ids.push_back (row.id);

    UndoRecord record{ Action::resetAll, {}, {} };
    for (const auto id : ids)
    {
        registry.use (id,
                      [&] (Member& member)
                      {
                          record.instances.push_back (
                              { id, member.sessionParameters().gainDb, member.sessionMeasurement().committed.load() });
                          member.sessionReset();
                      });
    }

    const int count = static_cast<int> (record.instances.size());
    if (count > 0)
        undoRecord = std::move (record);
    return count;
}

int Model::undo()
{
    if (!undoRecord)
        return 0;
    const auto record = std::move (*undoRecord);
    undoRecord.reset();

    int restored = 0;
    for (const auto& saved : record.instances)
        if (registry.use (saved.id,
                          [&saved] (Member& member) { member.sessionRestore (saved.gainDb, saved.committed); }))
            ++restored;
    return restored;
}

std::optional<Action> Model::undoAction() const noexcept
{
    return undoRecord ? std::optional<Action> (undoRecord->action) : std::nullopt;
}

int Model::undoSize() const noexcept { return undoRecord ? static_cast<int> (undoRecord->instances.size()) : 0; }

juce::String Model::undoName() const { return undoRecord ? undoRecord->name : juce::String(); }

juce::String Model::undoLine() const { return undoText (undoAction(), undoSize(), undoName()); }
} // namespace zeph::session
