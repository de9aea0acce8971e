#!/usr/bin/env python3
# The Qtractor acceptance suite of the hosts stage.
# SPDX-License-Identifier: GPL-3.0-or-later
"""ZEPH in Qtractor (0.9.31 on Debian 12, 1.5.4 on Debian 13): the built
plug-in on a stereo audio track in each format that both the build and that
Qtractor have (VST3, LV2, CLAP), its restored Gain measured in what Qtractor
plays.

Qtractor has no headless mode and no command to render a session, so the
suite drives it the way a session manager does: it writes each session file
itself (the layout Qtractor 0.9.31 saves), starts Qtractor on it under a
private X server (Xvfb), with a new private JACK server on its dummy driver
(no sound card) for each run, records Qtractor's master output with a JACK
client of its own (jack_capture.cpp, built here), which also starts JACK's
transport that Qtractor follows, and asks Qtractor to save the session with
SIGUSR1 (as a session manager does). Nothing is clicked.

Each session holds ZEPH with no parameter values of Qtractor's own, only the
plug-in's state: the blob the built VST3 saves after the framework's host set
Gain -6 dB, Peak and Target -12 dBFS (zeph_host_tests --save-state), in the
form Qtractor stores each format's state. So the gain heard can only come from
ZEPH restoring that blob, in every format from the same blob. The recording
must hold the input, sample for sample at -6 dB (within 2e-6), its level
-6 dB within 0.01 dB on both channels, and silence around it; the session
Qtractor saves afterwards must hold the same values in ZEPH's state, and its
own controls of ZEPH the restored values, except where this Qtractor keeps
none for the format (KEEPS_NO_VALUES: then it must save none). A control run
without the state must play at 0 dB and fail the same check. Qtractor's
plug-in scanner (qtractor_plugin_scan) must list ZEPH in each scanned format
(LV2 is found by Qtractor itself, through lilv, which the session's load
shows).

A format this Qtractor is built without (Debian 12's Qtractor 0.9.31 has no
VST3 host: its About text says "VST3 Plug-in support disabled.") is reported
and checked to be refused by the scanner; a build without a CLAP target is
reported. Everything else that fails, fails the suite.

Where the machine has no ALSA sequencer (/dev/snd/seq), Qtractor does not
start its audio engine at all; the suite then preloads an in-process stand-in
(alsa_seq_standin.cpp, built here) and first checks that Qtractor still needs
it.

Usage: qtractor_acceptance.py BUILD_DIR [--formats vst3,lv2,clap] [--work DIR]
                               [--vst3-bundle PATH] [--lv2-bundle PATH] [--clap-bundle PATH]
Everything it writes (sessions, recordings, Qtractor's messages, the JACK
servers' logs) goes to BUILD_DIR/daw-qtractor (or DIR), with its own HOME. The
bundle options test other copies of the bundles than the build's (the state
blob still comes from the build's VST3).
"""

import argparse
import base64
import copy
import ctypes
import glob
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sessionlib  # noqa: E402
from harness import (SERVER_START_SECONDS, CheckFailed, Checks, Server, Xvfb, artefacts, fresh_work,  # noqa: E402
                     must_fail, private_env, run, sh, stop, wait_for, wait_until_passes)

HERE = os.path.dirname(os.path.abspath(__file__))

RATE = 48000
PERIOD = 1024
# The dummy driver runs a period every SLOWDOWN periods' time: each client
# gets that long for a period, so a busy machine makes fewer XRUNs.
SLOWDOWN = 2
SECONDS = 1
RECORD_SECONDS = 2
# A run whose recording fails its check while Qtractor reported an XRUN is
# played again, up to this many runs of the case.
ATTEMPTS = 3
# Bounds of the waits for Qtractor: each event takes a few seconds on an idle
# machine. Opening a session (loading the plug-in, starting the engines),
# writing the session after SIGUSR1, and the recorder as a whole (its own
# bounds, for the ports and the recording, are inside it: jack_capture.cpp).
LOAD_SECONDS = 300
SAVE_SECONDS = 180
CAPTURE_SECONDS = 900
# Qtractor's JACK client and its master bus.
MASTER_OUTS = ["Qtractor:Master/out_1", "Qtractor:Master/out_2"]
# Hz and dBFS peak; the frequencies share no period shorter than a second, so
# the recording lines up with the input at one offset only.
LEFT = (997, -12.0)
RIGHT = (441, -20.0)
# The restored state: Gain -6 dB, Peak, Target -12 dBFS (normalised for the host).
GAIN_DB, MODE, TARGET_DB = -6.0, 1.0, -12.0
STATE_VALUES = {"Gain": (GAIN_DB + 24) / 48, "Mode": MODE, "Target": (TARGET_DB + 40) / 40}
EXPECTED_PARAMS = {"gainDb": GAIN_DB, "mode": MODE, "target": TARGET_DB}
GAIN_TOLERANCE_DB = 0.01
SAMPLE_TOLERANCE = 2e-6
# Qtractor ramps its output in over the first period it plays a clip and out
# over the last (0.9.31: about 1000 and 800 samples at 1024 frames a period),
# so the sample check leaves two periods at each end.
RAMP = 2 * PERIOD

LV2_URI = "https://orvane.audio/plugins/zeph"
FORMATS = ("vst3", "lv2", "clap")
# How Qtractor names each format in its sessions, its scanner and its About text.
HOST_NAME = {"vst3": "VST3", "lv2": "LV2", "clap": "CLAP"}
BUNDLE_KEY = {"vst3": "ZEPH_VST3_BUNDLE", "lv2": "ZEPH_LV2_BUNDLE", "clap": "ZEPH_CLAP_BUNDLE"}
BUNDLE_NAME = {"vst3": "ZEPH.vst3", "lv2": "ZEPH.lv2", "clap": "ZEPH.clap"}
TARGET_NAME = {"vst3": "Zeph_VST3", "lv2": "Zeph_LV2", "clap": "Zeph_CLAP"}


