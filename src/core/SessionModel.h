// zeph::session::Model: the session window's rows, settle histories, actions and UNDO, on the message thread.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The model reads the module's registry (SessionRegistry.h) once per refresh
// and keeps, per instance, the settle history the plug-in's own window would
// keep, whether the instance still plays, and the row the window shows. Its
// actions (a row's SET and RESET, SET ALL, RESET ALL, UNDO) call the
// instances through the registry, one pinned instance at a time, with no
// lock held, so a host may create or destroy instances from inside the
// callbacks they cause.
//
// Everything here runs on the message thread. One model per module
// (Model::ofThisModule), which outlives any window: the UNDO record stays
// while the window is closed and opened again.
#pragma once

#include "SessionRegistry.h"
#include "SessionRules.h"
#include "SettleTracker.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zeph::session
{
class Model
{
public:
    explicit Model (Registry& registry);

    // The model of this plug-in module, on its registry.
    static Model& ofThisModule();

    Registry& getRegistry() const noexcept { return registry; }

    // Empties every instance's settle history, as a newly opened window of
    // the plug-in starts with an empty one, and starts watching activity
    // afresh.
    void restartHistories();

    // One refresh: a settle reading of every instance into its history (the
    // rule and the step of the plug-in's window), its activity, and the rows
    // made from them, in creation order.
    const std::vector<Row>& refresh();

    // The rows of the last refresh, and what they count.
    const std::vector<Row>& rows() const noexcept { return shownRows; }
    Counts counts() const noexcept { return count (shownRows); }

    // A row's SET and RESET: what the instance's own buttons do. SET acts
    // only on an instance whose row reads STABLE and which is not committed
    // by now; RESET only on an active one. Both answer false (and do
    // nothing) for an instance that is gone.
    bool set (std::uint64_t id);
    bool reset (std::uint64_t id);

    // SET on every row that reads STABLE, RESET on every active row; an
    // instance destroyed meanwhile (from a host's callback) is skipped. Each
    // returns how many instances it acted on.
    int setAll();
    int resetAll();

    // Puts back the gains and frozen states from before the last SET ALL,
    // RESET ALL or row SET, for the instances that still exist, and forgets
    // them (one level). Returns how many instances it restored.
    int undo();

    // What UNDO would take back (nothing after an UNDO, or before any
    // action), and the line that says so.
    std::optional<Action> undoAction() const noexcept;
    int undoSize() const noexcept;
    juce::String undoName() const;
    juce::String undoLine() const;

private:
    struct History
    {
        SettleTracker settle;
        Status shown = Status::measuring;
        std::uint64_t blocks = 0;
        int refreshesWithoutBlocks = 0;
        bool released = false;
        bool seen = false;
        bool touched = false; // met at the refresh in progress
    };

    struct Saved
    {
        std::uint64_t id;
        float gainDb;
        bool committed;
    };

    struct UndoRecord
    {
        Action action;
        juce::String name;
        std::vector<Saved> instances;
    };

    History* find (std::uint64_t id);
    const Row* rowOf (std::uint64_t id) const;
    bool commitIfStable (std::uint64_t id);
    void markShown (std::uint64_t id, Status status);

    Registry& registry;
    std::unordered_map<std::uint64_t, History> histories;
    int refreshesSinceAnyBlock = 0;
    std::vector<Row> shownRows;
    std::optional<UndoRecord> undoRecord;

    JUCE_DECLARE_NON_COPYABLE (Model)
};
} // namespace zeph::session
