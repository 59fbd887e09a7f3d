// The web build in a real browser (Debian's Chromium, headless):
//   node web_test.mjs --site DIR --modules DIR --data DIR --capture BIN CASE
// CASE: picture  the first picture on the canvas is the PCX's pixels through its palette,
//                also where the page draws it (no OffscreenCanvas); Chromium finds the
//                site installable; the head has link previews' tags and picture
//       walk     keys walk the demo to its closing screen: exit code 0, the text screen
//                as tarnwick-capture leaves it and draws it, the shows' frames as a headless run has
//                them, music during the shows and silence after the last fade, nothing
//                on the page's error console; the status names each part once and each
//                wait for a key, the picture's description follows the text screen, and
//                axe-core finds nothing at load, at the question, in a show and at the end
//       break    taps on the canvas step through the pictures; Ctrl+Break in a show
//                ends with "^C" and 255, said in words; Play again starts anew
//                and the Stop control breaks the sound question
//       fullscreen  keyboard only: fullscreen takes the picture with its controls, keys
//                work at once on entering and leaving, every control is reachable,
//                the controls hide while the demo runs and come back
//       touch    fullscreen on a phone upright and on its side and on a 4:3 tablet:
//                taps on a grid over the picture each reach the demo, never a control
//                out of sight; on its side the controls lie beside the picture; a
//                tap on the edge where the controls faded brings them back, no more
//       keyboard Tab walks the controls and back to the picture, Enter and Space
//                act on a focused control, the browser keeps its shortcuts and what
//                no DOS program could get, the picture takes the demo's keys; the
//                focus ring lies around the picture, never over its text
//       failures each download missing or cut short, no WebAssembly, JavaScript
//                off: one sentence and Retry, the controls disabled; Retry
//                plays once the file is back
//       replay   a run with keys, zoom and Stop saved as a replay and shared as a link:
//                the link (its replay after '#', a full stop after it, behind a
//                server that refuses an address as long as the link), an older
//                ?replay= link and the file, opened in new pages, play the same
//                present log and say so; before it plays, a link's page says what
//                it holds (its length, silent) and Save replay and Share link are
//                off; damaged links are refused in a sentence; a link pasted over
//                the open page is offered to play
//       seek     a replay's timeline: none for a run of one's own; while a link's
//                words show, the page learns where every part starts, and the
//                timeline marks them all, named, those ahead of t= too, at the
//                moments the run then comes to them; a link with t= starts
//                at its moment, pause holds the presents and resume goes on (the
//                status says so), Share from here gives the whole replay with t=,
//                a seek back (Home) and forward (arrow keys, Page Down and Page
//                Up from mark to mark, a tap on the slider)
//                end with the recorded run's present log, exactly; axe-core
//                clean with the timeline; each seek's time is printed
//       phone    touch screens upright and sideways: every control at least
//                44x44 and in view, the picture the whole width at the top (upright)
//                or the whole height (sideways), taps alone walk to the end, the Text
//                control shows the closing screen as wrapping text in place of the
//                picture, every word whole, reached by Tab, axe-core clean; zoom
//                never makes the picture smaller
//       labels   at widths from 320 to 2560, short and tall, every label fits its button
//                (a replay's timeline shown too)
//       offline  a first visit downloads each file once, a second asks for the page
//                alone, and one with the server gone plays from the service worker
//       hidden   a hidden tab, its timers throttled, plays 10 s of music without
//                a gap and its show goes on at the retrace's pace, drawn at once
//                when shown again; without worklets the page's own player plays it
//       hidden_silent  a hidden page without sound computes nothing; shown again
//                it catches up at once, every tick, the same run as one never hidden
// Exits 77 (skipped) when Chromium is not installed.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync, inflateSync } from 'node:zlib';

import {
  Chromium, SkipCode, SubPath, launchChromium, loadPuppeteer, parseArguments, serveSite, sleep, waitFor,
} from './harness.mjs';

const options = parseArguments(process.argv.slice(2));
const testCase = options.words[0];

const failures = [];
function check(condition, message) {
  if (!condition) failures.push(message);
  return condition;
}

// ---- The page ----

async function openPage(browser, server, { query = '?record', viewport = { width: 960, height: 760 },
                                          goto = true } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => {
    // A request the browser itself gave up (a preload it no longer needed,
    // a fetch of the service worker's cut short) is not a failure of the site.
    const why = request.failure()?.errorText;
    if (why !== 'net::ERR_ABORTED') problems.push(`request failed: ${request.url()} (${why})`);
  });
  page.on('request', (request) => {
    const url = request.url();
    // blob: URLs of the site's own origin are the scripts the page checked.
    if (!url.startsWith(server.url) && !url.startsWith(`blob:${server.origin}/`) && !url.startsWith('data:'))
      problems.push(`fetched from outside the site: ${url}`);
  });
  // The canvas's pixels as shown (the program's thread draws into it).
  await page.evaluateOnNewDocument(() => {
    window.canvasPixels = (canvas) => {
      const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      copy.drawImage(canvas, 0, 0);
      return copy.getImageData(0, 0, canvas.width, canvas.height).data;
    };
  });
  await page.setViewport(viewport);
  if (goto) await page.goto(server.url + query, { waitUntil: 'load' });
  return { page, problems };
}

