// X11Parent: the test host's window that a CLAP editor embeds into, and a pointer to click with, on Xlib alone.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a Linux DAW gives a CLAP plug-in's editor: a window of its own on the
// X server ($DISPLAY) to put the editor in (clap_window.x11), resized when the
// plug-in asks. The tests look at the window the plug-in puts inside it (its
// size, its pixels) and click into it the way a user does: the pointer moves
// there and the window under it gets a button press and release; they type a
// key into it, and find and look at the plug-in's other windows on the same
// server by their names.
//
// Kept apart from the framework's headers, whose names collide with Xlib's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeph::clap_test
{
class X11Parent
{
public:
    // Opens $DISPLAY and maps a window of the given size; valid() is false
    // without an X server.
    X11Parent (uint32_t width, uint32_t height);
    ~X11Parent();

    bool valid() const;
    unsigned long window() const;
    void resize (uint32_t width, uint32_t height);

    struct Size
    {
        int width, height;
    };
    // The windows the plug-in put into this one, and the first one's size.
    int childCount() const;
    std::optional<Size> childSize() const;
    // The pixel at (x, y) of this window as 0xRRGGBB, or nothing.
    std::optional<uint32_t> pixel (int x, int y) const;

    // A viewable top-level window of the server with exactly this name, and
    // its size.
    std::optional<unsigned long> findWindow (const std::string& name) const;
    std::optional<Size> windowSize (unsigned long window) const;
    // The pixels of a w x h area of any window at (x, y), row by row, as
    // 0xRRGGBB, or nothing.
    std::optional<std::vector<uint32_t>> pixels (unsigned long window, int x, int y, int w, int h) const;

    // A left click at (x, y) of this window: the pointer moves there, then the
    // deepest window under it gets a press and a release of button 1.
    bool click (int x, int y);

    // A key (an X keysym name such as "s") pressed and released with Control
    // and Shift held, sent to the window the plug-in put into this one.
    bool pressControlShift (const char* keysym);

    // A key pressed and released with Control held (and Shift, if asked),
    // sent to any window of the server.
    bool pressControl (unsigned long window, const char* keysym, bool shift = false);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace zeph::clap_test
