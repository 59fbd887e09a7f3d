// The program's imports: each calls into the script of the program's thread
// (tarnwick-worker.js), which draws the canvas, renders the music and tells
// the page the rest.
mergeInto(LibraryManager.library, {
  tarnwick_now: function() {
    return performance.now();
  },
  tarnwick_wait__deps: ['$Asyncify'],
  tarnwick_wait: function(ms, how) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['tarnwickMachine'].wait(ms, how, wakeUp);
    });
  },
  tarnwick_recording: function() {
    return Module['tarnwickMachine'].recording() ? 1 : 0;
  },
  tarnwick_hold_start: function() {
    return Module['tarnwickMachine'].holdStart() ? 1 : 0;
  },
  tarnwick_question: function(open, chosen) {
    Module['tarnwickMachine'].question(open, chosen);
  },
  tarnwick_audio_available: function() {
    return Module['tarnwickMachine'].audioAvailable() ? 1 : 0;
  },
  tarnwick_audio: function(open) {
    return Module['tarnwickMachine'].audio(open) ? 1 : 0;
  },
  tarnwick_part: function(part, waiting, atMs) {
    Module['tarnwickMachine'].part(part, !!waiting, atMs);
  },
  tarnwick_seeked: function(atMs, tookMs) {
    Module['tarnwickMachine'].seeked(atMs, tookMs);
  },
  tarnwick_ended: function(code, message) {
    Module['tarnwickMachine'].ended(code, UTF8ToString(message));
  },
});
