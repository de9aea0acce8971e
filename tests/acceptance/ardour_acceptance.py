#!/usr/bin/env python3
# The Ardour acceptance suite of the hosts stage.
# SPDX-License-Identifier: GPL-3.0-or-later
"""ZEPH in Ardour, headless: the built VST3 and LV2 on stereo and mono tracks.
Ardour 7 on Debian 12, Ardour 8 on Debian 13: the suite uses the newest
ardourN-lua and ardourN-export installed.

For each case the suite builds a session with ardourN-lua (plug-in inserted,
Gain, Mode and Target set through the host's controls), puts sox-generated
audio on the track, saves, renders with ardourN-export and compares the
rendered audio with the input sample by sample. It then removes the host's own
copies of the parameter values from the saved session, renders again and
reloads and re-saves it, so the plug-in's restored state alone has to explain
both the audio and the values the host stores next. Also: the same at 44.1,
48 and 96 kHz, gain automation with a step, and a control run with the
plug-in missing and one with every stored value removed, which the level
check must both reject.

Usage: ardour_acceptance.py BUILD_DIR  (a CMake build folder with the built bundles)
Everything it writes goes to BUILD_DIR/daw-ardour, with its own HOME.

Options for testing other copies of the bundles (an unpacked package):
  --vst3-bundle PATH, --lv2-bundle PATH  the ZEPH.vst3 and ZEPH.lv2 to test
                                          instead of the build's
  --installed        Ardour loads the bundles where the package installs
                     them, /usr/lib/vst3 and /usr/lib/lv2, instead of copies
  --cases NAME,...   only these cases (e.g. vst3-stereo-48000,lv2-mono-48000),
                     without the automation case and the control runs
  --work DIR         where sessions and renders go instead of BUILD_DIR/daw-ardour
"""

import argparse
import math
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sessionlib  # noqa: E402
from harness import (CheckFailed, Checks, artefacts, fresh_work, must_fail, private_env, run,  # noqa: E402
                     run_until_stalled)

HERE = os.path.dirname(os.path.abspath(__file__))


def ardour_major():
    """The newest Ardour whose headless tools are installed (7, 8, ...), or None."""
    majors = []
    for d in os.environ.get("PATH", "").split(os.pathsep):
        for name in (os.listdir(d) if os.path.isdir(d) else []):
            if name.startswith("ardour") and name.endswith("-lua") and name[6:-4].isdigit():
                if shutil.which(name.replace("-lua", "-export")) and os.path.isdir(f"/usr/lib/ardour{name[6:-4]}"):
                    majors.append(int(name[6:-4]))
    return max(majors) if majors else None


ARDOUR = ardour_major()
LUA, EXPORT, LIBDIR = f"ardour{ARDOUR}-lua", f"ardour{ARDOUR}-export", f"/usr/lib/ardour{ARDOUR}"


def tools_without_midnam(work):
    """Ardour's headless tools as the suite runs them: copies of the wrappers
    Debian installs in /usr/bin, pointing Ardour's data folder at a copy
    (symbolic links) of /usr/share/ardourN without its MIDNAM patch files.

    At start Ardour (7.3 and 8.12 alike) parses those 450-odd files in a
    thread of its own. When a tool's main thread ends while that thread still
    parses, the process aborts with "FATAL: exception not rethrown" (a backtrace
    shows the thread in MidiPatchManager::add_midnam_files_from_directory,
    unwound as the process exits): here 5 of 42 exports of one session, with or
    without ZEPH in it. The sessions use no MIDI; without the files, 0 of 30
    aborted. Returns {tool name: path of its copy}."""
    data = f"/usr/share/ardour{ARDOUR}"
    shadow = os.path.join(work, "ardour-data")
    os.makedirs(shadow)
    for name in os.listdir(data):
        if name != "patchfiles":
            os.symlink(os.path.join(data, name), os.path.join(shadow, name))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    tools = {}
    for tool in (LUA, EXPORT):
        text = open(shutil.which(tool)).read()
        if f"ARDOUR_DATA_PATH={data}\n" not in text:
            raise CheckFailed(f"{shutil.which(tool)} does not set ARDOUR_DATA_PATH={data} as expected")
        path = os.path.join(bin_dir, tool)
        with open(path, "w") as f:
            f.write(text.replace(f"ARDOUR_DATA_PATH={data}\n", f"ARDOUR_DATA_PATH={shadow}\n"))
        os.chmod(path, 0o755)
        tools[tool] = path
    return tools
