// The page around the program: downloads and checks the program's files and
// starts the program on a thread of its own (tarnwick-worker.js runs
// tarnwick.js and its WebAssembly there, and draws into the canvas), hands
// keys, taps and the controls to it, plays its music through Web Audio,
// keeps a text copy of the text screen for screen readers, explains any
// failure in one sentence, and with ?record in the address keeps what tests
// and people comparing runs need.
'use strict';

(function () {
  const query = new URLSearchParams(location.search);
  // ?name, ?name=1, ?name=on: on; ?name=0, =off, =false, =no: off.
  function flag(name) {
    if (!query.has(name)) return false;
    return !['0', 'off', 'false', 'no'].includes(query.get(name).trim().toLowerCase());
  }
  const recording = flag('record');
  // A replay in the address: a link's code after '#' (no server sees it),
  // or an older link's text, deflated, in ?replay=; either may name the
  // moment it starts at, in seconds (#CODE&t=95, ?replay=...&t=95).
  // Punctuation that a sentence or a chat puts after a link is not part of
  // it (the browser writes some of it %-escaped in the fragment).
  const TrailingPunctuation = /[.,)>'"]+$/;
  function replayInAddress() {
    let hash = location.hash.slice(1);
    try {
      hash = decodeURIComponent(hash);
    } catch (e) {
      // left as it is: the code is refused as damaged
    }
    const [code, ...rest] = hash.replace(TrailingPunctuation, '').split('&');
    const fromHash = new URLSearchParams(rest.join('&'));
    const seconds = /^\d+(\.\d+)?/.exec((fromHash.get('t') ?? query.get('t') ?? '').trim());
    const atMs = seconds ? Math.round(Number(seconds[0]) * 1000) : 0;
    if (code) return { code, link: true, atMs };
    if (query.has('replay')) return { code: query.get('replay').replace(TrailingPunctuation, ''), link: false, atMs };
    return null;
  }
  const addressReplay = replayInAddress();
  const site = JSON.parse(document.getElementById('site').textContent);
  const player = document.getElementById('player');
  const canvas = document.getElementById('screen');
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
  const replayAbout = document.getElementById('replay-about');
  const timeline = document.getElementById('timeline');
  const pauseButton = document.getElementById('pause');
  const seekSlider = document.getElementById('seek');
  const partStarts = document.getElementById('part-starts');
  const timePlayed = document.getElementById('time-played');
  const shareHereButton = document.getElementById('share-here');

  const SampleRate = 48000;

  let running = false;          // the program's runtime is up
  let failed = false;
  let exitCode = null;
  let scanlines = flag('scanlines');
  let part = 0;                 // the part of the demo in view (Parts below)
  let graphics = true;          // graphics in view, not the text screen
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
    endPass();
    if (worker) worker.terminate();
    worker = null;
    // Questions still open get no answer from a program that is gone.
    for (const resolve of answers.values()) resolve(null);
    answers.clear();
  }

  // ---- The program's thread ----

  let worker = null;
  function send(message, transfer) {
    if (worker) worker.postMessage(message, transfer || []);
  }
  // What only the program knows (tests, replays): a promise of the answer,
  // null before the program runs.
  let asked = 0;
  const answers = new Map();
  function ask(what, ...args) {
    if (!worker) return Promise.resolve(null);
    const id = ++asked;
    return new Promise((resolve) => {
      answers.set(id, resolve);
      send({ type: 'ask', id, what, args });
    });
  }

  // ---- The canvas and the text copy ----

  // The program's thread draws into the canvas itself; a browser that cannot
  // hand a canvas to another thread gets each frame's changed rectangle here.
  let context = null;
  function drawFrame(m) {
    if (canvas.width !== m.width || canvas.height !== m.height) {
      canvas.width = m.width;
      canvas.height = m.height;
    }
    context.putImageData(new ImageData(m.pixels, m.w, m.h), m.x, m.y);
  }
  // A canvas the browser had to drop and made again is blank.
  canvas.addEventListener('contextrestored', () => send({ type: 'redraw' }));

  // The text screen's copy as the program's thread sends it whenever it
  // changes: null while graphics are in view.
  function showScreen(text) {
    graphics = text === null;
    player.classList.toggle('text-screen', !graphics);
    if (graphics) {
      if (textCopy.firstChild) updateTextCopy('');
      setDescription(Parts[part] || '');
    } else {
      updateTextCopy(text);
      // The picture's description is what the text screen holds.
      setDescription(text.replace(/ +$/gm, '').trim());
    }
  }
  let described = null;
  function setDescription(text) {
    if (text === described) return;
    described = text;
    description.textContent = text;
  }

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

  // ---- Music: the program's thread renders it, the player here plays it ----

  const audio = {
    context: null,
    node: null,
    open: false,
    workletReady: null,
    Context: window.AudioContext || window.webkitAudioContext,

    // Made while the question is shown (browsers keep it suspended until a
    // gesture), so that answering costs nothing but resume(). The program
    // hears when there is no way to play.
    prepare() {
      if (this.context || !this.Context) return;
      try {
        this.context = new this.Context({ sampleRate: SampleRate, latencyHint: 'playback' });
      } catch (e) {
        try {
          this.context = new this.Context();
        } catch (e2) {
          this.context = null;
          send({ type: 'audio-available', available: false });
          return;
        }
      }
      // true: the worklet plays; false: the page's script processor does;
      // null: neither can.
      this.workletReady = this.context.audioWorklet
        ? this.context.audioWorklet.addModule(site.files.worklet.name).then(() => true, () => false)
        : musicQueueScript().then(() => false, () => null);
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

    // The driver opened or closed its output.
    setOpen(open) {
      this.open = open;
      this.stop();
      if (!open) return;
      this.prepare();
      if (this.context) this.start();
    },

    // A player, and a channel from the program's thread straight to it: the
    // music never passes through this thread.
    start() {
      const context = this.context;
      this.workletReady.then((worklet) => {
        if (!this.open || this.node || context !== this.context || worklet === null) return;
        const channel = new MessageChannel();
        if (worklet) {
          const node = new AudioWorkletNode(context, 'tarnwick-music', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          });
          node.port.postMessage({ port: channel.port1 }, [channel.port1]);
          this.node = node;
        } else {
          this.node = queuePlayer(context, channel.port1);
        }
        this.node.connect(context.destination);
        send({ type: 'audio-port', port: channel.port2 }, [channel.port2]);
      });
    },

    stop() {
      if (this.node) this.node.disconnect();
      this.node = null;
    },
  };

  // Without worklets (an insecure origin): the worklet's queue (MusicQueue
  // from the worklet's file, loaded as a script of the page) played by a
  // script processor.
  let musicQueueLoaded = null;
  function musicQueueScript() {
    musicQueueLoaded ||= new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = site.files.worklet.name;
      script.integrity = `sha256-${site.files.worklet.sha256}`;
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
    return musicQueueLoaded;
  }
  function queuePlayer(context, port) {
    const music = new MusicQueue(port);
    const node = context.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (event) => music.play(event.outputBuffer.getChannelData(0),
                                                 event.outputBuffer.getChannelData(1));
    return node;
  }
  // Hidden: the program's thread keeps more music ahead and stops drawing.
  document.addEventListener('visibilitychange', () => send({ type: 'hidden', on: document.hidden }));

  // ---- Input ----

  function sendChar(code) {
    if (!running || exitCode !== null) return;
    send({ type: 'char', code });
  }

  // The keys the program takes with no modifier held, as its machine lists
  // them when it starts (web_key_table): names, then a line of characters.
  let keyNames = new Set();
  let keyCharacters = new Set();
  function takeKeyTable(table) {
    const lines = table.split('\n');
    keyCharacters = new Set(lines.pop());
    keyNames = new Set(lines);
  }
  // Whether a keydown is the program's: the machine's own rules for the
  // modifiers (web_keys.h) over its table. The rest stay the browser's:
  // Tab, reload, find, zoom...
  function programsKey(key, ctrl, alt, meta) {
    const c = [...key].length === 1 ? key : null;
    // The break key: Ctrl+Break ("Cancel", or "Pause" with Ctrl) and Ctrl+C.
    if (key === 'Cancel' || (ctrl && key === 'Pause') || (ctrl && !alt && !meta && (c === 'c' || c === 'C')))
      return true;
    // Ctrl and Alt together is AltGr on many layouts: the character stands.
    if (ctrl && alt && !meta) return keyCharacters.has(c);
    if (ctrl || alt || meta) return false;
    return keyNames.has(key) || keyCharacters.has(c);
  }

  // Keys reach the program only while the picture has the focus.
  canvas.addEventListener('keydown', (event) => {
    if (!running || exitCode !== null) return;
    if (!question.hidden && (event.key === '1' || event.key === 'Enter')) {
      // The answer "sound": the player is made (if the question's own
      // turn has not made it yet) before the program hears the key.
      audio.prepare();
    }
    // Any gesture lets a player made before it start.
    audio.resume();
    if (!programsKey(event.key, event.ctrlKey, event.altKey, event.metaKey)) return;
    event.preventDefault();
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.shiftKey ? 4 : 0)
      | (event.metaKey ? 8 : 0);
    send({ type: 'key', key: event.key, modifiers });
  });
  // A tap or a click on the picture is the space bar.
  canvas.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    audio.resume();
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
    audio.prepare();
    audio.resume();
    sendChar(0x31);
  }, true);
  control(silentButton, () => sendChar(0x30), true);
  control(stopButton, () => {
    if (!running || exitCode !== null) return;
    send({ type: 'break' });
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
  // Controls that lie over the picture (fullscreen, or a window with no room
  // for them) go out of sight while the demo shows something, and then take
  // no taps: every tap on the picture is the demo's. They come back when
  // the mouse moves, when the focus comes to them, or on a tap on the thin
  // edge left where they were, which does nothing else.
  const ControlsIdleMs = 2500;
  const controlsEdge = document.getElementById('controls-edge');
  let idleTimer = null;
  function controlsOverPicture() {
    const a = canvas.getBoundingClientRect();
    const b = controls.getBoundingClientRect();
    return Math.min(a.right, b.right) > Math.max(a.left, b.left)
      && Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top);
  }
  function wakeControls() {
    player.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      const inControls = controls.contains(document.activeElement);
      // Also at the end, so that the closing screen can be read whole.
      const showing = running && question.hidden && replayStart.hidden;
      if (showing && !inControls && controlsOverPicture()) player.classList.add('idle');
    }, ControlsIdleMs);
  }
  controlsEdge.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    event.stopPropagation();
    wakeControls();
  });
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
  // A mouse that moves wakes them; a finger on the picture is a key only.
  player.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse') wakeControls();
  });
  controls.addEventListener('pointerdown', wakeControls);
  player.addEventListener('focusin', (event) => {
    if (event.target !== canvas) wakeControls();
  });
  function showScanlines(on) {
    scanlines = on;
    scanlinesButton.setAttribute('aria-pressed', on ? 'true' : 'false');
    send({ type: 'scanlines', on });
  }
  showScanlines(scanlines);
  control(scanlinesButton, () => showScanlines(!scanlines));
  // The text screen as plain text that wraps, in place of the picture. It
  // scrolls, so Tab reaches it (and the keys that scroll work there).
  control(textButton, () => {
    const on = !player.classList.contains('reading');
    player.classList.toggle('reading', on);
    textButton.setAttribute('aria-pressed', on ? 'true' : 'false');
    if (on) textCopy.tabIndex = 0;
    else textCopy.removeAttribute('tabindex');
  });
  control(againButton, () => {
    // The sound question comes again: the player is ready for the answer.
    audio.prepare();
    playAgain();
  }, true);
  function playAgain() {
    exitCode = null;
    againButton.hidden = true;
    againButton.disabled = true;
    stopButton.disabled = false;
    status.textContent = '';
    part = 0;
    shareLink.hidden = true;
    endTimeline();
    send({ type: 'again' });
  }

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
  let partWaiting = false;
  function showPart(number, waiting) {
    part = number;
    partWaiting = waiting;
    const sentence = Parts[number] || '';
    if (graphics) setDescription(sentence);
    // Paused, the status says so until the replay goes on.
    if (clock.paused) return;
    const text = waiting ? `${sentence} ${WaitSentence}`.trim() : sentence;
    // The same words again would be heard again.
    if (status.textContent !== text) status.textContent = text;
  }

  // ---- What the program's thread says (tarnwick-worker.js) ----

  const fromProgram = {
    // The wasm as the program's thread compiled it, for a pass's worker.
    compiled({ module }) {
      if (passFiles) passFiles.module = module;
    },
    ready(m) {
      running = true;
      takeKeyTable(m.keys);
      performance.mark('tarnwick-running');
      status.textContent = '';
      stopButton.disabled = false;
      if (addressReplay) replayFromAddress();
    },
    question({ open, chosen }) {
      runBegun();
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
    audio: ({ open }) => audio.setOpen(open),
    part({ part: number, waiting, atMs }) {
      runBegun();
      showPart(number, waiting);
      if (atMs >= 0 && number > 0) {
        if (recording) partsReached.push({ part: number, atMs });
        markPart(number, atMs);
      }
    },
    time: ({ atMs }) => timeReported(atMs),
    seeked({ atMs, tookMs }) {
      seeks.push({ atMs, tookMs });
      seeking = false;
      timeReported(atMs);
    },
    screen: ({ text }) => showScreen(text),
    frame: drawFrame,
    'first-picture': () => performance.mark('tarnwick-first-picture'),
    ended({ code, message, verdict }) {
      runBegun();
      endTimeline();
      exitCode = code;
      question.hidden = true;
      if (!audio.open) audio.release();
      const hadFocus = document.activeElement;
      stopButton.disabled = true;
      againButton.hidden = false;
      againButton.disabled = false;
      if (hadFocus === stopButton || hadFocus === document.body || hadFocus === null)
        againButton.focus();
      status.textContent = `${endWords(code, message)} ${replayWords(verdict)}`.trim();
      wakeControls();
      if (replayWaiting) {
        // Once the program is back in its loop, waiting for the next run.
        replayWaiting = false;
        playAgain();
      }
    },
    answer({ id, value }) {
      answers.get(id)(value);
      answers.delete(id);
    },
    fail: ({ sentence }) => fail(sentence),
  };

  // The end, in words: the exit code stays with tarnwick.exitCode().
  function endWords(code, message) {
    const closing = part === 11 ? 'The closing screen is on display. ' : '';
    if (code === 0) return `${closing}The demo has ended.`;
    if (code === 255) return 'The demo was stopped.';
    const said = message.trim();
    return `The demo stopped on an error${said ? `: ${said}` : ''}.`.replace(/\.\.$/, '.');
  }

  function replayWords(verdict) {
    const [how, n] = verdict.split(' ');
    if (how === 'exact') return `The replay went exactly as recorded, all ${n} frames.`;
    if (how === 'differs') return `The replay went another way than the recorded run from frame ${n} on.`;
    return '';
  }

  // ---- Replays: saved, shared in a link, opened ----

  // There is a run to save once one has begun: before it, a replay would
  // hold nothing the page could play.
  function runBegun() {
    if (failed) return;
    saveReplayButton.disabled = false;
    shareReplayButton.disabled = false;
  }

  const ReplayName = 'tarnwick.replay';
  // A day's run with every key is far less; anything larger is not a replay.
  const MaxReplayBytes = 16 << 20;

  const replayText = async () => (await ask('replayText', false)) ?? '';
  control(saveReplayButton, async () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([await replayText()], { type: 'text/plain' }));
    link.download = ReplayName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // The run's link: the page's address with the run's code after '#'.
  async function replayLink() {
    const url = new URL(location.href);
    url.search = '';
    url.hash = (await ask('replayText', true)) ?? '';
    return url.href;
  }
  // An older link's ?replay=, back to the text, or a thrown sentence.
  // Inflated with a limit, so that a small link cannot fill memory.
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
  // The system's share sheet where there is one; else the link is copied.
  control(shareReplayButton, async () => offerLink(await replayLink()));
  async function offerLink(href) {
    shareLink.href = href;
    shareLink.hidden = false;
    if (navigator.share) {
      try {
        await navigator.share({ title: 'Tarnwick: a recorded run', url: href });
        status.textContent = 'The link to this run is shared, and below.';
        return;
      } catch (e) {
        // Dismissed: the link stays below. Refused: it is copied instead.
        if (e.name === 'AbortError') {
          status.textContent = 'The link to this run is below.';
          return;
        }
      }
    }
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(href).then(
        () => { status.textContent = 'The link to this run is copied, and below.'; },
        () => { status.textContent = 'The link to this run is below.'; });
    } else {
      status.textContent = 'The link to this run is below.';
    }
  }

  // ---- A replay's timeline: the time played, the parts, pause and seek ----

  // The run's moment as the program last told it, moved on by the page's
  // clock until the next report (a wait for a key is one long yield).
  const clock = { atMs: 0, at: 0, paused: false, lengthMs: 0 };
  let nextLengthMs = -1; // the replay that plays next: its length (-1: not known)
  let seeking = false;   // the slider shows where the run is going
  const seeks = [];      // each seek's { atMs, tookMs }, for tests and figures
  const partsReached = []; // with ?record, for tests
  let timelineTimer = null;

  function clockMs() {
    const ms = clock.paused ? clock.atMs : clock.atMs + performance.now() - clock.at;
    return Math.max(0, clock.lengthMs > 0 ? Math.min(ms, clock.lengthMs) : ms);
  }
  // "1:05", "12:40", "1:02:03".
  function clockWords(ms) {
    const s = Math.floor(ms / 1000);
    const two = (n) => String(n).padStart(2, '0');
    return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`
      : `${Math.floor(s / 60)}:${two(s % 60)}`;
  }
  function spokenMoment(ms) {
    return ms < 1000 ? '0 seconds' : durationWords(Math.floor(ms / 1000) * 1000);
  }
  function showClock() {
    const ms = seeking ? Number(seekSlider.value) * 1000 : clockMs();
    if (!seeking) seekSlider.value = String(Math.floor(ms / 1000));
    const total = clock.lengthMs > 0 ? ` of ${clockWords(clock.lengthMs)}` : '';
    timePlayed.textContent = `${clockWords(ms)}${total}`;
    seekSlider.setAttribute('aria-valuetext', clock.lengthMs > 0
      ? `${spokenMoment(ms)} of ${durationWords(clock.lengthMs)}` : spokenMoment(ms));
  }
  // A report from the program: a replay plays, and is at atMs. The first
  // one of a run shows the timeline.
  function timeReported(atMs) {
    clock.atMs = atMs;
    clock.at = performance.now();
    if (timeline.hidden) {
      clock.lengthMs = Math.max(nextLengthMs, 0);
      seekSlider.max = String(Math.max(1, Math.ceil(clock.lengthMs / 1000)));
      timeline.hidden = false;
      timelineTimer = setInterval(showClock, 250);
      timelinePass = pass;
      // Parts a seek passed before the first report are marked already.
      for (const mark of partStarts.children) placeMark(mark);
      markPartsAhead();
    }
    if (clock.lengthMs > 0 && atMs > clock.lengthMs) clock.lengthMs = atMs;
    showClock();
  }
  function endTimeline() {
    clearInterval(timelineTimer);
    timelineTimer = null;
    timeline.hidden = true;
    seeking = false;
    setPaused(false, false);
    partStarts.replaceChildren();
  }
  // The parts, marked where each begins: all of them once the pass over the
  // replay is done, else each as the run comes to it. A mark is a tick under
  // the slider, named for screen readers by the part and its moment; Page Up
  // and Page Down on the slider go from one to the next.
  function markPart(number, atMs) {
    if (number <= 0 || partStarts.querySelector(`li[data-part="${number}"]`)) return;
    const mark = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'visually-hidden';
    name.textContent = `${Parts[number].replace(/[.:].*$/, '')}, ${clockWords(atMs)}`;
    mark.append(name);
    mark.dataset.part = String(number);
    mark.dataset.atMs = String(atMs);
    placeMark(mark);
    const later = [...partStarts.children].find((m) => Number(m.dataset.atMs) > atMs);
    partStarts.insertBefore(mark, later || null);
  }
  // Where on the slider: a replay whose length is not known (an old one)
  // has its marks named only.
  function placeMark(mark) {
    const placed = clock.lengthMs > 0;
    mark.classList.toggle('unplaced', !placed);
    if (placed) mark.style.left = `${Math.min(100, (100 * Number(mark.dataset.atMs)) / clock.lengthMs)}%`;
  }
  function setPaused(on, tell = true) {
    if (clock.paused === on) return;
    clock.atMs = clockMs();
    clock.at = performance.now();
    clock.paused = on;
    pauseButton.textContent = on ? 'Resume' : 'Pause';
    if (tell) send({ type: 'pause', on });
    if (on) status.textContent = `Paused at ${clockWords(clock.atMs)}. Press Resume to go on.`;
    else if (tell) showPart(part, partWaiting);
  }
  control(pauseButton, () => setPaused(!clock.paused));
  // A drag shows where it would go; letting go (or a key) goes there.
  seekSlider.addEventListener('input', () => {
    seeking = true;
    showClock();
  });
  seekSlider.addEventListener('change', () => seekTo(Number(seekSlider.value) * 1000));
  // Page Up and Page Down: to the start of the part in view (or the one
  // before), and of the next one.
  seekSlider.addEventListener('keydown', (event) => {
    if ((event.key !== 'PageUp' && event.key !== 'PageDown') || !partStarts.firstChild) return;
    event.preventDefault();
    const starts = Array.from(partStarts.children, (mark) => Number(mark.dataset.atMs));
    const now = clockMs();
    const to = event.key === 'PageDown' ? starts.find((ms) => ms > now + 500)
      : starts.filter((ms) => ms < now - 500).pop() ?? 0;
    if (to === undefined) return;
    seekSlider.value = String(Math.floor(to / 1000));
    seekTo(to);
  });
  function seekTo(atMs) {
    seeking = true;
    clock.atMs = atMs;
    clock.at = performance.now();
    showClock();
    send({ type: 'seek', atMs });
    if (clock.paused) status.textContent = `Paused at ${clockWords(atMs)}. Press Resume to go on.`;
  }
  // The whole replay, starting at the moment the timeline shows.
  control(shareHereButton, async () => {
    const code = await ask('playingLink');
    if (!code) return;
    const url = new URL(location.href);
    url.search = '';
    url.hash = `${code}&t=${Math.floor(clockMs() / 1000)}`;
    offerLink(url.href);
  });

  // ---- A pass over a replay before it plays: where its parts start ----

  // The parts' starts depend on the run's keys: the replay is computed to its
  // end in a worker of its own (the same program and script, drawing and
  // playing nothing, as a seek computes), while the viewer reads the words
  // before Play or the replay begins. Once it is done the timeline marks
  // every part, ahead of the run too. The pass runs the program's code
  // before any seek does, and the engine optimises it for both workers (they
  // share the compiled module): the first seek is not the first run.
  let passFiles = null; // what a pass's worker starts from: the checked files
  let pass = null;      // the last replay opened: { worker, parts, done, doneAt }
  let timelinePass = null;
  function passOver(text, link) {
    endPass();
    if (!passFiles || !passFiles.module) return;
    const current = { worker: null, parts: [], done: false, doneAt: 0 };
    pass = current;
    try {
      current.worker = new Worker(scriptUrl(passFiles.runner));
    } catch (e) {
      endPass();
      return;
    }
    current.worker.onmessage = ({ data: m }) => {
      if (pass !== current) return;
      if (m.type === 'part' && m.part > 0 && m.atMs >= 0 && !current.parts.some((p) => p.part === m.part)) {
        current.parts.push({ part: m.part, atMs: m.atMs });
      } else if (m.type === 'passed' || m.type === 'fail') {
        // A replay the pass could not play keeps the marks as the run comes to them.
        current.done = m.type === 'passed' && m.verdict !== '';
        current.doneAt = performance.now();
        stopPass(current);
        markPartsAhead();
      }
    };
    current.worker.onerror = (event) => {
      event.preventDefault();
      if (pass === current) endPass();
    };
    const data = passFiles.data.slice(0);
    current.worker.postMessage({
      type: 'start', pass: { text, link }, module: passFiles.module, data, program: passFiles.program,
      canvas: null, recording: false, holdStart: true, scanlines: false, hidden: false, audioAvailable: true,
    }, [data]);
  }
  function stopPass(p) {
    if (p.worker) p.worker.terminate();
    p.worker = null;
  }
  function endPass() {
    if (pass) stopPass(pass);
    pass = null;
  }
  // The timeline of the replay the pass was over, once it is done.
  function markPartsAhead() {
    if (!pass || !pass.done || timeline.hidden || timelinePass !== pass) return;
    for (const { part: number, atMs } of pass.parts) markPart(number, atMs);
  }

  // Hands a replay's text (or a link's code) to the program: { refusal }, a
  // sentence when it is refused, else null with what the replay is (its
  // length, its sound).
  async function openReplay(text, link) {
    if (new TextEncoder().encode(text).length > MaxReplayBytes)
      return { refusal: 'it is too large to be a replay' };
    const answer = await ask('openReplay', text, !!link);
    if (!answer) return { refusal: 'the demo could not take it' };
    // A link's reasons say themselves that it is damaged.
    if (answer.refusal)
      return { refusal: link ? answer.refusal.replace(/^the link is /, 'it is ') : `it is damaged (${answer.refusal})` };
    nextLengthMs = answer.lastMs;
    passOver(text, !!link);
    return answer;
  }
  // "1 minute 15 seconds".
  function durationWords(ms) {
    const seconds = Math.max(1, Math.round(ms / 1000));
    const unit = (n, word) => (n ? `${n} ${word}${n === 1 ? '' : 's'}` : '');
    const hours = Math.floor(seconds / 3600);
    return [unit(hours, 'hour'), unit(Math.floor(seconds / 60) % 60, 'minute'), unit(seconds % 60, 'second')]
      .filter(Boolean).join(' ');
  }
  // What a replay in the address is, before it plays.
  function replayWordsBefore({ lastMs, music }) {
    const length = lastMs >= 0 ? `${durationWords(lastMs)}, ` : '';
    return `This link holds a recorded run of Tarnwick, a real-time VGA demo: ${length}` +
      `${music ? 'with sound' : 'silent'}. Press Play the replay to watch it; the status names each part as it comes.`;
  }
  // Plays it now: a run going on ends first, as with Stop.
  function playReplay() {
    audio.prepare();
    audio.resume();
    if (!replayStart.hidden) {
      // The first run, held for a replay in the address, was never started.
      replayStart.hidden = true;
      send({ type: 'again' });
    } else if (exitCode === null) {
      replayWaiting = true;
      send({ type: 'break' });
    } else {
      playAgain();
    }
  }
  control(document.getElementById('open-replay'), () => replayFile.click());
  replayFile.addEventListener('change', async () => {
    const file = replayFile.files[0];
    replayFile.value = '';
    if (!file || !running) return;
    const ended = exitCode !== null;
    const refusal = file.size > MaxReplayBytes ? 'it is too large to be a replay'
      : (await openReplay(await file.text())).refusal;
    // Play again while the replay was read: the run it started has it.
    if (failed || (ended && exitCode === null)) return;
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
    let answer;
    try {
      answer = addressReplay.link ? await openReplay(addressReplay.code, true)
        : await openReplay(await replayFromLink(addressReplay.code));
    } catch (e) {
      answer = { refusal: e.message };
    }
    if (failed) return;
    if (answer.refusal) {
      status.textContent = `The replay in this link cannot be played: ${answer.refusal}.`;
      send({ type: 'again' }); // a run of one's own instead
      return;
    }
    replayAbout.textContent = replayWordsBefore(answer);
    replayStart.hidden = false;
    document.getElementById('play-replay').focus();
  }
  // A link pasted over this page's address changes only the fragment: the
  // page starts again to play it as it would from the link.
  window.addEventListener('hashchange', () => {
    if (replayInAddress()) location.reload();
  });
  control(document.getElementById('play-replay'), () => {
    replayStart.hidden = true;
    audio.prepare();
    audio.resume();
    // A link that names a moment starts there.
    if (addressReplay.atMs > 0) send({ type: 'seek', atMs: addressReplay.atMs });
    send({ type: 'again' });
  }, true);

  // For tests and for comparing runs (presents() needs ?record). What only
  // the program's thread holds comes as a promise.
  window.tarnwick = {
    presents: async () => (await ask('presents')) ?? '',
    textScreen: () => ask('textScreen'),
    // Graphics memory (64000 bytes), the DAC (768) and the canvas's pixels
    // (null where the page draws them), base64, read together as the
    // program left them at its last yield.
    graphics: () => ask('graphics'),
    textCopy: () => Array.from(textCopy.children, (row) => row.textContent).join('\n'),
    exitCode: () => exitCode,
    audioLevels: async () => (await ask('audioLevels')) ?? [],
    audioStarved: () => ask('audioStarved'),
    musicLag: () => ask('musicLag'),
    replayText,
    // A replay's seeks so far: { atMs, tookMs } each (tookMs: from the ask
    // to the moment reached, on the program's thread).
    seeks: () => seeks.slice(),
    // The pass over the last replay opened, once done: { atMs (when, on the
    // page's clock), parts: [{ part, atMs }] in the order the run comes to
    // them }; null before.
    partsAhead: () => (pass && pass.done ? { atMs: pass.doneAt, parts: pass.parts.slice() } : null),
    // Each part a replay's run told as it came, with its moment: [{ part, atMs }].
    partsReached: () => partsReached.slice(),
  };

  // ---- Loading: every file checked against the size and hash it was built with ----

  const describe = {
    wasm: 'The demo\u2019s program code',
    data: 'The demo\u2019s data package',
    program: 'The demo\u2019s loader script',
    worker: 'The demo\u2019s runner script',
  };

  async function digestMatches(bytes, expected) {
    // Hashes need a secure origin; elsewhere the size alone is checked.
    if (!crypto.subtle) return true;
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return btoa(String.fromCharCode(...digest)) === expected;
  }

  // Fetches a file and checks it: its bytes, or a thrown sentence. The wasm
  // is compiled on the program's thread, never on the page's.
  async function download(key) {
    const file = site.files[key];
    let response;
    try {
      response = await fetch(file.name);
    } catch (e) {
      throw new Error(`${describe[key]} (${file.name}) could not be downloaded: the network failed.`);
    }
    if (!response.ok)
      throw new Error(`${describe[key]} (${file.name}) could not be downloaded (HTTP ${response.status}).`);
    // A second reading of the same download, for the offline copy: the
    // browser passes it on without copying it through the page's thread.
    const copy = response.clone();
    let bytes;
    try {
      bytes = await response.arrayBuffer();
    } catch (e) {
      throw new Error(`${describe[key]} (${file.name}) was cut off while downloading.`);
    }
    if (bytes.byteLength !== file.size || !(await digestMatches(bytes, file.sha256))) {
      copy.body?.cancel().catch(() => {});
      throw new Error(`${describe[key]} (${file.name}) arrived damaged or incomplete ` +
                      `(${bytes.byteLength} of ${file.size} bytes).`);
    }
    keepForOffline(file.name, copy);
    return bytes;
  }

  // The checked runner script, for a program's thread to start from, as a
  // data: address: a blob's would cost the page's thread a round trip to the
  // browser's process for each of the blob and its address.
  let runnerBytes = null;
  const scriptUrl = (bytes) =>
    `data:text/javascript;charset=utf-8,${encodeURIComponent(new TextDecoder().decode(bytes))}`;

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
    // The program's thread starts as soon as its script is here, while the
    // rest downloads.
    const runnerStarted = download('worker').then((runner) => {
      if (failed) return;
      runnerBytes = runner;
      try {
        worker = new Worker(scriptUrl(runner));
      } catch (e) {
        throw new Error('This browser cannot run the demo: it does not let the page start a worker.');
      }
      worker.onmessage = (event) => {
        if (worker) fromProgram[event.data.type](event.data);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        console.error(`the demo's thread: ${event.message}`);
        fail('The demo stopped on an internal error.');
      };
    });
    let wasm;
    let data;
    let program;
    try {
      [wasm, data, program] = await Promise.all([
        download('wasm'), download('data'), download('program'), runnerStarted]);
    } catch (e) {
      fail(e.message);
      return;
    }
    if (failed) return; // the worker failed while the rest downloaded
    // A pass over a replay starts another worker from the same files.
    // (its module comes from the program's thread, which compiles it).
    passFiles = { runner: runnerBytes, program, module: null, data: data.slice(0) };
    // The canvas goes to the program's thread, which draws into it; where a
    // browser cannot do that, frames come back here to be drawn.
    let offscreen = null;
    if (canvas.transferControlToOffscreen && typeof OffscreenCanvasRenderingContext2D === 'function')
      offscreen = canvas.transferControlToOffscreen();
    else
      context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    try {
      worker.postMessage({
        type: 'start', wasm, wasmName: site.files.wasm.name, data, program,
        canvas: offscreen, recording, holdStart: addressReplay !== null, scanlines, hidden: document.hidden,
        audioAvailable: !!audio.Context,
      }, offscreen ? [wasm, data, offscreen] : [wasm, data]);
    } catch (e) {
      fail('The demo\u2019s program code could not be started in this browser.');
    }
  }

  // Kept for offline play; a browser without service workers just goes
  // online. The files the page downloaded and checked go into the service
  // worker's cache from here, and the worker is registered only then: it
  // fetches just the rest, after the first picture's downloads, so a first
  // visit downloads each file once.
  const offlineCache = 'caches' in window && window.isSecureContext
    ? caches.open(`tarnwick-${site.version}`).catch(() => null) : Promise.resolve(null);
  const kept = [];
  function keepForOffline(name, response) {
    kept.push(offlineCache.then((cache) => (cache ? cache.put(name, response) : response.body?.cancel()))
      .catch(() => {}));
  }
  // The service worker's own downloads wait until the page has drawn its
  // question or a first picture (or a while, for a replay not yet played):
  // before, they would share the network with what the page needs for it.
  const KeepLaterMs = 10000;
  function firstShown() {
    const names = ['tarnwick-question', 'tarnwick-first-picture'];
    return new Promise((resolve) => {
      const drawn = () => requestAnimationFrame(() => setTimeout(resolve, 0));
      if (names.some((name) => performance.getEntriesByName(name).length > 0) || !window.PerformanceObserver) {
        drawn();
        return;
      }
      const observer = new PerformanceObserver((list) => {
        if (!list.getEntries().some((entry) => names.includes(entry.name))) return;
        observer.disconnect();
        drawn();
      });
      observer.observe({ type: 'mark' });
      setTimeout(() => {
        observer.disconnect();
        resolve();
      }, KeepLaterMs);
    });
  }
  async function keepSite() {
    await Promise.all(kept);
    await firstShown();
    if ('serviceWorker' in navigator && window.isSecureContext)
      await navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
  start().then(keepSite);
})();
