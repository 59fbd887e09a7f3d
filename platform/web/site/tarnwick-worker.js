// The program's own thread: runs tarnwick's WebAssembly (the demo and the
// page's machine) apart from the page, so that the page's thread keeps only
// the page (its controls, keys, layout and the audio context). Here the
// program yields at its present points and waits, the picture is drawn
// straight into the page's canvas (handed over as an OffscreenCanvas), the
// music is rendered for the page's audio worklet, and the page is told what
// it shows around the picture: the sound question, the part in view, the
// text screen's copy, the end.
//
// Messages from the page: { type, ... } below (messages); to the page:
// compiled (the wasm, for a pass), ready, question, part, screen (the text copy), frame (without an
// OffscreenCanvas), first-picture, audio, time and seeked (a replay's
// timeline), ended, answer, fail.
//
// Started with a replay to pass over (start's pass), the same script runs
// the program in a worker of its own that draws nothing and plays nothing:
// the replay computed to its end as a seek computes, only to tell the page
// where each part starts (part, then passed).
'use strict';

let canvas = null; // the page's canvas, drawn here; null: frames go to the page
let context = null;
let recording = false;
let holdStart = false;
let scanlines = false;
let hidden = false;
let running = false;
let runStart = 0;
let firstPicture = false;
let pass = null; // { text, link }: the replay this worker passes over

const post = (message, transfer) => postMessage(message, transfer || []);

// ---- Waits: the program yields here and is woken by time or by input ----

let waitTimer = null;
let waitWake = null;
let waitForInput = false;
let waitDue = 0; // when a timed wait is due, on performance.now()

let waitTimed = false; // a timed wait: it has a due time, if no timer now

// A hidden page rests. Without sound nothing needs the program until the
// page is shown again: its timed waits get no timer at all, and shown again
// it runs what it missed in one go, each present point on its own retrace
// tick, so the run is the same as in view (the page draws only the present
// picture). With sound the music is the run's: the program wakes this seldom
// and runs the present points it missed then (each one as the retrace would
// have it), drawing none of them. Each wake costs more than the frames it
// runs, so they are few. The demo and its music go on as they would in view.
const HiddenWakeMs = 1000;
const sleeping = () => hidden && !audio.open;

// how (web_imports.h): 1, input ends the wait; 2, a present point's wait,
// which a hidden page stretches (a delay keeps its length).
function wait(ms, how, wakeUp) {
  tellTime(false);
  waitWake = wakeUp;
  waitForInput = (how & 1) !== 0;
  waitTimed = ms >= 0;
  waitDue = performance.now() + ms;
  const rest = hidden && (how & 2) !== 0;
  // Timers count whole milliseconds and drop the fraction: rounded down,
  // the program would wake just before it is due and wait again, which a
  // nested timer stretches to 4 ms.
  waitTimer = waitTimed && !sleeping()
    ? setTimeout(finishWait, Math.ceil(rest ? Math.max(ms, HiddenWakeMs) : ms)) : null;
  // The program may have shown something new before it yielded.
  scheduleDraw();
}
function finishWait() {
  waitTimer = null;
  const wakeUp = waitWake;
  waitWake = null;
  // The program gets the clock with the wake-up: one call fewer a frame.
  if (wakeUp) wakeUp(performance.now());
}
// Input arrived: a wait for input ends now (from the event loop, not from
// inside the message handler).
function inputArrived() {
  if (!waitWake || !waitForInput) return;
  if (waitTimer !== null) clearTimeout(waitTimer);
  waitTimer = setTimeout(finishWait, 0);
}

// ---- The canvas and the text copy ----

// Drawn in the task that yielded, once the program is off the stack. Nothing
// runs while the program waits for a key with nothing new to show; a hidden
// page is drawn when it is shown again.
let drawPending = false;
function scheduleDraw() {
  if (drawPending || hidden || pass) return;
  drawPending = true;
  queueMicrotask(() => {
    drawPending = false;
    draw(false);
  });
}

// The canvas's pixels as ImageData over the program's memory, made again
// only when they move (a new size, or memory grown).
let image = null;
let imageAt = 0;
let width = 0;
let height = 0;
let textSent = null; // the text copy the page has: null in graphics

