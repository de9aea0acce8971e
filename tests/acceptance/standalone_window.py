#!/usr/bin/env python3
# The Standalone app suite of the hosts stage.
# SPDX-License-Identifier: GPL-3.0-or-later
"""The ZEPH Standalone app in a real window under Xvfb, driven with a real pointer.

Starts a private X server and the built app (no audio device needed), finds
the window, takes a screenshot and checks that the editor is there: found by
its two rules, the background, the logo mark and the six buttons at their
places, RMS selected and SET disabled (nothing measured yet). Then clicks PEAK and the second preset with xdotool and
checks the toggles after each click as the editor's rules say: PEAK on and
RMS off, both presets off and relabelled; then the clicked preset on.

Then the session window, opened from the app's window by the right-click
menu's "Session..." and asked for again with Ctrl + Shift + S: one window,
its one row, SET ALL disabled.

Then the same app on a desktop scaled to 2: a 2560 x 1600 screen at 192 dpi
whose XSETTINGS manager (started here, as a desktop session runs one) says
Gdk/WindowScalingFactor 2, with the work area a window manager publishes
(_NET_WORKAREA; without it the framework takes every screen at scale 1). The window must open at twice its size with the editor drawn
at twice the size; then Ctrl + = makes it 125 % of that (the user's zoom on
top of the desktop's) and 200 % chosen from the right-click menu twice the
size again, each choice found in the preference file.

Usage: standalone_window.py BUILD_DIR [--app PATH] [--work DIR]
Screenshots and logs go to BUILD_DIR/daw-standalone (kept as CI artefacts), or
to DIR with --work. --app starts another copy of the app (an unpacked
package's usr/bin/zeph) instead of the build's.
"""

import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (CheckFailed, Image, Xvfb, artefacts, private_env, run, stop, wait_for,  # noqa: E402
                     wait_until_passes)

# Bounds of the waits for the app: each event takes well under a second on an
# idle machine. The app's window to appear (its start, a few seconds at
# most); a window, a menu or a size to follow an action; a picture on
# screen to reach the state an action leads to (the 33 ms refresh, the
# repaint).
START_SECONDS = 180
WINDOW_SECONDS = 120
PICTURE_SECONDS = 120

# The editor's geometry (pixels from its top-left corner, at 100 %) and the
# colours the checks look for, as the built editor describes itself
# (zeph_editor_snapshot --describe): set by load_geometry.
EDITOR_W = EDITOR_H = RULE_X = RULE_LEN = UPPER_RULE_Y = LOWER_RULE_Y = 0
LOGO_X = LOGO_Y = 0
BUTTONS = {}  # name: (x, y, w, h)
BACKGROUND = RULE = ACCENT = BORDER = SURFACE = LOGO = (0, 0, 0)
SESSION = {}  # the session window's geometry and colours (see load_geometry)


def load_geometry(build, work):
    """Asks the build's editor for its geometry and palette."""
    global EDITOR_W, EDITOR_H, RULE_X, RULE_LEN, UPPER_RULE_Y, LOWER_RULE_Y, LOGO_X, LOGO_Y, BUTTONS
    global BACKGROUND, RULE, ACCENT, BORDER, SURFACE, LOGO, SESSION
    path = os.path.join(work, "editor.json")
    code, out = run([artefacts(build)["ZEPH_EDITOR_SNAPSHOT"], f"--describe={path}"], timeout=60)
    if code != 0:
        raise CheckFailed(f"zeph_editor_snapshot --describe failed ({code}):\n{out}")
    with open(path) as f:
        d = json.load(f)
    EDITOR_W, EDITOR_H = d["width"], d["height"]
    rules = d["rules"]
    RULE_X, RULE_LEN, UPPER_RULE_Y, LOWER_RULE_Y = rules["x"], rules["length"], rules["upperY"], rules["lowerY"]
    LOGO_X, LOGO_Y = d["logo"]
    BUTTONS = {name: tuple(bounds) for name, bounds in d["buttons"].items()}
    rgb = {name: tuple(bytes.fromhex(value)) for name, value in d["colours"].items()}
    BACKGROUND, RULE, ACCENT = rgb["background"], rgb["rule"], rgb["accent"]
    BORDER, SURFACE, LOGO = rgb["border"], rgb["surface"], rgb["logo"]
    SESSION = dict(d["session"])
    for name in ("selectedRow", "disabledFill"):
        SESSION[name] = tuple(bytes.fromhex(SESSION[name]))


