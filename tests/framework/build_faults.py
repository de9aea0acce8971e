#!/usr/bin/env python3
# FrameworkFault.lv2-uri, codecs, image-libs, jpeg-namespace, lv2-presets, lv2-transport and lv2-mailbox: the packaged
# framework's build faults.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the faults of the packaged framework that ZEPH's build works
around are still there. Each check passes while its workaround is needed and
fails, naming the workaround to remove, once the framework in use no longer
has the fault.

Usage: build_faults.py BUILD_DIR CHECK [PROGRAM...]

  lv2-uri  Debian's JUCE (7.0.5 and 8.0.6 alike) patches the plug-in client to
           define JucePlugin_LV2URI as the plug-in's name whenever it is not yet
           defined, and does so before the LV2 wrapper reads the header that
           juce_add_plugin writes from LV2URI. The wrapper would then publish
           the relative URI "ZEPH", which lilv hosts refuse (JUCE 8 even stops
           the build). CMakeLists.txt therefore defines JucePlugin_LV2URI
           itself. The check preprocesses the real LV2 wrapper with the
           build's own command minus that definition, and reads what the
           framework alone would make of the URI.
  codecs   Debian's JUCE (7.0.5 and 8.0.6 alike) ships juce_audio_formats
           without the FLAC and Ogg Vorbis sources it bundles upstream, so
           JUCE_USE_FLAC and JUCE_USE_OGGVORBIS must be 0 (the plug-in reads
           no audio files).
  image-libs
           Debian's JUCE (7.0.5 and 8.0.6 alike) ships juce_graphics without
           the libjpeg and libpng sources it bundles upstream. On Linux it
           uses the system's libraries; the Windows cross-build has none, so
           scripts/windows/image-libs.sh builds both from Debian's sources and
           cmake/WindowsBuild.cmake links them.
  jpeg-namespace
           With an outside libjpeg, the framework's JPEG loader includes
           <jpeglib.h> inside its own namespace (after <windows.h> on Windows)
           and then names that namespace's "boolean" (7.0.5 and 8.0.6 alike).
           The Windows jconfig.h declares "boolean" only when <rpcndr.h> has
           not, so scripts/windows/image-libs.sh makes it declare it always.
  lv2-presets
           The LV2 wrapper (7.0.5 and 8.0.6 alike) writes every program of the
           processor into the bundle's manifest as an LV2 preset, named after
           the program and holding nothing but its number. Every plug-in has
           at least one program, so a plug-in without presets would publish
           one that changes nothing when chosen, and hosts (Ardour, Qtractor)
           list it. LumnAudioProcessor::getNumPrograms therefore answers 0 in
           the LV2 wrapper. The check reads the wrapper's manifest writer in
           the framework the build uses.
  lv2-transport
           The LV2 wrapper (7.0.5 and 8.0.6 alike) forgets the host's
           transport at the start of every run() and knows it again only in a
           run whose input carries a time:Position, while LV2 hosts (Ardour
           among them) send a position only when it changes. A plug-in asking
           the playhead thus hears "no transport" in most blocks of a stopped
           transport. LumnAudioProcessor::processBlock therefore keeps the
           last transport the host described. The check reads the wrapper's
           run() and its playhead in the framework the build uses.
  lv2-mailbox HELPER LIBRARY
           The LV2 wrapper (7.0.5 and 8.0.6 alike) writes the maintainer's
           mailbox as "foaf:mbox <COMPANY_EMAIL>" even when there is none, and
           the empty "<>" reads as the URI of dsp.ttl itself, which lilv hosts
           show as the author's email. cmake/Lv2DropEmptyMailbox.cmake removes
           that line after the build. The check runs the framework's own
           Turtle writer (HELPER, juce_lv2_helper) again on a copy of the
           built plug-in (LIBRARY) and reads its dsp.ttl with sordi.
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

LV2_URI = "https://orvane.audio/plugins/zeph"


def compile_command(build, source_suffix, marker):
    with open(os.path.join(build, "compile_commands.json")) as f:
        for entry in json.load(f):
            if entry["file"].endswith(source_suffix) and marker in entry["command"]:
                return entry
    raise SystemExit(f"no compile command for {source_suffix} ({marker}) in {build}/compile_commands.json")


