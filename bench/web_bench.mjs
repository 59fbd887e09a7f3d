// Measures the web build (make web) in Debian's Chromium, headless:
//   node bench/web_bench.mjs --site DIR --modules DIR [--runs N] [--seconds S] [--size WxH]
// - the site's transfer size with gzip, file by file;
// - time from navigation to the sound question and to the first picture;
// - CPU during a wireframe show, from Chromium's own metrics: the page's
//   main-thread task time (Performance.getMetrics) and the CPU time of all
//   of Chromium's processes (SystemInfo.getProcessInfo), each as a share of
//   one core.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  launchChromium, loadPuppeteer, parseArguments, serveSite, sleep, waitFor,
} from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
const runs = Number(options.runs || 5);
const seconds = Number(options.seconds || 5);
const [viewWidth, viewHeight] = (options.size || '1280x1000').split('x').map(Number);

function transferSizes(site) {
  const rows = readdirSync(site)
    .filter((name) => statSync(join(site, name)).isFile())
    .map((name) => {
      const bytes = readFileSync(join(site, name));
      return { name, size: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
    })
    .sort((a, b) => b.gzip - a.gzip);
  const total = rows.reduce((sum, r) => sum + r.gzip, 0);
  console.log('Transfer size with gzip (level 9):');
  for (const r of rows) {
    console.log(`  ${r.name.padEnd(18)} ${String(r.size).padStart(9)} B  gzip ${String(r.gzip).padStart(8)} B  ${(100 * r.gzip / total).toFixed(1).padStart(5)} %`);
  }
  console.log(`  ${'total'.padEnd(18)} ${String(rows.reduce((s, r) => s + r.size, 0)).padStart(9)} B  gzip ${String(total).padStart(8)} B  (${(total / 1048576).toFixed(3)} MiB)`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mark = (page, name) => page.evaluate(
  (n) => performance.getEntriesByName(n)[0]?.startTime ?? null, name);

async function firstPicture(browser, server) {
  const running = [];
  const question = [];
  const answerToPicture = [];
  const picture = [];
  for (let i = 0; i < runs; ++i) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
    const answered = await page.evaluate(() => performance.now());
    await page.keyboard.press('0');
    await waitFor(() => mark(page, 'tarnwick-first-picture'), 10000, 'the first picture');
    running.push(await mark(page, 'tarnwick-running'));
    question.push(await mark(page, 'tarnwick-question'));
    picture.push(await mark(page, 'tarnwick-first-picture'));
    answerToPicture.push(picture[i] - answered);
    await context.close();
  }
  const f = (v) => `${median(v).toFixed(0)} ms (runs: ${v.map((x) => x.toFixed(0)).join(', ')})`;
  console.log(`Navigation to the program running (page, script, wasm and data loaded): ${f(running)}`);
  console.log(`Navigation to the sound question: ${f(question)}`);
  console.log('  (the demo itself waits 1000 ms on the console before it asks)');
  console.log(`Navigation to the question, less the demo's 1000 ms: ${f(question.map((q) => q - 1000))}`);
  console.log(`Answer to the first picture: ${f(answerToPicture)}`);
  console.log(`Navigation to the first picture (with the waits and the answer): ${f(picture)}`);
}

async function wireframeCpu(browser, server) {
  const page = await browser.newPage();
  await page.setViewport({ width: viewWidth, height: viewHeight });
  // The page as people open it (no record kept).
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])', { timeout: 15000 });
  await page.keyboard.press('0');
  // A key for each picture (queued if early; nothing drops keys), then the
  // first wireframe show, which runs until the next key.
  await sleep(2500);
  await page.keyboard.press('Space');
  await sleep(1500);
  await page.keyboard.press('Space');
  await sleep(3000);
  const stillInShow = async () => page.evaluate(() => document.getElementById('screen').width === 320
    && window.tarnwick.exitCode() === null);
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const browserClient = await browser.target().createCDPSession();
  const taskTime = async () => {
    const { metrics } = await client.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  const processTime = async () => {
    const { processInfo } = await browserClient.send('SystemInfo.getProcessInfo');
    const byType = {};
    for (const p of processInfo) byType[p.type] = (byType[p.type] || 0) + p.cpuTime;
    return byType;
  };
  const t0 = performance.now();
  const task0 = await taskTime();
  const proc0 = await processTime();
  await sleep(seconds * 1000);
  const task1 = await taskTime();
  const proc1 = await processTime();
  const wall = (performance.now() - t0) / 1000;
  const inShow = await stillInShow();
  console.log(`CPU during a wireframe show (${wall.toFixed(1)} s at ${viewWidth}x${viewHeight}, software rendering${inShow ? '' : ', NOT IN THE SHOW'}):`);
  console.log(`  page main thread (TaskDuration): ${(100 * (task1 - task0) / wall).toFixed(1)} % of a core`);
  let total = 0;
  for (const type of Object.keys(proc1)) {
    const used = proc1[type] - (proc0[type] || 0);
    total += used;
    console.log(`  ${type.padEnd(9)} processes: ${(100 * used / wall).toFixed(1)} % of a core`);
  }
  console.log(`  all of Chromium: ${(100 * total / wall).toFixed(1)} % of a core`);
  await page.close();
}

const server = await serveSite(options.site);
const browser = await launchChromium(loadPuppeteer(options.modules));
try {
  transferSizes(options.site);
  await firstPicture(browser, server);
  await wireframeCpu(browser, server);
} finally {
  await browser.close();
  await server.close();
}
