// The window's pictures straight to an X display through a shared memory
// image, without a round trip to the display for every frame.
//
// The window surface of SDL waits for the display to finish each update
// before it returns: a second sleep and wake-up a frame besides the wait for
// the retrace, which costs more than drawing a wireframe. Here an update is
// sent and the program goes on; the display says when it has read the image
// (a completion event, taken in with the window's other events), and only
// an update still unread when the next drawing starts is waited for.
//
// Only for a window on an X display on this machine that offers shared
// memory and 32-bit true colour; Open returns nothing otherwise and the
// window uses its SDL surface. (Xlib's names stay out of this header: its
// Screen is not the demo's.)
#pragma once

#include <SDL.h>
#include <cstdint>
#include <memory>

class X11Presenter {
  public:
    static std::unique_ptr<X11Presenter> Open(SDL_Window* window);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // The image to draw into, as large as the window is now; fresh when it
    // was made anew (it holds nothing yet). Waits until the display has read
    // the last update. Empty pixels when no image can be made. A pixel is
    // red, green and blue in bits 16, 8 and 0, with opaque in the top byte.
    struct Target {
        uint32_t* pixels = nullptr;
        int width = 0, height = 0, pitch = 0; // pitch in pixels
        uint32_t opaque = 0;
        bool fresh = false;
    };
    Target Begin();
    // Sends these rectangles of the image to the window.
    void Show(const SDL_Rect* rects, int count);
    // Whether the display has sent anything not yet taken in: events
    // queued, or bytes waiting on the connection. Cheaper than asking SDL
    // to take events in when there are none.
    bool InputWaiting();

  private:
    struct Display;
    explicit X11Presenter(std::unique_ptr<Display> display);
    bool MakeImage(int width, int height);
    void DropImage();
    void WaitUntilRead();

    std::unique_ptr<Display> x_;
    SDL_Window* window_ = nullptr;
};

// A window on an X display can be destroyed from outside (by a tool, or a
// client that means harm). The display library would end the program at
// the next error about it (exit 1, nothing given back, no replay written).
// Once watched, errors about the window are noted instead, and
// X11WindowLost says so. Nothing happens for a window that is not on an X
// display.
// PrepareX11Watch before SDL's video starts, WatchX11Window once the
// window is made.
void PrepareX11Watch();
void WatchX11Window(SDL_Window* window);
// The connection to the display can be lost too (the client killed from
// outside, the display gone): the display library would exit with 1 at
// once. Once the window is watched, lost() is called instead and the
// process then ends with the exit code it returns, as closing the window
// ends a run. lost is called from inside a display library call, at most
// once: it must not throw, nor call the display.
void OnX11ConnectionLost(int (*lost)());
bool X11WindowLost();
// After SDL has destroyed the watched window: the display's answers to
// that, an error for a window already gone, are taken in while the watch
// still holds, before SDL closes the display.
void SettleX11Window();