def find_editor(img, scale=1):
    """The editor's top-left corner on screen, found from its two rules: runs of
    the rule colour RULE_LEN long, LOWER_RULE_Y - UPPER_RULE_Y apart (times the
    scale, which also makes each rule that many rows thick)."""
    rows = {}
    rule_len = round(RULE_LEN * scale)
    pixel, stride = bytes(RULE), 3 * img.w
    needle = pixel * rule_len
    for y in range(img.h):
        row = img.data[y * stride:(y + 1) * stride]
        at = row.find(needle)
        while at >= 0:
            if at % 3:
                at = row.find(needle, at + 1)
                continue
            rows[y] = at // 3  # the start of the row's last run
            while row[at:at + 3] == pixel:
                at += 3
            at = row.find(needle, at)
    for y, x in sorted(rows.items()):
        if rows.get(y + (LOWER_RULE_Y - UPPER_RULE_Y) * scale) == x and rows.get(y - 1) != x:
            return x - RULE_X * scale, y - UPPER_RULE_Y * scale
    raise CheckFailed(f"{img.path}: the editor's rules are not on screen at scale {scale} "
                      f"(rule-coloured rows: {sorted(rows)[:10]})")


def button_state(img, origin, name, scale=1):
    """"on" when the button is drawn selected (accent fill, 2 px accent outline),
    "off" when drawn enabled and not selected (1 px border outline, surface fill),
    "disabled" for the dim rule-coloured outline round a darker fill; anything
    else fails. Pixels are logical ones times the scale."""
    ox, oy = origin
    x, y, w, h = (v * scale for v in BUTTONS[name])
    edge = img.px(ox + x, oy + y + h // 2)
    inner = img.px(ox + x + scale, oy + y + h // 2)
    fill = img.px(ox + x + 3 * scale, oy + y + 3 * scale)
    if edge == ACCENT and inner == ACCENT and fill == ACCENT:
        return "on"
    if edge == BORDER and inner == SURFACE and fill == SURFACE:
        return "off"
    if edge == RULE and inner == fill and all(f < s for f, s in zip(fill, SURFACE)):
        return "disabled"
    raise CheckFailed(f"{img.path}: button {name} is drawn in no known state "
                      f"(edge {edge}, inside edge {inner}, fill {fill})")


def inside(origin, name):
    """The part of a button inside its outline and the hover ring, where its
    text is: (x, y, w, h) on screen."""
    x, y, w, h = BUTTONS[name]
    return origin[0] + x + 8, origin[1] + y + 4, w - 16, h - 8


def check_editor(img, origin, scale=1):
    ox, oy = origin
    if ox < 0 or oy < 0 or ox + EDITOR_W * scale > img.w or oy + EDITOR_H * scale > img.h:
        raise CheckFailed(f"{img.path}: the editor at {origin} does not fit on the screen")
    # The background: the free space right of the MODE row (from the PEAK
    # button's right plus a margin to the rules' end, inside the row) is the
    # editor's background colour with its dot texture, nothing else.
    px_, py_, pw_, ph_ = BUTTONS["PEAK"]
    area = [img.px(ox + x, oy + y) for x in range((px_ + pw_ + 22) * scale, (RULE_X + RULE_LEN) * scale)
            for y in range((py_ + 2) * scale, (py_ + ph_ - 2) * scale)]
    share = sum(p == BACKGROUND for p in area) / len(area)
    if share < 0.7:
        raise CheckFailed(f"{img.path}: only {share:.0%} of the free space has the background colour")
    # The logo mark: a disc in its colour at its centre and anti-aliased rays around it.
    near = sum(all(abs(a - b) <= 48 for a, b in zip(img.px(ox + x, oy + y), LOGO))
               for x in range((LOGO_X - 13) * scale, (LOGO_X + 14) * scale)
               for y in range((LOGO_Y - 13) * scale, (LOGO_Y + 14) * scale))
    centre = img.px(ox + LOGO_X * scale, oy + LOGO_Y * scale)
    if centre != LOGO or near < 40 * scale * scale:
        raise CheckFailed(f"{img.path}: the logo mark is missing (centre {centre}, {near} pixels near its colour)")
    return share


# Xlib through ctypes, for the XSETTINGS manager below.
def _xlib():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    return x


def desktop_session(display, scaling_factor, width, height):
    """Runs in a child process and plays the two parts of a desktop session
    that the framework reads a display's scale from: the window manager's
    work area on the root window (_NET_WORKAREA), and an XSETTINGS manager
    that owns the selection of screen 0 and publishes one integer setting,
    Gdk/WindowScalingFactor, as a settings daemon does (freedesktop.org
    XSETTINGS, little-endian). Never returns; the parent stops it by its id."""
    x = _xlib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        os._exit(3)
    root = x.XDefaultRootWindow(dpy)
    # Format 32 property data is passed to Xlib as C longs.
    workarea = (ctypes.c_long * 4)(0, 0, width, height)
    x.XChangeProperty(dpy, root, x.XInternAtom(dpy, b"_NET_WORKAREA", 0), 6, 32, 0,  # 6: XA_CARDINAL
                      ctypes.cast(workarea, ctypes.c_char_p), 4)
    window = x.XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0)
    settings_atom = x.XInternAtom(dpy, b"_XSETTINGS_SETTINGS", 0)
    selection = x.XInternAtom(dpy, b"_XSETTINGS_S0", 0)
    name = b"Gdk/WindowScalingFactor"
    padded = name + b"\0" * (-len(name) % 4)
    setting = struct.pack("<BBH", 0, 0, len(name)) + padded + struct.pack("<Ii", 1, scaling_factor)
    data = struct.pack("<B3xII", 0, 1, 1) + setting
    x.XChangeProperty(dpy, window, settings_atom, settings_atom, 8, 0, data, len(data))
    x.XSetSelectionOwner(dpy, selection, window, 0)
    x.XFlush(dpy)
    ok = x.XGetSelectionOwner(dpy, selection) == window
    sys.stdout.write("ready\n" if ok else "not the owner\n")
    sys.stdout.flush()
    while True:
        time.sleep(60)


class Session:
    """The app on one X server, with the helpers that look at and drive it."""

    def __init__(self, app, work, home, display, name):
        self.work, self.name = work, name
        self.env = private_env(home, DISPLAY=display)
        self.log = os.path.join(work, f"app-{name}.log")
        self.proc = subprocess.Popen([app], env=self.env, stdout=open(self.log, "w"), stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.window = wait_for(lambda: self.windows("^ZEPH$"), f"the app ({name}) to show a window named ZEPH",
                               START_SECONDS, self.proc, poll=0.2, details=self.last_output)[0]

    def last_output(self):
        with open(self.log, errors="replace") as f:
            return "the app's last output:\n" + "\n".join(f.read().splitlines()[-8:])

    def windows(self, name=None):
        """The visible windows, or those whose name matches the pattern."""
        code, out = run(["xdotool", "search", "--onlyvisible", "--name", name or ""], self.env)
        return out.split() if code == 0 else []

    def new_window(self, before, what):
        """Waits for a visible window that is not among `before` (a menu the
        framework opens as a window of its own) and returns it."""
        return wait_for(lambda: [w for w in self.windows() if w not in before], what, WINDOW_SECONDS, self.proc)[0]

    def picture(self, window):
        """A window's pixels, to see that it changed."""
        return subprocess.run(["import", "-window", window, "rgb:-"], env=self.env, capture_output=True).stdout

    def open_menu(self, before):
        """The menu a right-click opened: once it is a window, the pointer
        moves off it (so no item stays highlighted under it), and the menu is
        waited for until it is drawn and holds still."""
        menu = self.new_window(before, "the right-click menu to open")
        self.xdotool("mousemove", "--sync", "1", "1")
        last = [b""]

        def drawn_and_still():
            now = self.picture(menu)
            drawn = len({now[i:i + 3] for i in range(0, len(now), 3 * 97)}) > 1
            still = now == last[0]
            last[0] = now
            return drawn and still

        wait_for(drawn_and_still, "the right-click menu to be drawn", WINDOW_SECONDS, self.proc)
        return menu

    def menu_keys(self, menu, *keys):
        """Types keys into an open menu (through the X server's XTEST: the
        framework hands them to its modal menu), each but the last, which
        chooses, once the menu shows the one before: its picture changes."""
        for key in keys[:-1]:
            before = self.picture(menu)
            self.xdotool("key", key)
            wait_for(lambda: self.picture(menu) != before, f"the menu to show the key {key}", WINDOW_SECONDS,
                     self.proc)
        self.xdotool("key", keys[-1])

    def geometry(self, window=None):
        """(width, height) of the app's X window, or of another of its windows."""
        _, out = run(["xdotool", "getwindowgeometry", "--shell", window or self.window], self.env)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, name):
        path = os.path.join(self.work, f"{name}.png")
        code, out = run(["import", "-window", "root", path], self.env)
        if code != 0:
            raise CheckFailed(f"screenshot failed: {out}")
        return Image(path)

    def shown(self, name, check, what):
        """Screenshots (NAME.png, the last one kept) until check(picture)
        passes, and returns what it returns: the screen reaches what an action
        leads to one refresh and one repaint later, however long those take."""
        return wait_until_passes(lambda: check(self.screenshot(name)), what, PICTURE_SECONDS, self.proc, poll=0.3)

    def click(self, origin, name, scale=1):
        ox, oy = origin
        x, y, w, h = (v * scale for v in BUTTONS[name])
        for cmd in (["xdotool", "mousemove", "--sync", str(ox + x + w // 2), str(oy + y + h // 2), "click", "1"],
                    # Away again, so the shot shows the button without its hover fill.
                    ["xdotool", "mousemove", "--sync", "1", "1"]):
            code, out = run(cmd, self.env)
            if code != 0:
                raise CheckFailed(f"{' '.join(cmd)} failed: {out}")

    def key(self, *keys):
        self.xdotool("key", "--window", self.window, *keys)

    def xdotool(self, *args):
        code, out = run(["xdotool", *args], self.env)
        if code != 0:
            raise CheckFailed(f"xdotool {' '.join(args)} failed: {out}")

    def stop(self):
        return stop(self.proc, f"ZEPH ({self.name})", first=signal.SIGINT)


def expect(img, origin, states, scale=1):
    got = {name: button_state(img, origin, name, scale) for name in states}
    if got != states:
        raise CheckFailed(f"{img.path}: buttons {got}, expected {states}")
    return ", ".join(f"{k} {v}" for k, v in got.items())


def at_scale_one(app, work, notes):
    """The window at 100 %: the editor found and clicked."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    xvfb = Xvfb(work, "1024x768x24")
    display = xvfb.display
    session = None
    try:
        session = Session(app, work, home, display, "scale1")

        def opened(shot):
            origin = find_editor(shot)
            share = check_editor(shot, origin)
            return shot, origin, share, expect(shot, origin, {"RMS": "on", "PEAK": "off", "preset0": "off",
                                                              "preset1": "off", "RESET": "off", "SET": "disabled"})

        shot, origin, share, states = session.shown("1-opened", opened, "the editor drawn in the app's window")
        w, h = session.geometry()
        print(f"ok   window {session.window} on display {display}: {w}x{h}")
        print(f"ok   editor at {origin} on screen: background {share:.0%} of the free space, logo, {states}")

        def peak_on(after_peak):
            if find_editor(after_peak) != origin:
                raise CheckFailed("the editor moved")
            states = expect(after_peak, origin, {"RMS": "off", "PEAK": "on", "preset0": "off", "preset1": "off"})
            relabelled = [name for name in ("preset0", "preset1")
                          if shot.region(*inside(origin, name)) != after_peak.region(*inside(origin, name))]
            if relabelled != ["preset0", "preset1"]:
                raise CheckFailed(f"after PEAK only {relabelled} changed their text; both presets must be relabelled")
            return states

        session.click(origin, "PEAK")
        states = session.shown("2-peak-clicked", peak_on, "the editor to show PEAK clicked")
        print(f"ok   PEAK clicked: {states}, both preset texts changed")

        session.click(origin, "preset1")
        states = session.shown("3-preset-clicked", lambda after_preset: expect(
            after_preset, origin, {"RMS": "off", "PEAK": "on", "preset0": "off", "preset1": "on"}),
            "the editor to show the second preset clicked")
        print(f"ok   second preset clicked: {states}")

        notes.append(session.stop())
        settings = os.path.join(home, ".config", "ZEPH.settings")
        if os.path.exists(settings):
            notes.append(f"settings saved to {os.path.relpath(settings, work)}")
        return w, h
    finally:
        if session is not None and session.proc.poll() is None:
            notes.append(session.stop())
        notes.append(xvfb.stop())


def session_window(app, work, notes):
    """The session window, opened from the app's window by its right-click
    menu's "Session..." and asked for again with Ctrl + Shift + S: one window
    named "ZEPH session", at its size, with one row (the app's one instance)
    and SET ALL disabled (nothing measured: no audio device here)."""
    home = os.path.join(work, "home-session")
    os.makedirs(home)
    xvfb = Xvfb(work, "1280x1024x24")
    session = None
    try:
        session = Session(app, work, home, xvfb.display, "session")
        ox, oy = session.shown("session-1-before", find_editor, "the editor drawn in the app's window")

        # Right-click on the background between the MODE row and TARGET; once
        # the menu is open, its last item with the keyboard.
        _, y, _, h = BUTTONS["RMS"]
        before = session.windows()
        session.xdotool("mousemove", "--sync", str(ox + 300), str(oy + y + h + 8), "click", "3")
        session.menu_keys(session.open_menu(before), "Up", "Return")

        found = wait_for(lambda: session.windows("^ZEPH session$"),
                         "a window named \"ZEPH session\" after the menu's \"Session...\"", WINDOW_SECONDS, session.proc)
        if len(found) != 1:
            raise CheckFailed(f"after the menu's \"Session...\": {len(found)} windows named \"ZEPH session\"")
        window = found[0]
        _, out = run(["xdotool", "getwindowgeometry", "--shell", window], session.env)
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        wx, wy, ww, wh = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if (ww, wh) != (SESSION["width"], SESSION["height"]):
            raise CheckFailed(f"the session window is {ww}x{wh}, expected {SESSION['width']}x{SESSION['height']}")
        print(f"ok   \"Session...\" opened the session window {window}: {ww}x{wh}")

        def one_row(shot):
            tx, ty, _, _ = SESSION["table"]
            row = SESSION["rowHeight"]
            # The one row, selected: its fill between the name and mode
            # columns; below it, the table's empty background.
            first = shot.px(wx + tx + 152, wy + ty + 3)
            second = shot.px(wx + tx + 152, wy + ty + row + row // 2)
            if first != SESSION["selectedRow"] or second != BACKGROUND:
                raise CheckFailed(f"{shot.path}: expected one selected row (fill {SESSION['selectedRow']}) and an "
                                  f"empty table below it ({BACKGROUND}); found {first} and {second}")
            bx, by, _, _ = SESSION["setAll"]
            set_all = shot.px(wx + bx + 4, wy + by + 4)
            if set_all != SESSION["disabledFill"]:
                raise CheckFailed(f"{shot.path}: SET ALL is drawn {set_all}, not disabled ({SESSION['disabledFill']})")

        session.shown("session-2-open", one_row, "the session window's one row and SET ALL")
        print("ok   one row (the app's instance), selected; SET ALL disabled")

        # Ctrl + Shift + S again, then Ctrl + =, whose zoom shows once the
        # framework has handled both keys (in order): the keys go to the
        # component with the keyboard focus, here the session window's table.
        sizes = {w: session.geometry(w) for w in (session.window, window)}
        session.key("ctrl+shift+s", "ctrl+equal")
        zoomed = wait_for(lambda: [w for w, size in sizes.items() if session.geometry(w) != size],
                          "Ctrl + Shift + S and Ctrl + = to be handled (a window zoomed)", WINDOW_SECONDS, session.proc)
        found = session.windows("^ZEPH session$")
        if found != [window]:
            raise CheckFailed(f"Ctrl + Shift + S asked again: windows {found}, expected the same one {window}")
        print(f"ok   Ctrl + Shift + S: the same window, no second one (the keys went to the "
              f"{'session' if zoomed == [window] else 'app'}'s window, whose Ctrl + = zoomed it)")
        notes.append(session.stop())
    finally:
        if session is not None and session.proc.poll() is None:
            notes.append(session.stop())
        notes.append(xvfb.stop())


def on_scaled_desktop(app, work, notes, unscaled):
    """The window on a 192-dpi desktop whose XSETTINGS say scale 2, with a
    window manager's work area: twice the size, then the user's zoom on top."""
    home = os.path.join(work, "home-scaled")
    os.makedirs(home)
    xvfb = Xvfb(work, "2560x1600x24", dpi=192)
    display = xvfb.display
    manager, session = None, None
    try:
        manager = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--desktop-session", display, "2",
                                    "2560", "1600"], stdout=subprocess.PIPE, text=True, start_new_session=True)
        # Its one line, once it owns the XSETTINGS selection.
        wait_for(lambda: select.select([manager.stdout], [], [], 0)[0], "the XSETTINGS manager to start",
                 WINDOW_SECONDS, manager)
        ready = manager.stdout.readline().strip()
        if ready != "ready":
            raise CheckFailed(f"the desktop session's XSETTINGS manager did not start ({ready!r})")

        session = Session(app, work, home, display, "scale2")

        def drawn_twice(shot):
            origin = find_editor(shot, scale=2)
            share = check_editor(shot, origin, scale=2)
            return origin, share, expect(shot, origin, {"RMS": "on", "PEAK": "off", "RESET": "off",
                                                        "SET": "disabled"}, scale=2)

        origin, share, states = session.shown("4-desktop-scale-2", drawn_twice,
                                              "the editor drawn at twice the size")
        w, h = session.geometry()
        if (w, h) != (2 * unscaled[0], 2 * unscaled[1]):
            raise CheckFailed(f"at desktop scale 2 the window is {w}x{h}, not twice {unscaled[0]}x{unscaled[1]}")
        print(f"ok   desktop scale 2 (XSETTINGS Gdk/WindowScalingFactor, 192 dpi): window {w}x{h}, "
              f"twice {unscaled[0]}x{unscaled[1]}")
        print(f"ok   editor drawn at twice the size at {origin}: rules 880 px long and 2 px thick, background "
              f"{share:.0%}, logo, {states}")

        # The user's zoom on top of the desktop's: Ctrl + = is one step, 125 %.
        # The window's frame (its title bar) keeps its size; the editor
        # inside grows by a quarter, all of it times the desktop's 2.
        def expected(zoom):
            return (2 * (unscaled[0] + EDITOR_W * (zoom - 100) // 100),
                    2 * (unscaled[1] + EDITOR_H * (zoom - 100) // 100))

        def stored_zoom():
            preferences = os.path.join(home, ".config", "ZEPH", "preferences.xml")
            if not os.path.exists(preferences):
                return None  # not written yet
            with open(preferences) as f:
                text = f.read()
            match = re.search(r'name="zoomPercent" val="(\d+)"', text)
            return int(match.group(1)) if match else None

        def zoomed_to(zoom, after):
            if session.geometry() != expected(zoom) or stored_zoom() != zoom:
                raise CheckFailed(f"after {after} the window is {session.geometry()} (expected {expected(zoom)}), "
                                  f"stored zoom {stored_zoom()}")

        session.key("ctrl+equal")
        wait_until_passes(lambda: zoomed_to(125, "Ctrl + ="), "the window and the stored zoom at 125 %",
                          WINDOW_SECONDS, session.proc)
        print(f"ok   Ctrl + = : window {session.geometry()}, 125 % on top of the desktop's 200 %, stored in "
              f"~/.config/ZEPH/preferences.xml")

        # The right-click menu on the background, right of the MODE row; its
        # last zoom item, 200 %, chosen with the keyboard (above "Session...").
        zoomed = session.shown("5-zoom-125", lambda shot: find_editor(shot, scale=2.5),
                               "the editor drawn at 125 % of twice the size")
        before = session.windows()
        session.xdotool("mousemove", "--sync", str(zoomed[0] + int(300 * 2.5)), str(zoomed[1] + int(140 * 2.5)))
        session.xdotool("click", "3")
        menu = session.open_menu(before)
        session.screenshot("6-zoom-menu")
        session.menu_keys(menu, "Up", "Up", "Return")
        wait_until_passes(lambda: zoomed_to(200, "choosing 200 % from the menu"),
                          "the window and the stored zoom at 200 %", WINDOW_SECONDS, session.proc)
        # (Four times 460 px is more than the screen's height: no screenshot.)
        print(f"ok   right-click menu, 200 %: window {session.geometry()}, stored")
        notes.append(session.stop())
    finally:
        if session is not None and session.proc.poll() is None:
            notes.append(session.stop())
        if manager is not None:
            notes.append(stop(manager, "desktop session"))
        notes.append(xvfb.stop())


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--desktop-session":
        desktop_session(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--app")
    parser.add_argument("--work")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing; scripts/deps.sh installs it")
            return 1
    build = os.path.abspath(args.build_dir)
    app = os.path.abspath(args.app) if args.app else artefacts(build)["ZEPH_STANDALONE"]
    work = os.path.abspath(args.work) if args.work else os.path.join(build, "daw-standalone")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.monotonic()
    notes = []
    try:
        load_geometry(build, work)
        unscaled = at_scale_one(app, work, notes)
        session_window(app, work, notes)
        on_scaled_desktop(app, work, notes, unscaled)
    except (CheckFailed, subprocess.CalledProcessError, OSError) as e:
        print(f"FAIL {e}")
        return 1
    finally:
        for n in notes:
            print(f"note {n}")
        print(f"Standalone suite: screenshots in {work}, {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