def build_has_target(build, target):
    """Whether the build folder's configuration defines the target."""
    code, out = run(["cmake", "--build", build, "--target", "help"], timeout=120)
    return code == 0 and re.search(rf"^(\.\.\. )?{target}(:|$)", out, re.M) is not None


def qtractor_version():
    """Qtractor's version as it prints it (1.5.4 exits with 1 after printing it)."""
    code, out = run(["qtractor", "--version"], dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=30)
    m = re.search(r"^Qtractor ([0-9][0-9.]*)$", out, re.M)
    if not m:
        raise CheckFailed(f"qtractor --version gave no version (exit {code}):\n{out}")
    return m.group(1)


def qtractor_supports(fmt):
    """Whether this Qtractor was built with a host for the format: its About
    text lists each format it was built without, as "VST3 Plug-in support
    disabled." (Debian 12's 0.9.31 for VST3)."""
    with open(shutil.which("qtractor"), "rb") as f:
        return f"{HOST_NAME[fmt]} Plug-in support disabled.".encode() not in f.read()


def plugin_scanner():
    found = sorted(glob.glob("/usr/lib/*/qtractor/qtractor_plugin_scan") +
                   glob.glob("/usr/lib/qtractor/qtractor_plugin_scan"))
    if not found:
        raise CheckFailed("Qtractor's plug-in scanner (qtractor_plugin_scan) is not installed")
    return found[0]


def sequencer_missing():
    """Whether this machine lacks the kernel's ALSA sequencer Qtractor's MIDI engine opens."""
    return not os.access("/dev/snd/seq", os.R_OK | os.W_OK)


def qcompress_b64(raw):
    """What Qtractor stores for a state: base-64 of Qt's qCompress (the length,
    big-endian, then zlib), in lines of 72 characters as it writes them."""
    text = base64.b64encode(struct.pack(">I", len(raw)) + zlib.compress(raw)).decode()
    return "".join(f"\n       {text[i:i + 72]}" for i in range(0, len(text), 72))


def qcompress_b64_decode(text):
    raw = base64.b64decode("".join(text.split()))
    size = struct.unpack(">I", raw[:4])[0]
    data = zlib.decompress(raw[4:])
    if len(data) != size:
        raise ValueError(f"a compressed state says {size} bytes but holds {len(data)}")
    return data


def lv2_state_turtle(blob):
    """The LV2 state as Qtractor 0.9.31 saves it (lilv's preset of the plug-in,
    with ZEPH's state property, the framework's base-64 of the blob)."""
    return (f"<urn:qtractor:state>\n\ta pset:Preset ;\n\tlv2:appliesTo <{LV2_URI}> ;\n"
            f"\tlv2:port [\n\t\tlv2:symbol \"enabled\" ;\n\t\tpset:value 1.0\n\t] , [\n"
            f"\t\tlv2:symbol \"freeWheeling\" ;\n\t\tpset:value 0.0\n\t] ;\n"
            f"\tstate:state [\n\t\t<{LV2_URI}:StateString> \"{sessionlib.juce_base64_encode(blob)}\"\n\t] .\n").encode()


def el(parent, tag, text=None, **attrs):
    e = ET.SubElement(parent, tag, attrs)
    if text is not None:
        e.text = str(text)
    return e


def plugin_element(parent, fmt, path, blob):
    """ZEPH in a track's plug-in chain as Qtractor saves it, with the state
    blob (or none) and no parameter values of Qtractor's own."""
    p = el(parent, "plugin", type=HOST_NAME[fmt])
    el(p, "filename", LV2_URI if fmt == "lv2" else path)
    el(p, "index", 0)
    el(p, "label", "ZEPH")
    el(p, "activated", 1)
    configs = el(p, "configs")
    if blob is not None:
        if fmt == "lv2":
            el(configs, "config", qcompress_b64(lv2_state_turtle(blob)),
               key="urn:qtractor:state#key", type="urn:qtractor:state#type")
        else:
            el(configs, "config", qcompress_b64(blob), key="state")
    el(p, "params")
    return p