// axe-core's findings on the page as it is now: "rule (elements)" each.
async function axeViolations(page) {
  if (!await page.evaluate(() => !!window.axe)) {
    await page.addScriptTag({
      content: readFileSync(join(options.modules, 'node_modules/axe-core/axe.min.js'), 'utf8'),
    });
  }
  return page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
    .violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`));
}

// Every text the status takes, kept from the page's start (window.statusLog).
function keepStatusLog(page) {
  return page.evaluateOnNewDocument(() => {
    window.statusLog = [];
    document.addEventListener('DOMContentLoaded', () => {
      const status = document.getElementById('status');
      new MutationObserver(() => window.statusLog.push(status.textContent))
        .observe(status, { childList: true, characterData: true, subtree: true });
    });
  });
}

// The accessible description Chromium gives an element.
async function describedAs(page, selector) {
  const node = await page.accessibility.snapshot({ root: await page.$(selector), interestingOnly: false });
  return node?.description || '';
}

const presents = (page) => page.evaluate(() => window.tarnwick.presents());
const exitCode = (page) => page.evaluate(() => window.tarnwick.exitCode());

function parsePresents(text) {
  const lines = text.trim().split('\n');
  check(lines[0] === 'index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32',
        `present log header is "${lines[0]}"`);
  return lines.slice(1).map((line) => {
    const [index, time, kind, screen, palette] = line.split('\t');
    return { index: Number(index), time: Number(time), kind, crc: `${screen} ${palette}` };
  });
}

// Copies at the end of the log: the frames of the show running now.
function trailingCopies(records) {
  let n = 0;
  while (n < records.length && records[records.length - 1 - n].kind === 'copy') ++n;
  return n;
}

// Presses space whenever a show has run a while or the demo has waited a
// while, until the demo ends (or until stopWhen says so).
async function walk(page, stopWhen = () => false, press = () => page.keyboard.press('Space')) {
  let lastLength = 0;
  let quietSince = Date.now();
  let pressedAt = 0; // the log's length at the last key
  for (let presses = 0; presses < 30;) {
    if ((await exitCode(page)) !== null) return;
    const records = parsePresents(await presents(page));
    if (stopWhen(records)) return;
    if (records.length !== lastLength) {
      lastLength = records.length;
      quietSince = Date.now();
    }
    const last = records[records.length - 1];
    const inShow = Math.min(trailingCopies(records), records.length - pressedAt) >= 90;
    // Longer than any delay (1000 ms): the demo waits for a key.
    const waiting = last && last.kind === 'wait' && Date.now() - quietSince > 1100;
    if (inShow || waiting) {
      await press();
      ++presses;
      pressedAt = records.length;
      lastLength = -1;
      await sleep(400);
    } else {
      await sleep(100);
    }
  }
  throw new Error('the demo did not end after 30 keys');
}

// ---- Reference data ----

function dacTo8Bit(c) {
  return Math.floor((c * 255 + 31) / 63);
}

// The PCX picture as the VGA shows it: 320x200 RGBA through its palette.
function pcxRgba(path) {
  const file = readFileSync(path);
  const palette = file.subarray(file.length - 768);
  check(file[file.length - 769] === 12, `${path} has no palette marker`);
  const indices = new Uint8Array(64000);
  let at = 128;
  let n = 0;
  while (n < 64000 && at < file.length - 769) {
    const b = file[at++];
    if (b >= 0xc0) {
      const value = file[at++];
      for (let k = 0; k < (b & 0x3f) && n < 64000; ++k) indices[n++] = value;
    } else {
      indices[n++] = b;
    }
  }
  const rgba = new Uint8Array(64000 * 4);
  for (let i = 0; i < 64000; ++i) {
    for (let c = 0; c < 3; ++c) rgba[i * 4 + c] = dacTo8Bit(palette[indices[i] * 3 + c] >> 2);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// An 8-bit indexed PNG (as tarnwick-capture writes them) as RGBA.
function indexedPngRgba(path) {
  const file = readFileSync(path);
  let at = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      check(body[8] === 8 && body[9] === 3 && body[12] === 0, `${path} is not 8-bit indexed`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const rows = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; ++x) {
      const left = x > 0 ? rows[y * width + x - 1] : 0;
      const up = y > 0 ? rows[(y - 1) * width + x] : 0;
      const corner = x > 0 && y > 0 ? rows[(y - 1) * width + x - 1] : 0;
      const p = left + up - corner;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      const predictor = [0, left, up, (left + up) >> 1, paeth][filter];
      rows[y * width + x] = (raw[y * (width + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  rows.forEach((index, i) => {
    rgba.set([palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255], i * 4);
  });
  return { width, height, rgba };
}

// The same demo on the headless machine, each show held for 10 s of its
// virtual clock, longer than the browser walk holds any.
function headlessRun() {
  const out = mkdtempSync(join(tmpdir(), 'tarnwick-web-ref-'));
  const keys = Array.from({ length: 12 }, (_, i) => `${(i + 1) * 10000}:space`).join(' ');
  execFileSync(options.capture, ['--data', options.data, '--out', out, '--keys', keys, '--quiet',
                                  '--textscreen', join(out, 'textscreen.png')]);
  const result = {
    records: parsePresents(readFileSync(join(out, 'presents.tsv'), 'utf8')),
    textScreen: readFileSync(join(out, 'textscreen.bin')),
    textScreenPicture: indexedPngRgba(join(out, 'textscreen.png')),
  };
  rmSync(out, { recursive: true, force: true });
  return result;
}

// The canvas against graphics memory through the DAC, read in one task of
// the program's thread (it draws at each yield of the program, in the task
// that yielded): the number of differing canvas bytes, or null when
// graphics are not on the canvas at 320x200. Only the changed part of each
// frame goes to the canvas, so a part missed would stay behind here.
async function canvasAgainstScreen(page) {
  const state = await page.evaluate(async () => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== 320 || canvas.height !== 200 || window.tarnwick.exitCode() !== null)
      return null;
    return window.tarnwick.graphics();
  });
  if (!state || !check(state[2] !== null, 'the canvas is not drawn by the program\'s thread')) return null;
  const canvas = Buffer.from(state[2], 'base64');
  const screen = Buffer.from(state[0], 'base64');
  const dac = Buffer.from(state[1], 'base64');
  if (canvas.length !== 256000) return null; // the mode changed in between
  let differing = 0;
  for (let i = 0; i < 64000; ++i) {
    for (let c = 0; c < 3; ++c)
      if (canvas[i * 4 + c] !== dacTo8Bit(dac[screen[i] * 3 + c] & 63)) ++differing;
    if (canvas[i * 4 + 3] !== 255) ++differing;
  }
  return differing;
}

// ---- The cases ----

// Answers the question with "No sound" and reads the first graphics frame
// that is not all black in the frame it is drawn: the number of its bytes
// that differ from the first picture's PCX through its palette.
async function firstPictureDiffers(page) {
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0'); // no sound, by key
  const pixels = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const look = () => {
      if (canvas.width === 320) {
        const data = window.canvasPixels(canvas);
        for (let i = 0; i < data.length; i += 4) {
          if (data[i] || data[i + 1] || data[i + 2]) {
            resolve(Array.from(data));
            return;
          }
        }
      }
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }));
  const expected = pcxRgba(join(options.data, 'tarnwick.006'));
  let differing = 0;
  for (let i = 0; i < expected.length; ++i) if (pixels[i] !== expected[i]) ++differing;
  return differing;
}

async function firstPicture(browser, server) {
  const { page, problems } = await openPage(browser, server);
  const differing = await firstPictureDiffers(page);
  check(differing === 0, `${differing} of 256000 canvas bytes differ from tarnwick.006`);
  // A browser that cannot hand a canvas to another thread: the page draws
  // the frames the program's thread sends it, and they are the same.
  const without = await openPage(browser, server, { goto: false });
  await without.page.evaluateOnNewDocument(() => { delete window.OffscreenCanvasRenderingContext2D; });
  await without.page.goto(server.url + '?record', { waitUntil: 'load' });
  const differingWithout = await firstPictureDiffers(without.page);
  check(differingWithout === 0,
        `without OffscreenCanvas ${differingWithout} of 256000 canvas bytes differ from tarnwick.006`);
  check(await without.page.evaluate(async () => (await window.tarnwick.graphics())[2] === null),
        'without OffscreenCanvas the canvas was still handed to the program\'s thread');
  without.problems.forEach((p) => check(false, `without OffscreenCanvas: ${p}`));
  await without.page.close();
  const shown = await page.$eval('#screen', (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height, rendering: getComputedStyle(canvas).imageRendering };
  });
  check(Math.abs(shown.width / shown.height - 4 / 3) < 0.01,
        `canvas shown at ${shown.width}x${shown.height}, not 4:3`);
  check(shown.rendering === 'pixelated' || shown.rendering === 'crisp-edges',
        `canvas drawn with image-rendering ${shown.rendering}`);
  // Installable as an app: nothing in the way, the icons for a splash and
  // for masks, an id and screenshots.
  const cdp = await page.createCDPSession();
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0,
        `installability errors: ${installabilityErrors.map((e) => e.errorId).join(', ')}`);
  const { data } = await cdp.send('Page.getAppManifest');
  const manifest = JSON.parse(data);
  check(manifest.id && manifest.screenshots?.length >= 2, 'the manifest has no id or no screenshots');
  for (const [what, has] of [['a 512-pixel icon', (i) => i.sizes === '512x512' && !i.purpose],
                             ['a maskable icon', (i) => i.purpose === 'maskable']]) {
    const icon = manifest.icons.find(has);
    const size = icon && await page.evaluate(async (src) => {
      const image = new Image();
      image.src = src;
      await image.decode();
      return image.naturalWidth;
    }, icon.src);
    check(size === 512, `the manifest's ${what} is ${icon ? `${size} pixels wide` : 'missing'}`);
  }
  // Link previews: a title, a description and a picture of the site's own.
  const preview = await page.evaluate(async () => {
    const meta = (key) => document.querySelector(`meta[property="${key}"], meta[name="${key}"]`)?.content || '';
    const image = new Image();
    image.src = new URL(meta('og:image'), location.href).href;
    const width = await image.decode().then(() => image.naturalWidth, () => 0);
    return { title: meta('og:title'), description: meta('og:description'), card: meta('twitter:card'),
             twitterImage: meta('twitter:image'), image: meta('og:image'), width };
  });
  check(/Tarnwick/.test(preview.title) && preview.description.length > 40 && preview.card === 'summary_large_image'
        && preview.twitterImage === preview.image && preview.width >= 300,
        `the link preview tags: ${JSON.stringify(preview)}`);
  problems.forEach((p) => check(false, p));
}

// What the status says as the demo walks, in order: each part once (the
// first picture again when it waits), each wait for a key, the end.
const Told = [
  /^The first title picture\.$/, /^The first title picture\. Press a key/,
  /^The second title picture\. Press a key/,
  /^Wireframe show 1 of 4: a turning box\. Plus and minus zoom\.$/,
  /^Wireframe show 2 of 4: a turning pyramid\./, /^Wireframe show 3 of 4: three axes/,
  /^Wireframe show 4 of 4: a T and an exclamation mark/, /^Formation show 1 of 3: smileys in a face/,
  /^Formation show 2 of 3: smileys in a T/, /^Formation show 3 of 3: smileys in a dollar sign/,
  /^The closing picture\. Press a key/, /^The closing screen is on display\. The demo has ended\.$/,
];

