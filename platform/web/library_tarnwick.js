// The page's side of the program's imports: each calls into the page
// (tarnwick-page.js), which keeps the canvas, the keys and the audio.
mergeInto(LibraryManager.library, {
  tarnwick_now: function() {
    return performance.now();
  },
  tarnwick_wait__deps: ['$Asyncify'],
  tarnwick_wait: function(ms, wakeOnInput) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['tarnwickPage'].wait(ms, wakeOnInput, wakeUp);
    });
  },
  tarnwick_recording: function() {
    return Module['tarnwickPage'].recording ? 1 : 0;
  },
  tarnwick_hold_start: function() {
    return Module['tarnwickPage'].holdStart ? 1 : 0;
  },
  tarnwick_question: function(open, chosen) {
    Module['tarnwickPage'].question(open, chosen);
  },
  tarnwick_audio_available: function() {
    return Module['tarnwickPage'].audioAvailable() ? 1 : 0;
  },
  tarnwick_audio: function(open) {
    return Module['tarnwickPage'].audio(open) ? 1 : 0;
  },
  tarnwick_part: function(part, waiting) {
    Module['tarnwickPage'].part(part, !!waiting);
  },
  tarnwick_ended: function(code, message) {
    Module['tarnwickPage'].ended(code, UTF8ToString(message));
  },
});
