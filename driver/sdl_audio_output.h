// The driver's SDL2 audio output: 48 kHz, 16-bit stereo, 1024-frame buffers.
// Kept apart from the driver core so that nothing in the demo's own libraries
// links SDL; the window backend installs it with one call.
#pragma once

// Installs the SDL2 audio output as the sound driver's output. The audio
// subsystem is started only when the driver first asks for the devices (not
// at all when no sound was chosen ahead), given back as soon as no sound is
// chosen, and the audio libraries' own messages are kept off standard error.
void UseSdlAudioOutput();