async function walkToTheEnd(browser, server) {
  const reference = headlessRun();
  const { page, problems } = await openPage(browser, server, { goto: false });
  await keepStatusLog(page);
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  const found = {};
  found['at load'] = await axeViolations(page);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  found['at the question'] = await axeViolations(page);
  await page.click('#sound');
  // Before each key: the canvas shows what graphics memory holds, in the
  // shows and at the pictures. Once, in a show, scanlines go on and off first.
  let compared = 0;
  let toggled = false;
  let showDescribed = '';
  await walk(page, () => false, async () => {
    const records = parsePresents(await presents(page));
    if (!found['in a show'] && trailingCopies(records) > 0) {
      found['in a show'] = await axeViolations(page);
      showDescribed = await describedAs(page, '#screen');
    }
    if (!toggled && trailingCopies(records) > 0 && (await canvasAgainstScreen(page)) !== null) {
      toggled = true;
      await page.click('#scanlines');
      await sleep(200);
      await page.click('#scanlines');
      await sleep(200);
    }
    const differing = await canvasAgainstScreen(page);
    if (differing !== null) {
      ++compared;
      check(differing === 0, `before key ${compared}: ${differing} canvas bytes differ from ` +
            'graphics memory through the DAC');
    }
    await page.keyboard.press('Space');
  });
  check(compared >= 8 && toggled, `the canvas was compared with graphics memory ${compared} times`);
  const code = await waitFor(async () => (await exitCode(page)) !== null, 30000, 'the exit code')
    && await exitCode(page);
  check(code === 0, `exit code ${code}, not 0`);
  // Over the picture the controls come back at the end with a short fade:
  // checked once they are wholly there.
  await waitFor(() => page.$eval('#controls', (c) => getComputedStyle(c).opacity === '1'), 5000,
                'the controls at the end');
  found['at the end'] = await axeViolations(page);
  for (const [when, violations] of Object.entries(found))
    check(violations.length === 0, `axe-core ${when}: ${violations.join('; ')}`);
  check(/^Wireframe show 1 of 4/.test(showDescribed), `the picture in a show is described as "${showDescribed}"`);

  // The status: each part in order, once, and each wait; the end in words.
  const told = (await page.evaluate(() => window.statusLog))
    .filter((text) => text !== '' && text !== 'Loading\u2026' && text !== 'The closing screen.');
  const unexpected = told.findIndex((text, i) => !Told[i] || !Told[i].test(text));
  check(unexpected === -1 && told.length === Told.length,
        `the status said ${told.length} things, ${unexpected === -1 ? 'too few' : `unexpected: "${told[unexpected]}"`}:\n  ${told.join('\n  ')}`);

  const textScreen = Buffer.from(await page.evaluate(() => window.tarnwick.textScreen()), 'base64');
  check(textScreen.equals(reference.textScreen),
        'the closing text screen differs from tarnwick-capture\'s textscreen.bin');
  // The closing screen on the canvas as tarnwick-capture draws text mode:
  // 720x400, the same 8x16 font, the 16 text colours.
  const canvasText = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== 720 || canvas.height !== 400) return null;
    return Array.from(window.canvasPixels(canvas));
  });
  const picture = reference.textScreenPicture;
  if (check(canvasText !== null && picture.width === 720 && picture.height === 400,
            'the closing screen is not on the canvas at 720x400')) {
    let differing = 0;
    for (let i = 0; i < picture.rgba.length; ++i) if (canvasText[i] !== picture.rgba[i]) ++differing;
    check(differing === 0, `${differing} canvas bytes of the closing screen differ from ` +
          'tarnwick-capture\'s picture of it');
  }
  check(await page.$eval('#again', (b) => !b.hidden), 'no Play again control at the end');
  // The text copy for screen readers holds the closing screen's lines: each
  // run of plain characters on a row is on that row of the copy.
  const copy = (await page.evaluate(() => window.tarnwick.textCopy())).split('\n');
  let rowsWithText = 0;
  for (let row = 0; row < 25; ++row) {
    const text = Array.from({ length: 80 }, (_, i) => {
      const c = reference.textScreen[(row * 80 + i) * 2];
      return c >= 32 && c < 127 ? String.fromCharCode(c) : ' ';
    }).join('');
    const runs = text.split(/ {2,}/).map((r) => r.trim()).filter((r) => r.length >= 3);
    if (runs.length) ++rowsWithText;
    for (const run of runs) check((copy[row] || '').includes(run), `text copy row ${row} lacks "${run}"`);
  }
  check(rowsWithText >= 5, `only ${rowsWithText} rows of the closing screen have text`);
  // The picture's description is the text on it.
  const endDescribed = await describedAs(page, '#screen');
  const firstLine = copy.find((line) => /[A-Za-z]{3}/.test(line)).trim();
  check(endDescribed.includes(firstLine), `the closing screen is described as "${endDescribed.slice(0, 80)}"`);

  // Every frame of the shows, in order, among the headless run's frames.
  const records = parsePresents(await presents(page));
  const copies = records.filter((r) => r.kind === 'copy');
  const headless = reference.records.filter((r) => r.kind === 'copy');
  let j = 0;
  let matched = 0;
  for (const r of copies) {
    while (j < headless.length && headless[j].crc !== r.crc) ++j;
    if (j === headless.length) break;
    ++matched;
    ++j;
  }
  // Runs of copies: the wireframe shows follow each other without a fade.
  const shows = [];
  records.forEach((r, i) => {
    if (r.kind !== 'copy') return;
    if (i === 0 || records[i - 1].kind !== 'copy') shows.push(0);
    ++shows[shows.length - 1];
  });
  check(copies.length >= 7 * 90,
        `only ${copies.length} show frames in the page's log (runs of ${shows.join(', ')})`);
  check(matched === copies.length,
        `show frame ${matched} of ${copies.length} (index ${copies[matched]?.index}) ` +
        'is not in the headless run\'s log in order');
  // The page's clock: present times never go backwards, and a show's frames
  // keep the retrace rate (70.086 Hz) on average.
  check(records.every((r, i) => i === 0 || r.time >= records[i - 1].time), 'present times go backwards');
  const show = copies.slice(0, 90);
  const rate = (show.length - 1) * 1000 / (show[show.length - 1].time - show[0].time);
  check(Math.abs(rate - 70.086) < 1.5, `first show ran at ${rate.toFixed(2)} frames a second`);

  // Music during the shows, fading to silence at the end.
  const levels = await page.evaluate(() => window.tarnwick.audioLevels());
  const loudest = Math.max(0, ...levels.map(([, peak]) => peak));
  check(loudest > 2000, `the music's loudest sample is ${loudest}`);
  const firstShow = copies[0].time;
  const lastShow = copies[copies.length - 1].time;
  const duringShows = levels.filter(([t]) => t >= firstShow && t <= lastShow);
  check(duringShows.length > 0 && duringShows.filter(([, p]) => p > 1000).length > duringShows.length / 2,
        'the music is silent during much of the shows');
  // The volume falls 63 steps in 10 ms each: the last 100 ms of music are
  // at most a sixth of full volume, the last buffer at most a twentieth.
  const tail = levels.slice(-5);
  check(tail.length === 5 && tail.every(([, peak]) => peak <= loudest * 0.2) &&
        tail[4][1] <= loudest * 0.05,
        `the music does not fade out: last peaks ${tail.map(([, p]) => p).join(' ')}`);
  const silentAfter = await page.evaluate(async () => {
    const before = (await window.tarnwick.audioLevels()).length;
    await new Promise((resolve) => setTimeout(resolve, 500));
    return (await window.tarnwick.audioLevels()).slice(before);
  });
  check(silentAfter.every(([, peak]) => peak === 0), 'music plays after the end');
  problems.forEach((p) => check(false, p));
}

async function breakAndPlayAgain(browser, server) {
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0');
  // Past the pictures with taps on the canvas (each is a space), into the
  // first wireframe show, then Ctrl+Break.
  await walk(page, (records) => trailingCopies(records) >= 30, () => page.click('#screen'));
  check(await page.evaluate(() => window.tarnwick.exitCode()) === null, 'the demo ended early');
  check(await page.$eval('#screen', (c) => c.width) === 320, 'no show on the canvas');
  await page.keyboard.down('Control');
  await page.keyboard.press('Pause');
  await page.keyboard.up('Control');
  const code = await waitFor(async () => (await exitCode(page)) !== null, 10000, 'the exit code')
    && await exitCode(page);
  check(code === 255, `exit code ${code} after Ctrl+Break, not 255`);
  const words = await page.$eval('#status', (e) => e.textContent);
  check(words === 'The demo was stopped.', `after Ctrl+Break the page says "${words}"`);
  const text = Buffer.from(await page.evaluate(() => window.tarnwick.textScreen()), 'base64');
  const characters = Array.from({ length: 2000 }, (_, i) => String.fromCharCode(text[i * 2])).join('');
  check(characters.includes('^C'), 'no "^C" on the console after the break');

  // Play again: a new run, asked the sound question anew; the Stop control
  // breaks it there.
  await page.click('#again');
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  check(await exitCode(page) === null, 'the exit code is not cleared by Play again');
  await page.click('#stop');
  const again = await waitFor(async () => (await exitCode(page)) !== null, 10000, 'the exit code')
    && await exitCode(page);
  check(again === 255, `exit code ${again} after Stop, not 255`);
  problems.forEach((p) => check(false, p));
}


// ---- Keyboard, failures, phones, offline, a hidden tab ----

const activeId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const presentCount = async (page) => parsePresents(await presents(page)).length;

async function keyboard(browser, server) {
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  check(await activeId(page) === 'screen', `the focus starts on ${await activeId(page)}, not the picture`);
  // Tab walks every control in the page's order; Shift+Tab walks back to the picture.
  const order = [];
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.press('Tab');
    order.push(await activeId(page));
  }
  check(order.join(' ') === 'sound silent stop fullscreen scanlines', `Tab order: ${order.join(' ')}`);
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
  }
  check(await activeId(page) === 'screen', `Shift+Tab ends on ${await activeId(page)}, not the picture`);
  await focusRingOutside(page);
  // Enter on a focused control acts on the control: "Sound" answers.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#question[hidden]', { timeout: 5000 });
  await waitFor(() => page.evaluate(async () => (await window.tarnwick.audioLevels()).length > 0), 5000,
                'the music that "Sound" chose');
  // The first picture waits for a key once it has faded in: the log stands still.
  let atPicture = -1;
  await waitFor(async () => {
    const count = await presentCount(page);
    const still = count === atPicture && await page.$eval('#screen', (c) => c.width === 320);
    atPicture = count;
    if (!still) await sleep(1300); // longer than any delay before the wait
    return still;
  }, 20000, 'the first picture');
  // The browser's shortcuts pass the picture by; the demo's keys stop there.
  const shortcuts = [
    { key: 'r', ctrlKey: true, what: 'reload' }, { key: 'F5', what: 'reload' },
    { key: 'R', ctrlKey: true, shiftKey: true, what: 'hard reload' },
    { key: 'f', ctrlKey: true, what: 'find' }, { key: 'F3', what: 'find next' },
    { key: 'l', ctrlKey: true, what: 'address bar' }, { key: 'd', altKey: true, what: 'address bar' },
    { key: 'F6', what: 'address bar' }, { key: '=', ctrlKey: true, what: 'zoom in' },
    { key: '-', ctrlKey: true, what: 'zoom out' }, { key: '0', ctrlKey: true, what: 'zoom reset' },
    { key: 'F11', what: 'fullscreen' }, { key: 'F12', what: 'developer tools' },
    { key: 'I', ctrlKey: true, shiftKey: true, what: 'developer tools' },
    { key: 'Escape', what: 'Esc' }, { key: 'F10', what: 'menu' }, { key: 'Tab', what: 'Tab' },
    { key: 'Tab', shiftKey: true, what: 'Shift+Tab' },
    // Nothing a DOS program could get: the browser keeps them too.
    { key: '\u20ac', what: 'a character code page 437 lacks' }, { key: '\u{1f600}', what: 'an emoji' },
    { key: 'Dead', what: 'a dead key' }, { key: 'c', ctrlKey: true, metaKey: true, what: 'Ctrl+Meta+C' },
  ];
  // Keydowns on the picture: whether the page kept each from the browser.
  const dispatch = (list) => list.map((k) => {
    const event = new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true });
    document.getElementById('screen').dispatchEvent(event);
    return event.defaultPrevented;
  });
  const prevented = await page.evaluate(dispatch, shortcuts);
  const afterShortcuts = await presentCount(page);
  check(afterShortcuts === atPicture, `the browser's shortcuts moved the demo on (${atPicture} -> ${afterShortcuts})`);
  shortcuts.forEach((k, i) => check(!prevented[i],
    `${k.what} (${k.ctrlKey ? 'Ctrl+' : ''}${k.altKey ? 'Alt+' : ''}${k.shiftKey ? 'Shift+' : ''}${k.key}) is kept from the browser`));
  // Space and Enter on a focused control act on it and do not reach the demo.
  while (await activeId(page) !== 'scanlines') await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  check(await page.$eval('#scanlines', (b) => b.getAttribute('aria-pressed')) === 'true',
        'Enter on Scanlines does not turn them on');
  await page.keyboard.press('Space');
  check(await page.$eval('#scanlines', (b) => b.getAttribute('aria-pressed')) === 'false',
        'Space on Scanlines does not turn them off');
  await sleep(500);
  check(await presentCount(page) === atPicture, 'keys for the page or the controls moved the demo on');
  // Back on the picture, a key is the demo's.
  await page.focus('#screen');
  await page.keyboard.press('x');
  await waitFor(async () => (await presentCount(page)) > atPicture, 5000, 'the demo to take "x"');
  // The demo's keys are kept from the browser: characters (code page 437's
  // and AltGr's too), the named keys, and last Ctrl+C, the break key.
  const demos = [
    { key: '\u00e9' }, { key: '@', ctrlKey: true, altKey: true }, { key: 'ArrowUp' }, { key: 'F1' },
    { key: '+', shiftKey: true }, { key: 'Enter' }, { key: 'c', ctrlKey: true },
  ];
  const taken = await page.evaluate(dispatch, demos);
  demos.forEach((k, i) => check(taken[i], `${k.ctrlKey ? 'Ctrl+' : ''}${k.altKey ? 'Alt+' : ''}${k.key} ` +
                                         'is left to the browser, not the demo\'s'));
  check(await waitFor(async () => (await exitCode(page)) !== null, 10000, 'the break key')
        && await exitCode(page) === 255, 'Ctrl+C did not break the demo');
  problems.forEach((p) => check(false, p));
}

