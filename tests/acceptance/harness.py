# harness: the pieces the acceptance suites and the package checks share.
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the acceptance suites and package checks share: the error a check
raises, running a tool with a time limit, waiting for an event with a
generous bound, stopping a process the suite started, a suite's scratch
folder and private HOME, a private X server, and reading a screenshot's
pixels.

Imported by the suites beside it (tests/acceptance/*.py), by those in
tests/acceptance/windows/ and by tests/framework/*.py (each puts this folder
on its path first).
"""

import glob
import json
import os
import shutil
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


def runnable_seconds(pid):
    """How long the threads of a process have run on a processor or waited
    for one (run queue), in seconds, from /proc/PID/task/*/schedstat; None
    when the kernel keeps no such figures or the process is gone."""
    total, seen = 0, False
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                on_cpu, waiting, _ = f.read().split()
        except (OSError, ValueError):
            continue
        total, seen = total + int(on_cpu) + int(waiting), True
    return total / 1e9 if seen else None


def run_until_stalled(cmd, env, log, stall_seconds, limit, cwd=None):
    """Runs a command in its own process group, its output going to the file
    log, and returns (exit code, output). A command that stalls is killed and
    raises CheckFailed: stalled means that for stall_seconds it printed nothing
    and its threads were blocked most of that time, on a processor or waiting
    for one (runnable_seconds) less than half of it. A busy machine does not
    make a working program look stalled: its threads then wait for a
    processor, which counts. `limit` bounds the whole run all the same."""
    with open(log, "w") as out:
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    started = time.monotonic()
    # (time, output size, runnable seconds) every half second, back to the
    # last sample at least stall_seconds old.
    history = []
    why = None
    while proc.poll() is None and why is None:
        time.sleep(0.5)
        now = time.monotonic()
        history.append((now, os.path.getsize(log), runnable_seconds(proc.pid)))
        while len(history) > 1 and history[1][0] <= now - stall_seconds:
            history.pop(0)
        (then, printed_then, ran_then), (_, printed, ran) = history[0], history[-1]
        if now - then >= stall_seconds and printed == printed_then and None not in (ran, ran_then) \
                and ran - ran_then < 0.5 * (now - then):
            why = (f"stalled: for {now - then:.0f} s it printed nothing and its threads ran or waited to run "
                   f"{ran - ran_then:.1f} s in all")
        elif now - started > limit:
            why = f"did not finish in {limit} s"
    if why:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    with open(log, errors="replace") as f:
        text = f.read()
    if why:
        raise CheckFailed(f"{cmd[0]} (pid {proc.pid}) {why}:\n{text}")
    return proc.returncode, text


def wait_for(condition, what, timeout, proc=None, poll=0.1, details=None):
    """Polls condition() until it returns something true, and returns that.
    Raises CheckFailed naming `what` (the awaited event, e.g. "Qtractor to
    open the session") once `timeout` seconds pass, or as soon as `proc` (a
    process the event depends on) has exited; details(), if given, adds what
    the failure message should show (a log's last lines). A busy machine only
    makes the wait longer: callers give bounds of minutes for events that take
    seconds on an idle machine."""
    started = time.monotonic()
    while True:
        result = condition()
        if result:
            return result
        waited = time.monotonic() - started
        if proc is not None and proc.poll() is not None:
            why = f"waiting for {what}: pid {proc.pid} exited with {proc.returncode} after {waited:.0f} s"
        elif waited >= timeout:
            why = f"waited {timeout:.0f} s for {what}, in vain"
        else:
            time.sleep(poll)
            continue
        extra = details() if details else ""
        raise CheckFailed(why + (f"\n{extra}" if extra else ""))


def wait_until_passes(check, what, timeout, proc=None, poll=0.2):
    """Runs check() until it returns without raising CheckFailed, and returns
    its result: for a picture or a file that reaches its final state some time
    after the action that causes it. Past the bound it fails with the last
    attempt's failure."""
    last = []

    def attempt():
        try:
            return (check(),)
        except CheckFailed as e:
            last[:] = [str(e)]
            return None

    return wait_for(attempt, what, timeout, proc, poll, details=lambda: f"the last check: {last[0]}" if last else "")[0]


def must_fail(what, check, *args):
    """A control run: check(*args) must raise CheckFailed, or the check could
    not tell the fault the control run stages from a pass. Returns the first
    line of the failure; a pass raises CheckFailed naming the control run."""
    try:
        check(*args)
    except CheckFailed as e:
        return str(e).splitlines()[0]
    raise CheckFailed(f"{what} passed the check it must fail")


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
# How long a server the suites start (Xvfb, jackd) may take to be ready:
# well under a second on an idle machine.
SERVER_START_SECONDS = 120


def fresh_work(build, work, default):
    """A suite's scratch folder (work, or default inside the build folder),
    emptied, with a home folder of its own: returns (work, home)."""
    work = os.path.abspath(work) if work else os.path.join(os.path.abspath(build), default)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    return work, home


def private_env(home, **extra):
    """This environment with HOME, the configuration and the cache in home and
    no DISPLAY, so a host's settings, caches and windows stay the suite's;
    then the extra variables."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


class Server:
    """A process the suite started for the others to use (an X server, a JACK
    server), stopped when done: `with Server(...) as server:`."""

    proc, label = None, "server"

    def stop(self):
        return stop(self.proc, self.label)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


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


class Xvfb(Server):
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
            # Until its socket exists, or it exits (another server took the
            # display first).
            try:
                wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), f"Xvfb :{number}'s socket",
                         SERVER_START_SECONDS, proc)
            except CheckFailed:
                stop(proc, f"Xvfb :{number}")
                continue
            self.proc, self.display, self.label = proc, f":{number}", f"Xvfb :{number}"
            break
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
