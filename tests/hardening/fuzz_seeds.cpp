// zeph_fuzz_seeds: the program that writes the state fuzzer's starting corpus.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Writes the state fuzzer's seed corpus into the given folder, one file per
// blob: what a fresh instance saves, the 161-byte blob of 6 dB, Peak and
// -18 dBFS, a few saved states from the edges of the parameter ranges, and
// the blob of each row of the state failure table (StateFailures.h).
//
// Usage: zeph_fuzz_seeds OUTDIR
#include "StateBlob.h"
#include "StateFailures.h"
#include "TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using namespace zeph::hardening;

namespace
{
Bytes savedWith (float gainDb, float mode, float target)
{
    LumnAudioProcessor p;
    setPlain (p, ParamIDs::gainDb, gainDb);
    setPlain (p, ParamIDs::mode, mode);
    setPlain (p, ParamIDs::target, target);
    return save (p);
}

// A failure table row's name as a file name: "duplicate child, last wins"
// becomes "duplicate-child-last-wins".
std::string fileNameOf (const char* rowName)
{
    std::string name;
    for (const char* c = rowName; *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)) != 0)
            name += *c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    return name;
}

struct Seed
{
    std::string name;
    Bytes blob;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: zeph_fuzz_seeds OUTDIR\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (!dir.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    Bytes fresh;
    {
        LumnAudioProcessor p;
        fresh = save (p);
    }

    std::vector<Seed> seeds = {
        { "fresh-instance", fresh },
        { "example-6dB-peak", savedWith (6.0f, 1.0f, -18.0f) },
        { "saved-off-grid", savedWith (-14.99f, 0.0f, -25.5f) },
        { "saved-range-ends", savedWith (24.0f, 1.0f, -40.0f) },
        { "saved-low-ends", savedWith (-24.0f, 0.0f, 0.0f) },
        // Values and trees the failure table's rows lead to.
        { "not-finite",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"inf\"/><PARAM id=\"target\" value=\"nan\"/>")) },
        { "unknown-and-nested", makeBlob (paramsXml ("<PARAM id=\"other\" value=\"1\"><X a=\"&amp;&#65;\">t</X></PARAM>"
                                                     "<PARAM id=\"mode\" value=\"1\"/>")) },
        { "reference-cut-off-by-the-end", makeBlob (kDecl + "<Params><PARAM id=\"gainDb\" value=\"&#x3", -1) },
        { "reference-open-then-closed-later",
          makeBlob (paramsXml ("<PARAM id=\"other\" value=\"&#x41 b\"/><X>;</X><PARAM id=\"mode\" value=\"1\"/>")) },
        { "doctype", makeBlob ("<?xml version=\"1.0\"?><!DOCTYPE Params [<!ENTITY e \"-6\">]>"
                               "<Params><PARAM id=\"target\" value=\"&e;\"/></Params>") },
    };
    // The failure table, row by row. (A negative size cannot be a file, the
    // fuzzer hands every input over with its real size; and it tries the
    // empty input by itself.)
    for (auto& row : zeph::test::stateFailures())
        if (row.sizeOverride == 0 && !row.blob.empty())
            seeds.push_back ({ fileNameOf (row.name), std::move (row.blob) });

    for (const auto& s : seeds)
    {
        const auto file = dir.getChildFile (s.name.c_str());
        if (!file.replaceWithData (s.blob.data(), s.blob.size()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    std::printf ("%d seed blobs in %s\n", static_cast<int> (seeds.size()), dir.getFullPathName().toRawUTF8());
    return 0;
}
