#include "demo_parts.h"

void DemoParts::ModeChanged(VideoMode mode, uint64_t keysRead) {
    keysRead_ = keysRead;
    waiting_ = false;
    inShow_ = false;
    if (mode == VideoMode::Graphics) {
        graphics_ = true;
        keysAtGraphics_ = keysRead_;
        part_ = DemoPart::TitlePicture1;
    } else if (graphics_) {
        // Back to text mode after the pictures and shows: the closing screen.
        graphics_ = false;
        part_ = DemoPart::ClosingScreen;
    }
}

void DemoParts::Presented(PresentKind kind, bool waitsForKey, uint64_t keysRead, uint8_t lastKey) {
    const bool keyTaken = keysRead != keysRead_;
    keysRead_ = keysRead;
    waiting_ = graphics_ && waitsForKey;
    if (!graphics_) return;
    if (kind == PresentKind::Copy) {
        // A frame loop reads at most one key a frame, right after its copy.
        const bool zoomKey = shows_ <= WireframeShows && (lastKey == '+' || lastKey == '-');
        if ((!inShow_ || (keyTaken && !zoomKey)) && shows_ < Shows) {
            ++shows_;
            part_ = static_cast<DemoPart>(static_cast<int>(DemoPart::WireframeShow1) + shows_ - 1);
        }
        inShow_ = true;
        return;
    }
    inShow_ = false;
    if (kind == PresentKind::Fade) return; // between pictures, nothing new is in view
    if (shows_ == 0) {
        // The second picture is in view once the first one's key was taken
        // and its fade is over.
        if (part_ == DemoPart::TitlePicture1 && keysRead - keysAtGraphics_ >= 1)
            part_ = DemoPart::TitlePicture2;
    } else if (part_ == DemoPart::FormationShow3) {
        part_ = DemoPart::ClosingPicture;
    }
}
