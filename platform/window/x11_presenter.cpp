#include "x11_presenter.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <bit>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <utility>

struct X11Presenter::Display {
    ::Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    // The request that sent the last update; the display has read the
    // image once it has dealt with it (the display library learns how far
    // the display has got from every event and reply it reads).
    unsigned long lastUpdate = 0;
    int completionEvent = 0; // the type of the event that says an update was read
    // An update was just sent: sending read all the display had sent.
    bool justRead = false;
};

namespace {

// An X error while the image is attached means the display cannot share
// memory with this program (it is on another machine, say): noted, not fatal.
bool attachFailed = false;
int NoteAttachError(::Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

// The watched window, and whether it or its connection was lost.
::Display* watchedDisplay = nullptr;
Window watchedWindow = 0;
bool windowLost = false;
XErrorHandler earlierErrorHandler = nullptr;

int NoteWindowError(::Display* display, XErrorEvent* error) {
    // SDL reaches the window through a second connection of its own too.
    const bool aboutTheWindow =
        (error->error_code == BadWindow || error->error_code == BadDrawable) &&
        watchedWindow != 0 && error->resourceid == watchedWindow;
    if (aboutTheWindow || (windowLost && display == watchedDisplay)) {
        windowLost = true;
        return 0;
    }
    return earlierErrorHandler ? earlierErrorHandler(display, error) : 0;
}

int (*connectionLost)() = nullptr;
XIOErrorHandler earlierIOErrorHandler = nullptr;

int EndOnLostConnection(::Display* display) {
    // A display call from lost() would come back here: once only.
    static bool ending = false;
    if (!connectionLost || ending)
        return earlierIOErrorHandler ? earlierIOErrorHandler(display) : 0; // exits
    ending = true;
    // Nothing else may run: the display library and SDL hold a dead connection.
    _exit(connectionLost());
}

} // namespace

void OnX11ConnectionLost(int (*lost)()) {
    connectionLost = lost;
}

void WatchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    windowLost = false;
    watchedWindow = info.info.x11.window;
    watchedDisplay = info.info.x11.display;
    // Set now, after SDL has set up its display: the last one set is the one called.
    if (const XIOErrorHandler earlier = XSetIOErrorHandler(EndOnLostConnection);
        earlier != EndOnLostConnection)
        earlierIOErrorHandler = earlier;
}

void PrepareX11Watch() {
    // The handler is the whole program's. Set before SDL takes the display,
    // it is the one SDL keeps behind its own and gives back when it lets the
    // display go, which is when errors still on the way are read.
    if (const XErrorHandler earlier = XSetErrorHandler(NoteWindowError); earlier != NoteWindowError)
        earlierErrorHandler = earlier;
}

bool X11WindowLost() {
    return windowLost;
}

void SettleX11Window() {
    if (!watchedDisplay) return;
    XSync(watchedDisplay, False);
    watchedDisplay = nullptr;
}

std::unique_ptr<X11Presenter> X11Presenter::Open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto x = std::make_unique<Display>();
    x->display = info.info.x11.display;
    x->window = info.info.x11.window;
    if (!XShmQueryExtension(x->display)) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x->display, x->window, &attributes)) return nullptr;
    // SDL may give the window a direct colour visual; its colour maps are
    // set straight, so it shows pixels as true colour does.
    const int kind = attributes.visual->c_class;
    if ((kind != TrueColor && kind != DirectColor) || attributes.depth < 24) return nullptr;
    x->completionEvent = XShmGetEventBase(x->display) + ShmCompletion;
    x->visual = attributes.visual;
    x->depth = attributes.depth;
    x->gc = XCreateGC(x->display, x->window, 0, nullptr);
    if (!x->gc) return nullptr;
    std::unique_ptr<X11Presenter> presenter(new X11Presenter(std::move(x)));
    presenter->window_ = window;
    // A first image tells whether the display takes it.
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (!presenter->MakeImage(width, height)) return nullptr;
    return presenter;
}

X11Presenter::X11Presenter(std::unique_ptr<Display> display) : x_(std::move(display)) {}