def write_session(path, name, fmt, plugin_path, blob):
    """A session of one stereo audio track playing signal.wav (in the session's
    folder) from the start, ZEPH on the track, the master bus out."""
    root = ET.Element("session", name=name, version="Qtractor 0.9.31")
    props = el(root, "properties")
    for tag, value in (("directory", os.path.dirname(path)), ("description", ""), ("sample-rate", RATE),
                       ("tempo", 120), ("ticks-per-beat", 960), ("beats-per-bar", 4), ("beat-divisor", 2)):
        el(props, tag, value)
    tracks = el(root, "tracks")
    track = el(tracks, "track", name="ZEPH track", type="audio")
    tprops = el(track, "properties")
    el(tprops, "input-bus", "Master")
    el(tprops, "output-bus", "Master")
    state = el(track, "state")
    for tag, value in (("mute", 0), ("solo", 0), ("record", 0), ("monitor", 0), ("gain", 1), ("panning", 0)):
        el(state, tag, value)
    el(track, "controllers")
    clip = el(el(track, "clips"), "clip", name="signal")
    cprops = el(clip, "properties")
    for tag, value in (("name", "signal"), ("start", 0), ("offset", 0), ("length", RATE * SECONDS),
                       ("gain", 1), ("panning", 0)):
        el(cprops, tag, value)
    el(cprops, "fade-in", 0, type="Linear")
    el(cprops, "fade-out", 0, type="Linear")
    el(el(clip, "audio-clip"), "filename", "signal.wav")
    plugins = el(track, "plugins")
    if fmt is not None:
        plugin_element(plugins, fmt, plugin_path, blob)
    ET.indent(root, " ")
    with open(path, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE qtractorSession>\n" + ET.tostring(root, encoding="unicode") + "\n")


# What Qtractor holds on its own controls of ZEPH's parameters after the
# restore, as it saves them: the plug-in's values (CLAP publishes them in dB,
# VST3 normalised).
SHOWN = {"Gain": GAIN_DB, "Mode": MODE, "Target": TARGET_DB}
SHOWN_BY_FORMAT = {"clap": SHOWN, "lv2": SHOWN, "vst3": STATE_VALUES}
# Where Qtractor saves no value of its own for ZEPH's parameters, by format
# and Qtractor version (None: every version), and why. For the LV2
# it has no controls of ZEPH's parameters to save (0.9.31: they are LV2
# properties, and its params hold only the control ports, Free Wheeling and
# Enabled); 1.5.4 saves none for the VST3 after a restore from the state
# alone (it saves the values a session gave it, not those the restored state
# holds). Everywhere else the values must be there and equal the restored
# ones; where they are not expected, none may be saved, so a Qtractor that
# starts keeping them fails the check until this table says so.
KEEPS_NO_VALUES = {("lv2", None): "it keeps no value of an LV2 plug-in's properties",
                   ("vst3", "1.5"): "it keeps no value of a VST3 parameter restored from the state alone"}


def keeps_no_values(fmt, version):
    """Why this Qtractor saves no value of its own for ZEPH's parameters in
    the format, or None where it must save them."""
    minor = ".".join(version.split(".")[:2])
    return KEEPS_NO_VALUES.get((fmt, minor), KEEPS_NO_VALUES.get((fmt, None)))


def check_host_values(what, path, fmt, version):
    """The values Qtractor saved for its controls of ZEPH's Gain, Mode and
    Target against the restored state (KEEPS_NO_VALUES: or that it saved none
    where it keeps none). Qtractor writes its params of a plug-in in any case:
    a session without them was not saved whole."""
    root = ET.parse(path).getroot()
    plugin = next(p for p in root.iter("plugin") if p.get("type") == HOST_NAME[fmt])
    params = plugin.find("params")
    if params is None:
        raise CheckFailed(f"{what}: the session Qtractor saved holds no params of ZEPH's {HOST_NAME[fmt]}")
    shown = {p.get("name"): float(p.text) for p in params.iter("param") if p.get("name") in SHOWN}
    expected = SHOWN_BY_FORMAT[fmt]
    why_none = keeps_no_values(fmt, version)
    if why_none:
        if shown:
            raise CheckFailed(f"{what}: Qtractor {version} saved {shown} for its controls of ZEPH (expected "
                              f"{expected}), where it used to keep none ({why_none}): KEEPS_NO_VALUES is out of date")
        others = sorted(p.get("name") for p in params.iter("param"))
        return f"none, as expected ({why_none}; its params: {', '.join(others) or 'none'})"
    if set(shown) != set(expected) or any(abs(shown[k] - v) > 1e-4 for k, v in expected.items()):
        raise CheckFailed(f"{what}: after the restore Qtractor's controls of ZEPH hold {shown}, expected {expected}")
    return str(shown)


def saved_state(path, fmt):
    """ZEPH's state blob in a session Qtractor saved, for the format."""
    root = ET.parse(path).getroot()
    plugins = [p for p in root.iter("plugin") if p.get("type") == HOST_NAME[fmt]]
    if len(plugins) != 1:
        raise CheckFailed(f"{path}: expected one {HOST_NAME[fmt]} plug-in in the saved session, found {len(plugins)}")
    configs = {c.get("key"): c.text or "" for c in plugins[0].iter("config")}
    if fmt == "lv2":
        turtle = qcompress_b64_decode(configs.get("urn:qtractor:state#key", "")).decode("utf-8")
        m = re.search(r'StateString>\s*"([^"]+)"', turtle)
        if not m:
            raise CheckFailed(f"{path}: the saved LV2 state holds no StateString:\n{turtle}")
        return sessionlib.juce_base64_decode(m.group(1))
    if "state" not in configs:
        raise CheckFailed(f"{path}: the saved {HOST_NAME[fmt]} plug-in has no state (configs {sorted(configs)})")
    return qcompress_b64_decode(configs["state"])


_JACK_QUIET = ctypes.CFUNCTYPE(None, ctypes.c_char_p)(lambda message: None)


class Jack(Server):
    """A private JACK server on the dummy driver (no sound card), named so that
    parallel runs never share one. Each Qtractor run gets a new one, so no
    transport position, connection or XRUN carries over, and its transport
    starts at frame 0. (With one server for all runs, a locate back to 0 sent
    right before the start made Qtractor 0.9.31 play two periods and then
    silence while the transport rolled on, in 5 of 6 runs here; on a new
    server a locate to 0 before the start played whole, 4 of 4 runs with
    0.9.31 and with 1.5.4.)"""

    def __init__(self, work, env, name):
        self.name = f"zeph-qtractor-{os.getpid()}"
        self.label = f"jackd {self.name}"
        # No client may start a server of its own (with a sound card's driver).
        self.env = dict(env, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
        self.log = os.path.join(work, f"{name}-jackd.log")
        wait_us = round(SLOWDOWN * PERIOD * 1e6 / RATE)
        self.proc = subprocess.Popen(["jackd", "-n", self.name, "--no-realtime", "-d", "dummy", "-r", str(RATE),
                                      "-p", str(PERIOD), "-w", str(wait_us)], env=self.env, stdout=open(self.log, "w"),
                                     stderr=subprocess.STDOUT, start_new_session=True)
        lib = ctypes.CDLL("libjack.so.0")
        # libjack says on standard error each time the server is not there yet.
        lib.jack_set_error_function(_JACK_QUIET)
        lib.jack_set_info_function(_JACK_QUIET)
        lib.jack_client_open.restype = ctypes.c_void_p
        lib.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.jack_client_close.argtypes = [ctypes.c_void_p]

        def client_connects():
            status = ctypes.c_int(0)
            # JackNoStartServer | JackServerName, then the server's name.
            client = lib.jack_client_open(b"zeph-probe", 0x01 | 0x04, ctypes.byref(status),
                                          ctypes.c_char_p(self.name.encode()))
            if client:
                lib.jack_client_close(client)
            return bool(client)

        try:
            wait_for(client_connects, f"a client to connect to jackd {self.name} (-d dummy)", SERVER_START_SECONDS,
                     self.proc, poll=0.2, details=lambda: open(self.log, errors="replace").read())
        except CheckFailed:
            self.stop()
            raise


class Suite(Checks):
    def __init__(self, build_dir, work=None, bundles=None):
        self.build = os.path.abspath(build_dir)
        self.work, self.home = fresh_work(self.build, work, "daw-qtractor")
        self.built = artefacts(self.build)
        self.version = qtractor_version()
        super().__init__()
        self.notes = []
        self.bundles = {}
        self.missing = {}
        for fmt in FORMATS:
            os.makedirs(os.path.join(self.work, fmt))
            source = (bundles or {}).get(fmt) or self.built.get(BUNDLE_KEY[fmt])
            if source is None:
                if build_has_target(self.build, TARGET_NAME[fmt]):
                    self.missing[fmt] = (f"the build defines {TARGET_NAME[fmt]} but its artefacts.json names no "
                                         f"{BUNDLE_KEY[fmt]} (cmake/Artefacts.cmake)")
                continue
            if not os.path.exists(source):
                self.missing[fmt] = f"{source} does not exist: build {TARGET_NAME[fmt]} first"
                continue
            dest = os.path.join(self.work, fmt, BUNDLE_NAME[fmt])
            (shutil.copytree if os.path.isdir(source) else shutil.copy)(source, dest)
            self.bundles[fmt] = dest
        self.env = private_env(self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
                               LV2_PATH=os.path.join(self.work, "lv2"), CLAP_PATH=os.path.join(self.work, "clap"),
                               VST3_PATH=os.path.join(self.work, "vst3"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.preload = None
        self.runs = 0
        self.repeats = 0
        self.capture = None
        self.capture_note = ""

    # -- pieces every case uses

    def write_config(self, messages_log):
        """Qtractor's settings: its plug-in folders are the suite's copies only,
        it follows JACK's transport, it neither saves by itself nor captures
        its standard output, and it logs its messages to a file."""
        path = os.path.join(self.home, ".config", "rncbc.org", "Qtractor.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("[AutoSave]\nEnabled=false\n\n"
                    "[Options]\nTransport\\TransportMode=3\nDisplay\\StdoutCapture=false\n"
                    f"Logging\\MessagesLog=true\nLogging\\MessagesLogPath={messages_log}\n\n"
                    f"[Plugins]\nLv2Paths={self.env['LV2_PATH']}\nClapPaths={self.env['CLAP_PATH']}\n"
                    f"Vst3Paths={self.env['VST3_PATH']}\nOpenEditor=false\n")

    def build_helper(self, source, out, *flags):
        """One of the suite's own helpers, built with the system's compiler:
        the ALSA sequencer stand-in (alsa_seq_standin.cpp) and the recorder
        (jack_capture.cpp)."""
        out = os.path.join(self.work, out)
        sh(["c++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror", "-o", out, os.path.join(HERE, source)]
           + list(flags))
        return out

    def make_signal(self):
        n = RATE * SECONDS
        chans = [[10.0 ** (level / 20.0) * math.sin(2 * math.pi * freq * i / RATE) for i in range(n)]
                 for freq, level in (LEFT, RIGHT)]
        path = os.path.join(self.work, "signal.wav")
        sessionlib.write_wav(path, RATE, chans)
        return path, sessionlib.read_wav(path)[1]

    def make_blob(self):
        """The built VST3's state blob after the framework's host set the values."""
        path = os.path.join(self.work, "state.bin")
        cmd = [self.built["ZEPH_HOST_TESTS"], f"--vst3={self.built['ZEPH_VST3_BUNDLE']}", f"--save-state={path}"]
        cmd += [f"--set={name}={value!r}" for name, value in STATE_VALUES.items()]
        code, out = run(cmd, self.env, timeout=60)
        if code != 0:
            raise CheckFailed(f"zeph_host_tests --save-state failed ({code}):\n{out}")
        with open(path, "rb") as f:
            blob = f.read()
        self.check_params("the blob the built VST3 saved", blob)
        return blob

    @staticmethod
    def check_params(what, blob):
        params = sessionlib.params_from_blob(blob)
        if set(params) != set(EXPECTED_PARAMS) or any(abs(params[k] - v) > 1e-4 for k, v in EXPECTED_PARAMS.items()):
            raise CheckFailed(f"{what} holds {params}, expected {EXPECTED_PARAMS}")
        return params

    def screenshot(self, xvfb, name):
        path = os.path.join(self.work, f"{name}.png")
        run(["import", "-window", "root", path], xvfb.env(self.env), timeout=30)
        return path

    def messages(self, name):
        """What Qtractor wrote to its messages window in this run (its log file)."""
        path = os.path.join(self.work, f"{name}-messages.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def last_messages(self, name, lines=8):
        return "\n".join(self.messages(name).splitlines()[-lines:])

    def start_qtractor(self, xvfb, jack, name, session=None, preload=True):
        self.runs += 1
        log = os.path.join(self.work, f"{name}.log")
        self.write_config(os.path.join(self.work, f"{name}-messages.log"))
        env = xvfb.env(jack.env)
        if preload and self.preload:
            env["LD_PRELOAD"] = self.preload
        proc = subprocess.Popen(["qtractor"] + ([session] if session else []), env=env, stdout=open(log, "w"),
                                stderr=subprocess.STDOUT, start_new_session=True)
        return proc, log

    def stop_qtractor(self, proc, name):
        note = stop(proc, f"qtractor {name}")
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # anything it started (its plug-in scanner)
        except ProcessLookupError:
            pass
        return note

    def wait_loaded(self, xvfb, proc, name, session):
        """Until Qtractor says it opened the session."""
        wait_for(lambda: f'Open session: "{session}"' in self.messages(name),
                 f"{name}: Qtractor to open {session}", LOAD_SECONDS, proc, poll=0.2,
                 details=lambda: f"(see {self.screenshot(xvfb, name + '-stalled')}):\n{self.last_messages(name)}")

    def record(self, jack, name):
        """Qtractor's master output from the moment JACK's transport, started
        by the recorder, rolls."""
        wav = os.path.join(self.work, f"{name}.wav")
        code, out = run([self.capture, wav, str(RATE * RECORD_SECONDS)] + MASTER_OUTS, jack.env,
                        timeout=CAPTURE_SECONDS)
        with open(os.path.join(self.work, f"{name}-capture.log"), "w") as f:
            f.write(out)
        if code != 0 or not os.path.exists(wav):
            raise CheckFailed(f"{name}: the recorder failed ({code}): {out.strip()}")
        return wav, out.strip()

    def save(self, proc, name, session):
        """Qtractor saves its session on SIGUSR1, as a session manager asks it
        to, and says so; the file must then be rewritten and whole."""
        written_before = os.stat(session).st_mtime_ns
        os.kill(proc.pid, signal.SIGUSR1)
        wait_for(lambda: f'Save session: "{session}"' in self.messages(name),
                 f"{name}: Qtractor to say it saved the session on SIGUSR1", SAVE_SECONDS, proc, poll=0.2,
                 details=lambda: self.last_messages(name))

        def rewritten():
            if os.stat(session).st_mtime_ns == written_before:
                raise CheckFailed(f"{session} is still the file the suite wrote")
            try:
                return ET.parse(session)
            except ET.ParseError as e:
                raise CheckFailed(f"{session} does not parse: {e}") from e

        wait_until_passes(rewritten, f"{name}: Qtractor's saved session to be written whole", SAVE_SECONDS, proc)

    def play_session(self, xvfb, name, fmt, blob):
        """Writes the case's session, plays it in Qtractor on a new JACK
        server, records the master output and lets Qtractor save the session.
        Returns the recording and the saved session's path."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(self.signal, os.path.join(folder, "signal.wav"))
        session = os.path.join(folder, f"{name}.qtr")
        plugin_path = self.plugin_file(fmt) if fmt is not None else None
        write_session(session, name, fmt, plugin_path, blob)
        shutil.copy(session, os.path.join(folder, f"{name}-as-written.qtr"))
        with Jack(self.work, self.env, name) as jack:
            proc, _ = self.start_qtractor(xvfb, jack, name, session)
            try:
                self.wait_loaded(xvfb, proc, name, session)
                wav, self.capture_note = self.record(jack, name)
                self.save(proc, name, session)
            finally:
                self.stop_qtractor(proc, name)
        return wav, session

    def check_recording(self, what, wav, gain):
        """The recording against the input: somewhere in it, every input channel
        on its own channel at the gain, sample for sample (but for Qtractor's
        ramps at the clip's two ends), silence before and after; the level
        within GAIN_TOLERANCE_DB. Returns a line for the report."""
        rate, outs = sessionlib.read_wav(wav)
        if rate != RATE or len(outs) != 2:
            raise CheckFailed(f"{what}: recorded {len(outs)} channel(s) at {rate} Hz, expected 2 at {RATE} Hz")
        n = RATE * SECONDS
        first = min((next((i for i, v in enumerate(o) if abs(v) > 1e-7), len(o)) for o in outs))
        if first == len(outs[0]):
            raise CheckFailed(f"{what}: the recording is silent")
        offset = self.find_offset(outs, first)
        if offset is None:
            raise CheckFailed(f"{what}: the recording (sound from sample {first}) holds the input at no one gain "
                              f"in any place up to {RAMP} samples before")
        if offset + n > len(outs[0]):
            raise CheckFailed(f"{what}: the input starts at sample {offset} and does not end inside the recording")
        g = 10.0 ** (gain / 20.0)
        report = [f"offset {offset}"]
        for ch, (out, inp) in enumerate(zip(outs, self.inputs)):
            loud = max([abs(v) for v in out[:offset]] + [abs(v) for v in out[offset + n:]] + [0.0])
            if loud > 1e-7:
                raise CheckFailed(f"{what}: channel {ch + 1} has sound ({loud:.3g}) outside the input's time")
            worst = max(range(RAMP, n - RAMP), key=lambda i: abs(out[offset + i] - g * inp[i]))
            err = abs(out[offset + worst] - g * inp[worst])
            measured = sessionlib.rms_db(out, offset + RAMP, offset + n - RAMP) - sessionlib.rms_db(inp, RAMP, n - RAMP)
            if abs(measured - gain) > GAIN_TOLERANCE_DB:
                raise CheckFailed(f"{what}: channel {ch + 1} changed level by {measured:+.4f} dB, "
                                  f"expected {gain:+.2f} dB")
            if err > SAMPLE_TOLERANCE:
                raise CheckFailed(f"{what}: channel {ch + 1} sample {worst} is off by {err:.3g} "
                                  f"(out {out[offset + worst]:.7f}, in {inp[worst]:.7f}, gain {gain:+.2f} dB)")
            report.append(f"ch{ch + 1} {measured:+.4f} dB (max sample error {err:.2g})")
        return ", ".join(report)

    def find_offset(self, outs, first):
        """Where the input starts in the recording: the offset, at most RAMP
        samples before the first sound, at which both channels hold the input
        times one gain past the ramp."""
        probe = range(RAMP, RAMP + 64)
        ref = max(probe, key=lambda i: abs(self.inputs[0][i]))
        for offset in range(max(0, first - RAMP), first + 1):
            if offset + RAMP + 64 > len(outs[0]):
                break
            g = outs[0][offset + ref] / self.inputs[0][ref]
            if abs(g) >= 1e-3 and all(abs(out[offset + i] - g * inp[i]) <= 1e-5
                                      for out, inp in zip(outs, self.inputs) for i in probe):
                return offset
        return None

    # -- the checks

    def check_standin_needed(self, xvfb):
        """Without the stand-in Qtractor must still fail to start its engines
        here; once it starts them without an ALSA sequencer the stand-in can go."""
        name = "no-sequencer"
        with Jack(self.work, self.env, name) as jack:
            self.standin_check(xvfb, jack, name)

    def standin_check(self, xvfb, jack, name):
        proc, log = self.start_qtractor(xvfb, jack, name, preload=False)
        try:
            said = wait_for(lambda: next((m for m in ("Session started.", "The audio/MIDI engine could not be started.")
                                          if m in self.messages(name)), None),
                            "Qtractor without an ALSA sequencer to start its engines or say it could not",
                            LOAD_SECONDS, proc, poll=0.2,
                            details=lambda: f"(see {self.screenshot(xvfb, name)} and {log}):\n"
                                            f"{self.last_messages(name)}")
            if said == "Session started.":
                raise CheckFailed(f"Qtractor {self.version} started its audio engine without an ALSA sequencer: "
                                  "the stand-in (alsa_seq_standin.cpp) is no longer needed")
            print(f"ok   without an ALSA sequencer Qtractor {self.version} does not start its engines "
                  "(\"The audio/MIDI engine could not be started.\"): the stand-in is still needed", flush=True)
        finally:
            self.stop_qtractor(proc, "no-sequencer")

    def plugin_file(self, fmt):
        """The file Qtractor loads for the format: the shared object inside a
        VST3 bundle (found by Qtractor's search through the bundle folder),
        ZEPH.clap itself, and for LV2 lilv's bundle (the session names the URI)."""
        if fmt == "vst3":
            inside = os.path.relpath(self.built["ZEPH_VST3_BINARY"], self.built["ZEPH_VST3_BUNDLE"])
            return os.path.join(self.bundles["vst3"], inside)
        return self.bundles[fmt]

    def check_scan(self, fmt):
        """Qtractor's own scanner asked about the plug-in file, as Qtractor asks it."""
        target = self.plugin_file(fmt)
        code, out = run([plugin_scanner()], self.env, timeout=60, input_text=f"{HOST_NAME[fmt]}:{target}\n")
        lines = [line for line in out.splitlines() if line.startswith(f"{HOST_NAME[fmt]}|")]
        if not qtractor_supports(fmt):
            if lines:
                raise CheckFailed(f"Qtractor {self.version} says it has no {HOST_NAME[fmt]} support, "
                                  f"but its scanner listed:\n{out}")
            return None
        fields = lines[0].split("|") if len(lines) == 1 else []
        if code != 0 or len(fields) < 8 or fields[1] != "ZEPH" or fields[2] != "2:2":
            raise CheckFailed(f"qtractor_plugin_scan did not list ZEPH as one stereo {HOST_NAME[fmt]} plug-in "
                              f"(exit {code}):\n{out}")
        print(f"ok   {fmt} scan: qtractor_plugin_scan lists {lines[0]}", flush=True)
        return lines[0]

    def skipped(self, wav, gain):
        """Whether Qtractor skipped or restarted part of the clip, said in a
        line, or None: the recording's periods with sound hold the input at
        the gain, sample for sample on both channels, in pieces (at one offset
        or more) that add up to half the clip at least, and what else has
        sound is a few periods (four a piece and four more: Qtractor's ramps
        in and out, a jump inside a period, a start that it played only in
        part), none louder than the input at the gain. A gain
        other than the expected one matches in no period, or makes a period
        louder than the ramps can be, so it never reads as a skip."""
        _, outs = sessionlib.read_wav(wav)
        g = 10.0 ** (gain / 20.0)
        n = len(self.inputs[0])

        def holds(a, k):
            return 0 <= a - k and a - k + PERIOD <= n and all(
                abs(out[a + i] - g * inp[a - k + i]) <= SAMPLE_TOLERANCE
                for out, inp in zip(outs, self.inputs) for i in range(PERIOD))

        def peak(a):
            return max(abs(v) for out in outs for v in out[a:a + PERIOD])

        offsets, matched, odd = [], 0, []
        for a in range(0, len(outs[0]) - PERIOD + 1, PERIOD):
            if peak(a) <= 1e-7:
                continue
            probe = outs[0][a + PERIOD // 2]
            k = offsets[-1] if offsets and holds(a, offsets[-1]) else next(
                (k for k in range(a + PERIOD - n, a + 1)
                 if abs(probe - g * self.inputs[0][a + PERIOD // 2 - k]) <= SAMPLE_TOLERANCE and holds(a, k)), None)
            if k is None:
                odd.append(a)
                continue
            matched += 1
            if not offsets or offsets[-1] != k:
                offsets.append(k)
        loudest = g * max(abs(v) for inp in self.inputs for v in inp) + SAMPLE_TOLERANCE
        if 2 * matched * PERIOD < n or len(odd) > 4 * (len(offsets) + 1) or any(peak(a) > loudest for a in odd):
            return None
        return (f"Qtractor played the clip in {len(offsets)} piece(s) at offsets {offsets} with "
                f"{len(odd)} period(s) of its ramps around them")

    def play_and_check(self, xvfb, name, fmt, blob, gain):
        """Plays the case's session and checks the recording at the gain. Two
        ways Qtractor (0.9.31 and 1.5.4, with JACK not running in real time)
        loses part of what it plays on a busy machine make a run be played
        again, up to ATTEMPTS runs, each repeat reported: an XRUN it reports
        ("XRUN(n): some frames might have been lost."), and a part of the clip
        skipped or played again without one (skipped). Any other failure fails
        at once.
        Returns the report line and the saved session."""
        for attempt in range(1, ATTEMPTS + 1):
            run_name = name if attempt == 1 else f"{name}-run{attempt}"
            wav, session = self.play_session(xvfb, run_name, fmt, blob)
            if fmt is not None and not any(p.get("type") == HOST_NAME[fmt]
                                           for p in ET.parse(session).getroot().iter("plugin")):
                # Qtractor says nothing when it cannot load a plug-in; it leaves it out.
                raise CheckFailed(f"{run_name}: Qtractor {self.version} did not load ZEPH's {HOST_NAME[fmt]} "
                                  f"({self.plugin_file(fmt)}): the session it saved has no {HOST_NAME[fmt]} plug-in")
            try:
                return self.check_recording(f"{run_name} recording", wav, gain), session
            except CheckFailed as e:
                xruns = [line for line in self.messages(run_name).splitlines() if "XRUN" in line]
                why = (f"Qtractor {self.version} reported {xruns[-1].split(' ', 1)[-1]}" if xruns
                       else self.skipped(wav, gain))
                if not why or attempt == ATTEMPTS:
                    raise
                self.repeats += 1
                print(f"note {run_name}: the recording failed its check ({str(e).splitlines()[0]}): {why} "
                      f"({self.capture_note}); playing it again", flush=True)
        raise AssertionError("unreachable")

    def case(self, xvfb, fmt):
        started = time.monotonic()
        name = f"zeph-{fmt}"
        line, session = self.play_and_check(xvfb, name, fmt, self.blob, GAIN_DB)
        saved = self.check_params(f"{name}: the state Qtractor saved after playing", saved_state(session, fmt))
        shown = check_host_values(name, session, fmt, self.version)
        print(f"ok   {name}: restored Gain {GAIN_DB:+.1f} dB applied: {line}; Qtractor saved the state "
              f"{saved}; its controls of ZEPH: {shown} [{time.monotonic() - started:.1f} s]", flush=True)

    def mono_track(self, xvfb, fmt):
        """ZEPH on a mono track. Qtractor gives a track the channels of its
        output bus, so the session holds a one-channel bus of its own, "Mono"
        (beside the stereo Master), for the track's input and output; the
        track plays the left channel of the signal through ZEPH, which
        restores the same state. The bus's one output, recorded on both of
        the recorder's channels, must pass the stereo case's check at the
        restored gain against that channel, and the session Qtractor saves
        must still hold the one-channel bus, the track on it and ZEPH's state.
        Played as the stereo case is (play_and_check: XRUN repeats, the
        plug-in loaded)."""
        started = time.monotonic()
        name = f"zeph-{fmt}-mono"
        tone = self.inputs[0]

        def play_mono(xvfb, run_name, fmt, blob):
            folder = os.path.join(self.work, run_name)
            os.makedirs(folder, exist_ok=True)
            sessionlib.write_wav(os.path.join(folder, "signal.wav"), RATE, [tone])
            session = os.path.join(folder, f"{run_name}.qtr")
            write_session(session, run_name, fmt, self.plugin_file(fmt), blob)
            root = ET.parse(session).getroot()
            devices = ET.Element("devices")
            engine = el(devices, "audio-engine")
            for bus, channels in (("Master", 2), ("Mono", 1)):
                b = el(engine, "audio-bus", mode="duplex", name=bus)
                el(b, "channels", channels)
                el(b, "auto-connect", 0)
            root.insert(1, devices)
            for tag in ("input-bus", "output-bus"):
                root.find(f"tracks/track/properties/{tag}").text = "Mono"
            ET.indent(root, " ")
            with open(session, "w", encoding="utf-8") as f:
                f.write("<!DOCTYPE qtractorSession>\n" + ET.tostring(root, encoding="unicode") + "\n")
            with Jack(self.work, self.env, run_name) as jack:
                proc, _ = self.start_qtractor(xvfb, jack, run_name, session)
                try:
                    self.wait_loaded(xvfb, proc, run_name, session)
                    wav = os.path.join(self.work, f"{run_name}.wav")
                    code, out = run([self.capture, wav, str(RATE * RECORD_SECONDS)] + ["Qtractor:Mono/out_1"] * 2,
                                    jack.env, timeout=CAPTURE_SECONDS)
                    if code != 0 or not os.path.exists(wav):
                        raise CheckFailed(f"{run_name}: the recorder failed ({code}): {out.strip()}")
                    self.capture_note = out.strip()
                    self.save(proc, run_name, session)
                finally:
                    self.stop_qtractor(proc, run_name)
            return wav, session

        mono = copy.copy(self)
        mono.inputs = [tone, tone]
        mono.play_session = play_mono
        try:
            line, session = mono.play_and_check(xvfb, name, fmt, self.blob, GAIN_DB)
        finally:
            self.runs, self.repeats = mono.runs, mono.repeats
        root = ET.parse(session).getroot()
        bus = root.find("devices/audio-engine/audio-bus[@name='Mono']")
        track = root.find("tracks/track/properties/output-bus")
        if bus is None or bus.findtext("channels") != "1" or track is None or track.text != "Mono":
            raise CheckFailed(f"{name}: the session Qtractor saved no longer plays the track on a one-channel bus")
        saved = self.check_params(f"{name}: the state Qtractor saved after playing", saved_state(session, fmt))
        print(f"ok   {name}: on a mono track the restored Gain {GAIN_DB:+.1f} dB applied: {line}; Qtractor saved "
              f"the state {saved} [{time.monotonic() - started:.1f} s]", flush=True)

    def lost_state_control(self, xvfb, fmt):
        """The same session without ZEPH's state: ZEPH plays at its default
        0 dB, which the recording must show, and the check at -6 dB must
        fail."""
        name = f"control-{fmt}-no-state"
        line, session = self.play_and_check(xvfb, name, fmt, None, 0.0)
        wav = os.path.join(self.work, f"{os.path.basename(session)[:-4]}.wav")
        why = must_fail(f"{name}: a session without ZEPH's state", self.check_recording, name, wav, GAIN_DB)
        print(f"ok   {name}: without ZEPH's state Qtractor plays it at 0 dB ({line}), and the check at "
              f"{GAIN_DB:+.1f} dB fails as it must ({why})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--formats", default=",".join(FORMATS), help="formats to test (default: all three)")
    parser.add_argument("--work")
    for fmt in FORMATS:
        parser.add_argument(f"--{fmt}-bundle", help=f"the {BUNDLE_NAME[fmt]} to test instead of the build's")
    args = parser.parse_args()
    formats = args.formats.split(",")
    if any(f not in FORMATS for f in formats):
        parser.error(f"--formats: choose from {', '.join(FORMATS)}")
    for tool in ("qtractor", "jackd", "Xvfb", "c++"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing; scripts/deps.sh hosts installs it")
            return 1
    started = time.monotonic()
    suite = Suite(args.build_dir, args.work, {fmt: getattr(args, f"{fmt}_bundle") for fmt in FORMATS})
    print(f"Qtractor suite: Qtractor {suite.version}, JACK dummy driver at {RATE} Hz, {PERIOD} frames a period",
          flush=True)
    testable = []
    for fmt in formats:
        if fmt in suite.missing:
            print(f"FAIL {fmt}: {suite.missing[fmt]}")
            return 1
        if fmt not in suite.bundles:
            if fmt == "clap":
                print(f"note clap: this build has no CLAP target ({BUNDLE_KEY[fmt]} is not in artefacts.json): "
                      "not tested", flush=True)
                suite.notes.append("no CLAP build")
                continue
            print(f"FAIL {BUNDLE_KEY[fmt]} is not in {suite.build}/artefacts.json")
            return 1
        if not qtractor_supports(fmt):
            suite.attempt(suite.check_scan, fmt)
            host = HOST_NAME[fmt]
            print(f"note {fmt}: Qtractor {suite.version} is built without a {host} host (its About text: "
                  f"\"{host} Plug-in support disabled.\"; its scanner refuses the bundle): ZEPH's {host} "
                  "cannot be tested in it", flush=True)
            suite.notes.append(f"no {HOST_NAME[fmt]} in Qtractor {suite.version}")
            continue
        testable.append(fmt)
    suite.signal, suite.inputs = suite.make_signal()
    try:
        suite.blob = suite.make_blob()
    except CheckFailed as e:
        print(f"FAIL {e}")
        return 1
    for fmt in testable:
        if fmt != "lv2":
            suite.attempt(suite.check_scan, fmt)
    with Xvfb(suite.work) as xvfb:
        suite.capture = suite.build_helper("jack_capture.cpp", "zeph_jack_capture", "-ljack")
        if sequencer_missing():
            suite.preload = suite.build_helper("alsa_seq_standin.cpp", "libzeph_alsa_seq_standin.so", "-shared",
                                               "-fPIC", "-lasound")
            suite.attempt(suite.check_standin_needed, xvfb)
        for fmt in testable:
            suite.attempt(suite.case, xvfb, fmt)
        if "clap" in testable:
            suite.attempt(suite.mono_track, xvfb, "clap")
        if testable:
            suite.attempt(suite.lost_state_control, xvfb, "lv2" if "lv2" in testable else testable[0])
    print(f"Qtractor suite: {len(suite.failures)} failure(s), formats played: {', '.join(testable) or 'none'}"
          f"{'; ' + '; '.join(suite.notes) if suite.notes else ''}; {suite.runs} Qtractor run(s), "
          f"{suite.repeats} repeated after an XRUN or a skip, "
          f"{time.monotonic() - started:.0f} s")
    return 1 if suite.failures or not testable else 0


if __name__ == "__main__":
    sys.exit(main())
