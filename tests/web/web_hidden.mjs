// A hidden page without sound, in Debian's Chromium (headless):
//   node web_hidden.mjs --site DIR --modules DIR
// While the page is hidden the program computes nothing at all; shown
// again, it catches up at once: the picture is the present one, every
// retrace tick it slept through has its frame, its delays took their
// length, and the run's record is the one a run never hidden has (its
// replay plays back exactly as recorded, frame for frame).
// Exits 77 (skipped) when Chromium is not installed.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import {
  Chromium, SkipCode, launchChromium, loadPuppeteer, parseArguments, serveSite, sleep, waitFor,
} from './harness.mjs';

const options = parseArguments(process.argv.slice(2));
const failures = [];
function check(condition, message) {
  if (!condition) failures.push(message);
  return condition;
}

const TickMs = 1000 / 70.086;
// The longest delay the demo makes.
const LongestDelayMs = 1000;

// The present log: { index, time, kind, frame } a line (frame: what a
// replay must show again, without the page's time).
async function presents(page) {
  const lines = (await page.evaluate(() => window.tarnwick.presents())).trim().split('\n').slice(1);
  return lines.map((line) => {
    const [index, time, kind, screen, palette] = line.split('\t');
    return { index: Number(index), time: Number(time), kind, frame: `${index} ${kind} ${screen} ${palette}` };
  });
}

async function setHidden(page, other, on) {
  await (on ? other : page).bringToFront();
  await waitFor(() => page.evaluate((h) => document.hidden === h, on), 5000, on ? 'the page hidden' : 'the page shown');
}

// The canvas against graphics memory through the DAC, read together in
// one task of the program's thread: the number of differing bytes (null
// when graphics are not on the canvas).
async function canvasDiffers(page) {
  const state = await page.evaluate(() => (document.getElementById('screen').width === 320
    ? window.tarnwick.graphics() : null));
  if (!state || state[2] === null) return null;
  const [screen, dac, canvas] = state.map((b) => Buffer.from(b, 'base64'));
  if (canvas.length !== 256000) return null;
  const level = (c) => Math.floor(((c & 63) * 255 + 31) / 63);
  let differing = 0;
  for (let i = 0; i < 64000; ++i) {
    for (let c = 0; c < 3; ++c) if (canvas[i * 4 + c] !== level(dac[screen[i] * 3 + c])) ++differing;
  }
  return differing;
}

// The log stands still (the demo waits for a key) with graphics shown.
async function stillAtKeyWait(page) {
  let count = -1;
  return waitFor(async () => {
    const now = (await presents(page)).length;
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

async function hiddenWithoutSound(browser, server) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console error: ${m.text()}`));
  const other = await browser.newPage();
  await page.bringToFront();
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0');
  const answered = (await presents(page)).length;

  // Hidden through the delays and fades before the first picture, far
  // longer than they last: shown again, they took their own lengths.
  await setHidden(page, other, true);
  await sleep(3000);
  await setHidden(page, other, false);
  await stillAtKeyWait(page);
  for (const gap of gaps(await presents(page), answered, LongestDelayMs + 2 * TickMs))
    check(false, `before the first picture the run stood still from ${gap}`);

  // On to the first picture, then into the first wireframe show (it runs
  // until a key), then hidden.
  await page.keyboard.press('Space');
  await stillAtKeyWait(page);
  const keyWait = (await presents(page)).length - 1;
  const pressedAt = Date.now();
  await page.keyboard.press('Space');
  await waitFor(async () => (await presents(page)).slice(keyWait + 1).filter((r) => r.kind === 'copy').length > 30,
                10000, 'the show');
  await setHidden(page, other, true);
  await sleep(300);
  const asleep = (await presents(page)).length;
  await sleep(2500);
  const stillAsleep = (await presents(page)).length;
  check(stillAsleep === asleep, `hidden without sound, the program ran ${stillAsleep - asleep} present points`);
  await sleep(500);
  await setHidden(page, other, false);
  // At once, the picture the program shows now.
  const drawn = await waitFor(async () => (await canvasDiffers(page)) === 0, 1000, 'the present picture')
    .then(() => true, () => false);
  check(drawn, 'shown again, the canvas is not the picture the program shows');
  // Caught up: every tick since the key has its frame (the fade, then the
  // show), one after another, as long as the time since the key.
  const elapsed = Date.now() - pressedAt;
  const records = await presents(page);
  const since = records.slice(keyWait + 1);
  check(since.length > 0 && since.every((r) => r.kind !== 'wait') && since.at(-1).kind === 'copy',
        'the show was not running when shown again');
  for (const gap of gaps(since, 0, Math.ceil(TickMs))) check(false, `the run skipped ticks: ${gap}`);
  const shownMs = since.length ? since.at(-1).time - since[0].time : 0;
  check(shownMs > elapsed - 600 && shownMs < elapsed + 100,
        `shown again, the run had gone ${shownMs} ms of the ${elapsed} ms since the key (${since.length} frames from ${since[0]?.time} ms)`);

  await page.click('#stop');
  await waitFor(() => page.evaluate(() => window.tarnwick.exitCode() === 255), 10000, 'the stop');
  const run = (await presents(page)).map((r) => r.frame);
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
  const played = (await presents(again)).map((r) => r.frame);
  const differs = played.findIndex((frame, i) => frame !== run[i]);
  check(differs === -1 && played.length === run.length,
        `the replay gave ${played.length} present points for ${run.length}, first differing: ` +
        `${played[differs]} for ${run[differs]}`);
  await context.close();
}

async function main() {
  if (!existsSync(Chromium)) {
    console.log(`skipped: ${Chromium} is not installed (scripts/setup.sh web installs it)`);
    return SkipCode;
  }
  if (!existsSync(join(options.site, 'index.html'))) {
    console.error(`no site in ${options.site}: make web builds it`);
    return 1;
  }
  const server = await serveSite(options.site);
  const browser = await launchChromium(loadPuppeteer(options.modules));
  try {
    await hiddenWithoutSound(browser, server);
  } catch (error) {
    failures.push(error.stack || String(error));
  } finally {
    await browser.close();
    await server.close();
  }
  for (const failure of failures) console.error(`FAIL hidden without sound: ${failure}`);
  if (failures.length === 0) console.log('ok hidden without sound');
  return failures.length === 0 ? 0 : 1;
}

process.exitCode = await main();
