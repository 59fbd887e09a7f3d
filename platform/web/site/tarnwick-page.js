// The page around the program (tarnwick.js, WebAssembly): downloads and
// checks the program's files, draws the canvas when the program shows
// something new, hands keys, taps and the controls to it, plays its music
// through Web Audio, keeps a text copy of the text screen for screen readers,
// explains any failure in one sentence, and with ?record in the address
// keeps what tests and people comparing runs need.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  // ?name, ?name=1, ?name=on: on; ?name=0, =off, =false, =no: off.
  function flag(name) {
    if (!query.has(name)) return false;
    return !['0', 'off', 'false', 'no'].includes(query.get(name).trim().toLowerCase());
  }
  const recording = flag('record');
  const site = JSON.parse(document.getElementById('site').textContent);
  const player = document.getElementById('player');
  const canvas = document.getElementById('screen');
  // Desynchronized: frames go to the display without waiting for the rest of
  // the page's compositing, which halves what drawing costs.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const question = document.getElementById('question');
  const soundButton = document.getElementById('sound');
  const silentButton = document.getElementById('silent');
  const stopButton = document.getElementById('stop');
  const againButton = document.getElementById('again');
  const scanlinesButton = document.getElementById('scanlines');
  const fullscreenButton = document.getElementById('fullscreen');
  const textButton = document.getElementById('text');
  const status = document.getElementById('status');
  const textCopy = document.getElementById('text-copy');
  const description = document.getElementById('screen-description');
  const controls = document.getElementById('controls');
  const saveReplayButton = document.getElementById('save-replay');
  const shareReplayButton = document.getElementById('share-replay');
  const replayFile = document.getElementById('replay-file');
  const shareLink = document.getElementById('share-link');
  const replayStart = document.getElementById('replay-start');

  const SampleRate = 48000;
  const ChunkFrames = 1024;     // the driver's buffer
  // Music rendered ahead of the player: about 130 ms in view, and a second
  // when the tab is hidden and the page's thread may be held back.
  const AheadFrames = 6144;
  const HiddenAheadFrames = 49152;

  let running = false;          // the program's runtime is up
  let failed = false;
  let exitCode = null;
  let runStart = performance.now();
  let firstPicture = false;
  let audioLevels = [];
  let scanlines = flag('scanlines');
  let part = 0;                 // the part of the demo in view (Parts below)
  let replayWaiting = false;    // a replay opened during a run plays once it has ended

  // ---- Failures: one sentence and Retry ----

  function fail(sentence) {
    if (failed) return;
    failed = true;
    for (const b of [stopButton, soundButton, silentButton, againButton, saveReplayButton, shareReplayButton])
      b.disabled = true;
    question.hidden = true;
    status.textContent = '';
    document.getElementById('failure-text').textContent = sentence;
    document.getElementById('failure').hidden = false;
    const retry = document.getElementById('retry');
    retry.onclick = () => location.reload();
    retry.focus();
    audio.release();
  }

  // ---- Waits: the program yields here and is woken by time or by input ----

  let waitTimer = null;
  let waitWake = null;
  let waitForInput = false;

  function wait(ms, onInput, wakeUp) {
    waitWake = wakeUp;
    waitForInput = !!onInput;
    // Timers count whole milliseconds and drop the fraction: rounded down,
    // the program would wake just before it is due and wait again, which a
    // nested timer stretches to 4 ms.
    waitTimer = ms >= 0 ? setTimeout(finishWait, Math.ceil(ms)) : null;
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
  // inside the event handler).
  function inputArrived() {
    if (!waitWake || !waitForInput) return;
    if (waitTimer !== null) clearTimeout(waitTimer);
    waitTimer = setTimeout(finishWait, 0);
  }

  // ---- The canvas and the text copy ----

  // Drawn in the task that yielded, once the program is off the stack: an
  // animation frame for each picture would cost the page a whole frame of
  // its own (style, layout, paint, commit), which the desynchronized canvas
  // does not need. Nothing runs while the program waits for a key with
  // nothing new to show; a hidden page draws when it is shown again.
  let drawPending = false;
  function scheduleDraw() {
    if (drawPending || document.hidden) return;
    drawPending = true;
    queueMicrotask(() => {
      drawPending = false;
      draw(false);
    });
  }
  document.addEventListener('visibilitychange', scheduleDraw);

  // The canvas's pixels as ImageData over the program's memory, made again
  // only when they move (a new size, or memory grown).
  let image = null;
  let imageAt = 0;

  function draw(force) {
    if (!running) return;
    const frame = Module._web_frame(force ? 1 : 0, scanlines ? 1 : 0);
    if (!frame) return;
    const heap = Module.HEAP32;
    const at = frame >> 2;
    const width = heap[at];
    const height = heap[at + 1];
    const pixelsAt = heap[at + 6];
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!image || image.data.buffer !== Module.HEAPU8.buffer || imageAt !== pixelsAt
        || image.width !== width || image.height !== height) {
      image = new ImageData(
        new Uint8ClampedArray(Module.HEAPU8.buffer, pixelsAt, width * height * 4), width, height);
      imageAt = pixelsAt;
    }
    // Only the changed rectangle goes to the canvas: the browser then
    // uploads and composites only that part again.
    context.putImageData(image, 0, 0, heap[at + 2], heap[at + 3], heap[at + 4], heap[at + 5]);
    if (width !== 320) {
      const text = Module.UTF8ToString(Module._web_text_copy());
      updateTextCopy(text);
      // The picture's description is what the text screen holds.
      setDescription(text.replace(/ +$/gm, '').trim());
    } else {
      if (textCopy.firstChild) updateTextCopy('');
      setDescription(Parts[part] || '');
      if (!firstPicture) {
        // The first picture: the first graphics frame that is not all black.
        const words = new Uint32Array(Module.HEAPU8.buffer, pixelsAt, width * height);
        if (words.some((w) => (w & 0xffffff) !== 0)) {
          firstPicture = true;
          performance.mark('tarnwick-first-picture');
        }
      }
    }
  }
  // The canvas's description, written only when it changes: this runs at
  // every frame.
  let described = null;
  function setDescription(text) {
    if (text === described) return;
    described = text;
    description.textContent = text;
  }
  // A canvas the browser had to drop and made again is blank.
  canvas.addEventListener('contextrestored', () => draw(true));

  // One element a row: a screen reader hears the rows that change.
  function updateTextCopy(text) {
    const lines = text === '' ? [] : text.split('\n');
    const rows = textCopy.children;
    lines.forEach((line, i) => {
      if (i >= rows.length) textCopy.appendChild(document.createElement('div'));
      if (rows[i].textContent !== line) rows[i].textContent = line;
    });
    while (rows.length > lines.length) textCopy.lastChild.remove();
  }

  // ---- Music: the driver's mixer, fed as the audio side asks for it ----

  const audio = {
    context: null,
    node: null,
    open: false,
    written: 0,
    played: 0,
    starved: 0,
    workletReady: null,
    Context: window.AudioContext || window.webkitAudioContext,

    // Made while the question is shown (browsers keep it suspended until a
    // gesture), so that answering costs nothing but resume().
    prepare() {
      if (this.context || !this.Context) return;
      try {
        this.context = new this.Context({ sampleRate: SampleRate, latencyHint: 'playback' });
      } catch (e) {
        try {
          this.context = new this.Context();
        } catch (e2) {
          this.context = null;
          return;
        }
      }
      this.workletReady = this.context.audioWorklet
        ? this.context.audioWorklet.addModule(site.files.worklet.name).then(() => true, () => false)
        : Promise.resolve(false);
    },

    // From the gesture that answers "sound".
    resume() {
      if (this.context && this.context.state === 'suspended') this.context.resume().catch(() => {});
    },

    release() {
      this.stop();
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      this.workletReady = null;
    },

    // The driver opens its output: false when there is no way to play.
    setOpen(open) {
      this.open = open;
      if (!open) {
        this.stop();
        return true;
      }
      this.prepare();
      if (!this.context) return false;
      this.start();
      return true;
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
          // The worklet reports what it played as it plays: each report is
          // the cue to top the queue up (messages, unlike timers, are not
          // held back in a hidden tab).
          node.port.onmessage = (event) => {
            this.played = event.data.played;
            this.starved = event.data.starved;
            this.fill();
          };
          node.connect(context.destination);
          this.node = node;
          this.written = 0;
          this.played = 0;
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
      if (!this.node || !this.open || !running) return;
      const ahead = document.hidden ? HiddenAheadFrames : AheadFrames;
      while (this.written - this.played < ahead) {
        const chunk = this.render(ChunkFrames);
        this.node.port.postMessage(chunk, [chunk[0].buffer, chunk[1].buffer]);
        this.written += ChunkFrames;
      }
    },

    stop() {
      if (this.node) this.node.disconnect();
      this.node = null;
    },
  };
  // Hidden: top the queue up to the longer reserve at once.
  document.addEventListener('visibilitychange', () => audio.fill());

  // ---- Input ----

  function sendChar(code) {
    if (!running || exitCode !== null) return;
    Module._web_char(code);
    inputArrived();
  }

  // Keys reach the program only while the picture has the focus; the
  // program's machine says which keys are its own (the rest stay the
  // browser's: Tab, reload, find, zoom...).
  canvas.addEventListener('keydown', (event) => {
    if (!running || exitCode !== null) return;
    if (!question.hidden && (event.key === '1' || event.key === 'Enter')) audio.resume();
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.shiftKey ? 4 : 0)
      | (event.metaKey ? 8 : 0);
    Module.stringToUTF8(event.key, Module._web_key_text(), 64);
    if (Module._web_key(modifiers)) {
      event.preventDefault();
      inputArrived();
    }
  });
  // A tap or a click on the picture is the space bar.
  canvas.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    canvas.focus();
    sendChar(32);
  });
  // A control used by pointer gives the focus back to the picture; used by
  // keyboard it keeps it, unless it goes away.
  function control(button, action, hides) {
    button.addEventListener('click', (event) => {
      action();
      if (hides || event.detail > 0) canvas.focus();
    });
  }
  control(soundButton, () => {
    audio.resume();
    sendChar(0x31);
  }, true);
  control(silentButton, () => sendChar(0x30), true);
  control(stopButton, () => {
    if (!running || exitCode !== null) return;
    Module._web_break();
    inputArrived();
  });
  // Fullscreen takes the picture with its controls; the focus goes back to
  // the picture whenever fullscreen starts or ends, so keys work at once.
  control(fullscreenButton, () => {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (player.requestFullscreen) player.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
  });
  // Esc leaves, as browsers make it do; where the browser keeps the key to
  // itself (a kiosk, a headless one) the page sees it and leaves too.
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && document.fullscreenElement === player)
      document.exitFullscreen().catch(() => {});
  });
  document.addEventListener('fullscreenchange', () => {
    const on = document.fullscreenElement === player;
    fullscreenButton.setAttribute('aria-pressed', on ? 'true' : 'false');
    canvas.focus();
    placeControls();
    wakeControls();
  });
  // In fullscreen the controls go out of sight while the demo shows
  // something, and come back on a pointer move, a tap or the focus coming
  // to them.
  const ControlsIdleMs = 2500;
  let idleTimer = null;
  function wakeControls() {
    player.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const inControls = controls.contains(document.activeElement);
      // Also at the end, so that the closing screen can be read whole.
      const showing = running && question.hidden && replayStart.hidden;
      const over = document.fullscreenElement === player || player.classList.contains('overlay');
      if (over && showing && !inControls) player.classList.add('idle');
    }, ControlsIdleMs);
  }
  // Below the picture or beside it when there is room, else over its foot
  // as in fullscreen: the picture never gives up size to the controls.
  function placeControls() {
    player.classList.remove('overlay');
    if (document.fullscreenElement === player) return;
    const box = controls.getBoundingClientRect();
    const room = box.bottom <= window.innerHeight + 0.5 && box.right <= window.innerWidth + 0.5;
    player.classList.toggle('overlay', !room);
    wakeControls();
  }
  window.addEventListener('resize', placeControls);
  placeControls();
  for (const type of ['pointermove', 'pointerdown', 'focusin']) player.addEventListener(type, wakeControls);
  function showScanlines(on) {
    scanlines = on;
    scanlinesButton.setAttribute('aria-pressed', on ? 'true' : 'false');
    draw(true);
  }
  showScanlines(scanlines);
  control(scanlinesButton, () => showScanlines(!scanlines));
  // The text screen as plain text that wraps, over the picture.
  control(textButton, () => {
    const on = !player.classList.contains('reading');
    player.classList.toggle('reading', on);
    textButton.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  control(againButton, () => playAgain(), true);
  function playAgain() {
    exitCode = null;
    runStart = performance.now();
    audioLevels = [];
    againButton.hidden = true;
    againButton.disabled = true;
    stopButton.disabled = false;
    status.textContent = '';
    part = 0;
    shareLink.hidden = true;
    Module._web_play_again();
    inputArrived();
  }

  // ---- What the program calls (library_tarnwick.js) ----

  // ---- The parts, told to screen readers as each comes into view ----

  // By the number the program's machine gives (DemoPart in demo_parts.h).
  const Parts = [
    '',
    'The first title picture.',
    'The second title picture.',
    'Wireframe show 1 of 4: a turning box. Plus and minus zoom.',
    'Wireframe show 2 of 4: a turning pyramid. Plus and minus zoom.',
    'Wireframe show 3 of 4: three axes with arrowheads. Plus and minus zoom.',
    'Wireframe show 4 of 4: a T and an exclamation mark in red outline. Plus and minus zoom.',
    'Formation show 1 of 3: smileys in a face, turning on white.',
    'Formation show 2 of 3: smileys in a T and an exclamation mark, turning on white.',
    'Formation show 3 of 3: smileys in a dollar sign, turning on white.',
    'The closing picture.',
    'The closing screen.',
  ];
  const WaitSentence = 'Press a key or tap the picture to go on.';

  // One sentence a part, and one more when the demo waits for a key in it.
  function showPart(number, waiting) {
    part = number;
    const sentence = Parts[number] || '';
    const text = waiting ? `${sentence} ${WaitSentence}`.trim() : sentence;
    // The same words again would be heard again.
    if (status.textContent !== text) status.textContent = text;
    if (canvas.width === 320) setDescription(sentence);
  }

  const page = {
    recording: recording,
    holdStart: query.has('replay'),
    wait: wait,
    question(open, chosen) {
      question.hidden = !open;
      soundButton.disabled = !open;
      silentButton.disabled = !open;
      if (open) {
        // Making the audio context takes a while: in a task of its own,
        // after the question is drawn, never inside the program's turn.
        requestAnimationFrame(() => setTimeout(() => {
          if (!question.hidden) audio.prepare();
        }, 0));
        if (performance.getEntriesByName('tarnwick-question').length === 0)
          performance.mark('tarnwick-question');
        if (document.activeElement === document.body) canvas.focus();
      } else if (chosen === 0x30) {
        audio.release(); // "No sound"
      }
    },
    audioAvailable() {
      return !!audio.Context;
    },
    audio(open) {
      return audio.setOpen(!!open);
    },
    part: showPart,
    ended(code, message) {
      exitCode = code;
      question.hidden = true;
      if (!audio.open) audio.release();
      const hadFocus = document.activeElement;
      stopButton.disabled = true;
      againButton.hidden = false;
      againButton.disabled = false;
      if (hadFocus === stopButton || hadFocus === document.body || hadFocus === null)
        againButton.focus();
      status.textContent = `${endWords(code, message)} ${replayWords()}`.trim();
      wakeControls();
      draw(true);
      if (replayWaiting) {
        // Once the program is back in its loop, waiting for the next run.
        replayWaiting = false;
        setTimeout(playAgain, 0);
      }
    },
  };

  // The end, in words: the exit code stays with tarnwick.exitCode().
  function endWords(code, message) {
    const closing = part === 11 ? 'The closing screen is on display. ' : '';
    if (code === 0) return `${closing}The demo has ended.`;
    if (code === 255) return 'The demo was stopped.';
    const said = message.trim();
    return `The demo stopped on an error${said ? `: ${said}` : ''}.`.replace(/\.\.$/, '.');
  }

  function replayWords() {
    const [how, n] = Module.UTF8ToString(Module._web_replay_verdict()).split(' ');
    if (how === 'exact') return `The replay went exactly as recorded, all ${n} frames.`;
    if (how === 'differs') return `The replay went another way than the recorded run from frame ${n} on.`;
    return '';
  }

  // ---- Replays: saved, shared in a link, opened ----

  const ReplayName = 'tarnwick.replay';
  // A day's run with every key is far less; anything larger is not a replay.
  const MaxReplayBytes = 16 << 20;

  function replayText() {
    return Module.UTF8ToString(Module._web_replay_text());
  }
  control(saveReplayButton, () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([replayText()], { type: 'text/plain' }));
    link.download = ReplayName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // In the address: the replay's text, deflated, in base64url.
  async function replayLink(text) {
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    const code = btoa(binary).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
    const url = new URL(location.href);
    url.search = '';
    url.hash = '';
    url.searchParams.set('replay', code);
    return url.href;
  }
  // Back from the address: the text, or a thrown sentence. Inflated with a
  // limit, so that a small link cannot fill memory.
  async function replayFromLink(code) {
    if (!/^[A-Za-z0-9_-]+$/.test(code) || code.length > MaxReplayBytes)
      throw new Error('the link is damaged: it holds characters a replay link never has');
    let binary;
    try {
      binary = atob(code.replaceAll('-', '+').replaceAll('_', '/'));
    } catch (e) {
      throw new Error('the link is damaged: it was cut short');
    }
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let size = 0;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        size += value.length;
        if (size > MaxReplayBytes) throw new Error('too large');
        parts.push(value);
      }
    } catch (e) {
      reader.cancel().catch(() => {});
      throw new Error('the link is damaged: what it holds does not unpack');
    }
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(await new Blob(parts).arrayBuffer());
    } catch (e) {
      throw new Error('the link is damaged: what it holds is not text');
    }
  }
  control(shareReplayButton, async () => {
    const href = await replayLink(replayText());
    shareLink.href = href;
    shareLink.hidden = false;
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(href).then(
        () => { status.textContent = 'The link to this run is copied, and below.'; },
        () => { status.textContent = 'The link to this run is below.'; });
    } else {
      status.textContent = 'The link to this run is below.';
    }
  });

  // Hands a replay's text to the program; a sentence when it is refused.
  function openReplay(text) {
    const bytes = new TextEncoder().encode(text);
    if (bytes.length > MaxReplayBytes) return 'it is too large to be a replay';
    Module.HEAPU8.set(bytes, Module._web_replay_buffer(bytes.length));
    const refusal = Module._web_replay_open(bytes.length);
    return refusal ? `it is damaged (${Module.UTF8ToString(refusal)})` : null;
  }
  // Plays it now: a run going on ends first, as with Stop.
  function playReplay() {
    if (exitCode === null) {
      replayWaiting = true;
      Module._web_break();
      inputArrived();
    } else {
      playAgain();
    }
  }
  control(document.getElementById('open-replay'), () => replayFile.click());
  replayFile.addEventListener('change', async () => {
    const file = replayFile.files[0];
    replayFile.value = '';
    if (!file || !running) return;
    const refusal = file.size > MaxReplayBytes ? 'it is too large to be a replay' : openReplay(await file.text());
    if (refusal) {
      status.textContent = `The replay ${file.name} cannot be played: ${refusal}.`;
      return;
    }
    canvas.focus();
    playReplay();
  });
  // A replay in the address: read once the program is up; played when the
  // viewer says so (their gesture lets the music start).
  async function replayFromAddress() {
    let refusal;
    try {
      refusal = openReplay(await replayFromLink(query.get('replay')));
    } catch (e) {
      refusal = e.message;
    }
    if (refusal) {
      status.textContent = `The replay in this link cannot be played: ${refusal}.`;
      Module._web_play_again(); // a run of one's own instead
      inputArrived();
      return;
    }
    replayStart.hidden = false;
    document.getElementById('play-replay').focus();
  }
  control(document.getElementById('play-replay'), () => {
    replayStart.hidden = true;
    audio.prepare();
    audio.resume();
    Module._web_play_again();
    inputArrived();
  }, true);

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  // For tests and for comparing runs (presents() needs ?record).
  window.tarnwick = {
    presents: () => (running ? Module.UTF8ToString(Module._web_presents()) : ''),
    textScreen: () => (running
      ? base64(Module.HEAPU8.subarray(Module._web_text_screen(), Module._web_text_screen() + 4000))
      : null),
    // Graphics memory (64000 bytes) and the DAC (768), base64, as the
    // program left them at its last yield.
    graphics: () => (running
      ? [base64(Module.HEAPU8.subarray(Module._web_screen(), Module._web_screen() + 64000)),
        base64(Module.HEAPU8.subarray(Module._web_dac(), Module._web_dac() + 768))]
      : null),
    textCopy: () => Array.from(textCopy.children, (row) => row.textContent).join('\n'),
    exitCode: () => exitCode,
    audioLevels: () => audioLevels.slice(),
    audioStarved: () => audio.starved,
  };

  // ---- Loading: every file checked against the size and hash it was built with ----

  const describe = {
    wasm: 'The demo\u2019s program code',
    data: 'The demo\u2019s data package',
    program: 'The demo\u2019s loader script',
  };

  async function digestMatches(bytes, expected) {
    // Hashes need a secure origin; elsewhere the size alone is checked.
    if (!crypto.subtle) return true;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return btoa(String.fromCharCode(...digest)) === expected;
  }

  // Fetches a file and checks it: its bytes, or a thrown sentence.
  async function download(key, stream) {
    const file = site.files[key];
    let response;
    try {
      response = await fetch(file.name);
    } catch (e) {
      throw new Error(`${describe[key]} (${file.name}) could not be downloaded: the network failed.`);
    }
    if (!response.ok)
      throw new Error(`${describe[key]} (${file.name}) could not be downloaded (HTTP ${response.status}).`);
    let compiled = null;
    if (stream && response.body) {
      // One download: the wasm compiles as it arrives while a copy is checked.
      const [toCompile, toCheck] = response.body.tee();
      compiled = WebAssembly.compileStreaming(
        new Response(toCompile, { headers: { 'Content-Type': 'application/wasm' } }));
      compiled.catch(() => {});
      response = new Response(toCheck);
    }
    let bytes;
    try {
      bytes = await response.arrayBuffer();
    } catch (e) {
      throw new Error(`${describe[key]} (${file.name}) was cut off while downloading.`);
    }
    if (bytes.byteLength !== file.size || !(await digestMatches(bytes, file.sha256))) {
      throw new Error(`${describe[key]} (${file.name}) arrived damaged or incomplete ` +
                      `(${bytes.byteLength} of ${file.size} bytes).`);
    }
    if (stream) {
      try {
        compiled = await (compiled || WebAssembly.compile(bytes));
      } catch (e) {
        throw new Error(`${describe[key]} (${file.name}) does not compile in this browser.`);
      }
      return compiled;
    }
    return bytes;
  }

  function loadScript(key) {
    const file = site.files[key];
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = file.name;
      script.integrity = `sha256-${file.sha256}`;
      script.onload = resolve;
      script.onerror = () => reject(new Error(
        `${describe[key]} (${file.name}) did not load, or arrived damaged.`));
      document.body.appendChild(script);
    });
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      fail('This browser cannot run the demo: it has no WebAssembly.');
      return;
    }
    status.textContent = 'Loading\u2026';
    canvas.focus();
    // The browser starts its audio system when first asked, and the first
    // audio context waits for it on the page's thread (over a second in a
    // fresh Chromium): asked now, without waiting, it is ready by the
    // question, and the context takes only tens of milliseconds.
    if (navigator.mediaDevices && navigator.mediaDevices.enumerateDevices)
      navigator.mediaDevices.enumerateDevices().catch(() => {});
    let wasm;
    let data;
    try {
      [wasm, data] = await Promise.all([download('wasm', true), download('data', false)]);
    } catch (e) {
      fail(e.message);
      return;
    }
    window.Module = {
      tarnwickPage: page,
      // The runtime's own messages go to the console, never onto the page.
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      locateFile: (path) => path,
      instantiateWasm(imports, receive) {
        // The runtime's start (the data package, then the program up to its
        // first wait) in a task of its own, apart from the instantiation.
        WebAssembly.instantiate(wasm, imports).then(
          (instance) => setTimeout(() => receive(instance, wasm), 0),
          () => fail('The demo\u2019s program code could not be started in this browser.'));
        return {};
      },
      getPreloadedPackage: () => data,
      onAbort: () => fail('The demo stopped on an internal error.'),
      onRuntimeInitialized: () => {
        running = true;
        performance.mark('tarnwick-running');
        status.textContent = '';
        stopButton.disabled = false;
        saveReplayButton.disabled = false;
        shareReplayButton.disabled = false;
        runStart = performance.now();
        scheduleDraw();
        if (page.holdStart) replayFromAddress();
      },
    };
    try {
      await loadScript('program');
    } catch (e) {
      fail(e.message);
    }
  }

  // Kept for offline play; a browser without service workers just goes online.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  start();
})();
