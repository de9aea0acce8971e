#!/usr/bin/env python3
"""The ZEPH Standalone app in a real window under Xvfb, driven with a real pointer.

Starts a private X server and the built app (no audio device needed), finds
the window, takes a screenshot and checks that the editor is there: found by
its two rules, the background, the logo mark and the five buttons at their
places, RMS selected and SET disabled (nothing measured yet). Then clicks PEAK and the second preset with xdotool and
checks the toggles after each click as the editor's rules say: PEAK on and
RMS off, both presets off and relabelled; then the clicked preset on.

Usage: standalone_window.py BUILD_DIR [--app PATH] [--work DIR]
Screenshots and logs go to BUILD_DIR/daw-standalone (kept as CI artefacts), or
to DIR with --work. --app starts another copy of the app (an unpacked
package's usr/bin/zeph) instead of the build's.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

from processes import CheckFailed, run

# Editor geometry (pixels from the editor's top-left corner) and colours.
EDITOR_W, EDITOR_H = 480, 460
RULE_X, RULE_LEN, UPPER_RULE_Y, LOWER_RULE_Y = 20, 440, 94, 380
BUTTONS = {  # name: (x, y, w, h)
    "RMS": (42, 122, 84, 32),
    "PEAK": (134, 122, 84, 32),
    "preset0": (42, 190, 64, 32),
    "preset1": (114, 190, 64, 32),
    "RESET": (42, 334, 110, 38),
    "SET": (350, 334, 110, 38),
}
BACKGROUND = (0x0C, 0x0B, 0x09)
RULE = (0x2A, 0x27, 0x22)
ACCENT = (0xD9, 0x9A, 0x2B)
BORDER = (0x3A, 0x36, 0x2F)
SURFACE = (0x13, 0x12, 0x0F)
LOGO = (0xC6, 0x4A, 0x2A)


class Image:
    def __init__(self, path):
        ppm = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
        # Binary PPM: "P6", width, height, maxval, one whitespace byte, then RGB.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise CheckFailed(f"{path}: unexpected image format {fields}")
        self.w, self.h = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]
        self.path = path

    def px(self, x, y):
        i = 3 * (y * self.w + x)
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return bytes(b for yy in range(y, y + h) for b in self.data[3 * (yy * self.w + x):3 * (yy * self.w + x + w)])


def stop(proc, name, first=signal.SIGTERM, grace=10):
    """Stops a process the suite started, by its id: a polite signal, then SIGKILL."""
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


def find_editor(img):
    """The editor's top-left corner on screen, found from its two rules: runs of
    the rule colour 440 px long, 286 px apart."""
    rows = {}
    for y in range(img.h):
        run = 0
        for x in range(img.w):
            if img.px(x, y) == RULE:
                run += 1
                if run == RULE_LEN:
                    rows[y] = x - RULE_LEN + 1
            else:
                run = 0
    for y, x in rows.items():
        if rows.get(y + LOWER_RULE_Y - UPPER_RULE_Y) == x:
            return x - RULE_X, y - UPPER_RULE_Y
    raise CheckFailed(f"{img.path}: the editor's rules are not on screen (rule-coloured rows: {sorted(rows)[:10]})")


def button_state(img, origin, name):
    """"on" when the button is drawn selected (accent fill, 2 px accent outline),
    "off" when drawn enabled and not selected (1 px border outline, surface fill),
    "disabled" for the dim rule-coloured outline round a darker fill; anything
    else fails."""
    ox, oy = origin
    x, y, w, h = BUTTONS[name]
    edge, inner, fill = img.px(ox + x, oy + y + h // 2), img.px(ox + x + 1, oy + y + h // 2), img.px(ox + x + 3, oy + y + 3)
    if edge == ACCENT and inner == ACCENT and fill == ACCENT:
        return "on"
    if edge == BORDER and inner == SURFACE and fill == SURFACE:
        return "off"
    if edge == RULE and inner == fill and all(f < s for f, s in zip(fill, SURFACE)):
        return "disabled"
    raise CheckFailed(f"{img.path}: button {name} is drawn in no known state "
                      f"(edge {edge}, inside edge {inner}, fill {fill})")


def check_editor(img, origin):
    ox, oy = origin
    if ox < 0 or oy < 0 or ox + EDITOR_W > img.w or oy + EDITOR_H > img.h:
        raise CheckFailed(f"{img.path}: the editor at {origin} does not fit on the screen")
    # The background: the free space right of the MODE row is the editor's
    # background colour with its dot texture, nothing else.
    area = [img.px(ox + x, oy + y) for x in range(240, 460) for y in range(124, 152)]
    share = sum(p == BACKGROUND for p in area) / len(area)
    if share < 0.7:
        raise CheckFailed(f"{img.path}: only {share:.0%} of the free space has the background colour")
    # The logo mark: a disc in its colour at (29, 27) and anti-aliased rays around it.
    near = sum(all(abs(a - b) <= 48 for a, b in zip(img.px(ox + x, oy + y), LOGO))
               for x in range(16, 43) for y in range(14, 41))
    if img.px(ox + 29, oy + 27) != LOGO or near < 40:
        raise CheckFailed(f"{img.path}: the logo mark is missing (centre {img.px(ox + 29, oy + 27)}, "
                          f"{near} pixels near its colour)")
    return share


def main():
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
    app = os.path.abspath(args.app) if args.app else os.path.join(build, "Zeph_artefacts", "Release", "Standalone", "ZEPH")
    work = os.path.abspath(args.work) if args.work else os.path.join(build, "daw-standalone")
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    started = time.monotonic()

    # A private X server on a free display number from :90 up, away from :0,
    # where the framework's headless tests would connect with DISPLAY unset.
    xvfb, display = None, None
    app_proc = None
    notes = []
    try:
        for number in range(90, 130):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"),
                                    start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and xvfb.poll() is None \
                    and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
                time.sleep(0.05)
            if xvfb.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{number}"):
                display = f":{number}"
                break
            notes.append(stop(xvfb, f"Xvfb :{number}"))
            xvfb = None
        if display is None:
            raise CheckFailed("Xvfb did not start on any display from :90 to :129")
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        app_proc = subprocess.Popen([app], env=env, stdout=open(os.path.join(work, "app.log"), "w"),
                                    stderr=subprocess.STDOUT, start_new_session=True)

        window = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and window is None:
            if app_proc.poll() is not None:
                raise CheckFailed(f"the app exited with {app_proc.returncode} before showing a window")
            code, out = run(["xdotool", "search", "--onlyvisible", "--name", "^ZEPH$"], env)
            if code == 0 and out.split():
                window = out.split()[0]
            else:
                time.sleep(0.2)
        if window is None:
            raise CheckFailed("no window named ZEPH appeared within 30 s")
        _, geometry = run(["xdotool", "getwindowgeometry", window], env)
        print(f"ok   window {window} on display {display}: {' '.join(geometry.split()[2:])}")

        def screenshot(name, settle=1.0):
            time.sleep(settle)  # two refreshes of the 33 ms timer and the repaint
            path = os.path.join(work, f"{name}.png")
            code, out = run(["import", "-window", "root", path], env)
            if code != 0:
                raise CheckFailed(f"screenshot failed: {out}")
            return Image(path)

        def click(origin, name):
            ox, oy = origin
            x, y, w, h = BUTTONS[name]
            for cmd in (["xdotool", "mousemove", "--sync", str(ox + x + w // 2), str(oy + y + h // 2), "click", "1"],
                        # Away again, so the shot shows the button without its hover fill.
                        ["xdotool", "mousemove", "--sync", "1", "1"]):
                code, out = run(cmd, env)
                if code != 0:
                    raise CheckFailed(f"{' '.join(cmd)} failed: {out}")

        def expect(img, origin, states):
            got = {name: button_state(img, origin, name) for name in states}
            if got != states:
                raise CheckFailed(f"{img.path}: buttons {got}, expected {states}")
            return ", ".join(f"{k} {v}" for k, v in got.items())

        shot = screenshot("1-opened", settle=2.0)
        origin = find_editor(shot)
        share = check_editor(shot, origin)
        print(f"ok   editor at {origin} on screen: background {share:.0%} of the free space, logo, "
              + expect(shot, origin, {"RMS": "on", "PEAK": "off", "preset0": "off", "preset1": "off",
                                      "RESET": "off", "SET": "disabled"}))

        click(origin, "PEAK")
        after_peak = screenshot("2-peak-clicked")
        if find_editor(after_peak) != origin:
            raise CheckFailed("the editor moved")
        states = expect(after_peak, origin, {"RMS": "off", "PEAK": "on", "preset0": "off", "preset1": "off"})
        relabelled = [name for name in ("preset0", "preset1")
                      if shot.region(origin[0] + BUTTONS[name][0] + 8, origin[1] + BUTTONS[name][1] + 4, 48, 24)
                      != after_peak.region(origin[0] + BUTTONS[name][0] + 8, origin[1] + BUTTONS[name][1] + 4, 48, 24)]
        if relabelled != ["preset0", "preset1"]:
            raise CheckFailed(f"after PEAK only {relabelled} changed their text; both presets must be relabelled")
        print(f"ok   PEAK clicked: {states}, both preset texts changed")

        click(origin, "preset1")
        after_preset = screenshot("3-preset-clicked")
        states = expect(after_preset, origin, {"RMS": "off", "PEAK": "on", "preset0": "off", "preset1": "on"})
        print(f"ok   second preset clicked: {states}")

        notes.append(stop(app_proc, "ZEPH", first=signal.SIGINT))
        settings = os.path.join(home, ".config", "ZEPH.settings")
        if os.path.exists(settings):
            notes.append(f"settings saved to {os.path.relpath(settings, work)}")
    except (CheckFailed, subprocess.CalledProcessError, OSError) as e:
        print(f"FAIL {e}")
        return 1
    finally:
        if app_proc is not None and app_proc.poll() is None:
            notes.append(stop(app_proc, "ZEPH", first=signal.SIGINT))
        if xvfb is not None:
            notes.append(stop(xvfb, "Xvfb"))
        for n in notes:
            print(f"note {n}")
        print(f"Standalone suite: screenshots in {work}, {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