// The picture's focus ring, reached by keyboard with the question's text on
// the canvas (its first column at the picture's left edge): every pixel of the
// canvas's box is the same focused as not, and the ring shows around it.
async function focusRingOutside(page) {
  check(await page.$eval('#screen', (c) => c.matches(':focus-visible')), 'the picture shows no focus by keyboard');
  const box = await page.$eval('#screen', (c) => {
    const r = c.getBoundingClientRect();
    return [Math.ceil(r.left), Math.ceil(r.top), Math.floor(r.right), Math.floor(r.bottom)];
  });
  const inside = { x: box[0], y: box[1], width: box[2] - box[0], height: box[3] - box[1] };
  const around = { x: box[0] - 4, y: box[1] - 4, width: inside.width + 8, height: inside.height + 8 };
  const shots = async () => [await page.screenshot({ clip: inside }), await page.screenshot({ clip: around })];
  const [focusedInside, focusedAround] = await shots();
  await page.$eval('#screen', (c) => c.blur());
  const [plainInside, plainAround] = await shots();
  check(focusedInside.equals(plainInside), 'the focus ring covers part of the picture');
  check(!focusedAround.equals(plainAround), 'the focus ring does not show around the picture');
  await page.focus('#screen');
}

// The first picture waits for a key once it has faded in: the log stands still.
async function atFirstPicture(page) {
  let atPicture = -1;
  await waitFor(async () => {
    const count = await presentCount(page);
    const still = count === atPicture && await page.$eval('#screen', (c) => c.width === 320);
    atPicture = count;
    if (!still) await sleep(1300); // longer than any delay before the wait
    return still;
  }, 20000, 'the first picture');
  return atPicture;
}

async function fullscreen(browser, server) {
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0');
  const before = await atFirstPicture(page);
  const state = () => page.evaluate(() => ({
    fullscreen: document.fullscreenElement?.id || null,
    // Set by the page's fullscreenchange handler, which runs a frame after
    // the fullscreen element changes: what it does is checked once it has.
    pressed: document.getElementById('fullscreen').getAttribute('aria-pressed'),
    focus: document.activeElement?.id || document.activeElement?.tagName,
    idle: document.getElementById('player').classList.contains('idle'),
    controls: getComputedStyle(document.getElementById('controls')).opacity,
  }));
  // Into fullscreen by keyboard: the picture with its controls, the focus
  // on the picture, and the next key is the demo's.
  while (await activeId(page) !== 'fullscreen') await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await waitFor(async () => {
    const s = await state();
    return s.fullscreen === 'player' && s.pressed === 'true';
  }, 5000, 'fullscreen');
  let now = await state();
  check(now.focus === 'screen', `in fullscreen the focus is on ${now.focus}, not the picture`);
  await page.keyboard.press('x');
  await waitFor(async () => (await presentCount(page)) > before, 5000, 'the demo to take a key in fullscreen');
  // While the demo runs the controls go out of sight; the pointer brings them back.
  await waitFor(async () => (await state()).idle, 6000, 'the controls to hide');
  await page.mouse.move(100, 100);
  await page.mouse.move(120, 110);
  const shown = await waitFor(async () => {
    const s = await state();
    return !s.idle && s.controls === '1';
  }, 2000, 'the controls').then(() => true, () => false);
  check(shown, `a pointer move leaves the controls hidden (${(await state()).controls})`);
  // Every control is reached by Tab inside the fullscreen element, and shown.
  await waitFor(async () => (await state()).idle, 6000, 'the controls to hide again');
  const reached = [];
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('Tab');
    await sleep(350); // the controls fade in
    const s = await state();
    reached.push(s.focus);
    check(s.fullscreen === 'player', `Tab to ${s.focus} left fullscreen`);
    check(!s.idle && s.controls === '1', `#${s.focus} has the focus with the controls hidden (${s.controls})`);
    check(await page.evaluate(() => document.getElementById('player').contains(document.activeElement)),
          `#${s.focus} is outside the fullscreen element`);
  }
  check(reached.join(' ') === 'stop fullscreen scanlines text', `Tab in fullscreen reaches ${reached.join(' ')}`);
  // Scanlines by keyboard in fullscreen, then Esc leaves: the focus is back
  // on the picture and keys go to the demo at once.
  while (await activeId(page) !== 'scanlines') await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  check(await page.$eval('#scanlines', (b) => b.getAttribute('aria-pressed')) === 'true',
        'Enter on Scanlines in fullscreen does not turn them on');
  await page.keyboard.press('Escape');
  await waitFor(async () => {
    const s = await state();
    return s.fullscreen === null && s.pressed === 'false';
  }, 3000, 'Esc to leave fullscreen');
  now = await state();
  check(now.focus === 'screen', `after fullscreen the focus is on ${now.focus}, not the picture`);
  const after = await presentCount(page);
  await page.keyboard.press('x');
  await waitFor(async () => (await presentCount(page)) > after, 5000, 'the demo to take a key after fullscreen');
  // The button leaves as well.
  for (const want of ['player', null]) {
    while (await activeId(page) !== 'fullscreen') await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await waitFor(async () => {
      const s = await state();
      return s.fullscreen === want && s.pressed === (want ? 'true' : 'false');
    }, 5000, `the button to make fullscreen ${want}`);
    check((await state()).focus === 'screen', 'the focus is not on the picture after the button');
  }
  problems.forEach((p) => check(false, p));
}

// The spaces the demo took so far, and whether a break reached it, from the
// run's replay.
async function keysTaken(page) {
  const lines = (await page.evaluate(() => window.tarnwick.replayText())).split('\n');
  const words = lines.filter((l) => l.startsWith('key ')).flatMap((l) => l.split(' ').slice(4));
  return { spaces: words.filter((w) => w === 'space').length, broke: lines.some((l) => l.startsWith('break ')) };
}

// Fullscreen on touch screens: a phone upright and on its side, a 4:3
// tablet. Once the controls have faded, a grid of taps over the picture
// each reach the demo as one space, and none hits a control that is out of
// sight; on its side the controls lie beside the picture. Where they faded,
// a tap on the edge left in their place brings them back and nothing else.
async function touchFullscreen(browser, server) {
  for (const view of [{ width: 390, height: 844 }, { width: 844, height: 390 }, { width: 1024, height: 768 }]) {
    const where = `${view.width}x${view.height}`;
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.setViewport({ ...view, isMobile: true, hasTouch: true });
    await page.goto(server.url + '?record', { waitUntil: 'load' });
    await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
    await page.tap('#silent');
    await atFirstPicture(page);
    // A window of the tablet's shape has no room for the controls either:
    // they lie over the picture's foot, and may have faded already.
    if (await page.evaluate(() => document.getElementById('player').classList.contains('idle'))) {
      await page.tap('#controls-edge');
      await sleep(400);
    }
    await page.tap('#fullscreen');
    await waitFor(() => page.evaluate(() => document.fullscreenElement?.id === 'player'), 5000,
                  `${where}: fullscreen`);
    const boxes = () => page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      return { screen: box('screen'), controls: box('controls'), edge: box('controls-edge'),
               idle: document.getElementById('player').classList.contains('idle') };
    });
    const overlap = (a, b) => Math.min(a.right, b.right) > Math.max(a.left, b.left)
      && Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top);
    let b = await boxes();
    const over = overlap(b.screen, b.controls);
    if (view.width / view.height >= 1.5) {
      check(!over && b.controls.left >= b.screen.right - 0.5,
            `${where}: the controls (from x ${b.controls.left}) lie over the picture (to x ${b.screen.right})`);
    }
    if (over) {
      await waitFor(async () => (await boxes()).idle, 6000, `${where}: the controls to fade`);
      b = await boxes();
      check(b.edge.height > 0 && b.edge.bottom <= view.height + 0.5,
            `${where}: no edge shows where the faded controls are`);
    } else {
      await sleep(3000);
      check(!(await boxes()).idle, `${where}: controls beside the picture went out of sight`);
    }
    // A grid of taps over the picture, the foot and the corners too.
    const s = b.screen;
    let taken = (await keysTaken(page)).spaces;
    for (const fy of [0.08, 0.5, 0.92]) {
      for (const fx of [0.08, 0.5, 0.92]) {
        const [x, y] = [s.left + fx * s.width, s.top + fy * s.height];
        await page.touchscreen.tap(x, y);
        const want = taken + 1;
        taken = await waitFor(async () => {
          const n = (await keysTaken(page)).spaces;
          return n >= want ? n : 0;
        }, 5000, `${where}: the tap at (${x}, ${y}) to reach the demo`).catch(() => taken);
        check(taken === want, `${where}: a tap at (${Math.round(x)}, ${Math.round(y)}) took ${taken - want + 1} spaces`);
      }
    }
    const after = await keysTaken(page);
    check(!after.broke && await exitCode(page) === null, `${where}: the taps stopped the demo`);
    check(await page.evaluate(() => document.fullscreenElement?.id === 'player'), `${where}: the taps left fullscreen`);
    if (over) {
      check((await boxes()).idle, `${where}: taps on the picture brought the controls back`);
      // The first tap after they faded, on the edge: the controls, nothing else.
      const e = (await boxes()).edge;
      await page.touchscreen.tap(e.left + e.width / 2, e.top + e.height / 2);
      await sleep(1000);
      const now = await boxes();
      check(!now.idle, `${where}: a tap on the edge leaves the controls out of sight`);
      check((await keysTaken(page)).spaces === taken, `${where}: the tap that brought the controls back moved the demo`);
      check(await page.evaluate(() => document.fullscreenElement?.id === 'player') && await exitCode(page) === null,
            `${where}: the tap on the edge left fullscreen or stopped the demo`);
    }
    problems.forEach((p) => check(false, `${where}: ${p}`));
    await context.close();
  }
}

