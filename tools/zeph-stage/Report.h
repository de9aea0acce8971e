// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StageFile.h"

#include <ostream>
#include <vector>

namespace zeph::stage
{
// One JSON array, one object per file in the order given, with the keys
// file, channels, sampleRate, frames, mode, targetDb, measuredDb,
// suggestedGainDb, peakDb, projectedPeakDb, peakWarning, stableAfterSeconds
// and error. Values that are not finite (minus infinity for silence), and
// values a failed file does not have, are null.
void writeJson (std::ostream& out, const std::vector<Result>& results);

// An aligned table, one row per file, the peak warning marked with "!".
void writeTable (std::ostream& out, const std::vector<Result>& results);
} // namespace zeph::stage
