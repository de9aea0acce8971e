// zeph::session rules: a row's texts, its spoken line, the summary and which rows SET ALL commits.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionRules.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace zeph::session
{
namespace
{
    // One decimal, "." whatever the user's locale.
    juce::String oneDecimal (float value)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << std::fixed << std::setprecision (1) << value;
        return out.str();
    }

    juce::String spokenStatus (Status status)
    {
        switch (status)
        {
        case Status::measuring:
            return "measuring";
        case Status::settling:
            return "settling";
        case Status::stable:
            return "stable";
        case Status::committed:
            return "committed";
        }
        return {};
    }
} // namespace

juce::String defaultName (int number) { return "ZEPH " + juce::String (number); }

bool canCommit (Status status) noexcept { return status == Status::stable; }

juce::String statusText (Status status)
{
    switch (status)
    {
    case Status::measuring:
        return "MEASURING";
    case Status::settling:
        return "SETTLING";
    case Status::stable:
        return "STABLE";
    case Status::committed:
        return "SET";
    }
    return {};
}

juce::String modeText (GainStager::Mode mode) { return mode == GainStager::Mode::Peak ? "PEAK" : "RMS"; }

juce::String levelText (float dbfs)
{
    if (std::isnan (dbfs))
        return "--";
    if (std::isinf (dbfs))
        return dbfs < 0.0f ? "-inf dBFS" : "+inf dBFS";
    return oneDecimal (dbfs) + " dBFS";
}

juce::String spokenTargetText (float dbfs)
{
    const float whole = std::round (dbfs);
    if (std::abs (dbfs - whole) < 0.05f)
        return juce::String (static_cast<int> (whole));
    return oneDecimal (dbfs);
}

juce::String spokenRow (const Row& row)
{
    juce::String line;
    line << row.name << ", " << (row.mode == GainStager::Mode::Peak ? "Peak" : "RMS") << ", target "
         << spokenTargetText (row.targetDb) << " dBFS, ";
    if (row.present)
        line << "suggested " << juce::String (rules::formatDb (row.suggestionDb));
    else
        line << "no measurement yet";
    line << ", " << spokenStatus (row.status);
    if (row.peakWarning)
        line << ", peaks will exceed 0 dBFS";
    return line;
}

juce::String summary (int stable, int total)
{
    return juce::String (stable) + " of " + juce::String (total) + " stable";
}

juce::String setAllAnnouncement (int committed)
{
    return "SET ALL committed " + juce::String (committed) + (committed == 1 ? " gain" : " gains");
}
} // namespace zeph::session
