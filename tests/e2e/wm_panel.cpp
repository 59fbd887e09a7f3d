// wm_panel: what the window tests need of a desktop that xdotool and xprop
// cannot do alone.
//
//   wm_panel dock HEIGHT   a panel along the bottom of the screen, HEIGHT
//                          lines tall, reserved as a desktop's panel reserves
//                          its place (a dock window with _NET_WM_STRUT and
//                          _NET_WM_STRUT_PARTIAL); prints "ready" once it
//                          has asked to be shown, and stays until killed
//   wm_panel frame WINDOW  prints the window's frame on the screen as
//                          "X Y WIDTH HEIGHT" (its inside's place and size
//                          with the window manager's _NET_FRAME_EXTENTS
//                          around it), then the inside's "WIDTH HEIGHT" and
//                          the extents "LEFT RIGHT TOP BOTTOM"; exit code 2
//                          while it has no extents

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Dock(Display* display, int height) {
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), screenHeight = DisplayHeight(display, screen);
    const Window root = RootWindow(display, screen);
    const Window panel =
        XCreateSimpleWindow(display, root, 0, screenHeight - height, width, height, 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom; then each edge's extent along it.
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                    12);
    XMapWindow(display, panel);
    // Asked for: the window manager shows it when it is ready to (the
    // desktop's work area says when it has).
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (XEvent event;;) XNextEvent(display, &event);
}

int Frame(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        type != XA_CARDINAL || format != 32 || count != 4) {
        if (data) XFree(data);
        return 2;
    }
    long frame[4]; // left, right, top, bottom
    std::memcpy(frame, data, sizeof frame);
    XFree(data);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    std::printf("%ld %ld %ld %ld %d %d %ld %ld %ld %ld\n", x - frame[0], y - frame[2],
                attributes.width + frame[0] + frame[1], attributes.height + frame[2] + frame[3],
                attributes.width, attributes.height, frame[0], frame[1], frame[2], frame[3]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "dock") != 0 && std::strcmp(argv[1], "frame") != 0)) {
        std::fprintf(stderr, "usage: wm_panel dock HEIGHT | wm_panel frame WINDOW\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wm_panel: cannot open the display\n");
        return 1;
    }
    const int code = std::strcmp(argv[1], "dock") == 0
                         ? Dock(display, std::atoi(argv[2]))
                         : Frame(display, std::strtoul(argv[2], nullptr, 0));
    XCloseDisplay(display);
    return code;
}
