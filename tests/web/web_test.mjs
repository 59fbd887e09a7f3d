// The web build in a real browser (Debian's Chromium, headless):
//   node web_test.mjs --site DIR --modules DIR --data DIR --capture BIN CASE
// CASE: picture  the first picture on the canvas is the PCX's pixels through its palette
//       walk     keys walk the demo to its closing screen: exit code 0, the text screen
//                as tarnwick-capture leaves it and draws it, the shows' frames as a headless run has
//                them, music during the shows and silence after the last fade, nothing
//                on the page's error console
//       break    taps on the canvas step through the pictures; Ctrl+Break in a show
//                ends with "^C" and 255; Play again starts anew
//                and the Stop control breaks the sound question
// Exits 77 (skipped) when Chromium is not installed.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

import {
  Chromium, SkipCode, launchChromium, loadPuppeteer, parseArguments, serveSite, sleep, waitFor,
} from './harness.mjs';

const options = parseArguments(process.argv.slice(2));
const testCase = options.words[0];

const failures = [];
function check(condition, message) {
  if (!condition) failures.push(message);
  return condition;
}

// ---- The page ----

async function openPage(browser, server) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(server.url) && !url.startsWith('data:'))
      problems.push(`fetched from outside the site: ${url}`);
  });
  await page.setViewport({ width: 960, height: 760 });
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  return { page, problems };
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
    const waiting = last && last.kind === 'wait' && Date.now() - quietSince > 300;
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

// ---- The cases ----

async function firstPicture(browser, server) {
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0'); // no sound, by key
  // The first graphics frame that is not all black, read in the frame it is drawn.
  const pixels = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const look = () => {
      if (canvas.width === 320) {
        const data = context.getImageData(0, 0, 320, 200).data;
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
  check(differing === 0, `${differing} of 256000 canvas bytes differ from tarnwick.006`);
  const shown = await page.$eval('#screen', (canvas) => {
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height, rendering: getComputedStyle(canvas).imageRendering };
  });
  check(Math.abs(shown.width / shown.height - 4 / 3) < 0.01,
        `canvas shown at ${shown.width}x${shown.height}, not 4:3`);
  check(shown.rendering === 'pixelated' || shown.rendering === 'crisp-edges',
        `canvas drawn with image-rendering ${shown.rendering}`);
  problems.forEach((p) => check(false, p));
}

async function walkToTheEnd(browser, server) {
  const reference = headlessRun();
  const { page, problems } = await openPage(browser, server);
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.click('#sound');
  await walk(page);
  const code = await waitFor(async () => (await exitCode(page)) !== null, 30000, 'the exit code')
    && await exitCode(page);
  check(code === 0, `exit code ${code}, not 0`);

  const textScreen = Buffer.from(await page.evaluate(() => window.tarnwick.textScreen()), 'base64');
  check(textScreen.equals(reference.textScreen),
        'the closing text screen differs from tarnwick-capture\'s textscreen.bin');
  // The closing screen on the canvas as tarnwick-capture draws text mode:
  // 720x400, the same 8x16 font, the 16 text colours.
  const canvasText = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== 720 || canvas.height !== 400) return null;
    return Array.from(canvas.getContext('2d').getImageData(0, 0, 720, 400).data);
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
  const silentAfter = await page.evaluate(() => new Promise((resolve) => {
    const before = window.tarnwick.audioLevels().length;
    setTimeout(() => resolve(window.tarnwick.audioLevels().slice(before)), 500);
  }));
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

const cases = { picture: firstPicture, walk: walkToTheEnd, break: breakAndPlayAgain };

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