// Comparable lines of a present log: all but the page's own clock.
const framesOf = (text) => parsePresents(text).map((r) => `${r.index} ${r.kind} ${r.crc}`);

async function replays(browser, server) {
  const downloads = mkdtempSync(join(tmpdir(), 'tarnwick-replay-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  let limited = null;
  try {
    // The run: keys at the pictures, a zoom and a key in the first show,
    // Stop in the second.
    const { page, problems } = await openPage(browser, server);
    await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
    await page.keyboard.press('0');
    await walk(page, (records) => trailingCopies(records) >= 40);
    await page.keyboard.press('+');
    await sleep(300);
    await page.keyboard.press('Space');
    await waitFor(async () => trailingCopies(parsePresents(await presents(page))) >= 40, 10000, 'the second show');
    await page.click('#stop');
    await waitFor(async () => (await exitCode(page)) === 255, 10000, 'the stop');
    const run = framesOf(await presents(page));
    await page.click('#save-replay');
    const saved = await waitFor(() => readdirSync(downloads).find((n) => n.endsWith('.replay')), 10000, 'the saved replay');
    await page.click('#share-replay');
    const link = await waitFor(() => page.$eval('#share-link', (a) => !a.hidden && a.href), 10000, 'the share link');
    problems.forEach((p) => check(false, `the run: ${p}`));
    const code = new URL(link).hash.slice(1);
    check(/^[A-Za-z0-9_-]+$/.test(code) && new URL(link).search === '', `the link is not the page with its replay after '#': ${link}`);
    const savedText = readFileSync(join(downloads, saved), 'utf8');
    // The run's length, as its last check's time says it.
    const lastMs = Number(savedText.split('\n').filter((l) => l.startsWith('check ')).pop().split(' ')[2]);
    const seconds = Math.round(lastMs / 1000);

    // A server that refuses any address as long as the link's replay (one
    // of 8 KB or more refuses far longer ones the same way).
    limited = await serveSite(options.site, null, { maxAddress: code.length });
    const refused = await fetch(`${limited.url}?replay=${code}`);
    check(refused.status === 414, `the limited server answered ${refused.status} to a long address`);
    const refusedBefore = limited.requests.filter((r) => r.status === 414).length;
    const address = (base, replayAfterHash, tail) => {
      const url = new URL(base);
      url.search = '?record';
      url.hash = replayAfterHash;
      return url.href + tail;
    };
    // The older link: the file's text, deflated, in ?replay=.
    const oldCode = deflateRawSync(Buffer.from(savedText)).toString('base64url');

    // Played from the link and from the file: the same present points, and
    // the page says the replay went as recorded.
    const played = async (what, start) => {
      const context = await browser.createBrowserContext();
      const other = await context.newPage();
      const otherProblems = [];
      other.on('pageerror', (error) => otherProblems.push(`page error: ${error.message}`));
      await start(other);
      const words = await waitFor(() => other.$eval('#status', (e) => /The replay/.test(e.textContent) && e.textContent),
                                  90000, `the replay from the ${what} to end`)
        .catch(async (e) => {
          throw new Error(`${e.message}: the page says "${await other.$eval('#status', (s) => s.textContent)}"`);
        });
      check(/exactly as recorded/.test(words), `the replay from the ${what} says "${words}"`);
      const frames = framesOf(await presents(other));
      const differs = frames.findIndex((line, i) => line !== run[i]);
      check(differs === -1 && frames.length === run.length,
            `the replay from the ${what} gave ${frames.length} present points for ${run.length}, ` +
            `first differing: ${frames[differs]} for ${run[differs]}`);
      otherProblems.forEach((p) => check(false, `the replay from the ${what}: ${p}`));
      await context.close();
    };
    await played('link', async (other) => {
      await other.goto(address(limited.url, code, '.'), { waitUntil: 'load' });
      await other.waitForSelector('#play-replay', { visible: true, timeout: 15000 });
      // Before it plays: what it is, in words, and nothing to save yet.
      const about = await other.$eval('#replay-about', (e) => e.textContent);
      check(/^This link holds a recorded run of Tarnwick, a real-time VGA demo: (\d+ minutes? )?(\d+ seconds?)?, silent\. Press Play the replay to watch it/.test(about)
            && (seconds % 60 === 0 || about.includes(`${seconds % 60} second`))
            && (seconds < 60 || about.includes(`${Math.floor(seconds / 60)} minute`)),
            `before the link plays (a ${lastMs} ms run), the page says "${about}"`);
      const off = await other.$$eval('#save-replay, #share-replay', (buttons) => buttons.map((b) => b.disabled));
      check(off.length === 2 && off.every(Boolean), `before a run Save replay and Share link are ${off.map((d) => (d ? 'off' : 'on'))}`);
      for (const finding of await axeViolations(other)) check(false, `axe-core before the link plays: ${finding}`);
      check(limited.requests.filter((r) => r.status === 414).length === refusedBefore
            && limited.requests.some((r) => r.status === 200),
            'the limited server refused a request of the # link\'s page');
      await other.click('#play-replay');
    });
    await played('older ?replay= link', async (other) => {
      await other.goto(`${server.url}?record&replay=${oldCode})`, { waitUntil: 'load' });
      await other.waitForSelector('#play-replay', { visible: true, timeout: 15000 });
      await other.click('#play-replay');
    });
    await played('file', async (other) => {
      await other.goto(server.url + '?record', { waitUntil: 'load' });
      await other.waitForSelector('#question:not([hidden])', { timeout: 15000 });
      await (await other.$('#replay-file')).uploadFile(join(downloads, saved));
    });

    // Damaged links: refused in a sentence, and the page plays on its own.
    for (const [what, bad] of [['cut short', `#${code.slice(0, code.length >> 1)}`],
                               ['not base64url', `#${code.slice(0, 40)}*%20`],
                               ['older, cut short', `&replay=${oldCode.slice(0, oldCode.length >> 1)}`],
                               ['older, not deflated', '&replay=dGFybndpY2sgcmVwbGF5IDE']]) {
      const other = await browser.newPage();
      await other.goto(`${server.url}?record${bad}`, { waitUntil: 'load' });
      const words = await waitFor(() => other.$eval('#status', (e) => /cannot be played/.test(e.textContent) && e.textContent),
                                  15000, `the ${what} link to be refused`);
      check(/^The replay in this link cannot be played: [^.]*(\([^)]*\))?\.$/.test(words),
            `a link ${what}: "${words}"`);
      check(await other.waitForSelector('#question:not([hidden])', { timeout: 15000 }).then(() => true, () => false),
            `after a link ${what} the demo does not start`);
      await other.close();
    }
    // A link pasted over the open page changes only its fragment: the page
    // starts again and offers the replay.
    const open = await browser.newPage();
    await open.goto(`${server.url}?record`, { waitUntil: 'load' });
    await open.waitForSelector('#question:not([hidden])', { timeout: 15000 });
    await open.evaluate((c) => { location.hash = c; }, code);
    check(await open.waitForSelector('#play-replay', { visible: true, timeout: 15000 }).then(() => true, () => false),
          'a link pasted over the open page is not offered to play');
    await open.close();
  } finally {
    if (limited) await limited.close();
    rmSync(downloads, { recursive: true, force: true });
  }
}

// The site's files as the page names them (from its index.html).
function siteFiles() {
  const html = readFileSync(join(options.site, 'index.html'), 'utf8');
  return JSON.parse(html.match(/<script id="site" type="application\/json">(.*?)<\/script>/s)[1]).files;
}

async function seeks(browser, server) {
  // The run: with sound, on through the pictures into the second wireframe
  // show, then Stop. A run of one's own has no timeline.
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('1');
  await walk(page, (records) => records.filter((r) => r.kind === 'copy').length >= 300);
  check(await page.$eval('#timeline', (e) => e.hidden), 'a run of one\'s own shows a timeline');
  await page.click('#stop');
  await waitFor(async () => (await exitCode(page)) === 255, 10000, 'the stop');
  const run = framesOf(await presents(page));
  await page.click('#share-replay');
  const code = await waitFor(() => page.$eval('#share-link', (a) => !a.hidden && new URL(a.href).hash.slice(1)),
                             10000, 'the link');
  problems.forEach((p) => check(false, `the run: ${p}`));
  // The run's length, as its last check's time says it.
  const lastMs = Number((await page.evaluate(() => window.tarnwick.replayText())).split('\n')
    .filter((l) => l.startsWith('check ')).pop().split(' ')[2]);
  await page.close();

  // The link from a moment half way (a full stop after it, as in a sentence).
  const startS = Math.floor(lastMs / 2000);
  const { page: viewer, problems: viewerProblems } = await openPage(browser, server, { goto: false });
  await viewer.goto(`${server.url}?record#${code}&t=${startS}.`, { waitUntil: 'load' });
  await viewer.waitForSelector('#play-replay', { visible: true, timeout: 15000 });
  // While the words show, the page passes over the replay and learns where
  // each part starts.
  const ahead = await waitFor(() => viewer.evaluate(() => window.tarnwick.partsAhead()), 15000,
                              'the pass over the replay');
  await viewer.click('#play-replay');
  const seeksOf = () => viewer.evaluate(() => window.tarnwick.seeks());
  const first = (await waitFor(async () => (await seeksOf())[0], 15000, 'the start at t='));
  check(first.atMs >= startS * 1000 && first.atMs < startS * 1000 + 1000,
        `the link with t=${startS} started at ${first.atMs} ms`);
  await viewer.waitForSelector('#timeline:not([hidden])', { timeout: 5000 });
  const slider = await viewer.$eval('#seek', (e) => ({
    value: Number(e.value), max: Number(e.max), text: e.getAttribute('aria-valuetext') }));
  check(slider.value >= startS && slider.max === Math.ceil(lastMs / 1000)
        && /^\d+ seconds? of \d+ seconds?$/.test(slider.text),
        `after t=${startS} the slider is ${JSON.stringify(slider)}`);
  // The music plays on in step (as far as it is rendered: up to the
  // player's queue, some 130 ms, ahead of the run).
  const lags = [];
  const musicInStep = async (what) => {
    // Once the player plays the music (it may come up after the seek).
    const lag = await waitFor(async () => {
      const rendered = (await viewer.evaluate(() => window.tarnwick.audioLevels())).length;
      await sleep(300);
      if ((await viewer.evaluate(() => window.tarnwick.audioLevels())).length <= rendered) return null;
      const ms = await viewer.evaluate(() => window.tarnwick.musicLag());
      return ms === null ? null : { ms };
    }, 10000, `the music ${what}`);
    lags.push(`${what} ${Math.round(lag.ms)} ms`);
    check(lag.ms > -60 && lag.ms < 400, `${what} the music is ${Math.round(lag.ms)} ms away from the run`);
  };
  await musicInStep('after t=');
  // Every part is marked from the start, those ahead of t= too, in order,
  // each named by its part and moment and placed at it on the slider (those
  // the seek passed over too).
  const names = ['The first title picture', 'The second title picture', 'Wireframe show 1 of 4', 'Wireframe show 2 of 4',
                 'Wireframe show 3 of 4', 'Wireframe show 4 of 4'];
  const marks = await viewer.$$eval('#part-starts li', (items) => items.map((m) => ({
    part: Number(m.dataset.part), atMs: Number(m.dataset.atMs), name: m.textContent, left: parseFloat(m.style.left) })));
  const clockOf = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}`;
  check(marks.length >= 3 && marks.length === ahead.parts.length
        && marks.every((m, i) => m.part === i + 1 && m.atMs === ahead.parts[i].atMs
                                 && m.name === `${names[i]}, ${clockOf(m.atMs)}`
                                 && Math.abs(m.left - (100 * m.atMs) / lastMs) < 0.01)
        && marks.every((m, i) => i === 0 || m.atMs > marks[i - 1].atMs) && marks.at(-1).atMs > first.atMs,
        `the timeline's marks after t=${startS}: ${JSON.stringify(marks)}`);
  const axe = await axeViolations(viewer);
  check(axe.length === 0, `axe-core with the timeline: ${axe.join('; ')}`);

  // Pause holds the run, resume lets it go on.
  const count = async () => parsePresents(await presents(viewer)).length;
  await viewer.click('#pause');
  await sleep(300);
  const held = await count();
  await sleep(1000);
  check(await count() === held, `paused, the presents went on from ${held} to ${await count()}`);
  const pausedWords = await viewer.$eval('#status', (e) => e.textContent);
  check(/^Paused at \d+:\d\d\./.test(pausedWords), `paused, the status says "${pausedWords}"`);
  await viewer.click('#pause');
  await waitFor(async () => (await count()) > held, 5000, 'the run to go on after Resume');
  await musicInStep('after Resume');

  // Share from here: the whole replay, from the moment shown.
  await viewer.click('#share-here');
  const here = await waitFor(() => viewer.$eval('#share-link', (a) => !a.hidden && new URL(a.href).hash.slice(1)),
                             10000, 'the link from here');
  const hereAt = /&t=(\d+)$/.exec(here);
  check(here.startsWith(`${code}&t=`) && hereAt && Number(hereAt[1]) >= startS,
        `Share from here gave #${here.slice(0, 20)}...${here.slice(-12)}`);

  // Back to the start (Home on the slider), then forward by keys and by a
  // tap near the slider's end; the run goes on to its end from there.
  await viewer.focus('#seek');
  await viewer.keyboard.press('Home');
  await waitFor(async () => (await seeksOf()).length >= 2, 15000, 'the seek back');
  await musicInStep('after Home');
  for (let i = 0; i < 3; ++i) await viewer.keyboard.press('ArrowRight');
  await waitFor(async () => (await seeksOf()).length >= 5, 15000, 'the seeks by arrow keys');
  // Paused at the start, Page Down and Page Up go from mark to mark.
  await viewer.click('#pause');
  await viewer.focus('#seek');
  const byKeys = [];
  for (const key of ['Home', 'PageDown', 'PageDown', 'PageUp']) {
    await viewer.keyboard.press(key);
    const n = 6 + byKeys.length;
    byKeys.push((await waitFor(async () => (await seeksOf())[n - 1], 15000, `the seek by ${key}`)).atMs);
  }
  const atMark = (ms) => marks.findIndex((m) => Math.abs(m.atMs - ms) < 1);
  check(byKeys[0] === 0 && atMark(byKeys[1]) === 0 && atMark(byKeys[2]) === 1 && atMark(byKeys[3]) === 0,
        `Home, Page Down twice and Page Up went to ${byKeys} ms, the marks at ${marks.map((m) => m.atMs)}`);
  await viewer.click('#pause');
  const box = await (await viewer.$('#seek')).boundingBox();
  await viewer.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  await waitFor(async () => (await seeksOf()).length >= 10, 15000, 'the seek by a tap');
  await musicInStep('after the tap');
  const words = await waitFor(() => viewer.$eval('#status', (e) => /The replay/.test(e.textContent) && e.textContent),
                              90000, 'the replay to end');
  check(/exactly as recorded/.test(words), `after the seeks the replay says "${words}"`);
  const frames = framesOf(await presents(viewer));
  const differs = frames.findIndex((line, i) => line !== run[i]);
  check(differs === -1 && frames.length === run.length,
        `after the seeks ${frames.length} present points for ${run.length}, first differing: ${frames[differs]} for ${run[differs]}`);
  check(await viewer.$eval('#timeline', (e) => e.hidden), 'the timeline is still shown after the replay ended');
  // The run came to each part, whether played or passed over by a seek, at
  // the moment the pass found for it.
  const reached = await viewer.evaluate(() => window.tarnwick.partsReached());
  check(ahead.parts.every((a) => reached.some((r) => r.part === a.part))
        && reached.every((r) => ahead.parts.find((a) => a.part === r.part)?.atMs === r.atMs),
        `the pass found the parts at ${JSON.stringify(ahead.parts)}, the run came to them at ${JSON.stringify(reached)}`);
  for (const s of await seeksOf()) console.log(`seek to ${(s.atMs / 1000).toFixed(2)} s took ${s.tookMs.toFixed(0)} ms`);
  console.log(`the music against the run: ${lags.join(', ')}`);
  viewerProblems.forEach((p) => check(false, `the replay: ${p}`));
  await viewer.close();
}

