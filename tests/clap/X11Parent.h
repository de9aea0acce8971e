// X11Parent: the test host's window that a CLAP editor embeds into, and a pointer to click with, on Xlib alone.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a Linux DAW gives a CLAP plug-in's editor: a window of its own on the
// X server ($DISPLAY) to put the editor in (clap_window.x11), resized when the
// plug-in asks. The tests look at the window the plug-in puts inside it (its
// size, its pixels) and click into it the way a user does: the pointer moves
// there and the window under it gets a button press and release.
//
// Kept apart from the framework's headers, whose names collide with Xlib's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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

    // A left click at (x, y) of this window: the pointer moves there, then the
    // deepest window under it gets a press and a release of button 1.
    bool click (int x, int y);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace zeph::clap_test
