// zeph::session::List: the module's instances in creation order, their settle histories, and SET and RESET for all.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionList.h"

#include <algorithm>

namespace zeph::session
{
List::~List()
{
    // Every instance leaves before its module is unloaded.
    jassert (entries.empty());
}

List& List::ofThisModule()
{
    // One per shared object: the symbol is hidden, so the VST3, the LV2 and
    // every other module have a list of their own.
    static List list;
    return list;
}

void List::enter (Member& member)
{
    const juce::ScopedLock guard (lock);
    Entry entry{ &member, nextId++, nextNumber++, {}, std::nullopt, {}, Status::measuring };
    entries.push_back (std::move (entry));
    ++changes;
}

void List::leave (Member& member) noexcept
{
    const juce::ScopedLock guard (lock);
    const auto it =
        std::find_if (entries.begin(), entries.end(), [&member] (const Entry& e) { return e.member == &member; });
    if (it == entries.end())
        return;
    entries.erase (it);
    ++changes;
}

void List::setTrack (Member& member, const juce::String& name, std::optional<std::uint32_t> argb)
{
    const juce::ScopedLock guard (lock);
    for (auto& entry : entries)
    {
        if (entry.member != &member)
            continue;
        if (entry.trackName != name || entry.argb != argb)
        {
            entry.trackName = name;
            entry.argb = argb;
            ++changes;
        }
        return;
    }
}

std::size_t List::size() const
{
    const juce::ScopedLock guard (lock);
    return entries.size();
}

void List::restartHistories()
{
    const juce::ScopedLock guard (lock);
    for (auto& entry : entries)
    {
        entry.settle.clear();
        entry.shown = Status::measuring;
    }
}

const std::vector<Row>& List::refresh()
{
    const juce::ScopedLock guard (lock);
    shownRows.resize (entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto& entry = entries[i];
        const auto& stager = entry.member->sessionMeasurement();
        const auto parameters = entry.member->sessionParameters();

        // The step the plug-in's window takes at each of its refreshes.
        const auto reading = rules::takeSettleReading (stager, entry.settle);
        entry.shown = reading.status;

        auto& row = shownRows[i];
        row.id = entry.id;
        if (entry.trackName.isNotEmpty())
            row.name = entry.trackName;
        else if (row.name != defaultName (entry.number))
            row.name = defaultName (entry.number);
        row.argb = entry.argb;
        row.mode = parameters.mode;
        row.targetDb = parameters.targetDb;
        row.present = reading.present;
        row.levelDb = stager.getMeasuredDb();
        row.suggestionDb = reading.suggestionDb;
        row.status = reading.status;
        row.gainDb = parameters.gainDb;
        row.peakWarning = rules::peaksWillExceedFullScale (stager.getMaxPeak(), stager.getSuggestedGainDb());
    }
    return shownRows;
}

List::Entry* List::find (std::uint64_t id)
{
    const auto it = std::find_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

bool List::commitIfStable (std::uint64_t id)
{
    auto* entry = find (id);
    if (entry == nullptr || !canCommit (entry->shown) || entry->member->sessionMeasurement().committed.load())
        return false;

    entry->member->sessionCommit();

    // The host may have destroyed instances from its callbacks meanwhile, so
    // the entry is looked up again rather than kept. Its row reads SET from
    // now on, so a second SET ALL before the next refresh leaves it alone.
    if (auto* after = find (id))
        after->shown = Status::committed;
    for (auto& row : shownRows)
        if (row.id == id)
            row.status = Status::committed;
    return true;
}

bool List::set (std::uint64_t id)
{
    const juce::ScopedLock guard (lock);
    return commitIfStable (id);
}

bool List::reset (std::uint64_t id)
{
    const juce::ScopedLock guard (lock);
    auto* entry = find (id);
    if (entry == nullptr)
        return false;
    entry->member->sessionReset();
    return true;
}

int List::setAll()
{
    const juce::ScopedLock guard (lock);

    // The ids first: committing calls into the host, which may create or
    // destroy instances (and so change the entries) before it returns.
    std::vector<std::uint64_t> ids;
    ids.reserve (entries.size());
    for (const auto& entry : entries)
        if (canCommit (entry.shown))
            ids.push_back (entry.id);

    int committed = 0;
    for (const auto id : ids)
        if (commitIfStable (id))
            ++committed;
    return committed;
}

void List::resetAll()
{
    const juce::ScopedLock guard (lock);
    std::vector<std::uint64_t> ids;
    ids.reserve (entries.size());
    for (const auto& entry : entries)
        ids.push_back (entry.id);
    for (const auto id : ids)
        if (auto* entry = find (id))
            entry->member->sessionReset();
}

int List::stableCount() const noexcept
{
    return static_cast<int> (std::count_if (shownRows.begin(), shownRows.end(),
                                            [] (const Row& row) { return row.status == Status::stable; }));
}

Membership::Membership (List& l, Member& m)
    : list (l)
    , member (m)
{
    list.enter (member);
}

Membership::~Membership() { list.leave (member); }
} // namespace zeph::session
