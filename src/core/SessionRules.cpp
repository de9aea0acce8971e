// zeph::session rules: a row's texts, its spoken line, the summary, the UNDO line and which rows the actions take.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionRules.h"

#include <cmath>

namespace zeph::session
{
namespace
{
    // Lower-cases the status column's word, so the spoken line ends in "stable" or "inactive"
    // rather than the upper-case column text.
    juce::String spokenStatus (Status status) { return statusText (status).toLowerCase(); }

    // A count of 1 takes the singular and any other count the plural, so 0 reads as "0 gains".
    juce::String plural (int n, const char* one, const char* many)
    {
        return juce::String (n) + " " + (n == 1 ? one : many);
    }

    // An action as the UNDO line and its announcement name it.
    juce::String describe (Action action, int instances, const juce::String& name)
    {
        // Only SET ALL and RESET ALL use the instance count, and only SET on uses the name. A
        // value outside the three cases gives an empty string.
        switch (action)
        {
        case Action::setAll:
            return "SET ALL (" + plural (instances, "gain", "gains") + ")";
        case Action::resetAll:
            return "RESET ALL (" + plural (instances, "instance", "instances") + ")";
        case Action::setOne:
            return "SET on " + name;
        }
        return {};
    }
} // namespace

// Maps each settle status to the row status of the same name. Any other value falls back to
// measuring.
Status fromSettle (rules::SettleStatus status) noexcept
{
    switch (status)
    {
    case rules::SettleStatus::measuring:
        return Status::measuring;
    case rules::SettleStatus::settling:
        return Status::settling;
    case rules::SettleStatus::stable:
        return Status::stable;
    case rules::SettleStatus::committed:
        return Status::committed;
    }
    return Status::measuring;
}

juce::String defaultName (int number) { return "ZEPH " + juce::String (number); }

bool canCommit (Status status) noexcept { return status == Status::stable; }

bool isActive (Status status) noexcept { return status != Status::inactive; }

// Release alone makes an instance inactive. Otherwise, with kInactiveRefreshes at 60: 60 refreshes
// without blocks while another instance played 3 refreshes ago gives inactive. If every instance
// stopped together, both counts are 60, and the strict less-than keeps it active.
bool isInactive (bool released, int refreshesWithoutBlocks, int refreshesSinceAnyBlock) noexcept
{
    return released ||
           (refreshesWithoutBlocks >= kInactiveRefreshes && refreshesSinceAnyBlock < refreshesWithoutBlocks);
}

// The four settle states reuse the plug-in window's own words. Only INACTIVE is spelled here.
juce::String statusText (Status status)
{
    switch (status)
    {
    case Status::measuring:
        return rules::statusWord (rules::SettleStatus::measuring);
    case Status::settling:
        return rules::statusWord (rules::SettleStatus::settling);
    case Status::stable:
        return rules::statusWord (rules::SettleStatus::stable);
    case Status::committed:
        return rules::statusWord (rules::SettleStatus::committed);
    case Status::inactive:
        return "INACTIVE";
    }
    return {};
}

juce::String modeText (GainStager::Mode mode) { return mode == GainStager::Mode::Peak ? "PEAK" : "RMS"; }

juce::String levelText (float dbfs)
{
    // NaN, meaning no reading, shows as "--". Infinities are handled here so they never reach
    // formatOneDecimal.
    if (std::isnan (dbfs))
        return "--";
    if (std::isinf (dbfs))
        return dbfs < 0.0f ? "-inf dBFS" : "+inf dBFS";
    return rules::formatOneDecimal (dbfs) + " dBFS";
}

juce::String spokenTargetText (float dbfs)
{
    // With -18.04, the value rounds to -18 and differs by 0.04, under 0.05, so it reads "-18".
    // With -18.5, the difference is 0.5, so it reads "-18.5".
    const float whole = std::round (dbfs);
    if (std::abs (dbfs - whole) < 0.05f)
        return juce::String (static_cast<int> (whole));
    return rules::formatOneDecimal (dbfs);
}

juce::String spokenRow (const Row& row)
{
    juce::String line;
    line << row.name << ", " << (row.mode == GainStager::Mode::Peak ? "Peak" : "RMS") << ", target "
         << spokenTargetText (row.targetDb) << " dBFS, ";
    // Without a measurement, the suggestion is replaced by "no measurement yet".
    if (row.present)
        line << "suggested " << juce::String (rules::formatDb (row.suggestionDb));
    else
        line << "no measurement yet";
    line << ", " << spokenStatus (row.status);
    if (row.peakWarning)
        line << ", peaks will exceed 0 dBFS";
    return line;
}

Counts count (const std::vector<Row>& rows) noexcept
{
    Counts counts;
    for (const auto& row : rows)
    {
        // Inactive rows count in none of the three totals, so the summary's "of N" covers active
        // rows only.
        if (!isActive (row.status))
            continue;
        ++counts.active;
        counts.stable += row.status == Status::stable ? 1 : 0;
        counts.committed += row.status == Status::committed ? 1 : 0;
    }
    return counts;
}

juce::String summary (const Counts& counts)
{
    return juce::String (counts.stable) + " stable, " + juce::String (counts.committed) + " committed of " +
           juce::String (counts.active);
}

juce::String setAllAnnouncement (int committed) { return "SET ALL committed " + plural (committed, "gain", "gains"); }

juce::String undoText (std::optional<Action> action, int instances, const juce::String& name)
{
    // With no action, the count and name are ignored.
    return action ? "UNDO takes back " + describe (*action, instances, name) : juce::String ("Nothing to undo");
}

juce::String undoAnnouncement (Action action, int instances, const juce::String& name)
{
    return "UNDO took back " + describe (action, instances, name);
}
} // namespace zeph::session