function draw(force) {
  if (!running) return;
  const frame = Module._web_frame(force ? 1 : 0, scanlines ? 1 : 0);
  if (!frame) return;
  const heap = Module.HEAP32;
  const at = frame >> 2;
  const pixelsAt = heap[at + 6];
  if (width !== heap[at] || height !== heap[at + 1]) {
    width = heap[at];
    height = heap[at + 1];
    if (canvas) {
      canvas.width = width;
      canvas.height = height;
    }
  }
  if (!image || image.data.buffer !== Module.HEAPU8.buffer || imageAt !== pixelsAt
      || image.width !== width || image.height !== height) {
    image = new ImageData(
      new Uint8ClampedArray(Module.HEAPU8.buffer, pixelsAt, width * height * 4), width, height);
    imageAt = pixelsAt;
  }
  // Only the changed rectangle goes to the canvas: the browser then uploads
  // and composites only that part again.
  const [x, y, w, h] = [heap[at + 2], heap[at + 3], heap[at + 4], heap[at + 5]];
  if (context) {
    context.putImageData(image, 0, 0, x, y, w, h);
  } else {
    // A browser without OffscreenCanvas: the page draws the rectangle.
    const pixels = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; ++row) {
      const from = pixelsAt + ((y + row) * width + x) * 4;
      pixels.set(Module.HEAPU8.subarray(from, from + w * 4), row * w * 4);
    }
    post({ type: 'frame', width, height, x, y, w, h, pixels }, [pixels.buffer]);
  }
  if (width !== 320) {
    const text = Module.UTF8ToString(Module._web_text_copy());
    if (text !== textSent) post({ type: 'screen', text });
    textSent = text;
  } else {
    if (textSent !== null) post({ type: 'screen', text: null });
    textSent = null;
    if (!firstPicture) {
      // The first picture: the first graphics frame that is not all black.
      const words = new Uint32Array(Module.HEAPU8.buffer, pixelsAt, width * height);
      if (words.some((word) => (word & 0xffffff) !== 0)) {
        firstPicture = true;
        post({ type: 'first-picture' });
      }
    }
  }
}

// ---- Music: the driver's mixer, fed as the page's player asks for it ----

const SampleRate = 48000;     // the driver's
const ChunkFrames = 1024;     // the driver's buffer
// Music rendered ahead of the player: about 130 ms in view, and a second
// when the page is hidden and may be held back.
const AheadFrames = 6144;
const HiddenAheadFrames = 49152;

const audio = {
  available: false, // the page can play (it says so when that changes)
  open: false,
  port: null,       // to the page's player (an AudioWorklet, or the page's own)
  written: 0,
  played: 0,
  starved: 0,
  levels: [],       // with ?record: [ms into the run, peak] a chunk

  // The driver opens (or closes) its output: the page makes (or drops) its
  // player and sends its port. Refused when the page cannot play.
  setOpen(open) {
    if (open && !this.available) return false;
    this.open = open;
    this.drop();
    post({ type: 'audio', open });
    return true;
  },

  // A player's reports stop counting once another takes its place.
  drop() {
    if (this.port) this.port.onmessage = null;
    this.port = null;
  },

  connect(port) {
    if (!this.open) return;
    this.drop();
    this.port = port;
    this.written = 0;
    this.played = 0;
    if (replayPaused) this.tell({ hold: true });
    // A replay's music starts where the run is, however late the player
    // came (after a seek it may come long after the music began).
    Module._web_replay_music_sync();
    port.onmessage = (event) => {
      this.played = event.data.played;
      this.starved = event.data.starved;
      this.fill();
    };
    this.fill();
  },

  // A word for the player, beside the music (audio-worklet.js).
  tell(message) {
    if (this.port) this.port.postMessage(message);
  },

  render(frames) {
    const at = Module._web_audio_render(frames);
    const samples = new Int16Array(Module.HEAPU8.buffer, at, frames * 2);
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    let peak = 0;
    for (let i = 0; i < frames; ++i) {
      const l = samples[2 * i];
      const r = samples[2 * i + 1];
      left[i] = l / 32768;
      right[i] = r / 32768;
      peak = Math.max(peak, Math.abs(l), Math.abs(r));
    }
    if (recording) this.levels.push([Math.round(performance.now() - runStart), peak]);
    return [left, right];
  },

  fill() {
    if (!this.port || !this.open || !running || replayPaused) return;
    const ahead = hidden ? HiddenAheadFrames : AheadFrames;
    while (this.written - this.played < ahead) {
      const chunk = this.render(ChunkFrames);
      this.port.postMessage(chunk, [chunk[0].buffer, chunk[1].buffer]);
      this.written += ChunkFrames;
    }
  },
};

// ---- What the program calls (library_tarnwick.js) ----

