// zeph::session::Registry: the module's instances in creation order, entered and left from any thread.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionRegistry.h"

#include <algorithm>

namespace zeph::session
{
Registry::~Registry()
{
    // Every instance leaves before its module is unloaded.
    jassert (entries.empty());
}

Registry& Registry::ofThisModule()
{
    // One per shared object: the symbol is hidden, so the VST3, the LV2 and
    // every other module have a registry of their own.
    static Registry registry;
    return registry;
}

void Registry::enter (Member& member)
{
    const std::lock_guard<std::mutex> guard (mutex);
    Entry entry;
    entry.member = &member;
    entry.id = nextId++;
    entries.push_back (std::move (entry));
    ++changes;
}

void Registry::leave (Member& member) noexcept
{
    std::unique_lock<std::mutex> guard (mutex);
    const auto find = [this, &member] {
        return std::find_if (entries.begin(), entries.end(),
                             [&member] (const Entry& e) { return e.member == &member; });
    };
    auto it = find();
    if (it == entries.end())
        return;

    // From now on the instance is neither read nor used. A call that is using
    // it on another thread finishes first; one on this thread is the caller
    // of this very destruction (a host that destroys an instance from inside
    // that instance's own edit) and cannot be waited for.
    it->leaving = true;
    const auto self = std::this_thread::get_id();
    unpinned.wait (guard,
                   [&]
                   {
                       it = find();
                       return it == entries.end() || it->pins == 0 || it->pinnedBy == self;
                   });
    if (it != entries.end())
        entries.erase (it);
    ++changes;
}

void Registry::setTrack (Member& member, const juce::String& name, std::optional<std::uint32_t> argb)
{
    const std::lock_guard<std::mutex> guard (mutex);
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

std::size_t Registry::size() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return static_cast<std::size_t> (
        std::count_if (entries.begin(), entries.end(), [] (const Entry& e) { return !e.leaving; }));
}

std::uint64_t Registry::changeCount() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return changes;
}

Member* Registry::pin (std::uint64_t id)
{
    const std::lock_guard<std::mutex> guard (mutex);
    for (auto& entry : entries)
    {
        if (entry.id != id)
            continue;
        if (entry.leaving)
            return nullptr;
        ++entry.pins;
        entry.pinnedBy = std::this_thread::get_id();
        return entry.member;
    }
    return nullptr;
}

void Registry::unpin (std::uint64_t id) noexcept
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (auto& entry : entries)
            if (entry.id == id && entry.pins > 0)
                --entry.pins;
    }
    unpinned.notify_all();
}

Membership::Membership (Registry& r, Member& m)
    : registry (r)
    , member (m)
{
    registry.enter (member);
}

Membership::~Membership() { registry.leave (member); }
} // namespace zeph::session
