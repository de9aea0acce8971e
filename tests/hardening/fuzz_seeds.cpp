// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Writes the state fuzzer's seed corpus into the given folder, one file per
// blob: what a fresh instance saves, the 161-byte blob of 6 dB, Peak and
// -18 dBFS, a few saved states from the edges of the parameter ranges, and
// one blob for each way a stored blob can be unusable or partial.
//
// Usage: zeph_fuzz_seeds OUTDIR
#include "StateBlob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

using namespace zeph::hardening;

namespace
{
void setPlain (LumnAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

Bytes savedWith (float gainDb, float mode, float target)
{
    LumnAudioProcessor p;
    setPlain (p, ParamIDs::gainDb, gainDb);
    setPlain (p, ParamIDs::mode, mode);
    setPlain (p, ParamIDs::target, target);
    return save (p);
}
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

    const std::string all = "<PARAM id=\"gainDb\" value=\"-3.0\"/><PARAM id=\"mode\" value=\"0.0\"/>"
                            "<PARAM id=\"target\" value=\"-12.0\"/>";
    const Bytes valid = makeBlob (paramsXml (all));

    const struct
    {
        const char* name;
        Bytes blob;
    } seeds[] = {
        { "fresh-instance", fresh },
        { "example-6dB-peak", savedWith (6.0f, 1.0f, -18.0f) },
        { "saved-off-grid", savedWith (-14.99f, 0.0f, -25.5f) },
        { "saved-range-ends", savedWith (24.0f, 1.0f, -40.0f) },
        { "saved-low-ends", savedWith (-24.0f, 0.0f, 0.0f) },
        { "valid-handwritten", valid },
        // The failure table, row by row. (A negative size cannot be a file;
        // the fuzzer hands every input over with its real size.)
        { "short-8-bytes", Bytes (valid.begin(), valid.begin() + 8) },
        { "wrong-magic", makeBlob (paramsXml (all), -1, kMagic + 1) },
        { "length-zero", makeBlob (paramsXml (all), 0) },
        { "length-negative", makeBlob (paramsXml (all), 0xFFFFFFF0u) },
        { "length-past-the-end", makeBlob (paramsXml (all), 100000) },
        { "no-terminating-zero", Bytes (valid.begin(), valid.end() - 1) },
        { "empty-text", makeBlob ("", 10) },
        { "malformed-xml", makeBlob (kDecl + "<Params><PARAM id=\"gainDb\" value=") },
        { "zero-inside-text", makeBlob (paramsXml (all).substr (0, 60) + std::string (1, '\0') + "rest") },
        { "other-root-tag", makeBlob (paramsXml (all, "Other")) },
        { "only-target", makeBlob (paramsXml ("<PARAM id=\"target\" value=\"-20.0\"/>")) },
        { "child-without-value", makeBlob (paramsXml ("<PARAM id=\"gainDb\"/>")) },
        { "out-of-range",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"40\"/><PARAM id=\"target\" value=\"-99\"/>")) },
        // Values and trees the rows above lead to.
        { "off-the-step", makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"1.234\"/>")) },
        { "not-finite",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"inf\"/><PARAM id=\"target\" value=\"nan\"/>")) },
        { "mode-between-choices", makeBlob (paramsXml ("<PARAM id=\"mode\" value=\"0.4\"/>")) },
        { "unknown-and-nested", makeBlob (paramsXml ("<PARAM id=\"other\" value=\"1\"><X a=\"&amp;&#65;\">t</X></PARAM>"
                                                     "<PARAM id=\"mode\" value=\"1\"/>")) },
        { "duplicate-child",
          makeBlob (paramsXml ("<PARAM id=\"gainDb\" value=\"1\"/><PARAM id=\"gainDb\" value=\"2\"/>")) },
        { "reference-cut-off-by-the-end", makeBlob (kDecl + "<Params><PARAM id=\"gainDb\" value=\"&#x3", -1) },
        { "reference-open-then-closed-later",
          makeBlob (paramsXml ("<PARAM id=\"other\" value=\"&#x41 b\"/><X>;</X><PARAM id=\"mode\" value=\"1\"/>")) },
        { "doctype", makeBlob ("<?xml version=\"1.0\"?><!DOCTYPE Params [<!ENTITY e \"-6\">]>"
                               "<Params><PARAM id=\"target\" value=\"&e;\"/></Params>") },
    };

    for (const auto& s : seeds)
    {
        const auto file = dir.getChildFile (s.name);
        if (!file.replaceWithData (s.blob.data(), s.blob.size()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    std::printf ("%d seed blobs in %s\n", static_cast<int> (std::size (seeds)), dir.getFullPathName().toRawUTF8());
    return 0;
}
