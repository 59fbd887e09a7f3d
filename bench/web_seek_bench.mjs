// Measures seeks in a replay in the page (make web), in Debian's Chromium,
// headless:
//   node bench/web_seek_bench.mjs --site DIR --modules DIR --replay FILE [--runs N]
//        [--read on]
// FILE is a replay's text (build/bench/ten_minute_replay writes a ten-minute
// run). Each run starts a fresh browser, so that the first seek meets the
// program's code as a new viewer does (not yet optimised by the engine).
// The page plays the replay from an older ?replay= link and is sent, by its
// timeline, paused, to moments forward and back: each seek's time from the ask to
// the moment reached, as the program's thread measures it (a seek back
// plays the replay again from its start, without drawing, up to the
// moment). With --read on, Play is pressed only once the page has marked
// every part on the timeline (its pass over the replay done), as when the
// viewer reads the words first; otherwise at once. Figures: each moment's
// time, run by run, and the median, and how long the page took to mark
// the parts.
import { readFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';

import { launchChromium, loadPuppeteer, parseArguments, serveSite, waitFor } from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
const runs = Number(options.runs ?? 3);
const read = ['on', '1', 'true', 'yes'].includes(String(options.read ?? 'off'));
// From the start to near the end (the first, while the browser still
// compiles the program's code), back to the middle and near the start,
// forward again, and back from the end to the last frame loop's end (the
// closing picture then waits 66 s for its key, which a seek passes at
// once): the whole run computed again, the longest seek there is.
const Moments = [595, 300, 60, 450, 595, 528];

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function seekRun(browser, server, code) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.url}?replay=${code}`, { waitUntil: 'load' });
  await page.waitForSelector('#play-replay', { visible: true, timeout: 20000 });
  const shown = await page.evaluate(() => performance.now());
  let partsMs = null;
  const partsMarked = () => page.evaluate(() => window.tarnwick.partsAhead?.());
  if (read) {
    const ahead = await waitFor(partsMarked, 30000, 'the parts marked ahead');
    partsMs = ahead.atMs - shown;
  }
  await page.click('#play-replay');
  await page.waitForSelector('#timeline:not([hidden])', { timeout: 20000 });
  // Paused, the run stays at each moment reached (and never ends).
  await page.click('#pause');
  const took = [];
  for (const [i, seconds] of Moments.entries()) {
    await page.$eval('#seek', (slider, s) => {
      slider.value = String(s);
      slider.dispatchEvent(new Event('change'));
    }, seconds);
    const seek = await waitFor(async () => (await page.evaluate(() => window.tarnwick.seeks()))[i], 30000,
                               `the seek to ${seconds} s`);
    if (Math.abs(seek.atMs - seconds * 1000) > 1000) errors.push(`the seek to ${seconds} s reached ${seek.atMs} ms`);
    took.push(seek.tookMs);
  }
  if (!read) {
    const ahead = await partsMarked();
    if (ahead) partsMs = ahead.atMs - shown;
  }
  await page.close();
  if (errors.length) throw new Error(errors.join('; '));
  return { took, partsMs };
}

const text = readFileSync(options.replay, 'utf8');
const code = deflateRawSync(Buffer.from(text)).toString('base64url');
const lastMs = Number(text.split('\n').filter((l) => l.startsWith('check ')).pop().split(' ')[2]);
const puppeteer = loadPuppeteer(options.modules);
const server = await serveSite(options.site);
try {
  console.log(`a replay of ${(lastMs / 1000).toFixed(1)} s, ${runs} runs, a fresh browser each,` +
              ` Play ${read ? 'once the parts are marked' : 'at once'}; seek time from the ask to the moment, ms:`);
  const all = [];
  for (let run = 0; run < runs; ++run) {
    const browser = await launchChromium(puppeteer);
    try {
      all.push(await seekRun(browser, server, code));
    } finally {
      await browser.close();
    }
  }
  let last = 0;
  for (const [i, seconds] of Moments.entries()) {
    const how = seconds > last ? 'forward' : 'back, from the start';
    const times = all.map((r) => r.took[i]);
    console.log(`  to ${String(seconds).padStart(3)} s (${how}): median ${median(times).toFixed(0)}` +
                `  [${times.map((t) => t.toFixed(0)).join(' ')}]`);
    last = seconds;
  }
  const marked = all.map((r) => r.partsMs);
  if (marked.every((ms) => ms !== null)) {
    console.log(`  parts marked, from the words shown: median ${median(marked).toFixed(0)}` +
                `  [${marked.map((t) => t.toFixed(0)).join(' ')}]`);
  }
} finally {
  await server.close();
}
