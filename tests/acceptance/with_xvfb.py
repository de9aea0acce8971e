#!/usr/bin/env python3
# with_xvfb: runs a command on a private X server that has the window manager's atoms, for test programs that open windows.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Usage: with_xvfb.py [--screen WxHxD] CMD [ARG...]

Starts a private X server (harness.Xvfb) that keeps its atoms and has the
window manager's atoms interned: the framework's Linux windows die with
BadAtom on a bare X server without them (JUCE 7.0.5 and 8.0.6,
FrameworkFault.x11-atoms). Runs CMD there with DISPLAY set, and exits with
its exit status. The server goes when the command ends, whatever way.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Xvfb  # noqa: E402


def main(argv):
    screen = "1280x1024x24"
    if len(argv) >= 2 and argv[0] == "--screen":
        screen, argv = argv[1], argv[2:]
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="zeph-xvfb-") as work, Xvfb(work, screen=screen, keep_atoms=True) as x:
        return subprocess.run(argv, env=x.env()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
