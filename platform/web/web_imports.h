// What the page provides to the program (library_tarnwick.js).
#pragma once

extern "C" {
// Milliseconds on the page's clock (performance.now()).
double tarnwick_now();
// Yields to the page for ms milliseconds (ms < 0: until woken). how: 1
// (WaitWakesOnInput), a key, tap, break or "Play again" ends the wait early;
// 2 (WaitForRetrace), a present point's wait, which a hidden page may
// stretch (the program runs through the ticks it missed). Returns the page's
// clock when the program goes on.
enum { WaitWakesOnInput = 1, WaitForRetrace = 2 };
double tarnwick_wait(double ms, int how);
// Whether the address asked for a record (?record).
int tarnwick_recording();
// Whether the first run waits for the page's go (web_play_again): the
// address carries a replay.
int tarnwick_hold_start();
// The sound question is shown (1) or answered (0, with the key that chose).
void tarnwick_question(int open, int chosen);
// Whether the browser offers Web Audio at all.
int tarnwick_audio_available();
// The driver opens (1) or closes (0) its output; 0 when opening failed.
int tarnwick_audio(int open);
// Another part of the demo is in view (a DemoPart's number), or the demo
// now waits for a key in it (waiting); atMs is the moment on a replay's
// virtual clock (-1: no replay plays), also when a seek passes over it.
void tarnwick_part(int part, int waiting, double atMs);
// A seek in a replay reached the moment atMs of the run, tookMs after it
// was asked.
void tarnwick_seeked(double atMs, double tookMs);
// The program ended with code; message is what it wrote at its end.
void tarnwick_ended(int code, const char* message);
}
