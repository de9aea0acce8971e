#!/usr/bin/env python3
# The Windows stage's editor screenshot, taken on a private X server.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens ZEPH's editor with the host-test program's --show-editor mode on a
fresh private X server and captures the editor's window.

Usage: editor_screenshot.py OUT_PNG READY_FILE READY_ARG -- PROGRAM ARGS...

READY_FILE is where the program writes the editor's size ("W H") once it is
shown, READY_ARG the same file as the program names it (a Windows path for
the program under Wine); the program waits for READY_FILE.done before it
closes. The server keeps its atoms and has the window manager's interned
(harness.Xvfb keep_atoms): Wine interns what it needs itself, the framework's
Linux windows do not. The window is found by the editor's size wherever the
window system put it, and cut out of a screenshot of the whole screen.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import CheckFailed, Xvfb, sh, stop  # noqa: E402


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    out_png, ready, ready_arg, program = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[5:]
    work = os.path.dirname(os.path.abspath(out_png))
    name = os.path.splitext(os.path.basename(out_png))[0]
    log_path = os.path.join(work, f"{name}.log")
    with Xvfb(work, keep_atoms=True) as xvfb:
        env = xvfb.env()
        with open(log_path, "w") as log:
            proc = subprocess.Popen(program + [f"--show-editor={ready_arg}"], env=env, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and proc.poll() is None \
                    and not (os.path.exists(ready) and os.path.getsize(ready) > 0):
                time.sleep(0.1)
            if not (os.path.exists(ready) and os.path.getsize(ready) > 0):
                raise CheckFailed(f"the {name} editor did not open:\n" + open(log_path, errors="replace").read())
            width, height = open(ready).read().replace("\r", "").split()[:2]
            # xwininfo lists "WxH+X+Y  +ABSX+ABSY" for every window.
            tree = sh(["xwininfo", "-root", "-tree"], env=env)
            found = re.search(rf" {width}x{height}\+-?\d+\+-?\d+ +\+(-?\d+)\+(-?\d+)$", tree, re.M)
            if not found:
                raise CheckFailed(f"no {width}x{height} window on the {name} X server:\n{tree}")
            x, y = found.groups()
            sh(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", out_png], env=env)
            open(ready + ".done", "w").close()
            status = proc.wait(timeout=60)
            if status != 0:
                raise CheckFailed(f"the {name} hosting program failed (exit {status}):\n"
                                  + open(log_path, errors="replace").read())
            print(f"  {name}: {width}x{height} at +{x}+{y}, {out_png}")
        except (CheckFailed, subprocess.TimeoutExpired) as e:
            print(f"editor_screenshot.py: {e}", file=sys.stderr)
            return 1
        finally:
            if proc.poll() is None:
                open(ready + ".done", "w").close()
                stop(proc, name, grace=15)
    return 0


if __name__ == "__main__":
    sys.exit(main())