X11Presenter::~X11Presenter() {
    DropImage();
    XFreeGC(x_->display, x_->gc);
}

bool X11Presenter::MakeImage(int width, int height) {
    DropImage();
    if (width <= 0 || height <= 0) return false;
    Display& x = *x_;
    XImage* image =
        XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, nullptr,
                        &x.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    // The scaler writes 32-bit pixels with a byte for each colour, in the
    // machine's own byte order.
    const int hostOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (image->bits_per_pixel != 32 || image->byte_order != hostOrder ||
        image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF ||
        image->bytes_per_line % 4 != 0) {
        XDestroyImage(image);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    x.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (x.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    x.segment.shmaddr = image->data = static_cast<char*>(shmat(x.segment.shmid, nullptr, 0));
    x.segment.readOnly = False;
    if (x.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(x.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    // Asked for at once, so that an attach that fails is known here.
    XSync(x.display, False);
    attachFailed = false;
    const auto previous = XSetErrorHandler(NoteAttachError);
    const bool attached = XShmAttach(x.display, &x.segment);
    XSync(x.display, False);
    XSetErrorHandler(previous);
    // Gone as soon as both sides let go of it, however the program ends.
    shmctl(x.segment.shmid, IPC_RMID, nullptr);
    if (!attached || attachFailed) {
        shmdt(x.segment.shmaddr);
        XDestroyImage(image);
        return false;
    }
    x.image = image;
    return true;
}

void X11Presenter::DropImage() {
    Display& x = *x_;
    if (!x.image) return;
    // The display may still be reading it.
    XShmDetach(x.display, &x.segment);
    XSync(x.display, False);
    XDestroyImage(x.image); // the shared memory is not the image's to free
    shmdt(x.segment.shmaddr);
    x.image = nullptr;
}

void X11Presenter::WaitUntilRead() {
    Display& x = *x_;
    const auto read = [&] { return XLastKnownRequestProcessed(x.display) >= x.lastUpdate; };
    // The completion event is usually in already; the events read with it
    // are left queued for the window.
    if (!read()) XEventsQueued(x.display, QueuedAfterReading);
    if (!read()) XSync(x.display, False);
}

X11Presenter::Target X11Presenter::Begin() {
    Display& x = *x_;
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    bool fresh = false;
    if (!x.image || x.image->width != width || x.image->height != height) {
        if (!MakeImage(width, height)) return {};
        fresh = true;
    } else {
        WaitUntilRead();
    }
    Target t;
    t.pixels = reinterpret_cast<uint32_t*>(x.image->data);
    t.width = width;
    t.height = height;
    t.pitch = x.image->bytes_per_line / 4;
    t.opaque = x.depth == 32 ? 0xFF000000u : 0u;
    t.fresh = fresh;
    return t;
}

void X11Presenter::Show(const SDL_Rect* rects, int count) {
    Display& x = *x_;
    if (!x.image || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        // The last one asks for the completion event.
        XShmPutImage(x.display, x.window, x.gc, x.image, r.x, r.y, r.x, r.y,
                     static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), i == count - 1);
    }
    x.lastUpdate = NextRequest(x.display) - 1;
    // The display library reads what has come in after it writes.
    XFlush(x.display);
    x.justRead = true;
}

bool X11Presenter::InputWaiting() {
    Display& x = *x_;
    // The completion events of the updates are this presenter's alone: they
    // are taken out here, the rest left for SDL. What has come in on the
    // connection is read first when there is something (a completion event
    // that came late, most often), unless an update sent just now read it.
    const bool justRead = std::exchange(x.justRead, false);
    for (bool read = false;; read = true) {
        while (XEventsQueued(x.display, QueuedAlready) > 0) {
            XEvent event;
            XPeekEvent(x.display, &event);
            if (event.type != x.completionEvent) return true;
            XNextEvent(x.display, &event);
        }
        if (read || justRead) return false;
        pollfd connection{ConnectionNumber(x.display), POLLIN, 0};
        if (poll(&connection, 1, 0) == 0) return false;
        XEventsQueued(x.display, QueuedAfterReading);
    }
}