SECONDS = 2
LEFT = (1000, -12.0)   # Hz, dBFS peak
RIGHT = (440, -20.0)
GAIN_TOLERANCE_DB = 0.05
SAMPLE_TOLERANCE = 2e-6  # float rounding of a gain applied to a signal under 1.0
MAX_HOST_BLOCK = 1024
# Ardour's tools stall now and then (Suite.export): a run that prints nothing
# for STALL_SECONDS while its threads are mostly blocked, neither running nor
# waiting for a processor, is stopped and repeated. A session script or a
# render takes a few seconds on an idle machine; RUN_LIMIT bounds one run on a
# busy one.
STALL_SECONDS = 15
RUN_LIMIT = 600


def why_failed(code, out):
    """One line on a failed run of Ardour's tools: the stall (run_until_stalled's
    first line) or the tool's last line."""
    lines = out.strip().splitlines() or [""]
    return lines[0] if code is None else lines[-1]


def timeline_shift(wav, inputs, gain, most=256):
    """The shift k (0 < |k| <= most) for which every output sample of the
    render's channels with an input is that input's sample k later (earlier,
    for k < 0) times the gain, or None."""
    _, outs = sessionlib.read_wav(wav)
    g = 10.0 ** (gain / 20.0)
    for k in [k for d in range(1, most + 1) for k in (d, -d)]:
        if all(abs(out[i] - inp[i + k] * g) <= SAMPLE_TOLERANCE
               for out, inp in zip(outs, inputs)
               for i in range(max(0, -k), min(len(out), len(inp) - k))):
            return k
    return None


def case_name(fmt, channels, rate, automation=None):
    layout = "stereo" if channels == 2 else "mono"
    return f"{fmt}-{layout}-{rate}" + ("-automation" if automation else "")


