#!/usr/bin/env python3
# ZEPH — gain-staging audio effect plug-in.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the faults of the packaged framework that ZEPH's build works
around are still there. Each check passes while its workaround is needed and
fails, naming the workaround to remove, once the framework in use no longer
has the fault.

Usage: build_faults.py BUILD_DIR CHECK

  lv2-uri  Debian's JUCE (7.0.5 and 8.0.6 alike) patches the plug-in client to
           define JucePlugin_LV2URI as the plug-in's name whenever it is not yet
           defined, and does so before the LV2 wrapper reads the header that
           juce_add_plugin writes from LV2URI. The wrapper would then publish
           the relative URI "ZEPH", which lilv hosts refuse (JUCE 8 even stops
           the build). CMakeLists.txt therefore defines JucePlugin_LV2URI
           itself. The check preprocesses the real LV2 wrapper with the
           build's own command minus that definition, and reads what the
           framework alone would make of the URI.
  codecs   Debian's JUCE ships juce_audio_formats without the FLAC and Ogg
           Vorbis sources it bundles upstream, so JUCE_USE_FLAC and
           JUCE_USE_OGGVORBIS must be 0 (the plug-in reads no audio files).
"""
import json
import os
import shlex
import subprocess
import sys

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
                         "JUCE_USE_FLAC=0 and JUCE_USE_OGGVORBIS=0 in CMakeLists.txt are no longer needed")
    print(f"still needed: {codecs} holds no FLAC or Ogg Vorbis sources")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("lv2-uri", "codecs"):
        print(__doc__, file=sys.stderr)
        return 2
    {"lv2-uri": check_lv2_uri, "codecs": check_codecs}[sys.argv[2]](os.path.abspath(sys.argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