async function failedDownloads(browser, server) {
  const files = siteFiles();
  const cases = [];
  for (const [key, what] of [['wasm', /program code/], ['data', /data package/],
                             ['program', /loader script/], ['worker', /runner script/],
                             ['script', /page script/]]) {
    cases.push({ what: `${key} missing`, file: files[key].name, damage: 'missing', sentence: what });
    cases.push({ what: `${key} cut short`, file: files[key].name, damage: 'cut', sentence: what });
  }
  cases.push({ what: 'wasm does not compile', sentence: /does not compile/, before: () => {
    // The program's thread compiles it: there, WebAssembly refuses.
    const PlainWorker = window.Worker;
    window.Worker = function (url, workerOptions) {
      const prelude = 'WebAssembly.instantiate = () => Promise.reject(new WebAssembly.CompileError("refused"));\n' +
                      `importScripts(${JSON.stringify(String(url))});`;
      return new PlainWorker(URL.createObjectURL(new Blob([prelude], { type: 'text/javascript' })), workerOptions);
    };
  } });
  cases.push({ what: 'no WebAssembly', sentence: /no WebAssembly/, before: () => { delete window.WebAssembly; } });
  cases.push({ what: 'JavaScript off', sentence: /needs JavaScript/, noScript: true });

  for (const c of cases) {
    let broken = true;
    const alter = (relative, bytes) => {
      if (!broken || relative !== c.file) return bytes;
      return c.damage === 'missing' ? null : bytes.subarray(0, Math.floor(bytes.length / 2));
    };
    const caseServer = await serveSite(options.site, alter);
    // A context of its own: no service worker or cache from another case.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    let injected = null;
    if (c.before) injected = await page.evaluateOnNewDocument(c.before);
    if (c.noScript) await page.setJavaScriptEnabled(false);
    const started = Date.now();
    await page.goto(caseServer.url, { waitUntil: 'load' });
    const selector = c.noScript ? '#failure-noscript' : '#failure:not([hidden])';
    const shown = await page.waitForSelector(selector, { visible: true, timeout: 5000 }).then(() => true, () => false);
    if (check(shown, `${c.what}: no failure shown within 5 s`)) {
      check(Date.now() - started < 5000 + 1000, `${c.what}: the failure took ${Date.now() - started} ms`);
      const state = await page.evaluate((sel) => ({
        text: document.querySelector(sel).innerText,
        controls: ['stop', 'sound', 'silent', 'again'].map((id) => document.getElementById(id).disabled),
        retry: !!document.querySelector(`${sel} button`),
      }), c.noScript ? '#failure-noscript' : '#failure');
      const sentence = state.text.replace(/\s*Retry\s*$/, '').trim();
      check(c.sentence.test(sentence) && !/Aborted|RuntimeError|undefined/.test(sentence),
            `${c.what}: the page says "${sentence}"`);
      check(sentence.split(/[.!?](\s|$)/).filter((x) => x && x.trim()).length === 1,
            `${c.what}: not one sentence: "${sentence}"`);
      check(state.controls.every((d) => d), `${c.what}: Stop or the play controls are enabled`);
      check(state.retry, `${c.what}: no Retry`);
      // Retry once the file is back.
      broken = false;
      if (injected) await page.removeScriptToEvaluateOnNewDocument(injected.identifier);
      if (c.noScript) await page.setJavaScriptEnabled(true);
      await page.click(`${c.noScript ? '#failure-noscript' : '#failure'} button`);
      const again = await page.waitForSelector('#question:not([hidden])', { timeout: 15000 })
        .then(() => true, () => false);
      check(again, `${c.what}: Retry does not play once the file is back`);
    }
    await context.close();
    await caseServer.close();
  }
}