class Suite(Checks):
    def __init__(self, build_dir, vst3_bundle=None, lv2_bundle=None, work=None, installed=False):
        self.build = os.path.abspath(build_dir)
        self.work, self.home = fresh_work(self.build, work, "daw-ardour")
        self.vst3_dir = os.path.join(self.work, "vst3")
        self.lv2_dir = os.path.join(self.work, "lv2")
        self.empty_dir = os.path.join(self.work, "empty")
        os.makedirs(self.empty_dir)
        if installed:
            self.vst3_dir, self.lv2_dir = "/usr/lib/vst3", "/usr/lib/lv2"
            for bundle in ("/usr/lib/vst3/ZEPH.vst3", "/usr/lib/lv2/ZEPH.lv2"):
                if not os.path.isdir(bundle):
                    raise CheckFailed(f"--installed: {bundle} is not installed")
        else:
            built = artefacts(self.build) if not (vst3_bundle and lv2_bundle) else {}
            shutil.copytree(vst3_bundle or built["ZEPH_VST3_BUNDLE"], os.path.join(self.vst3_dir, "ZEPH.vst3"))
            shutil.copytree(lv2_bundle or built["ZEPH_LV2_BUNDLE"], os.path.join(self.lv2_dir, "ZEPH.lv2"))
        self.env = private_env(self.home, VST3_PATH=self.vst3_dir, LV2_PATH=self.lv2_dir)
        self.tools = tools_without_midnam(self.work)
        super().__init__()
        self.export_retries = 0
        self.script_retries = 0
        self.rerenders = 0
        self.scan_vst3()

    def scan_vst3(self):
        """Ardour's headless tools read VST3 plug-ins from its scanner's cache only."""
        bundle = os.path.join(self.vst3_dir, "ZEPH.vst3")
        env = dict(self.env, LD_LIBRARY_PATH=LIBDIR)
        code, out = run([os.path.join(LIBDIR, "ardour-vst3-scanner"), "-f", bundle], env, timeout=60)
        if code != 0 or "Found Plugin: ZEPH" not in out:
            raise CheckFailed(f"the VST3 scanner did not index ZEPH (exit {code}):\n{out}")
        # The cache counts as current only when it is newer than the module; the
        # scanner stamps it with the module's time rounded down to the second.
        module = os.path.join(bundle, "Contents", "x86_64-linux", "ZEPH.so")
        stamp = os.stat(module).st_mtime + 2
        cache_dir = os.path.join(self.home, ".cache", f"ardour{ARDOUR}", "vst")
        for name in os.listdir(cache_dir):
            os.utime(os.path.join(cache_dir, name), (stamp, stamp))

    def lua(self, script, args, fresh_dir=None):
        """Runs one of the session scripts. Ardour's own crashes and stalls (see
        export) are repeated, up to three attempts, starting again from an empty
        session folder when the script creates one; a failure the script reports
        (ZEPH-ERROR) is not."""
        for attempt in range(1, 4):
            if fresh_dir:
                shutil.rmtree(fresh_dir, ignore_errors=True)
            log = os.path.join(self.work, f"{script[:-4]}-{os.path.basename(str(args[0]))}-{attempt}.log")
            try:
                code, out = run_until_stalled([self.tools[LUA], "--", os.path.join(HERE, script)]
                                              + [str(a) for a in args], self.env, log, STALL_SECONDS, RUN_LIMIT)
            except CheckFailed as e:
                code, out = None, str(e)
            if "ZEPH-ERROR" in out:
                break
            if "ZEPH-SAVED" in out:
                return out
            self.script_retries += 1
            print(f"note {script} attempt {attempt} failed (exit {code}): {why_failed(code, out)}", flush=True)
        raise CheckFailed(f"{script} {' '.join(map(str, args))} failed (exit {code}):\n{out}")

    def export(self, session_dir, snapshot, out_wav, env=None):
        """Renders a session. Ardour 7.3's exporter sometimes stalls before the first
        block or aborts on a corrupted heap, with or without any plug-in in the
        session (6 of 25 runs of a session with no plug-in at all on this machine).
        Backtraces show both inside Ardour: the stall is its main thread waiting for
        the butler, which waits in its transport work; the abort is in its export
        graph teardown while its MIDNAM loader thread frees memory. A stalled run
        stays at "* Writing FILE" with its threads blocked (2 of 7 runs of one
        session here, under load); a working one, however busy the machine, has
        its threads running or waiting for a processor (run_until_stalled). A run
        that stalls or crashes before it reports "Done." is repeated, up to six
        attempts, and each repeat is reported. A crash after "Done." leaves a
        complete file."""
        for attempt in range(1, 7):
            if os.path.exists(out_wav):
                os.remove(out_wav)
            log = os.path.join(self.work, f"{os.path.basename(out_wav)[:-4]}-export-{attempt}.log")
            try:
                code, out = run_until_stalled([self.tools[EXPORT], "-b", "float", "-o", out_wav, session_dir, snapshot],
                                              env or self.env, log, STALL_SECONDS, RUN_LIMIT)
            except CheckFailed as e:
                code, out = None, str(e)
            done = "* Done." in out and os.path.exists(out_wav)
            if done and code != 0:
                print(f"note {EXPORT} {snapshot}: finished the file, then exited with {code}", flush=True)
            if done:
                return
            self.export_retries += 1
            print(f"note {EXPORT} {snapshot} attempt {attempt} failed (exit {code}): {why_failed(code, out)}",
                  flush=True)
        raise CheckFailed(f"{EXPORT} {snapshot} failed six times:\n{out}")

    def make_session(self, name, rate, fmt, channels, gain, mode, target, automation=None):
        session_dir = os.path.join(self.work, name)
        args = [session_dir, name, rate, fmt, channels, gain, mode, target, SECONDS]
        if automation:
            args += list(automation)
        self.lua("ardour_build.lua", args, fresh_dir=session_dir)
        audio = os.path.join(session_dir, "interchange", name, "audiofiles")
        files = []
        for label, (freq, level) in (("left", LEFT), ("right", RIGHT))[:channels]:
            path = os.path.join(audio, f"{label}.wav")
            code, out = run(["sox", "-n", "-r", str(rate), "-e", "floating-point", "-b", "32", "-c", "1", path,
                             "synth", str(SECONDS), "sine", str(freq), "vol", f"{level}dB"], self.env)
            if code != 0:
                raise CheckFailed(f"sox failed:\n{out}")
            files.append(path)
        sessionlib.add_audio(os.path.join(session_dir, f"{name}.ardour"), [os.path.basename(f) for f in files],
                             rate, rate * SECONDS)
        return session_dir, [sessionlib.read_wav(f)[1][0] for f in files]

    def check_render(self, what, wav, rate, inputs, gain, automation=None):
        """The rendered master bus against the input: each input channel on its own
        output channel, scaled by the gain, sample by sample; other channels silent.
        With automation the gain steps from `gain` to the second value once, no later
        than the step and at most one host block (1024 samples) before it: the
        framework applies a parameter change from the start of the block that carries
        it."""
        out_rate, outs = sessionlib.read_wav(wav)
        if out_rate != rate:
            raise CheckFailed(f"{what}: rendered at {out_rate} Hz, session runs at {rate} Hz")
        n = rate * SECONDS
        if any(len(o) != n for o in outs):
            raise CheckFailed(f"{what}: rendered {[len(o) for o in outs]} samples, expected {n}")
        report = []
        for ch, out in enumerate(outs):
            if ch >= len(inputs):
                if sessionlib.peak_db(out, 0, n) != -math.inf:
                    raise CheckFailed(f"{what}: channel {ch + 1} has no input but is not silent")
                continue
            inp = inputs[ch]

            def off(i, db):
                return abs(out[i] - inp[i] * 10.0 ** (db / 20.0))

            change = n
            gains = [(0, n, gain)]
            if automation:
                gain2, step_seconds = automation
                step = round(step_seconds * rate)
                while change > 0 and off(change - 1, gain2) <= SAMPLE_TOLERANCE:
                    change -= 1
                if not step - MAX_HOST_BLOCK < change <= step:
                    raise CheckFailed(f"{what}: channel {ch + 1} reaches {gain2:+.2f} dB from sample {change}, "
                                      f"the step is at sample {step}")
                gains = [(0, change, gain), (change, n, gain2)]
                report.append(f"ch{ch + 1} step at sample {change} (automation point {step})")
            for a, b, db in gains:
                worst_at = max(range(a, b), key=lambda i: off(i, db))
                if off(worst_at, db) > SAMPLE_TOLERANCE:
                    raise CheckFailed(f"{what}: channel {ch + 1} sample {worst_at} is off by {off(worst_at, db):.3g} "
                                      f"(out {out[worst_at]:.7f}, in {inp[worst_at]:.7f}, gain {db:+.2f} dB)")
                measured = sessionlib.rms_db(out, a, b) - sessionlib.rms_db(inp, a, b)
                if abs(measured - db) > GAIN_TOLERANCE_DB:
                    raise CheckFailed(f"{what}: channel {ch + 1} samples {a}-{b} changed level by "
                                      f"{measured:+.4f} dB, expected {db:+.2f} dB")
                report.append(f"ch{ch + 1} {measured:+.4f} dB (peak {sessionlib.peak_db(out, a, b):.2f} dBFS, "
                              f"max sample error {off(worst_at, db):.2g})")
        return ", ".join(report)

    def render_and_check(self, what, session_dir, snapshot, wav, rate, inputs, gain, automation=None):
        """Renders a snapshot and checks the render (check_render). Two ways
        Ardour's exporter plays a saved session back wrongly, both seen here
        with renders of the same session that were exact before and after, are
        rendered again, up to three renders, and each is reported:
        - automation played back wrongly: one render in seven had the gain
          wander by 0.01 dB steps where the curve is flat and never reach the
          second value (Ardour 7.3);
        - the whole render shifted on the timeline: every sample exactly the
          input's a few samples later, at the right gain (Ardour 8.12, 16
          samples, in 1 of about 20 renders of the restored mono LV2 session).
        A plug-in adds no shift (it has no latency and works in place), so any
        other failure, a wrong gain above all, fails at once."""
        for attempt in range(1, 4):
            self.export(session_dir, snapshot, wav)
            try:
                return self.check_render(what, wav, rate, inputs, gain, automation)
            except CheckFailed as e:
                shift = None if automation else timeline_shift(wav, inputs, gain)
                if attempt == 3 or not (automation or shift):
                    raise
                self.rerenders += 1
                why = f"shifted {shift} samples on the timeline" if shift else str(e).splitlines()[0]
                print(f"note {what} {attempt} failed ({why}), rendering again", flush=True)
        raise AssertionError("unreachable")

    def check_params(self, what, session_dir, snapshot, gain, mode, target):
        params = sessionlib.stored_plugin_params(session_dir, snapshot)
        expected = {"gainDb": gain, "mode": float(mode), "target": target}
        for key, value in expected.items():
            if key not in params or abs(params[key] - value) > 1e-4:
                raise CheckFailed(f"{what}: the plug-in's stored state has {params}, expected {expected}")
        return params

    def case(self, fmt, channels, rate, gain, mode, target, automation=None):
        name = case_name(fmt, channels, rate, automation)
        started = time.monotonic()
        session_dir, inputs = self.make_session(name, rate, fmt, channels, gain, mode, target, automation)

        # The state the host saved after its controls changed the parameters.
        self.check_params(f"{name} saved", session_dir, name, gain, mode, target)
        wav = os.path.join(self.work, f"{name}.wav")
        first = self.render_and_check(f"{name} render", session_dir, name, wav, rate, inputs, gain, automation)
        line = f"{name}: {first}"

        if not automation:
            # Only the plug-in's own state can carry the values from here on.
            stripped = "stripped"
            shutil.copy(os.path.join(session_dir, f"{name}.ardour"), os.path.join(session_dir, f"{stripped}.ardour"))
            removed = sessionlib.strip_host_values(os.path.join(session_dir, f"{stripped}.ardour"))
            if fmt == "vst3" and removed == 0:
                raise CheckFailed(f"{name}: found no host copies of the parameter values to remove")
            wav = os.path.join(self.work, f"{name}-restored.wav")
            restored = self.render_and_check(f"{name} restored render", session_dir, stripped, wav, rate, inputs, gain)
            self.lua("ardour_resave.lua", [session_dir, stripped, "reloaded"])
            params = self.check_params(f"{name} reloaded", session_dir, "reloaded", gain, mode, target)
            line += f"; host copies removed: {removed}; restored render {restored}; reloaded state {params}"
            if fmt == "vst3":
                # What the user sees in Ardour after the reload, read back from the plug-in.
                shown = sessionlib.host_control_values(session_dir, "reloaded")
                expected = {"Gain": (gain + 24) / 48, "Mode": float(mode), "Target": (target + 40) / 40}
                if set(shown) != set(expected) or any(abs(shown[k] - v) > 1e-6 for k, v in expected.items()):
                    raise CheckFailed(f"{name}: after the reload Ardour shows {shown}, expected {expected}")
                line += f"; Ardour's controls after the reload {shown}"
        print(f"ok   {line} [{time.monotonic() - started:.1f} s]", flush=True)

    def missing_plugin_control(self):
        """With the plug-in's folders empty Ardour renders the track unprocessed; the
        level check must say so, or it could not tell a missing plug-in from ZEPH."""
        name = "missing-control"
        session_dir, inputs = self.make_session(name, 48000, "lv2", 2, -6.0, 0, -18.0)
        env = dict(self.env, LV2_PATH=self.empty_dir, VST3_PATH=self.empty_dir)
        wav = os.path.join(self.work, f"{name}.wav")
        self.export(session_dir, name, wav, env)
        why = must_fail(f"{name}: a render without the plug-in", self.check_render, name, wav, 48000, inputs, -6.0)
        print(f"ok   {name}: without the plug-in the check fails as it must ({why})", flush=True)

    def lost_state_control(self):
        """The restore check must fail when neither the host's copies of the values
        nor the plug-in's state reach the plug-in: the same session as the first
        case, with both removed, renders at the default gain."""
        name = "vst3-stereo-48000"
        session_dir = os.path.join(self.work, name)
        if not os.path.exists(os.path.join(session_dir, "stripped.ardour")):
            raise CheckFailed("lost-state control: the vst3-stereo-48000 case did not leave its stripped session")
        shutil.copy(os.path.join(session_dir, "stripped.ardour"), os.path.join(session_dir, "no-state.ardour"))
        sessionlib.remove_plugin_state(os.path.join(session_dir, "no-state.ardour"))
        inputs = [sessionlib.read_wav(os.path.join(session_dir, "interchange", name, "audiofiles", f))[1][0]
                  for f in ("left.wav", "right.wav")]
        wav = os.path.join(self.work, "lost-state-control.wav")
        self.export(session_dir, "no-state", wav)
        why = must_fail("lost-state control: a render without any stored values", self.check_render,
                        "lost-state control", wav, 48000, inputs, -6.0)
        print(f"ok   lost-state control: without the plug-in's state the check fails as it must ({why})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--vst3-bundle")
    parser.add_argument("--lv2-bundle")
    parser.add_argument("--cases")
    parser.add_argument("--work")
    parser.add_argument("--installed", action="store_true")
    args = parser.parse_args()
    if ARDOUR is None:
        print("no ardourN-lua and ardourN-export found; scripts/deps.sh --test installs Ardour")
        return 1
    if shutil.which("sox") is None:
        print("sox is missing; scripts/deps.sh --test installs it")
        return 1
    print(f"Ardour suite: {LUA}, {EXPORT}", flush=True)
    started = time.monotonic()
    cases = [
        # format, channels, rate, gain dB, mode (0 RMS, 1 Peak), target dBFS
        ("vst3", 2, 48000, -6.0, 1, -12.0),
        ("vst3", 1, 48000, 4.5, 0, -23.0),
        ("lv2", 2, 48000, -6.0, 1, -12.0),
        ("lv2", 1, 48000, -13.37, 0, -30.5),
        ("vst3", 2, 44100, -2.5, 1, -6.0),
        ("vst3", 2, 96000, 9.99, 0, -40.0),
        ("lv2", 2, 44100, 3.0, 0, -18.0),
        ("lv2", 2, 96000, -24.0, 1, 0.0),
    ]
    if args.cases:
        names = {case_name(fmt, channels, rate): (fmt, channels, rate, *rest)
                 for fmt, channels, rate, *rest in cases}
        unknown = [n for n in args.cases.split(",") if n not in names]
        if unknown:
            parser.error(f"unknown case(s) {', '.join(unknown)}; known: {', '.join(names)}")
        cases = [names[n] for n in args.cases.split(",")]
    suite = Suite(args.build_dir, args.vst3_bundle, args.lv2_bundle, args.work, args.installed)
    for c in cases:
        suite.attempt(suite.case, *c)
    if not args.cases:
        # Gain automation: -6 dB, then +3 dB from 1 s on.
        suite.attempt(suite.case, "vst3", 2, 48000, -6.0, 0, -18.0, automation=(3.0, 1.0))
        suite.attempt(suite.missing_plugin_control)
        suite.attempt(suite.lost_state_control)
    print(f"Ardour suite: {len(suite.failures)} failure(s), {suite.script_retries} repeated session script(s), "
          f"{suite.export_retries} repeated export(s), "
          f"{suite.rerenders} render(s) repeated, {time.monotonic() - started:.0f} s")
    return 1 if suite.failures else 0


if __name__ == "__main__":
    sys.exit(main())
