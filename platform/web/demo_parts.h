// Which part of the demo is on the display, told from what the machine sees
// of the run (mode switches, present points, the keys read), so that the
// page can name each part to screen readers as it starts without the demo
// telling it anything. The shows are told apart as the demo's frame loops
// end them: a show is a run of copies; a wireframe show ends on a key other
// than "+" and "-", a formation show on any key.
#pragma once

#include <cstdint>

#include "platform.h"

enum class DemoPart {
    None, // the console and the sound question, or the program has not started
    TitlePicture1,
    TitlePicture2,
    WireframeShow1,
    WireframeShow2,
    WireframeShow3,
    WireframeShow4,
    FormationShow1,
    FormationShow2,
    FormationShow3,
    ClosingPicture,
    ClosingScreen,
};

class DemoParts {
  public:
    // keysRead as KeysRead() gives it now: keys are also read between
    // present points (the sound question's answer).
    void ModeChanged(VideoMode mode, uint64_t keysRead);
    // A present point; waitsForKey for a wait in GetKey on an empty queue.
    // keysRead and lastKey as KeysRead() and LastKeyRead() give them now.
    void Presented(PresentKind kind, bool waitsForKey, uint64_t keysRead, uint8_t lastKey);

    DemoPart Part() const { return part_; }
    // Whether the demo waits for a key in graphics now (a picture's wait).
    bool WaitsForKey() const { return waiting_; }

  private:
    static constexpr int WireframeShows = 4;
    static constexpr int Shows = 7;

    DemoPart part_ = DemoPart::None;
    bool graphics_ = false;
    bool waiting_ = false;
    bool inShow_ = false;
    int shows_ = 0;
    uint64_t keysRead_ = 0;
    uint64_t keysAtGraphics_ = 0;
};
