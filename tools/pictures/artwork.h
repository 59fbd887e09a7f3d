// The demo's three pictures, drawn in code.
#pragma once

#include "canvas.h"

namespace pictures {

// The first title picture: the production's name as a big logo, with the band
// of eight colours in palette entries 32..39 that the demo turns once.
Canvas TitlePicture();
// The second title picture: a sunset over a grid landscape that sets the mood.
Canvas MoodPicture();
// The closing picture: "THE END" over a moonlit sea at dawn.
Canvas ClosingPicture();

} // namespace pictures
