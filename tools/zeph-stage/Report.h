// Report: zeph-stage's two output forms, JSON and a table.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StageFile.h"

#include <ostream>
#include <string>
#include <vector>

namespace zeph::stage
{
// One JSON array, one object per file in the order given, with the keys
// file, channels, sampleRate, frames, mode, targetDb, measuredDb,
// suggestedGainDb, peakDb, projectedPeakDb, peakWarning, stableAfterSeconds,
// with copies also appliedGainDb and clippedSamples, and error. Values that
// are not finite (minus infinity for silence), and values a failed file does
// not have, are null. The output is always valid UTF-8: a file name that is
// not is written with U+FFFD for each byte sequence that does not decode, and the
// object gains, after file, the key fileBytes with the name's bytes in
// lowercase hexadecimal. Other texts are written with the same replacement.
void writeJson (std::ostream& out, const std::vector<Result>& results, bool copies = false);

// An aligned table, one row per file, the peak warning marked with "!";
// with copies, the columns APPLIED (a gain limited to its range marked with
// "*") and CLIPPED.
void writeTable (std::ostream& out, const std::vector<Result>& results, bool copies = false);

// A gain in dB as the table prints it: signed, two decimals.
std::string formatGainDb (float db);
} // namespace zeph::stage