async function phone(browser, server) {
  for (const view of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    const where = `${view.width}x${view.height}`;
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.setViewport({ ...view, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await page.goto(server.url + '?record', { waitUntil: 'load' });
    await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
    // Every control shown is at least 44x44 and wholly on the screen; the
    // page does not scroll; upright, the picture is the whole width at the
    // top with the controls below, sideways the whole height with the
    // controls beside it.
    const layout = () => page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect();
      return {
        controls: [...document.querySelectorAll('button, #status')]
          .filter((e) => e.offsetParent !== null)
          .map((e) => ({ id: e.id, button: e.tagName === 'BUTTON', ...box(e).toJSON() })),
        scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        screen: box(document.getElementById('screen')).toJSON(),
        panel: box(document.getElementById('controls')).toJSON(),
      };
    });
    const upright = view.height > view.width;
    const checkLayout = async (when) => {
      const l = await layout();
      for (const c of l.controls) {
        if (c.button) check(c.width >= 44 && c.height >= 44, `${where} ${when}: #${c.id} is ${c.width}x${c.height}`);
        check(c.left >= 0 && c.top >= 0 && c.right <= view.width + 0.5 && c.bottom <= view.height + 0.5,
              `${where} ${when}: #${c.id} is cut off (${c.left},${c.top})-(${c.right},${c.bottom})`);
      }
      check(l.scroll[0] <= view.width && l.scroll[1] <= view.height,
            `${where} ${when}: the page scrolls (${l.scroll.join('x')})`);
      const s = l.screen;
      if (upright) {
        check(s.top === 0 && Math.abs(s.width - view.width) < 1 && l.panel.top >= s.bottom - 0.5,
              `${where} ${when}: the picture is at (${s.left},${s.top}) ${s.width}x${s.height}, ` +
              `the controls from ${l.panel.top}`);
      } else {
        check(s.top === 0 && Math.abs(s.height - view.height) < 1 && l.panel.left >= s.right - 0.5,
              `${where} ${when}: the picture is at (${s.left},${s.top}) ${s.width}x${s.height}, ` +
              `the controls from ${l.panel.left}`);
      }
    };
    await checkLayout('at the question');
    await page.tap('#sound');
    await walk(page, () => false, () => page.tap('#screen'));
    const code = await waitFor(async () => (await exitCode(page)) !== null, 30000, 'the exit code')
      && await exitCode(page);
    check(code === 0, `${where}: taps end with exit code ${code}, not 0`);
    await checkLayout('at the end');
    // Text: the closing screen as text over the picture, wrapping, in the
    // page's own font size.
    await page.tap('#text');
    const reading = await page.evaluate(() => {
      const copy = document.getElementById('text-copy');
      const box = copy.getBoundingClientRect();
      return { width: box.width, height: box.height, lines: copy.innerText,
               overflow: copy.scrollWidth - copy.clientWidth,
               size: parseFloat(getComputedStyle(copy).fontSize) };
    });
    const closing = (await page.evaluate(() => window.tarnwick.textCopy())).split('\n')
      .map((line) => line.trim()).filter((line) => /[A-Za-z]{3}/.test(line));
    check(closing.length > 0 && closing.every((line) => reading.lines.replace(/\s+/g, ' ').includes(line.replace(/\s+/g, ' '))),
          `${where}: the Text control does not show the closing screen's lines`);
    check(reading.width > view.width / 2 && reading.overflow <= 0 && reading.size >= 16,
          `${where}: the text is ${reading.width}x${reading.height}, ${reading.overflow}px too wide, ${reading.size}px`);
    // In place of the picture, filling what the controls leave; every word
    // on one line; reached by Tab, so that keys scroll it.
    const shape = await page.evaluate(() => {
      const copy = document.getElementById('text-copy');
      const split = [];
      for (const row of copy.children) {
        const text = row.firstChild;
        if (!text) continue;
        for (const m of text.textContent.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(text, m.index);
          range.setEnd(text, m.index + m[0].length);
          if (range.getClientRects().length > 1) split.push(m[0]);
        }
      }
      const box = copy.getBoundingClientRect();
      const panel = document.getElementById('controls').getBoundingClientRect();
      const room = innerHeight * innerWidth - panel.width * panel.height;
      return { split, share: (box.width * box.height) / room, tab: copy.tabIndex,
               picture: getComputedStyle(document.getElementById('screen')).display };
    });
    check(shape.split.length === 0, `${where}: the text copy splits ${shape.split.join(', ')} across lines`);
    check(shape.share > 0.8 && shape.picture === 'none',
          `${where}: the text fills ${Math.round(shape.share * 100)}% of the room the controls leave`);
    check(shape.tab === 0, `${where}: Tab does not reach the text copy`);
    const axe = await axeViolations(page);
    check(axe.length === 0, `${where}: axe-core with the Text control on: ${axe.join('; ')}`);
    problems.forEach((p) => check(false, `${where}: ${p}`));
    await context.close();
  }
  await zoomedIn(browser, server);
}

// Every button's label inside its button, whatever the width: the page at
// widths from 320 to 2560 CSS pixels, short, square-ish and tall, with every
// control the page may show in view.
async function labelsFit(browser, server) {
  const { page, problems } = await openPage(browser, server, { query: '' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.evaluate(() => {
    for (const id of ['question', 'replay-start', 'again', 'share-link', 'timeline']) document.getElementById(id).hidden = false;
  });
  const spills = () => page.evaluate(() => [...document.querySelectorAll('button')]
    .filter((b) => b.offsetParent !== null)
    .flatMap((b) => {
      const box = b.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(b);
      const text = range.getBoundingClientRect();
      const inside = text.left >= box.left - 0.5 && text.right <= box.right + 0.5
        && text.top >= box.top - 0.5 && text.bottom <= box.bottom + 0.5;
      return inside ? [] : [`#${b.id} (${Math.round(text.width)} px of text in ${Math.round(box.width)} px)`];
    }));
  for (const width of [320, 360, 390, 480, 600, 768, 844, 1024, 1280, 1366, 1600, 1920, 2560]) {
    for (const height of [Math.round(width / 2), Math.round(width * 3 / 4), Math.round(width * 2)]) {
      await page.setViewport({ width, height });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      const out = await spills();
      check(out.length === 0, `${width}x${height}: ${out.join(', ')} spill out`);
    }
  }
  problems.forEach((p) => check(false, p));
  await page.close();
}

// Browser zoom: the page's pixels grow as its viewport shrinks, in CSS
// pixels. The picture, in the screen's pixels, is never smaller than at 100%.
async function zoomedIn(browser, server) {
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  const devicePixels = () => page.$eval('#screen', (c) => c.getBoundingClientRect().width * devicePixelRatio);
  const sizes = [];
  for (const zoom of [1, 2, 4]) {
    await page.setViewport({ width: 960 / zoom, height: 760 / zoom, deviceScaleFactor: zoom });
    await sleep(200);
    sizes.push(await devicePixels());
    // With no room below the picture the controls lie over its foot: the
    // page does not scroll and they stay in view.
    const fits = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight
      && document.getElementById('controls').getBoundingClientRect().bottom <= innerHeight + 0.5);
    check(fits, `at ${zoom * 100}% the controls are out of view or the page scrolls`);
  }
  check(sizes[1] >= sizes[0] && sizes[2] >= sizes[0],
        `the picture is ${sizes.map(Math.round).join(', ')} pixels wide at 100%, 200% and 400%`);
  problems.forEach((p) => check(false, p));
  await page.close();
}

async function offline(browser) {
  // Served as make serve-web serves it: the hashed files for a year, the
  // page asked for each time.
  const server = await serveSite(options.site, null, { caching: true });
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  const count = Object.keys(siteFiles()).length;
  await waitFor(() => page.evaluate(async (n) => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (!registration || !registration.active) return false;
    for (const name of await caches.keys()) {
      if ((await (await caches.open(name)).keys()).length >= n + 1) return true;
    }
    return false;
  }, count), 15000, 'the service worker to keep the site');
  // The first visit downloads each file once, whether the page or the
  // service worker wanted it first; the page may be asked again, unchanged.
  const first = server.requests.filter((r) => r.status === 200).map((r) => r.path.slice(SubPath.length) || './');
  const twice = first.filter((path, i) => first.indexOf(path) !== i);
  check(twice.length === 0, `a first visit downloads ${twice.join(', ')} more than once`);
  check(Object.values(siteFiles()).every((file) => first.includes(file.name)),
        'a first visit leaves files of the site undownloaded');
  await page.close();
  // A second visit asks for the page alone (and, at most, whether the
  // service worker changed).
  const before = server.requests.length;
  const again = await context.newPage();
  await again.goto(server.url + '?record', { waitUntil: 'load' });
  await again.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await sleep(1000);
  const asked = server.requests.slice(before).map((r) => `${r.path.slice(SubPath.length) || './'} ${r.status}`);
  check(asked.length >= 1 && /^\.\/ (200|304)$/.test(asked[0]) && asked.slice(1).every((r) => r === 'service-worker.js 304'),
        `a second visit asks for ${asked.join(', ')}`);
  await again.close();
  // The network is gone: the server and every connection to it.
  await server.close();
  const second = await context.newPage();
  const problems = [];
  second.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await second.goto(server.url + '?record', { waitUntil: 'load' });
  await second.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await second.keyboard.press('0');
  await waitFor(() => second.evaluate(() => performance.getEntriesByName('tarnwick-first-picture').length > 0),
                15000, 'the first picture offline');
  problems.forEach((p) => check(false, p));
  await context.close();
}

