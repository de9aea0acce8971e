// X11Parent: the test host's X window for an embedded CLAP editor, and a pointer click into it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Parent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zeph::clap_test
{
struct X11Parent::State
{
    Display* display = nullptr;
    Window window = 0;
};

namespace
{
    // The atoms a window manager interns. The framework's Linux windows (JUCE
    // 7.0.5 and 8.0.6) look them up only if they exist and set WM_PROTOCOLS with
    // atom 0 otherwise, which a bare X server answers with BadAtom, ending the
    // program (FrameworkFault.x11-atoms). A DAW runs under a window manager; this
    // host interns them as one would, and its connection keeps them alive.
    const char* const kWindowManagerAtoms[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",           "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN"
    };
} // namespace

X11Parent::X11Parent (uint32_t width, uint32_t height)
    : state (std::make_unique<State>())
{
    state->display = XOpenDisplay (nullptr);
    if (state->display == nullptr)
        return;
    for (const auto* name : kWindowManagerAtoms)
        XInternAtom (state->display, name, False);
    const int screen = DefaultScreen (state->display);
    state->window = XCreateSimpleWindow (state->display, RootWindow (state->display, screen), 0, 0, width, height, 0,
                                         BlackPixel (state->display, screen), BlackPixel (state->display, screen));
    XStoreName (state->display, state->window, "ZEPH test host");
    XMapWindow (state->display, state->window);
    XSync (state->display, False);
}

X11Parent::~X11Parent()
{
    if (state->display == nullptr)
        return;
    if (state->window != 0)
        XDestroyWindow (state->display, state->window);
    XCloseDisplay (state->display);
}

bool X11Parent::valid() const { return state->display != nullptr && state->window != 0; }

unsigned long X11Parent::window() const { return state->window; }

void X11Parent::resize (uint32_t width, uint32_t height)
{
    XResizeWindow (state->display, state->window, width, height);
    XSync (state->display, False);
}

namespace
{
    // The children of a window, in stacking order (topmost last).
    int children (Display* display, Window window, Window* first)
    {
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &list, &count) == 0)
            return 0;
        if (first != nullptr && count > 0)
            *first = list[0];
        if (list != nullptr)
            XFree (list);
        return static_cast<int> (count);
    }
} // namespace

int X11Parent::childCount() const
{
    XSync (state->display, False);
    return children (state->display, state->window, nullptr);
}

std::optional<X11Parent::Size> X11Parent::childSize() const
{
    XSync (state->display, False);
    Window child = 0;
    if (children (state->display, state->window, &child) == 0)
        return std::nullopt;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (state->display, child, &attributes) == 0)
        return std::nullopt;
    return Size{ attributes.width, attributes.height };
}

std::optional<uint32_t> X11Parent::pixel (int x, int y) const
{
    XSync (state->display, False);
    XImage* image = XGetImage (state->display, state->window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const auto value = static_cast<uint32_t> (XGetPixel (image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage (image);
    return value;
}

bool X11Parent::click (int x, int y)
{
    Display* display = state->display;
    XWarpPointer (display, None, state->window, 0, 0, 0, 0, x, y);
    XSync (display, False);

    // The deepest viewable window under the point.
    Window target = state->window;
    int targetX = x, targetY = y;
    for (;;)
    {
        Window child = 0;
        int childX = 0, childY = 0;
        if (XTranslateCoordinates (display, target, target, targetX, targetY, &childX, &childY, &child) == 0 ||
            child == 0)
            break;
        int inChildX = 0, inChildY = 0;
        Window ignored = 0;
        XTranslateCoordinates (display, target, child, targetX, targetY, &inChildX, &inChildY, &ignored);
        target = child;
        targetX = inChildX;
        targetY = inChildY;
    }

    Window root = 0, unusedChild = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer (display, target, &root, &unusedChild, &rootX, &rootY, &winX, &winY, &mask);

    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = display;
    event.xbutton.window = target;
    event.xbutton.root = root;
    event.xbutton.subwindow = None;
    event.xbutton.time = CurrentTime;
    event.xbutton.x = targetX;
    event.xbutton.y = targetY;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    event.xbutton.state = 0;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    const bool pressed = XSendEvent (display, target, True, ButtonPressMask, &event) != 0;

    event.xbutton.type = ButtonRelease;
    event.xbutton.state = Button1Mask;
    const bool released = XSendEvent (display, target, True, ButtonReleaseMask, &event) != 0;
    XSync (display, False);
    return pressed && released;
}
} // namespace zeph::clap_test
