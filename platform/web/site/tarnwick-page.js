// The page around the program (tarnwick.js, WebAssembly): draws the canvas
// at the display's refresh from what the program last presented, hands keys,
// taps and the controls to it, plays its music through Web Audio, and with
// ?record in the address keeps what tests and people comparing runs need.
'use strict';

(function () {
  const recording = new URLSearchParams(location.search).has('record');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  // Desynchronized: frames go to the display without waiting for the rest of
  // the page's compositing, which halves what drawing costs.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const question = document.getElementById('question');
  const stopButton = document.getElementById('stop');
  const againButton = document.getElementById('again');
  const status = document.getElementById('status');

  const SampleRate = 48000;
  const ChunkFrames = 1024;     // the driver's buffer
  const AheadFrames = 6144;     // about 130 ms rendered ahead of the player
  const PumpMs = 20;

  let exitCode = null;
  let runStart = performance.now();
  let firstPicture = false;
  let audioLevels = [];

  // ---- Waits: the program yields here and is woken by time or by input ----

  let waitTimer = null;
  let waitWake = null;
  let waitForInput = false;

  function wait(ms, onInput, wakeUp) {
    waitWake = wakeUp;
    waitForInput = !!onInput;
    waitTimer = ms >= 0 ? setTimeout(finishWait, ms) : null;
  }
  function finishWait() {
    waitTimer = null;
    const wakeUp = waitWake;
    waitWake = null;
    if (wakeUp) wakeUp();
  }
  // Input arrived: a wait for input ends now (from the event loop, not from
  // inside the event handler).
  function inputArrived() {
    if (!waitWake || !waitForInput) return;
    if (waitTimer !== null) clearTimeout(waitTimer);
    waitTimer = setTimeout(finishWait, 0);
  }

  // ---- The canvas ----

  function draw(force) {
    if (!Module.calledRun) return;
    const width = Module._web_frame(force ? 1 : 0);
    if (!width) return;
    const height = width === 320 ? 200 : 400;
    if (canvas.width !== width) {
      canvas.width = width;
      canvas.height = height;
    }
    const at = Module._web_frame_pixels();
    const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, at, width * height * 4);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    if (!firstPicture && width === 320) {
      // The first picture: the first graphics frame that is not all black.
      const words = new Uint32Array(Module.HEAPU8.buffer, at, width * height);
      if (words.some((w) => (w & 0xffffff) !== 0)) {
        firstPicture = true;
        performance.mark('tarnwick-first-picture');
      }
    }
  }
  function frame() {
    draw(false);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);

  // ---- Music: the driver's mixer pulled into Web Audio ----

  const audio = {
    context: null,
    node: null,
    open: false,
    written: 0,
    played: 0,
    pump: null,
    workletReady: null,

    // Browsers start sound only after a gesture: called from each one.
    gesture() {
      if (!this.context) {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return;
        try {
          this.context = new Context({ sampleRate: SampleRate });
        } catch (e) {
          this.context = new Context();
        }
        if (this.context.audioWorklet) {
          this.workletReady = this.context.audioWorklet
            .addModule('audio-worklet.js')
            .then(() => true, () => false);
        } else {
          this.workletReady = Promise.resolve(false);
        }
        if (this.open) this.start();
      }
      if (this.context.state === 'suspended') this.context.resume();
    },

    setOpen(open) {
      this.open = open;
      if (open) {
        if (this.context) this.start();
      } else {
        this.stop();
      }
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
      if (recording) audioLevels.push([Math.round(performance.now() - runStart), peak]);
      return [left, right];
    },

    start() {
      this.stop();
      const context = this.context;
      this.workletReady.then((worklet) => {
        if (!this.open || this.node || context !== this.context) return;
        if (worklet) {
          const node = new AudioWorkletNode(context, 'tarnwick-music', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          });
          node.port.onmessage = (event) => { this.played = event.data; };
          node.connect(context.destination);
          this.node = node;
          this.written = 0;
          this.played = 0;
          this.pump = setInterval(() => this.fill(), PumpMs);
          this.fill();
        } else {
          // Without worklets (an insecure origin): the player pulls.
          const node = context.createScriptProcessor(2048, 0, 2);
          node.onaudioprocess = (event) => {
            const frames = event.outputBuffer.length;
            const [left, right] = this.render(frames);
            event.outputBuffer.copyToChannel(left, 0);
            event.outputBuffer.copyToChannel(right, 1);
          };
          node.connect(context.destination);
          this.node = node;
        }
      });
    },

    fill() {
      if (!this.node || this.context.state !== 'running') return;
      while (this.written - this.played < AheadFrames) {
        const chunk = this.render(ChunkFrames);
        this.node.port.postMessage(chunk, [chunk[0].buffer, chunk[1].buffer]);
        this.written += ChunkFrames;
      }
    },

    stop() {
      if (this.pump !== null) clearInterval(this.pump);
      this.pump = null;
      if (this.node) this.node.disconnect();
      this.node = null;
    },
  };

  // ---- Input ----

  function sendChar(code) {
    if (!Module.calledRun || exitCode !== null) return;
    Module._web_char(code);
    inputArrived();
  }

  document.addEventListener('keydown', (event) => {
    audio.gesture();
    if (!Module.calledRun || exitCode !== null) return;
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.shiftKey ? 4 : 0);
    Module.stringToUTF8(event.key, Module._web_key_text(), 64);
    if (Module._web_key(modifiers)) {
      event.preventDefault();
      inputArrived();
    }
  });
  // A tap or a click on the picture is the space bar.
  canvas.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    audio.gesture();
    canvas.focus();
    sendChar(32);
  });
  function control(button, action) {
    button.addEventListener('click', () => {
      audio.gesture();
      action();
      canvas.focus();
    });
  }
  control(document.getElementById('sound'), () => sendChar(0x31));
  control(document.getElementById('silent'), () => sendChar(0x30));
  control(stopButton, () => {
    if (!Module.calledRun || exitCode !== null) return;
    Module._web_break();
    inputArrived();
  });
  control(document.getElementById('fullscreen'), () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });
  const scanlinesButton = document.getElementById('scanlines');
  function showScanlines(on) {
    canvas.classList.toggle('scanlines', on);
    scanlinesButton.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  // ?scanlines in the address starts with them on.
  showScanlines(new URLSearchParams(location.search).has('scanlines'));
  control(scanlinesButton, () => showScanlines(!canvas.classList.contains('scanlines')));
  control(againButton, () => {
    exitCode = null;
    runStart = performance.now();
    audioLevels = [];
    againButton.hidden = true;
    stopButton.disabled = false;
    status.textContent = '';
    Module._web_play_again();
    inputArrived();
  });

  // ---- What the program calls (library_tarnwick.js) ----

  const page = {
    recording: recording,
    wait: wait,
    question(open) {
      question.hidden = !open;
      if (open && performance.getEntriesByName('tarnwick-question').length === 0)
        performance.mark('tarnwick-question');
    },
    audio(open) {
      audio.setOpen(!!open);
    },
    ended(code, message) {
      exitCode = code;
      question.hidden = true;
      stopButton.disabled = true;
      againButton.hidden = false;
      status.textContent = (message ? message.trim() + ' ' : '') + 'Exit code ' + code + '.';
      draw(true);
    },
  };

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  // For tests and for comparing runs (presents() needs ?record).
  window.tarnwick = {
    presents: () => (Module.calledRun ? Module.UTF8ToString(Module._web_presents()) : ''),
    textScreen: () => (Module.calledRun
      ? base64(Module.HEAPU8.subarray(Module._web_text_screen(), Module._web_text_screen() + 4000))
      : null),
    exitCode: () => exitCode,
    audioLevels: () => audioLevels.slice(),
  };

  window.Module = {
    tarnwickPage: page,
    print: (text) => { status.textContent = text; },
    printErr: (text) => { status.textContent = text; },
    onRuntimeInitialized: () => {
      performance.mark('tarnwick-running');
      status.textContent = '';
      runStart = performance.now();
    },
  };
})();