async function hiddenTab(browser, server) {
  const { page, problems } = await openPage(browser, server, { goto: false });
  // Headless Chromium does not hold back a hidden tab's timers as a
  // browser on a desktop does: the page's timers are held back here the
  // same way, to the next whole second while the tab is hidden.
  await page.evaluateOnNewDocument(() => {
    const plainTimeout = window.setTimeout.bind(window);
    const held = (ms) => (document.hidden ? Math.max(ms, 1000 - (performance.now() % 1000)) : ms);
    window.setTimeout = (fn, ms = 0, ...args) => plainTimeout(fn, held(ms), ...args);
    const intervals = new Map();
    let next = 1;
    window.setInterval = (fn, ms = 0, ...args) => {
      const id = next++;
      const tick = () => {
        intervals.set(id, plainTimeout(tick, held(ms)));
        fn(...args);
      };
      intervals.set(id, plainTimeout(tick, held(ms)));
      return id;
    };
    window.clearInterval = (id) => clearTimeout(intervals.get(id));
  });
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.click('#sound');
  await waitFor(() => page.evaluate(async () => (await window.tarnwick.audioLevels()).length > 20), 10000,
                'the music');
  // Into the first wireframe show, which runs until a key.
  await atFirstPicture(page);
  await page.keyboard.press('Space');
  await sleep(1500);
  await page.keyboard.press('Space');
  await sleep(2000);
  // Another tab in front: this one is hidden and its timers are held back.
  const other = await browser.newPage();
  await other.bringToFront();
  await waitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), 5000, 'the tab hidden');
  const shownBefore = parsePresents(await presents(page)).length;
  const ticks = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const timer = setInterval(() => ++n, 10);
    setTimeout(() => { clearInterval(timer); resolve(n); }, 2000);
  }));
  check(ticks <= 20, `the hidden tab's timers are not throttled (${ticks} ticks of 10 ms in 2 s)`);
  const before = await page.evaluate(async () => [await window.tarnwick.audioStarved(),
                                                  (await window.tarnwick.audioLevels()).length]);
  await sleep(10000);
  const after = await page.evaluate(async () => [await window.tarnwick.audioStarved(),
                                                 (await window.tarnwick.audioLevels()).length,
                                                 document.visibilityState]);
  check(after[2] === 'hidden', 'the tab came back into view');
  check(after[0] === before[0], `the player ran dry for ${after[0] - before[0]} frames in 10 s hidden`);
  // 10 s is 469 chunks of 1024 frames at 48 kHz.
  check(after[1] - before[1] >= 450, `only ${after[1] - before[1]} chunks of music rendered in 10 s hidden`);
  const loud = await page.evaluate(async (from) => (await window.tarnwick.audioLevels()).slice(from)
    .filter(([, peak]) => peak > 1000).length, before[1]);
  check(loud > 300, `the music is quiet in the hidden tab (${loud} loud chunks)`);
  // The show went on while hidden, every retrace tick in turn (the page
  // drew none of them); back in view, the picture is the program's at once.
  const during = parsePresents(await presents(page)).slice(shownBefore);
  const retraces = during.length ? (during.at(-1).time - during[0].time) * 70.086 / 1000 : 0;
  check(during.length >= 650 && during.length >= retraces - 2,
        `hidden for 10 s the show presented ${during.length} frames over ${Math.round(retraces)} ticks`);
  await page.bringToFront();
  await waitFor(() => page.evaluate(() => document.visibilityState === 'visible'), 5000, 'the tab shown');
  const stale = await waitFor(async () => (await canvasAgainstScreen(page)) === 0, 1000, 'the present picture')
    .then(() => 0, () => 1);
  check(stale === 0, 'back in view, the canvas is not the picture the program shows');
  await other.close();
  problems.forEach((p) => check(false, p));

  // Without worklets (as on an insecure origin) the page's own player takes
  // the music and asks for more as it plays: the program renders on, far
  // past what it sends ahead unasked (6 chunks).
  const plain = await openPage(browser, server, { goto: false });
  await plain.page.evaluateOnNewDocument(() => {
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
  });
  await plain.page.goto(server.url + '?record', { waitUntil: 'load' });
  await plain.page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await plain.page.click('#sound');
  await waitFor(() => plain.page.evaluate(async () => (await window.tarnwick.audioLevels()).length > 0),
                10000, 'the music without worklets');
  await sleep(3000);
  const chunks = await plain.page.evaluate(async () => (await window.tarnwick.audioLevels()).length);
  // 3 s is 140 chunks.
  check(chunks >= 100, `without worklets only ${chunks} chunks of music were rendered in 3 s`);
  plain.problems.forEach((p) => check(false, `without worklets: ${p}`));
  await plain.page.close();
}

// ---- A hidden page without sound ----
// While hidden the program computes nothing at all; shown again it catches
// up at once: the picture is the present one, every retrace tick it slept
// through has its frame, its delays took their length, and the run's record
// is the one a run never hidden has (its replay plays back exactly as
// recorded, frame for frame).

const presentLog = async (page) => parsePresents(await presents(page));
// A record as a replay must show it again, without the page's time.
const frameOf = (r) => `${r.index} ${r.kind} ${r.crc}`;

const TickMs = 1000 / 70.086;
// The longest delay the demo makes.
const LongestDelayMs = 1000;

async function setHidden(page, other, on) {
  await (on ? other : page).bringToFront();
  await waitFor(() => page.evaluate((h) => document.hidden === h, on), 5000, on ? 'the page hidden' : 'the page shown');
}

// The log stands still (the demo waits for a key) with graphics shown.
async function stillAtKeyWait(page) {
  let count = -1;
  return waitFor(async () => {
    const now = (await presentLog(page)).length;
    const still = now === count && await page.$eval('#screen', (c) => c.width === 320);
    count = now;
    if (!still) await sleep(LongestDelayMs + 300);
    return still;
  }, 30000, 'the demo waiting for a key');
}

// Gaps in the page's time between records from index `from` on, longer
// than `limit` ms.
const gaps = (records, from, limit) => records.slice(from + 1)
  .map((r, i) => [records[from + i], r]).filter(([a, b]) => b.time - a.time > limit)
  .map(([a, b]) => `${a.index} ${a.kind} at ${a.time} ms to ${b.index} ${b.kind} at ${b.time} ms`);

async function hiddenSilent(browser, server) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console error: ${m.text()}`));
  const other = await browser.newPage();
  await page.bringToFront();
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0');
  const answered = (await presentLog(page)).length;

  // Hidden through the delays and fades before the first picture, far
  // longer than they last: shown again, they took their own lengths.
  await setHidden(page, other, true);
  await sleep(3000);
  await setHidden(page, other, false);
  await stillAtKeyWait(page);
  for (const gap of gaps(await presentLog(page), answered, LongestDelayMs + 2 * TickMs))
    check(false, `before the first picture the run stood still from ${gap}`);

  // On to the first picture, then into the first wireframe show (it runs
  // until a key), then hidden.
  await page.keyboard.press('Space');
  await stillAtKeyWait(page);
  const keyWait = (await presentLog(page)).length - 1;
  const pressedAt = Date.now();
  await page.keyboard.press('Space');
  await waitFor(async () => (await presentLog(page)).slice(keyWait + 1).filter((r) => r.kind === 'copy').length > 30,
                10000, 'the show');
  await setHidden(page, other, true);
  await sleep(300);
  const asleep = (await presentLog(page)).length;
  await sleep(2500);
  const stillAsleep = (await presentLog(page)).length;
  check(stillAsleep === asleep, `hidden without sound, the program ran ${stillAsleep - asleep} present points`);
  await sleep(500);
  await setHidden(page, other, false);
  // At once, the picture the program shows now.
  const drawn = await waitFor(async () => (await canvasAgainstScreen(page)) === 0, 1000, 'the present picture')
    .then(() => true, () => false);
  check(drawn, 'shown again, the canvas is not the picture the program shows');
  // Caught up: every tick since the key has its frame (the fade, then the
  // show), one after another, as long as the time since the key.
  const elapsed = Date.now() - pressedAt;
  const records = await presentLog(page);
  const since = records.slice(keyWait + 1);
  check(since.length > 0 && since.every((r) => r.kind !== 'wait') && since.at(-1).kind === 'copy',
        'the show was not running when shown again');
  for (const gap of gaps(since, 0, Math.ceil(TickMs))) check(false, `the run skipped ticks: ${gap}`);
  const shownMs = since.length ? since.at(-1).time - since[0].time : 0;
  check(shownMs > elapsed - 600 && shownMs < elapsed + 100,
        `shown again, the run had gone ${shownMs} ms of the ${elapsed} ms since the key (${since.length} frames from ${since[0]?.time} ms)`);

  await page.click('#stop');
  await waitFor(() => page.evaluate(() => window.tarnwick.exitCode() === 255), 10000, 'the stop');
  const run = (await presentLog(page)).map(frameOf);
  const replay = await page.evaluate(() => window.tarnwick.replayText());
  problems.forEach((p) => check(false, p));

  // Its replay, played where nothing is hidden: the same run.
  const context = await browser.createBrowserContext();
  const again = await context.newPage();
  const code = deflateRawSync(Buffer.from(replay)).toString('base64url');
  await again.goto(`${server.url}?record&replay=${code}`, { waitUntil: 'load' });
  await again.waitForSelector('#play-replay', { visible: true, timeout: 15000 });
  await again.click('#play-replay');
  const words = await waitFor(() => again.$eval('#status', (e) => /The replay/.test(e.textContent) && e.textContent),
                              90000, 'the replay to end');
  check(/exactly as recorded/.test(words), `the replay of the run says "${words}"`);
  const played = (await presentLog(again)).map(frameOf);
  const differs = played.findIndex((frame, i) => frame !== run[i]);
  check(differs === -1 && played.length === run.length,
        `the replay gave ${played.length} present points for ${run.length}, first differing: ` +
        `${played[differs]} for ${run[differs]}`);
  await context.close();
}

const cases = {
  picture: firstPicture, walk: walkToTheEnd, break: breakAndPlayAgain, keyboard, fullscreen,
  touch: touchFullscreen, labels: labelsFit, replay: replays, seek: seeks, failures: failedDownloads, phone,
  offline, hidden: hiddenTab, hidden_silent: hiddenSilent,
};

async function main() {
  if (!cases[testCase]) {
    console.error(`usage: web_test.mjs --site DIR --modules DIR --data DIR --capture BIN ${Object.keys(cases).join('|')}`);
    return 2;
  }
  if (!existsSync(Chromium)) {
    console.log(`skipped: ${Chromium} is not installed (scripts/setup.sh web installs it)`);
    return SkipCode;
  }
  if (!existsSync(join(options.site, 'index.html'))) {
    console.error(`no site in ${options.site}: make web builds it`);
    return 1;
  }
  const puppeteer = loadPuppeteer(options.modules);
  const server = await serveSite(options.site);
  const browser = await launchChromium(puppeteer);
  try {
    await cases[testCase](browser, server);
  } catch (error) {
    failures.push(error.stack || String(error));
  } finally {
    await browser.close();
    await server.close();
  }
  for (const failure of failures) console.error(`FAIL ${testCase}: ${failure}`);
  if (failures.length === 0) console.log(`ok ${testCase}`);
  return failures.length === 0 ? 0 : 1;
}

process.exitCode = await main();