const machine = {
  wait,
  recording: () => recording,
  holdStart: () => holdStart,
  question(open, chosen) {
    if (!pass) post({ type: 'question', open: !!open, chosen });
  },
  // A pass takes the music as a page that plays it does, and renders none.
  audioAvailable: () => audio.available || !!pass,
  audio: (open) => (pass ? true : audio.setOpen(!!open)),
  part(number, waiting, atMs) {
    // With the moment it came, for a replay's timeline (-1: no replay).
    post({ type: 'part', part: number, waiting, atMs });
  },
  seeked(atMs, tookMs) {
    // The music queued before the seek is not heard: it plays on from the
    // moment reached, where the program has put it.
    audio.tell({ drop: true });
    post({ type: 'seeked', atMs, tookMs });
    timeReported = performance.now();
  },
  ended(code, message) {
    if (pass) {
      post({ type: 'passed', verdict: Module.UTF8ToString(Module._web_replay_verdict()) });
      return;
    }
    post({ type: 'ended', code, message, verdict: Module.UTF8ToString(Module._web_replay_verdict()) });
    // A program that ended in graphics mode leaves the console in view.
    queueMicrotask(() => draw(true));
  },
};

// ---- A replay's timeline: where the run is, pause, seek ----

// The page moves its timeline on by its own clock between these reports:
// a few a second, and at once after a seek.
const TimeReportMs = 250;
let timeReported = -Infinity;
let replayPaused = false;
function tellTime(now) {
  if (!running || pass || (!now && performance.now() - timeReported < TimeReportMs)) return;
  const atMs = Module._web_replay_time();
  if (atMs < 0) return;
  timeReported = performance.now();
  post({ type: 'time', atMs, paused: replayPaused });
  // Once the program is off the stack.
  queueMicrotask(keepMusicInStep);
}
// The music of a replay is where the run is, less what the player has
// still to play; a player that went short (a busy machine) or came up late
// leaves it behind, and it is put back in step.
const MusicSlackMs = 150;
function keepMusicInStep() {
  if (!running || !audio.port || !audio.open || replayPaused) return;
  const queuedMs = ((audio.written - audio.played) * 1000) / SampleRate;
  const lag = Module._web_replay_music_lag();
  if (Number.isNaN(lag) || Math.abs(lag - queuedMs) <= MusicSlackMs) return;
  Module._web_replay_music_sync();
  audio.tell({ drop: true });
}
// The program is woken from whatever wait it is in: a pause holds it at
// once, a seek starts at once.
function wakeNow() {
  if (!waitWake) return;
  if (waitTimer !== null) clearTimeout(waitTimer);
  waitTimer = setTimeout(finishWait, 0);
}

// ---- What the page asks (tests, replays) ----

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
  return btoa(text);
}
const bytesAt = (at, n) => Module.HEAPU8.subarray(at, at + n);

const questions = {
  presents: () => Module.UTF8ToString(Module._web_presents()),
  textScreen: () => base64(bytesAt(Module._web_text_screen(), 4000)),
  // Graphics memory (64000 bytes) and the DAC (768), base64, as the program
  // left them at its last yield, with the canvas's pixels read at the same
  // moment (null without an OffscreenCanvas).
  graphics: () => [
    base64(bytesAt(Module._web_screen(), 64000)),
    base64(bytesAt(Module._web_dac(), 768)),
    context && width ? base64(context.getImageData(0, 0, width, height).data) : null,
  ],
  audioLevels: () => audio.levels.slice(),
  audioStarved: () => audio.starved,
  // Playing a replay: how far the music is out of step with the run, in ms
  // (as far as it is rendered: the player's queue comes on top); null when
  // no music plays.
  musicLag: () => {
    const lag = Module._web_replay_music_lag();
    return Number.isNaN(lag) ? null : lag;
  },
  // The run as a replay file's text, or (link) as a link's code.
  replayText: (link) => Module.UTF8ToString(Module._web_replay_text(link ? 1 : 0)),
  // The replay that plays, whole, as a link's code ("" when none plays).
  playingLink: () => Module.UTF8ToString(Module._web_replay_playing_link()),
  // A replay's text (or, with link, a link's code) for the next run:
  // { refusal } with why it cannot be played, or { refusal: null, lastMs,
  // music } with its length (-1: not known) and whether its music plays.
  openReplay(text, link) {
    const bytes = new TextEncoder().encode(text);
    // The room first: making it may grow memory, which replaces HEAPU8.
    const at = Module._web_replay_buffer(bytes.length);
    Module.HEAPU8.set(bytes, at);
    const refusal = Module._web_replay_open(bytes.length, link ? 1 : 0);
    if (refusal) return { refusal: Module.UTF8ToString(refusal) };
    const [lastMs, music] = Module.UTF8ToString(Module._web_replay_about()).split(' ');
    return { refusal: null, lastMs: Number(lastMs), music: music === '1' };
  },
};

// ---- What the page sends ----

function sendKey(key, modifiers) {
  Module.stringToUTF8(key, Module._web_key_text(), 64);
  Module._web_key(modifiers);
}

