// Measures seeks in a replay in the page (make web), in Debian's Chromium,
// headless:
//   node bench/web_seek_bench.mjs --site DIR --modules DIR --replay FILE [--runs N]
// FILE is a replay's text (build/bench/ten_minute_replay writes a ten-minute
// run). The page plays it from an older ?replay= link and is sent, by its
// timeline, paused, to moments forward and back: each seek's time from the ask to
// the moment reached, as the program's thread measures it (a seek back
// plays the replay again from its start, without drawing, up to the
// moment). Figures: each moment's time, run by run, and the median.
import { readFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';

import { launchChromium, loadPuppeteer, parseArguments, serveSite, waitFor } from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
const runs = Number(options.runs ?? 3);
// From the start to near the end (the first, while the browser still
// compiles the program's code), back to the middle and near the start,
// forward again, and back from the end to the last frame loop's end (the
// closing picture then waits 66 s for its key, which a seek passes at
// once): the whole run computed again, the longest seek there is.
const Moments = [595, 300, 60, 450, 595, 528];

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function seekRun(browser, server, code) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.url}?replay=${code}`, { waitUntil: 'load' });
  await page.waitForSelector('#play-replay', { visible: true, timeout: 20000 });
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
  await context.close();
  if (errors.length) throw new Error(errors.join('; '));
  return took;
}

const text = readFileSync(options.replay, 'utf8');
const code = deflateRawSync(Buffer.from(text)).toString('base64url');
const lastMs = Number(text.split('\n').filter((l) => l.startsWith('check ')).pop().split(' ')[2]);
const puppeteer = loadPuppeteer(options.modules);
const server = await serveSite(options.site);
const browser = await launchChromium(puppeteer);
try {
  console.log(`a replay of ${(lastMs / 1000).toFixed(1)} s, ${runs} runs; seek time from the ask to the moment, ms:`);
  const all = [];
  for (let run = 0; run < runs; ++run) all.push(await seekRun(browser, server, code));
  let last = 0;
  for (const [i, seconds] of Moments.entries()) {
    const how = seconds > last ? 'forward' : 'back, from the start';
    const times = all.map((t) => t[i]);
    console.log(`  to ${String(seconds).padStart(3)} s (${how}): median ${median(times).toFixed(0)}` +
                `  [${times.map((t) => t.toFixed(0)).join(' ')}]`);
    last = seconds;
  }
} finally {
  await browser.close();
  await server.close();
}