def preprocessor_command(entry, drop_define):
    """The entry's compiler command turned into `-E -dM` on its source, with
    one definition removed and nothing written."""
    args = shlex.split(entry["command"])
    out = [args[0]]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a == entry["file"] or a.startswith("-D" + drop_define + "="):
            continue
        out.append(a)
    return out + ["-E", "-dM", entry["file"]]


def check_lv2_uri(build):
    entry = compile_command(build, "juce_audio_plugin_client_LV2.cpp", "-DJucePlugin_Build_LV2=1")
    if f'-DJucePlugin_LV2URI=\\"{LV2_URI}\\"' not in entry["command"]:
        raise SystemExit("the LV2 wrapper is compiled without ZEPH's JucePlugin_LV2URI definition")
    proc = subprocess.run(preprocessor_command(entry, "JucePlugin_LV2URI"), cwd=entry["directory"],
                          capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit(f"preprocessing the LV2 wrapper failed ({proc.returncode}):\n{proc.stderr[-2000:]}")
    defined = [line.split(None, 2)[2] for line in proc.stdout.splitlines()
               if line.startswith("#define JucePlugin_LV2URI ")]
    if not defined:
        raise SystemExit("the framework leaves JucePlugin_LV2URI undefined without ZEPH's definition")
    if defined[0] == f'"{LV2_URI}"':
        raise SystemExit("the framework now publishes the LV2URI given to juce_add_plugin: "
                         "remove the JucePlugin_LV2URI definition from CMakeLists.txt")
    print(f"still needed: without ZEPH's definition the LV2 wrapper's URI would be {defined[0]}")


def module_root(build):
    entry = compile_command(build, "juce_audio_formats.cpp", "")
    for a in shlex.split(entry["command"]):
        if a.startswith("-I") and os.path.isdir(os.path.join(a[2:], "juce_audio_formats")):
            return a[2:]
    raise SystemExit("found no JUCE module folder in the compile command of juce_audio_formats")


def check_codecs(build):
    codecs = os.path.join(module_root(build), "juce_audio_formats", "codecs")
    present = [name for name in ("flac/all.h", "oggvorbis/vorbisenc.h") if os.path.exists(os.path.join(codecs, name))]
    if present:
        raise SystemExit(f"the framework ships its bundled codecs again ({', '.join(present)} in {codecs}): "
                         "JUCE_USE_FLAC=0 and JUCE_USE_OGGVORBIS=0 in cmake/FrameworkDefaults.cmake are no longer needed")
    print(f"still needed: {codecs} holds no FLAC or Ogg Vorbis sources")


def check_image_libs(build):
    formats = os.path.join(module_root(build), "juce_graphics", "image_formats")
    present = [name for name in ("jpglib/jpeglib.h", "pnglib/png.h") if os.path.exists(os.path.join(formats, name))]
    if present:
        raise SystemExit(f"the framework ships its bundled image libraries again ({', '.join(present)} in {formats}): "
                         "scripts/windows/image-libs.sh and the image libraries in cmake/WindowsBuild.cmake "
                         "are no longer needed")
    print(f"still needed: {formats} holds no libjpeg or libpng sources")


def check_jpeg_namespace(build):
    loader = os.path.join(module_root(build), "juce_graphics", "image_formats", "juce_JPEGLoader.cpp")
    with open(loader) as f:
        text = f.read()
    start = text.find("namespace jpeglibNamespace")
    # The namespace holds everything up to the loader's helpers.
    end = text.find("namespace JPEGHelpers", start)
    inside = text[start:end] if start >= 0 and end > start else ""
    if "#include <jpeglib.h>" not in inside or "using jpeglibNamespace::boolean" not in text:
        raise SystemExit(f"{loader} no longer includes <jpeglib.h> inside its namespace and names its boolean: "
                         "the jconfig.h change in scripts/windows/image-libs.sh is no longer needed")
    print(f"still needed: {loader} includes <jpeglib.h> inside jpeglibNamespace and uses its boolean")


def lv2_wrapper_source(build):
    """The framework's LV2 wrapper code this build compiles: JUCE 7 keeps it in
    LV2/juce_LV2_Client.cpp, JUCE 8 in juce_audio_plugin_client_LV2.cpp."""
    client = os.path.join(module_root(build), "juce_audio_plugin_client")
    for name in ("LV2/juce_LV2_Client.cpp", "juce_audio_plugin_client_LV2.cpp"):
        path = os.path.join(client, name)
        if os.path.exists(path) and "writeManifestTtl" in open(path).read():
            return path
    raise SystemExit(f"found no LV2 manifest writer (writeManifestTtl) under {client}")


def check_lv2_presets(build):
    source = lv2_wrapper_source(build)
    text = open(source).read()
    start = text.find("static Result writeManifestTtl")
    end = text.find("\n    static ", start + 1)
    writer = text[start:end] if start >= 0 and end > start else ""
    loop = re.search(r"for \(auto i = 0, end = proc\.getNumPrograms\(\); i < end; \+\+i\)\s*\{([^}]*)\}", writer)
    if not loop or "a pset:Preset" not in loop.group(1) or "proc.getProgramName (i)" not in loop.group(1):
        raise SystemExit(f"{source} no longer writes one LV2 preset per program (writeManifestTtl): "
                         "LumnAudioProcessor::getNumPrograms may answer 1 in the LV2 wrapper as well")
    print(f"still needed: {source} writes every program as an LV2 preset named after it")


def check_lv2_transport(build):
    source = lv2_wrapper_source(build)
    text = open(source).read()
    start = text.find("void run (uint32_t numSteps)")
    events = text.find("forEachInputEvent", start)
    run_start = text[start:events] if start >= 0 and events > start else ""
    forgets = "playHead.invalidate();" in run_start
    invalidate = re.search(r"void invalidate\(\)\s*\{\s*info\s*=\s*nullopt;\s*\}", text)
    if not forgets or not invalidate:
        raise SystemExit(f"{source} no longer forgets the host's transport at every run(): "
                         "LumnAudioProcessor::processBlock need not keep the last one itself")
    print(f"still needed: {source} forgets the host's transport at the start of every run()")


def check_lv2_mailbox(build, helper, library):
    foaf_mbox = "<http://xmlns.com/foaf/0.1/mbox>"
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(library))
        shutil.copy2(library, copy)
        proc = subprocess.run([helper, copy], capture_output=True, text=True, timeout=120)
        dsp = os.path.join(work, "dsp.ttl")
        if proc.returncode != 0 or not os.path.exists(dsp):
            raise SystemExit(f"the framework's Turtle writer failed ({proc.returncode}):\n{proc.stdout}{proc.stderr}")
        with open(dsp) as f:
            text = f.read()
        triples = subprocess.run(["sordi", dsp], capture_output=True, text=True, check=True).stdout
    mailboxes = [line.split(" ", 2)[2].rsplit(" .", 1)[0] for line in triples.splitlines()
                 if line.split(" ", 2)[1:2] == [foaf_mbox]]
    own_uri = f"<{pathlib.Path(dsp).as_uri()}>"
    if mailboxes != [own_uri] or "\t\tfoaf:mbox <> ;\n" not in text:
        raise SystemExit(f"the framework's LV2 wrapper no longer writes an empty mailbox (foaf:mbox: "
                         f"{', '.join(mailboxes) or 'none'}): cmake/Lv2DropEmptyMailbox.cmake and its "
                         "POST_BUILD step in CMakeLists.txt are no longer needed")
    print("still needed: the framework writes \"foaf:mbox <> ;\", which reads as the URI of dsp.ttl itself")


CHECKS = {
    "lv2-uri": check_lv2_uri,
    "codecs": check_codecs,
    "image-libs": check_image_libs,
    "jpeg-namespace": check_jpeg_namespace,
    "lv2-presets": check_lv2_presets,
    "lv2-transport": check_lv2_transport,
}
# Checks that take the paths of built programs as well.
CHECKS_WITH_PROGRAMS = {
    "lv2-mailbox": (check_lv2_mailbox, 2),
}


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[1] in CHECKS:
        CHECKS[args[1]](os.path.abspath(args[0]))
        return 0
    if len(args) >= 2 and args[1] in CHECKS_WITH_PROGRAMS:
        check, count = CHECKS_WITH_PROGRAMS[args[1]]
        if len(args) == 2 + count:
            check(os.path.abspath(args[0]), *[os.path.abspath(a) for a in args[2:]])
            return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
