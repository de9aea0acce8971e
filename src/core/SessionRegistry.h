// zeph::session::Registry: which ZEPH instances one plug-in module has now, for any thread.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Each plug-in module (the VST3, the LV2, the CLAP, the Standalone: separate
// shared objects, each with its own copy of this code) keeps one registry,
// Registry::ofThisModule(). Every instance enters it when it is created and
// leaves it when it is destroyed (Membership, the processor's last member).
// The session model (SessionModel.h) reads it on the message thread.
//
// Threads. Hosts create and destroy instances, and pass track names, on
// threads of their choosing (an LV2 host instantiates on its own threads), so
// every operation takes the registry's mutex, for a few loads and stores at
// most: nothing here calls into an instance's host under it. A call that may
// reach the host (SET, RESET, UNDO) runs through `use`, which pins the
// instance instead: an instance being destroyed on another thread waits in
// `leave` until the call on it has returned, and is never used again after.
// The audio thread never touches the registry.
#pragma once

#include "GainStager.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zeph::session
{
// What the session needs of an instance: its measurement, parameters and
// activity to read, and the actions of its own window's SET and RESET, and
// the one UNDO needs.
class Member
{
public:
    struct Parameters
    {
        float gainDb;
        GainStager::Mode mode;
        float targetDb;
    };

    // Whether the host has released the instance (and not prepared it since),
    // and how many blocks it has processed: read to tell an instance the host
    // keeps but no longer plays.
    struct Activity
    {
        bool released;
        std::uint64_t blocks;
    };

    // Any thread, under the registry's mutex: atomic loads only.
    virtual const GainStager& sessionMeasurement() const noexcept = 0;
    virtual Parameters sessionParameters() const noexcept = 0;
    virtual Activity sessionActivity() const noexcept = 0;

    // Message thread, through Registry::use: exactly what the instance's own
    // SET and RESET do.
    virtual void sessionCommit() = 0;
    virtual void sessionReset() = 0;

    // Message thread, through Registry::use: puts back a gain (written as the
    // window's SET writes it, inside a change gesture) and a frozen or
    // running measurement, as they were before a session action.
    virtual void sessionRestore (float gainDb, bool committed) = 0;

protected:
    ~Member() = default;
};

class Registry
{
public:
    Registry() = default;
    ~Registry();

    // The registry of this plug-in module.
    static Registry& ofThisModule();

    // Any thread but the audio thread. An instance enters once, as the last
    // step of its construction, and leaves as the first step of its
    // destruction; a name and colour from the host may come at any time
    // between (an empty name brings back the default one).
    void enter (Member& member);
    void leave (Member& member) noexcept;
    void setTrack (Member& member, const juce::String& name, std::optional<std::uint32_t> argb);

    // The number of instances now.
    std::size_t size() const;

    // Bumped by every enter, leave and name change.
    std::uint64_t changeCount() const;

    // What the model reads of one instance at a refresh.
    struct Reading
    {
        std::uint64_t id;                  // never reused while the module is loaded
        juce::String trackName;            // the host's, trimmed; empty when it gave none
        std::optional<std::uint32_t> argb; // the host's track colour, opaque
        const GainStager* stager;          // valid only inside the visit
        Member::Parameters parameters;
        Member::Activity activity;
    };

    // Calls visit for every instance, in creation order, under the mutex:
    // visit reads the stager's atomics and copies what it needs; it must not
    // call into anything else.
    template <typename Visit>
    void read (Visit&& visit) const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (const auto& entry : entries)
        {
            if (entry.leaving)
                continue;
            visit (Reading{ entry.id, entry.trackName, entry.argb, &entry.member->sessionMeasurement(),
                            entry.member->sessionParameters(), entry.member->sessionActivity() });
        }
    }

    // Calls action with the instance of this id, pinned but without the
    // mutex held, so that action may call into the host. Returns false (and
    // does nothing) for an instance that is gone or going.
    template <typename Action>
    bool use (std::uint64_t id, Action&& action)
    {
        Member* member = pin (id);
        if (member == nullptr)
            return false;
        struct Unpin
        {
            Registry& registry;
            std::uint64_t id;
            ~Unpin() { registry.unpin (id); }
        } unpin{ *this, id };
        action (*member);
        return true;
    }

private:
    struct Entry
    {
        Member* member;
        std::uint64_t id;
        juce::String trackName;
        std::optional<std::uint32_t> argb;
        int pins = 0;
        std::thread::id pinnedBy;
        bool leaving = false;
    };

    Member* pin (std::uint64_t id);
    void unpin (std::uint64_t id) noexcept;

    mutable std::mutex mutex;
    std::condition_variable unpinned;
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
    std::uint64_t changes = 0;

    JUCE_DECLARE_NON_COPYABLE (Registry)
};

// An instance's place in a registry, held by the instance as its last member:
// it enters when the instance is complete and leaves before anything of the
// instance is destroyed.
class Membership
{
public:
    Membership (Registry& registry, Member& member);
    ~Membership();

    Registry& getRegistry() const noexcept { return registry; }

private:
    Registry& registry;
    Member& member;

    JUCE_DECLARE_NON_COPYABLE (Membership)
};
} // namespace zeph::session
