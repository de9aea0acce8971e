#!/usr/bin/env python3
# FrameworkFault.x11-atoms: the framework's Linux windows on an X server without the window manager's atoms.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the framework's Linux windows still die on an X server where
no window manager has interned its atoms, which is why the harness's private
X servers for windows without a window manager intern them first
(tests/acceptance/harness.py, Xvfb(keep_atoms=True)).

The framework (JUCE 7.0.5 and 8.0.6) looks up WM_PROTOCOLS and the other
window manager atoms "only if they exist", and sets the WM_PROTOCOLS property
of every window it opens without checking what it got: on a bare server that
is atom 0, and the server answers BadAtom to that X_ChangeProperty, which
ends the program.

Usage: x11_atoms.py BUILD_DIR

Opens the ZEPH editor with the host-test program's --show-editor mode twice,
each time on a fresh private X server: on a bare one, where it must die with
BadAtom (the check fails, naming keep_atoms, if it opens); and on one where
this script has interned the atoms and holds a connection open so that the
server keeps them, where it must open (so that what the first run shows is
the missing atoms and nothing else).
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "acceptance"))
from harness import WINDOW_MANAGER_ATOMS, CheckFailed, Xvfb, artefacts, stop  # noqa: E402


def show_editor(program, bundle, env, work, name, timeout=60):
    """Runs the program's --show-editor mode until the editor is open (and
    then lets it close) or the program ends. Returns (opened, exit code,
    output)."""
    ready = os.path.join(work, f"{name}.ready")
    log_path = os.path.join(work, f"{name}.log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([program, f"--vst3={bundle}", f"--show-editor={ready}"], env=env, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None \
                and not (os.path.exists(ready) and os.path.getsize(ready) > 0):
            time.sleep(0.1)
        opened = os.path.exists(ready) and os.path.getsize(ready) > 0
        if opened:
            open(ready + ".done", "w").close()
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
    finally:
        if proc.poll() is None:
            open(ready + ".done", "w").close()
            stop(proc, name, grace=10)
    return opened, code, open(log_path, errors="replace").read()


def intern_atoms(display):
    """Interns the window manager's atoms on display and returns the open
    connection (the server forgets its atoms when its last client leaves)."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise CheckFailed(f"cannot open {display} to intern the atoms")
    for atom in WINDOW_MANAGER_ATOMS:
        if x.XInternAtom(dpy, atom.encode(), 0) == 0:
            raise CheckFailed(f"{display} did not intern {atom}")
    x.XSync(dpy, 0)
    return x, dpy


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = artefacts(os.path.abspath(sys.argv[1]))
    program, bundle = found.get("ZEPH_HOST_TESTS"), found.get("ZEPH_VST3_BUNDLE")
    if not program or not os.path.exists(program):
        print("x11_atoms.py: no host-test program in the build (scripts/build.sh zeph_host_tests)", file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="zeph-x11-atoms-")
    try:
        with Xvfb(work) as xvfb:
            opened, code, out = show_editor(program, bundle, xvfb.env(), work, "bare")
        if opened:
            raise CheckFailed("the framework's windows now open on an X server without the window manager's "
                              "atoms: keep_atoms in tests/acceptance/harness.py (and WINDOW_MANAGER_ATOMS) can go")
        if "BadAtom" not in out or "X_ChangeProperty" not in out:
            raise CheckFailed(f"on a bare X server the editor did not open, but not for BadAtom (exit {code}):\n{out}")
        print(f"still needed: on a bare X server the framework's window dies with BadAtom (exit {code})")

        with Xvfb(work) as xvfb:
            x, dpy = intern_atoms(xvfb.display)
            try:
                opened, code, out = show_editor(program, bundle, xvfb.env(), work, "atoms")
            finally:
                x.XCloseDisplay(ctypes.c_void_p(dpy))
        if not opened or code != 0:
            raise CheckFailed(f"with the window manager's atoms interned the editor did not open (exit {code}):\n{out}")
        print("with the atoms interned the editor opens")
    except CheckFailed as e:
        print(f"x11_atoms.py: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
