# harness: the pieces the acceptance suites and the package checks share.
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the acceptance suites and package checks share: the error a check
raises, running a tool with a time limit, stopping a process the suite
started, a private X server, and reading a screenshot's pixels.

Imported by the suites beside it (tests/acceptance/*.py), by those in
tests/acceptance/windows/ and by tests/framework/*.py (each puts this folder
on its path first).
"""

import json
import os
import signal
import subprocess
import time


class CheckFailed(Exception):
    """A check found the thing under test wrong (or could not run it)."""


def artefacts(build):
    """Where a build folder's programs and bundles are (its artefacts.json,
    written by cmake/Artefacts.cmake): ZEPH_VST3_BUNDLE, ZEPH_LV2_BUNDLE,
    ZEPH_STANDALONE, ZEPH_HOST_TESTS, ..."""
    path = os.path.join(build, "artefacts.json")
    if not os.path.exists(path):
        raise CheckFailed(f"{path} is missing: configure and build {build} first (scripts/build.sh)")
    with open(path) as f:
        return json.load(f)


def run(cmd, env=None, timeout=120, cwd=None, input_text=None):
    """Runs a command in its own process group and returns (exit code,
    combined output); input_text, if given, is its standard input. A command
    still running after `timeout` seconds has its process group killed and
    raises CheckFailed."""
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=None if input_text is None else subprocess.PIPE,
                            start_new_session=True, text=True, errors="replace")
    try:
        out, _ = proc.communicate(input=input_text, timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        raise CheckFailed(f"{cmd[0]} (pid {proc.pid}) did not finish in {timeout} s:\n{out}")
    return proc.returncode, out


def sh(cmd, **kwargs):
    """Runs a command and returns its standard output; a non-zero exit fails the check."""
    proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kwargs)
    if proc.returncode != 0:
        raise CheckFailed(f"{' '.join(cmd)} exited with {proc.returncode}:\n{proc.stdout}{proc.stderr}")
    return proc.stdout


def stop(proc, name, first=signal.SIGTERM, grace=10):
    """Stops a process the suite started, by its id: a polite signal, then
    SIGKILL. Returns a note saying how it ended."""
    if proc.poll() is not None:
        return f"{name} (pid {proc.pid}) had already exited with {proc.returncode}"
    os.kill(proc.pid, first)
    try:
        proc.wait(timeout=grace)
        return f"{name} (pid {proc.pid}) stopped by {signal.Signals(first).name}"
    except subprocess.TimeoutExpired:
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
        return f"{name} (pid {proc.pid}) killed after {grace} s"


# Atoms a desktop's window manager interns. On a bare X server the framework's
# Linux windows (JUCE 7.0.5 and 8.0.6) ask for WM_PROTOCOLS and friends "only
# if they exist" and send the server atom 0, which kills the program with
# BadAtom (FrameworkFault.x11-atoms, tests/framework/x11_atoms.py).
WINDOW_MANAGER_ATOMS = ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                        "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                        "_NET_WM_STATE_HIDDEN")

FIRST_DISPLAY, LAST_DISPLAY = 90, 189


class Checks:
    """A suite's checks: each one runs through attempt(), which prints a
    failure and keeps its first line, so that the next check still runs."""

    def __init__(self):
        self.failures = []

    def attempt(self, fn, *args, **kwargs):
        try:
            fn(*args, **kwargs)
        except (CheckFailed, ValueError, OSError) as e:
            print(f"FAIL {e}", flush=True)
            self.failures.append(str(e).splitlines()[0])


class Xvfb:
    """A private X server on the first free display from :90 up, away from
    :0, where the framework's headless tests would connect with DISPLAY unset.
    Two suites started at once each find their own display: Xvfb refuses one
    whose lock file exists, and the next is tried.

    keep_atoms: the server keeps its atoms between clients (-noreset) and gets
    the window manager's atoms interned, for programs that open windows with
    no window manager running (the Windows editor check under Wine)."""

    def __init__(self, work, screen="1024x768x24", dpi=None, keep_atoms=False):
        self.proc, self.display = None, None
        for number in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            cmd = ["Xvfb", f":{number}", "-screen", "0", screen, "-nolisten", "tcp"]
            cmd += (["-dpi", str(dpi)] if dpi else []) + (["-noreset"] if keep_atoms else [])
            log = open(os.path.join(work, f"xvfb-{number}.log"), "w")
            proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and proc.poll() is None \
                    and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                time.sleep(0.05)
            if proc.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{number}"):
                self.proc, self.display = proc, f":{number}"
                break
            stop(proc, f"Xvfb :{number}")
        if self.proc is None:
            raise CheckFailed(f"Xvfb did not start on any display from :{FIRST_DISPLAY} to :{LAST_DISPLAY}")
        if keep_atoms:
            env = self.env()
            for atom in WINDOW_MANAGER_ATOMS:
                sh(["xprop", "-root", "-f", "ZEPH_ATOM", "32a", "-set", "ZEPH_ATOM", atom], env=env)
            sh(["xprop", "-root", "-remove", "ZEPH_ATOM"], env=env)

    def env(self, base=None):
        """An environment whose DISPLAY is this server."""
        return dict(base if base is not None else os.environ, DISPLAY=self.display)

    def stop(self):
        return stop(self.proc, f"Xvfb {self.display}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class Image:
    """A picture's pixels as (r, g, b) tuples, read through ImageMagick."""

    def __init__(self, path):
        size = sh(["identify", "-format", "%w %h", path]).split()
        self.w, self.h = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"],
                                   check=True, capture_output=True).stdout
        if len(self.data) != self.w * self.h * 3:
            raise CheckFailed(f"{path}: expected {self.w * self.h * 3} bytes of RGB, got {len(self.data)}")
        self.path = path

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        """The raw bytes of a rectangle, for comparing two pictures' areas."""
        return b"".join(self.data[3 * (yy * self.w + x):3 * (yy * self.w + x + w)] for yy in range(y, y + h))

    def rows(self):
        """Every row as a list of (r, g, b) tuples."""
        return [[self.px(x, y) for x in range(self.w)] for y in range(self.h)]