const messages = {
  start: startProgram,
  key(m) {
    sendKey(m.key, m.modifiers);
    inputArrived();
  },
  char(m) {
    Module._web_char(m.code);
    inputArrived();
  },
  break() {
    Module._web_break();
    inputArrived();
  },
  again() {
    replayPaused = false;
    runStart = performance.now();
    audio.levels = [];
    Module._web_play_again();
    inputArrived();
  },
  pause(m) {
    replayPaused = !!m.on;
    Module._web_replay_pause(replayPaused ? 1 : 0);
    // The player holds what it has queued and plays it on at once.
    audio.tell({ hold: replayPaused });
    if (!replayPaused) audio.fill();
    wakeNow();
    tellTime(true);
  },
  seek(m) {
    if (Module._web_replay_seek(m.atMs)) wakeNow();
  },
  scanlines(m) {
    scanlines = m.on;
    draw(true);
  },
  hidden(m) {
    hidden = m.on;
    if (running) Module._web_hidden(hidden ? 1 : 0);
    // Hidden: top the music's queue up to the longer reserve at once.
    audio.fill();
    // In view again: a timed wait the hidden page stretched or let sleep
    // ends when it was due (the program then catches up), and the picture
    // the program shows now is drawn at once.
    if (!hidden && waitWake && waitTimed) {
      if (waitTimer !== null) clearTimeout(waitTimer);
      waitTimer = setTimeout(finishWait, Math.max(0, Math.ceil(waitDue - performance.now())));
    }
    scheduleDraw();
  },
  'audio-available'(m) {
    audio.available = m.available;
  },
  'audio-port'(m) {
    audio.connect(m.port);
  },
  ask(m) {
    let value = null;
    try {
      if (running) value = questions[m.what](...(m.args || []));
    } catch (e) {
      // A question the program cannot answer now is not the program's end.
      console.warn(`${m.what}: ${e.message}`);
    }
    post({ type: 'answer', id: m.id, value });
  },
  // The page's canvas was lost and made again (without an OffscreenCanvas).
  redraw() {
    draw(true);
  },
};
onmessage = (event) => messages[event.data.type](event.data);

// ---- A pass over a replay before it plays ----

// The replay is held for the program's first run, with a seek to its end:
// every present point returns at once, checked, without drawing or waiting.
function passOver() {
  if (questions.openReplay(pass.text, pass.link).refusal) {
    post({ type: 'passed', verdict: '' });
    return;
  }
  Module._web_replay_seek(Infinity);
  Module._web_play_again();
}

// ---- The program's start ----

function startProgram(m) {
  pass = m.pass || null;
  recording = m.recording;
  holdStart = m.holdStart;
  scanlines = m.scanlines;
  hidden = m.hidden;
  audio.available = m.audioAvailable;
  if (m.canvas) {
    canvas = m.canvas;
    // Desynchronized: frames go to the display without waiting for the
    // rest of the page's compositing.
    context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    // A canvas the browser had to drop and made again is blank.
    canvas.addEventListener('contextrestored', () => draw(true));
  }
  self.Module = {
    tarnwickMachine: machine,
    // The runtime's own messages go to the console, never onto the page.
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    locateFile: (path) => path,
    instantiateWasm(imports, receive) {
      // Compiled here, off the page's thread, and handed to the page for a
      // pass's worker, which starts from the same module. The runtime's
      // start (the data package, then the program up to its first wait) in
      // a task of its own, apart from the instantiation.
      const started = m.module
        ? WebAssembly.instantiate(m.module, imports).then((instance) => ({ module: m.module, instance }))
        : WebAssembly.instantiate(m.wasm, imports);
      started.then(
        ({ module, instance }) => {
          if (!m.module) post({ type: 'compiled', module });
          setTimeout(() => receive(instance, module), 0);
        },
        (e) => post({ type: 'fail', sentence: e instanceof WebAssembly.CompileError
          ? `The demo\u2019s program code (${m.wasmName}) does not compile in this browser.`
          : 'The demo\u2019s program code could not be started in this browser.' }));
      return {};
    },
    getPreloadedPackage: () => m.data,
    onAbort: () => post({ type: 'fail', sentence: 'The demo stopped on an internal error.' }),
    onRuntimeInitialized: () => {
      running = true;
      runStart = performance.now();
      if (pass) {
        passOver();
        return;
      }
      Module._web_hidden(hidden ? 1 : 0);
      post({ type: 'ready', keys: Module.UTF8ToString(Module._web_key_table()) });
      scheduleDraw();
    },
  };
  // The loader script the page checked, run from here (as the page started
  // this thread, from a data: address).
  importScripts(`data:text/javascript;charset=utf-8,${encodeURIComponent(new TextDecoder().decode(m.program))}`);
}
