#!/usr/bin/env python3
# The editor comparison of the Windows stage: Linux and Windows screenshots side by side.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares two screenshots of the ZEPH editor: the Linux VST3's and the
Windows VST3's under Wine, both opened by the same hosting program.

usage: compare_editor.py LINUX.png WINDOWS.png [SCALE]

SCALE (default 1) is the scale both editors were opened at: the run length
that makes a shape grows with it, as the fills and lines do, while the text
of the large readouts, scaled too, stays below it.

Both platforms draw with the framework's own software renderer, so panels,
buttons, lines and the logo come out pixel for pixel the same; the text does
not, because each platform resolves the editor's monospaced typeface to a font
of its own (and rasterises glyphs with its own font engine). The check is
therefore on the layout, not on every pixel:

  * the two pictures have the same size;
  * they have the same shapes at the same places: every connected shape of
    pixels that lie on a straight run of at least RUN pixels of one colour
    other than the background (button fills and borders, separator lines;
    text never makes such runs, and text inside a fill leaves its box as it
    is) has the same colour and the same bounding box in both;
  * at least MIN_NEAR of the pixels are within 10 % of each other: the text
    may differ, not more than the text.

It prints how close the pixels are (identical, within 10 %, mean difference)
and the shapes compared, and checks itself on two pictures that must fail:
the Windows picture moved 3 px to the right, and the Windows picture with its
lower half moved 6 px down.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import Image  # noqa: E402

RUN = 24
MIN_NEAR = 0.95


def load(path):
    """(width, height, rows of (r, g, b) tuples)."""
    image = Image(path)
    return image.w, image.h, image.rows()


def background(rows):
    """The editor's background: its most common colour."""
    counts = {}
    for row in rows:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    return max(counts, key=counts.get)


def structure(width, height, rows):
    """Map of (x, y) -> colour for the pixels on a run of >= RUN equal
    pixels of a colour other than the background's."""
    found = {}
    skip = background(rows)
    for y in range(height):
        x = 0
        while x < width:
            end = x
            while end + 1 < width and rows[y][end + 1] == rows[y][x]:
                end += 1
            if end - x + 1 >= RUN and rows[y][x] != skip:
                for i in range(x, end + 1):
                    found[(i, y)] = rows[y][x]
            x = end + 1
    for x in range(width):
        y = 0
        while y < height:
            end = y
            while end + 1 < height and rows[end + 1][x] == rows[y][x]:
                end += 1
            if end - y + 1 >= RUN and rows[y][x] != skip:
                for i in range(y, end + 1):
                    found[(x, i)] = rows[y][x]
            y = end + 1
    return found


def boxes(image):
    """The layout: (colour, left, top, right, bottom) of every connected
    shape of structural pixels of one colour. Text inside a fill leaves holes
    in it but does not change its box."""
    found = structure(*image)
    seen = set()
    result = []
    for start in found:
        if start in seen:
            continue
        colour = found[start]
        seen.add(start)
        stack = [start]
        left, top = start
        right, bottom = start
        while stack:
            x, y = stack.pop()
            left, right = min(left, x), max(right, x)
            top, bottom = min(top, y), max(bottom, y)
            for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if n not in seen and found.get(n) == colour:
                    seen.add(n)
                    stack.append(n)
        result.append((colour, left, top, right, bottom))
    return sorted(result)


def layout_difference(a, b):
    """The boxes found in only one of the two pictures."""
    ba, bb = set(boxes(a)), set(boxes(b))
    return sorted(ba - bb), sorted(bb - ba), len(ba)


def pixel_closeness(a, b):
    width, height, ra = a
    rb = b[2]
    identical = near = 0
    total_diff = 0
    for y in range(height):
        for x in range(width):
            pa, pb = ra[y][x], rb[y][x]
            d = max(abs(pa[i] - pb[i]) for i in range(3))
            total_diff += sum(abs(pa[i] - pb[i]) for i in range(3))
            identical += d == 0
            near += d <= 25  # within 10 % of full scale
    n = width * height
    return identical / n, near / n, total_diff / (3 * n)


def shifted_right(image, by):
    width, height, rows = image
    return width, height, [[row[0]] * by + row[:width - by] for row in rows]


def region_moved_down(image, x0, y0, w, h, by):
    width, height, rows = image
    out = [list(row) for row in rows]
    for y in range(y0 + h - 1, y0 - 1, -1):
        for x in range(x0, x0 + w):
            out[y + by][x] = rows[y][x]
    return width, height, out


def main():
    global RUN
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    if len(sys.argv) == 4:
        RUN = round(RUN * float(sys.argv[3]))
    linux, windows = load(sys.argv[1]), load(sys.argv[2])
    print(f"  sizes: Linux {linux[0]}x{linux[1]}, Windows {windows[0]}x{windows[1]}")
    if linux[:2] != windows[:2]:
        print("  layout differs: the editors are not the same size", file=sys.stderr)
        return 1

    identical, near, mean = pixel_closeness(linux, windows)
    print(f"  pixels identical: {identical:.2%}; within 10 %: {near:.2%}; "
          f"mean difference {mean:.2f} of 255")
    only_linux, only_windows, count = layout_difference(linux, windows)
    print(f"  layout: {count} shapes in the Linux editor (fills, borders, lines: runs of >= {RUN} "
          f"equal pixels), {len(only_linux)} missing or moved in the Windows one, "
          f"{len(only_windows)} there only")

    # The check must be able to fail: a moved picture and a moved part.
    width, height = linux[:2]
    controls = {
        "Windows picture moved 3 px right": shifted_right(windows, 3),
        "Windows picture with its lower half moved 6 px down":
            region_moved_down(windows, 0, height // 2, width, height // 2 - 6, 6),
    }
    for name, changed in controls.items():
        missing, extra, _ = layout_difference(linux, changed)
        print(f"  control, {name}: {len(missing)} shapes missing or moved")
        if not missing and not extra:
            print(f"  the layout check does not notice: {name}", file=sys.stderr)
            return 1

    if near < MIN_NEAR:
        print(f"  more than the text differs: only {near:.2%} of the pixels are within 10 %",
              file=sys.stderr)
        return 1
    if only_linux or only_windows:
        for box in only_linux:
            print(f"  only in the Linux editor: colour {box[0]} at {box[1:]}", file=sys.stderr)
        for box in only_windows:
            print(f"  only in the Windows editor: colour {box[0]} at {box[1:]}", file=sys.stderr)
        print("  layout differs between the Linux and the Windows editor", file=sys.stderr)
        return 1
    print("  same layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
