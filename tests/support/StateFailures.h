// StateFailures: the state blob's failure table, read by StateBlob.FailureTable and the fuzzer's seeds.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The failure table of the state blob: every way a blob a host hands back can
// be unusable or partial, with the values a processor holds after restoring
// it. StateBlob.FailureTable restores each row; the fuzzer's seed writer
// (zeph_fuzz_seeds) starts the fuzzer from each row's blob.
#pragma once

#include "StateBytes.h"

#include <string>
#include <vector>

namespace zeph::test
{
// The three parameters' plain values.
struct Values
{
    float gainDb, mode, target;
};

struct StateFailure
{
    const char* name;
    Bytes blob;
    int sizeOverride; // the size handed over instead of the blob's when not 0
    Values expected;
};

// What the processor holds before each row is restored: values other than
// the defaults, so that "unchanged" and "back to default" differ.
inline constexpr Values kFailureStart{ 5.0f, 1.0f, -30.0f };

inline std::vector<StateFailure> stateFailures()
{
    const Values start = kFailureStart;
    const std::string all = "<PARAM id=\"gainDb\" value=\"-3.0\"/><PARAM id=\"mode\" value=\"0.0\"/>"
                            "<PARAM id=\"target\" value=\"-12.0\"/>";
    const Bytes valid = makeBlob (paramsXml (all));

    return {
        { "valid", valid, 0, { -3.0f, 0.0f, -12.0f } },
        { "8 bytes", Bytes (valid.begin(), valid.begin() + 8), 0, start },
        { "empty", Bytes{}, 0, start },
        { "negative size", valid, -1, start },
        { "wrong magic", makeBlob (paramsXml (all), -1, 0x21324357u), 0, start },
        { "length zero", makeBlob (paramsXml (all), 0), 0, start },
        { "length negative", makeBlob (paramsXml (all), 0xFFFFFFF0u), 0, start },
        { "length past the end", makeBlob (paramsXml (all), 100000), 0, { -3.0f, 0.0f, -12.0f } },
        { "no terminating zero", Bytes (valid.begin(), valid.end() - 1), 0, { -3.0f, 0.0f, -12.0f } },
        { "empty text", makeBlob ("", 10), 0, start },
        { "malformed xml", makeBlob (kDecl + "<Params><PARAM id=\"gainDb\" value="), 0, start },
        { "not xml", makeBlob ("hello world"), 0, start },
        { "zero inside text", makeBlob (paramsXml (all).substr (0, 60) + std::string (1, '\0') + "rest"), 0, start },
        { "only target", makeBlob (paramsXml ("<PARAM id=\"target\" value=\"-20.0\"/>")), 0, { 5.0f, 1.0f, -20.0f } },
        { "child without value", makeBlob (paramsXml ("<PARAM id=\"gainDb\"/>")), 0, { 0.0f, 1.0f, -30.0f } },
        { "out of range",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"40\"/><PARAM id=\"target\" value=\"-99\"/>")),
          0,
          { 24.0f, 1.0f, -40.0f } },
        { "off the step", makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"1.234\"/>")), 0, { 1.23f, 1.0f, -30.0f } },
        { "unknown child kept",
          makeBlob (paramsXml ("<PARAM id=\"other\" value=\"1\"/><PARAM id=\"mode\" value=\"0\"/>")),
          0,
          { 5.0f, 0.0f, -30.0f } },
        { "other root tag", makeBlob (paramsXml (all, "Other")), 0, { -3.0f, 0.0f, -12.0f } },
        { "value nan", makeBlob (paramsXml ("<PARAM id=\"target\" value=\"nan\"/>")), 0, { 5.0f, 1.0f, -18.0f } },
        { "value inf",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"inf\"/><PARAM id=\"target\" value=\"-inf\"/>")),
          0,
          { 24.0f, 1.0f, -40.0f } },
        { "mode between choices",
          makeBlob (paramsXml ("<PARAM id=\"mode\" value=\"0.4\"/>")),
          0,
          { 5.0f, 0.0f, -30.0f } },
        { "duplicate child, last wins",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"1\"/><PARAM id=\"gainDb\" value=\"2\"/>")),
          0,
          { 2.0f, 1.0f, -30.0f } },
    };
}
} // namespace zeph::test
