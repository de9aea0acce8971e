// zeph::rules: the measurement rules shared by the plug-in's window and zeph-stage.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rules.h"

#include "ExactCompare.h"
#include "Parameters.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace zeph::rules
{
namespace
{
    // Returns the value the parameter would hold after this plain value is written: clamped to the
    // range, taken to 0..1 and back, then snapped to the step. For the target range (−40 to 0,
    // step 0.1), −18.04 gives (−18.04 + 40) / 0.1 = 219.6 steps, which rounds to 220, so it holds
    // −18.0.
    float heldValue (const juce::NormalisableRange<float>& range, float plain) noexcept
    {
        // AudioParameterFloat::setValue stores convertFrom0to1 of the written
        // value, which RangedAudioParameter snaps to a legal value. A value
        // beyond the range is held at its end: the range's conversion would
        // give 0 or 1 for it too, but asserts on the way.
        const float normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
        return range.snapToLegalValue (range.convertFrom0to1 (normalised));
    }
} // namespace

// Both infinities and NaN fail isfinite, so each becomes 0 dB.
float finiteSuggestionDb (float suggestionDb) noexcept { return std::isfinite (suggestionDb) ? suggestionDb : 0.0f; }

float peakDb (float peak) noexcept
{
    // A NaN fails peak > 0 just as 0 does, so both give minus infinity. A peak of 0.5 gives about
    // −6.02 dBFS.
    return peak > 0.0f ? 20.0f * std::log10 (peak) : -std::numeric_limits<float>::infinity();
}

float projectedPeakDb (float peak, float suggestionDb) noexcept { return peakDb (peak) + suggestionDb; }

bool peaksWillExceedFullScale (float peak, float suggestionDb) noexcept
{
    // The peak test comes first because a +inf suggestion added to a −inf peak gives NaN. Peak 0.5
    // with +8 dB projects to about +1.98, so this returns true.
    return peak > 0.0f && projectedPeakDb (peak, suggestionDb) > 0.0f;
}

float heldTargetDb (float plainDb) noexcept { return heldValue (params::targetRange(), plainDb); }

float heldGainDb (float plainDb) noexcept { return heldValue (params::gainRange(), plainDb); }

float gainToCommitDb (float suggestionDb) noexcept
{
    // 30 dB commits 24, and NaN commits 0.
    return juce::jlimit (params::kGainMinDb, params::kGainMaxDb, finiteSuggestionDb (suggestionDb));
}

float committedGainDb (float suggestionDb) noexcept { return heldGainDb (gainToCommitDb (suggestionDb)); }

bool gainIsLimited (float suggestionDb) noexcept
{
    // Non-finite suggestions do not count as limited, because they commit 0 dB, not the range's
    // end.
    return std::isfinite (suggestionDb) && (suggestionDb > params::kGainMaxDb || suggestionDb < params::kGainMinDb);
}

const float (&presetTargets (GainStager::Mode mode) noexcept)[2]
{
    // Any mode other than Peak gets the RMS table.
    return mode == GainStager::Mode::Peak ? params::kPeakTargets : params::kRmsTargets;
}

float defaultTargetDb (GainStager::Mode mode) noexcept { return presetTargets (mode)[0]; }

// lround rounds halves away from zero, so −17.5 reads "-18".
std::string presetLabel (float targetDb) { return std::to_string (static_cast<int> (std::lround (targetDb))); }

std::string formatOneDecimal (float value)
{
    std::ostringstream out;
    // The classic locale keeps "." as the separator whatever the global locale is.
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (1) << value;
    return out.str();
}

std::string formatDb (float value)
{
    // Negative zero equals 0.0f, and writing +0 in its place keeps "-0.0" from printing; −0.04
    // still reads "-0.0 dB".
    if (!std::isfinite (value) || exactlyEqual (value, 0.0f))
        value = 0.0f;
    return (value >= 0.0f ? "+" : "") + formatOneDecimal (value) + " dB";
}

const char* statusWord (SettleStatus status) noexcept
{
    switch (status)
    {
    case SettleStatus::measuring:
        return "MEASURING";
    case SettleStatus::settling:
        return "SETTLING";
    case SettleStatus::stable:
        return "STABLE";
    case SettleStatus::committed:
        return "COMMITTED";
    }
    return "";
}

SettleReading takeSettleReading (const GainStager& stager, SettleTracker& settle) noexcept
{
    SettleReading reading{ stager.hasMeasurement(), finiteSuggestionDb (stager.getSuggestedGainDb()),
                           SettleStatus::stable };

    if (reading.present)
    {
        // Once the measurement is committed the history is not fed, so it stays as it was.
        if (!stager.committed.load())
            settle.add (reading.suggestionDb);
    }
    else
    {
        settle.clear();
    }

    // Committed outranks the history's state, which is only asked when nothing is committed.
    if (stager.committed.load())
        reading.status = SettleStatus::committed;
    else if (settle.isMeasuring())
        reading.status = SettleStatus::measuring;
    else if (!settle.isStable())
        reading.status = SettleStatus::settling;
    return reading;
}
} // namespace zeph::rules
