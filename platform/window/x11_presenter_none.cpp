// Builds without an X display library: the window always uses its SDL
// surface.
#include "x11_presenter.h"

struct X11Presenter::Display {};

std::unique_ptr<X11Presenter> X11Presenter::Open(SDL_Window*) {
    return nullptr;
}

X11Presenter::~X11Presenter() = default;

X11Presenter::Target X11Presenter::Begin() {
    return {};
}

void X11Presenter::Show(const SDL_Rect*, int) {}

bool X11Presenter::InputWaiting() {
    return true;
}

void WatchX11Window(SDL_Window*) {}

bool X11WindowLost() {
    return false;
}

void SettleX11Window() {}

void PrepareX11Watch() {}

void OnX11ConnectionLost(int (*)()) {}
