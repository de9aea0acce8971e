// zeph::session::List: every ZEPH instance one plug-in module has created, in creation order, for the session window.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Each plug-in module (the VST3, the LV2, the CLAP, the Standalone: separate
// shared objects, each with its own copy of this code) keeps one list,
// List::ofThisModule(). Every instance enters it when it is created and
// leaves it when it is destroyed (Membership, the processor's last member);
// the session window reads it and acts on it.
//
// Threads. The audio thread never touches the list: processBlock does not
// know it exists. Everything the list does with an instance (a settle
// reading, SET, RESET) runs on the message thread. Hosts may create and
// destroy instances, and pass track names, on other threads (an LV2 host
// instantiates on its own threads, while the framework runs its message loop
// on a thread of its own), so entering, leaving and naming take the list's
// lock; so does every pass of the message thread over the members, which
// therefore never sees an instance half-destroyed. The lock is recursive: a
// host may destroy or create an instance from a callback on the message
// thread while SET ALL is writing another one's gain.
#pragma once

#include "SessionRules.h"
#include "SettleTracker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace zeph::session
{
// What the list needs of an instance: its measurement and parameters to
// read, and the two actions of its window's RESET and SET buttons.
class Member
{
public:
    struct Parameters
    {
        float gainDb;
        GainStager::Mode mode;
        float targetDb;
    };

    // Message thread, under the list's lock: reads atomics only.
    virtual const GainStager& sessionMeasurement() const noexcept = 0;
    virtual Parameters sessionParameters() const noexcept = 0;

    // Message thread: exactly what the instance's own SET and RESET do.
    virtual void sessionCommit() = 0;
    virtual void sessionReset() = 0;

protected:
    ~Member() = default;
};

class List
{
public:
    List() = default;
    ~List();

    // The list of this plug-in module.
    static List& ofThisModule();

    // Any thread but the audio thread. An instance enters once, as the last
    // step of its construction, and leaves as the first step of its
    // destruction; a name and colour from the host may come at any time
    // between (an empty name brings back the default one).
    void enter (Member& member);
    void leave (Member& member) noexcept;
    void setTrack (Member& member, const juce::String& name, std::optional<std::uint32_t> argb);

    // The number of instances in the list now.
    std::size_t size() const;

    // Bumped by every enter, leave and name change: a window that kept the
    // value can tell that its rows changed shape.
    std::uint64_t changeCount() const noexcept { return changes.load(); }

    // Message thread from here on.

    // Empties every instance's settle history, as a newly opened window of
    // the plug-in starts with an empty one.
    void restartHistories();

    // One refresh: a settle reading of every instance into its history (the
    // rule and the step of the plug-in's window), and the rows made from it,
    // in creation order.
    const std::vector<Row>& refresh();

    // The rows of the last refresh.
    const std::vector<Row>& rows() const noexcept { return shownRows; }

    // A row's SET and RESET: what the instance's own buttons do. SET acts
    // only on an instance whose row reads STABLE and which is not committed
    // by now. Both answer false for an instance that is gone.
    bool set (std::uint64_t id);
    bool reset (std::uint64_t id);

    // SET on every instance whose row reads STABLE; the others are left
    // untouched. An instance destroyed meanwhile (from a host's callback) is
    // skipped. Returns how many were committed.
    int setAll();

    // RESET on every instance.
    void resetAll();

    // How many rows of the last refresh read STABLE.
    int stableCount() const noexcept;

private:
    struct Entry
    {
        Member* member;
        std::uint64_t id;
        int number;
        juce::String trackName;
        std::optional<std::uint32_t> argb;
        SettleTracker settle;
        Status shown = Status::measuring;
    };

    Entry* find (std::uint64_t id);
    bool commitIfStable (std::uint64_t id);

    // Recursive: see above. The framework's, which needs no thread library
    // of its own on any platform.
    juce::CriticalSection lock;
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    int nextNumber = 1;
    std::atomic<std::uint64_t> changes{ 0 };

    // Message thread only.
    std::vector<Row> shownRows;

    JUCE_DECLARE_NON_COPYABLE (List)
};

// An instance's place in a list, held by the instance as its last member:
// it enters when the instance is complete and leaves before anything of the
// instance is destroyed.
class Membership
{
public:
    Membership (List& list, Member& member);
    ~Membership();

    List& getList() const noexcept { return list; }

private:
    List& list;
    Member& member;

    JUCE_DECLARE_NON_COPYABLE (Membership)
};
} // namespace zeph::session
