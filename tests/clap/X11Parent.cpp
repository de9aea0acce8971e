// X11Parent: the test host's X window for an embedded CLAP editor, and a pointer click into it.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Parent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace zeph::clap_test
{
// Opens its own connection to the default X display, interns the window-manager atoms and maps a
// plain black top-level window that an editor can be embedded in. State holds that display and
// window, so the header needs no Xlib types. The queries (child count, child size, pixels, window
// lookup by title) call XSync first, so that this connection's pending requests have been handled
// before the server is asked. click and pressControl build input events by hand and deliver them
// with XSendEvent. The destructor destroys the window and closes the display.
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
    // With no display, window stays 0, so valid() is false and the destructor does nothing.
    state->display = XOpenDisplay (nullptr);
    if (state->display == nullptr)
        return;
    // The returned atoms are not kept; interning alone creates them on the server before any
    // editor window looks them up.
    for (const auto* name : kWindowManagerAtoms)
        XInternAtom (state->display, name, False);
    const int screen = DefaultScreen (state->display);
    state->window = XCreateSimpleWindow (state->display, RootWindow (state->display, screen), 0, 0, width, height, 0,
                                         BlackPixel (state->display, screen), BlackPixel (state->display, screen));
    XStoreName (state->display, state->window, "ZEPH test host");
    XMapWindow (state->display, state->window);
    // Waits until the server has handled the create and map requests, before the window id is
    // handed to a plug-in.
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
        // A failed query counts as no children.
        if (XQueryTree (display, window, &root, &parent, &list, &count) == 0)
            return 0;
        // list[0] is the bottom-most child, so childSize and pressControlShift act on the lowest
        // child when there are several.
        if (first != nullptr && count > 0)
            *first = list[0];
        // Xlib allocates the list, so it is released with XFree.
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
    return windowSize (child);
}

std::optional<uint32_t> X11Parent::pixel (int x, int y) const
{
    // A 1x1 read of the parent window itself, not of the embedded child.
    const auto one = pixels (state->window, x, y, 1, 1);
    if (!one)
        return std::nullopt;
    return one->front();
}

std::optional<std::vector<uint32_t>> X11Parent::pixels (unsigned long window, int x, int y, int w, int h) const
{
    XSync (state->display, False);
    XImage* image = XGetImage (state->display, window, x, y, static_cast<unsigned int> (w),
                               static_cast<unsigned int> (h), AllPlanes, ZPixmap);
    // A failed read, such as an unreadable area, gives nullopt.
    if (image == nullptr)
        return std::nullopt;
    std::vector<uint32_t> values;
    // Values are row-major: with w = 3, pixel (2, 1) is at index 1 * 3 + 2 = 5.
    values.reserve (static_cast<size_t> (w) * static_cast<size_t> (h));
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            values.push_back (static_cast<uint32_t> (XGetPixel (image, column, row)) & 0xFFFFFFu);
    XDestroyImage (image);
    return values;
}

std::optional<unsigned long> X11Parent::findWindow (const std::string& name) const
{
    XSync (state->display, False);
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are searched.
    if (XQueryTree (state->display, DefaultRootWindow (state->display), &root, &parent, &list, &count) == 0)
        return std::nullopt;
    std::optional<unsigned long> found;
    // The search stops at the first match, so the bottom-most viewable window with that title
    // wins.
    for (unsigned int i = 0; i < count && !found; ++i)
    {
        // The name's bytes as the window has them (the framework writes its
        // titles as UTF-8 text, which XFetchName does not return).
        XWindowAttributes attributes{};
        XTextProperty title{};
        // Unmapped windows are skipped even when their title matches; XGetWMName is only called
        // for viewable ones.
        if (XGetWindowAttributes (state->display, list[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            XGetWMName (state->display, list[i], &title) != 0)
        {
            // The title is compared as nitems raw bytes, because the property is not
            // NUL-terminated.
            if (title.value != nullptr && title.format == 8 &&
                name == std::string (reinterpret_cast<const char*> (title.value), title.nitems))
                found = list[i];
            XFree (title.value);
        }
    }
    if (list != nullptr)
        XFree (list);
    return found;
}

std::optional<X11Parent::Size> X11Parent::windowSize (unsigned long window) const
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (state->display, window, &attributes) == 0)
        return std::nullopt;
    // Width and height of the window's inside, without its border.
    return Size{ attributes.width, attributes.height };
}

bool X11Parent::click (int x, int y)
{
    Display* display = state->display;
    // Moving the pointer there lets XQueryPointer below report the root coordinates that match the
    // click.
    XWarpPointer (display, None, state->window, 0, 0, 0, 0, x, y);
    XSync (display, False);

    // The deepest viewable window under the point.
    Window target = state->window;
    int targetX = x, targetY = y;
    // Each pass asks which child holds the point and then converts the point into that child's
    // coordinates. For example, (100, 50) in the parent over a child at (20, 10) becomes (80, 40).
    // The loop ends when no child holds the point.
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
    // Only root and the root coordinates are used, for the event's root fields.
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
    // A nonzero result only means the event was sent, not that the window handled it.
    const bool pressed = XSendEvent (display, target, True, ButtonPressMask, &event) != 0;

    event.xbutton.type = ButtonRelease;
    // A release reports the button as still held, as a real one does.
    event.xbutton.state = Button1Mask;
    const bool released = XSendEvent (display, target, True, ButtonReleaseMask, &event) != 0;
    XSync (display, False);
    return pressed && released;
}
bool X11Parent::pressControlShift (const char* keysym)
{
    XSync (state->display, False);
    Window target = 0;
    if (children (state->display, state->window, &target) == 0)
        return false;
    return pressControl (target, keysym, true);
}

bool X11Parent::pressControl (unsigned long window, const char* keysym, bool shift)
{
    Display* display = state->display;
    XSync (display, False);
    const auto target = static_cast<Window> (window);
    // An unknown keysym name returns false before any event is sent.
    const KeySym symbol = XStringToKeysym (keysym);
    if (symbol == NoSymbol)
        return false;

    // As a keyboard sends them: Control (and Shift) go down, the key goes
    // down and up, the modifiers come up (the framework follows the modifier
    // keys' own events, not an event's state field).
    const auto send = [&] (KeySym key, bool press, unsigned int heldMask)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = display;
        event.xkey.window = target;
        event.xkey.root = DefaultRootWindow (display);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.state = heldMask;
        // The keycode comes from the display's current keyboard mapping.
        event.xkey.keycode = XKeysymToKeycode (display, key);
        return XSendEvent (display, target, True, press ? KeyPressMask : KeyReleaseMask, &event) != 0;
    };
    const unsigned int held = ControlMask | (shift ? ShiftMask : 0u);
    // Each event's state holds the modifiers already down before it. Control goes down with 0 and
    // Shift with ControlMask; Shift comes up with Control|Shift and Control with ControlMask.
    bool sent = send (XK_Control_L, true, 0);
    if (shift)
        sent = send (XK_Shift_L, true, ControlMask) && sent;
    sent = send (symbol, true, held) && sent;
    sent = send (symbol, false, held) && sent;
    if (shift)
        sent = send (XK_Shift_L, false, held) && sent;
    sent = send (XK_Control_L, false, ControlMask) && sent;
    XSync (display, False);
    return sent;
}
} // namespace zeph::clap_test
