// Measures the web build (make web) in Debian's Chromium, headless:
//   node bench/web_bench.mjs --site DIR --modules DIR [--runs N] [--seconds S] [--size WxH]
//                            [--cpu-runs N] [--only cpu] [--floor on] [--hidden-seconds S]
// - the site's transfer size with gzip (and brotli where the site has .br
//   files), file by file;
// - time from the answer to the sound question ("Sound", by key) to the first
//   picture: cold (the first page of a freshly started Chromium) and warm
//   (further pages in new browser contexts), from navigation to the question
//   and from the program's start to it (against the demo's own pacing),
//   and the longest task of the page's main thread from navigation to the
//   question (what makes a page slow to answer while it starts);
// - CPU from Chromium's own metrics: the page's main-thread task time
//   (Performance.getMetrics; the program runs in a worker, whose time counts
//   in the renderer's share) and the CPU time of all of Chromium's processes
//   (SystemInfo.getProcessInfo), each as a share of one core, in a wireframe
//   show, in a show with scanlines, at a still picture and after the end;
//   all of Chromium is also split by process (the page's renderer, the GPU
//   process with the compositor, the browser, the rest). With --cpu-runs N
//   the CPU figures are taken N times, each in a fresh Chromium, and their
//   medians follow (with --floor on, also the show's share over the bare
//   page's, run by run); --only cpu leaves out the sizes and the first picture.
//   With --floor on, the same figures for a bare page in the same Chromium: a
//   70.086 Hz timer alone, and with a 90x86 putImageData a tick on a
//   320x200 canvas set up and shown as the demo's: what any page drawing
//   at the retrace's pace costs here, whatever its program does.
// - a hidden page: the demo in a show, without sound, behind a blank tab,
//   against a blank page behind one (all of Chromium; --only hidden), over
//   --hidden-seconds (15 by default: a hidden page uses so little that the
//   processes' CPU times, counted in coarse ticks, need a long look);
// - a first visit served as make serve-web serves it: every request, by the
//   page and its service worker, and what was downloaded more than once;
//   and the critical path, what the page fetched before the first picture,
//   with gzip (--only visit).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  SubPath, launchChromium, loadPuppeteer, parseArguments, serveSite, sleep, waitFor,
} from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
const runs = Number(options.runs || 5);
const seconds = Number(options.seconds || 5);
const hiddenSeconds = Number(options['hidden-seconds'] || 15);
const [viewWidth, viewHeight] = (options.size || '1280x1000').split('x').map(Number);
const cpuRuns = Number(options['cpu-runs'] || 1);
// Each CPU figure of each run, by label: [main thread, all of Chromium].
const cpuFigures = new Map();

function transferSizes(site) {
  const rows = readdirSync(site)
    .filter((name) => statSync(join(site, name)).isFile() && !/\.(gz|br)$/.test(name))
    .map((name) => {
      const bytes = readFileSync(join(site, name));
      let br = null;
      try { br = statSync(join(site, name + '.br')).size; } catch { /* none */ }
      return { name, size: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, br };
    })
    .sort((a, b) => b.gzip - a.gzip);
  const total = rows.reduce((sum, r) => sum + r.gzip, 0);
  const totalBr = rows.every((r) => r.br !== null) ? rows.reduce((s, r) => s + r.br, 0) : null;
  const n = (v, w) => String(v).padStart(w);
  console.log('Transfer size (gzip level 9; brotli as the site stores it):');
  for (const r of rows) {
    console.log(`  ${r.name.padEnd(34)} ${n(r.size, 9)} B  gzip ${n(r.gzip, 8)} B` +
                `${r.br !== null ? `  br ${n(r.br, 8)} B` : ''}  ${(100 * r.gzip / total).toFixed(1).padStart(5)} %`);
  }
  console.log(`  ${'total'.padEnd(34)} ${n(rows.reduce((s, r) => s + r.size, 0), 9)} B  gzip ${n(total, 8)} B` +
              `${totalBr !== null ? `  br ${n(totalBr, 8)} B` : ''}  (gzip ${(total / 1000).toFixed(1)} KB)`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mark = (page, name) => page.evaluate(
  (n) => performance.getEntriesByName(n)[0]?.startTime ?? null, name);
const question = (page) => page.waitForSelector('#question:not([hidden])', { timeout: 15000 });

// One page: navigation to the question, and the answer "1" (sound) to the
// first picture on the canvas.
async function answerToPicture(context, server) {
  const page = await context.newPage();
  // Tasks over 50 ms, from the start of the document.
  await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  });
  await page.goto(server.url, { waitUntil: 'load' });
  await question(page);
  await page.focus('#screen');
  const answered = await page.evaluate(() => performance.now());
  await page.keyboard.press('1');
  await waitFor(() => mark(page, 'tarnwick-first-picture'), 10000, 'the first picture');
  const questionAt = await mark(page, 'tarnwick-question');
  const runningAt = await mark(page, 'tarnwick-running');
  const tasks = await page.evaluate((until) => window.longTasks.filter(([at]) => at < until), questionAt);
  const result = {
    longest: Math.max(0, ...tasks.map(([, duration]) => duration)),
    question: questionAt,
    paced: questionAt - runningAt,
    picture: (await mark(page, 'tarnwick-first-picture')) - answered,
  };
  await page.close();
  return result;
}

async function firstPicture(puppeteer, server) {
  const cold = [];
  const warm = [];
  const questions = [];
  const paced = [];
  const longest = [];
  for (let i = 0; i < runs; ++i) {
    const browser = await launchChromium(puppeteer);
    try {
      const first = await answerToPicture(browser.defaultBrowserContext(), server);
      cold.push(first.picture);
      questions.push(first.question);
      paced.push(first.paced);
      longest.push(first.longest);
      const context = await browser.createBrowserContext();
      warm.push((await answerToPicture(context, server)).picture);
    } finally {
      await browser.close();
    }
  }
  const f = (v) => `${median(v).toFixed(0)} ms (runs: ${v.map((x) => x.toFixed(0)).join(', ')})`;
  console.log(`Navigation to the sound question: ${f(questions)}`);
  console.log(`The program's start to the question (its own console pacing: 1000 ms): ${f(paced)}`);
  console.log(`Longest task from navigation to the question, cold: ${f(longest)}`);
  console.log(`Answer (Sound) to the first picture, cold (a fresh Chromium): ${f(cold)}`);
  console.log(`Answer (Sound) to the first picture, warm (a new page): ${f(warm)}`);
}

// CPU over `span` seconds of whatever the page does now.
async function cpu(browser, page, label, check, span = seconds) {
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const browserClient = await browser.target().createCDPSession();
  // Where the main thread's time goes: scripts (the program, the page),
  // style and layout, and the rest of its tasks (painting, the canvas).
  const names = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
  const taskTime = async () => {
    const { metrics } = await client.send('Performance.getMetrics');
    return names.map((n) => metrics.find((m) => m.name === n).value);
  };
  // CPU seconds by process type, and in all.
  const processTime = async () => {
    const { processInfo } = await browserClient.send('SystemInfo.getProcessInfo');
    const byType = { all: 0 };
    for (const p of processInfo) {
      const type = ['renderer', 'GPU', 'browser'].includes(p.type) ? p.type : 'other';
      byType[type] = (byType[type] || 0) + p.cpuTime;
      byType.all += p.cpuTime;
    }
    return byType;
  };
  const t0 = performance.now();
  const task0 = await taskTime();
  const proc0 = await processTime();
  await sleep(span * 1000);
  const task1 = await taskTime();
  const proc1 = await processTime();
  const wall = (performance.now() - t0) / 1000;
  const ok = await check();
  const share = (i) => (100 * (task1[i] - task0[i]) / wall).toFixed(1);
  const processShare = (type) => (100 * ((proc1[type] || 0) - (proc0[type] || 0)) / wall).toFixed(1);
  if (!cpuFigures.has(label)) cpuFigures.set(label, []);
  cpuFigures.get(label).push([Number(share(0)), Number(processShare('all'))]);
  console.log(`  ${label.padEnd(28)} main thread ${share(0).padStart(5)} %` +
              `   all of Chromium ${processShare('all').padStart(5)} %` +
              `   (main thread: script ${share(1)} %, style ${share(2)} %, layout ${share(3)} %;` +
              ` renderers ${processShare('renderer')} %, GPU ${processShare('GPU')} %,` +
              ` browser ${processShare('browser')} %, other ${processShare('other')} %)` +
              `${ok ? '' : '   (NOT WHERE MEANT)'}`);
  await client.detach();
  await browserClient.detach();
}

async function openToPicture(browser, server, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: viewWidth, height: viewHeight });
  await page.goto(server.url + query, { waitUntil: 'load' });
  await question(page);
  await page.focus('#screen');
  await page.keyboard.press('0');
  await sleep(2500);
  return page;
}
const graphics = (page) => page.evaluate(() => document.getElementById('screen').width === 320
  && window.tarnwick.exitCode() === null);

async function measureCpu(puppeteer, server) {
  const browser = await launchChromium(puppeteer);
  try {
    console.log(`CPU as a share of one core (${seconds} s each, ${viewWidth}x${viewHeight}, software rendering):`);
    // The first picture waits for a key: a still picture.
    let page = await openToPicture(browser, server, '');
    await cpu(browser, page, 'still picture', () => graphics(page));
    // A key for each picture, then the first wireframe show, which runs
    // until the next key.
    await page.keyboard.press('Space');
    await sleep(1500);
    await page.keyboard.press('Space');
    await sleep(3000);
    await cpu(browser, page, 'wireframe show', () => graphics(page));
    await page.click('#stop');
    await waitFor(() => page.evaluate(() => window.tarnwick.exitCode() !== null), 10000, 'the end');
    await sleep(1000);
    await cpu(browser, page, 'after the end', async () => true);
    await page.close();

    page = await openToPicture(browser, server, '?scanlines=1');
    await page.keyboard.press('Space');
    await sleep(1500);
    await page.keyboard.press('Space');
    await sleep(3000);
    await cpu(browser, page, 'wireframe show, scanlines', () => graphics(page));
    await page.close();
  } finally {
    await browser.close();
  }
}

// The bare page: the timer and the canvas frame, nothing else.
const floorPage = (rectangle) => `<!doctype html>
<style>html, body { margin: 0; background: #000; height: 100%; }
body { display: flex; align-items: center; justify-content: center; }
canvas { --size: min(100vw - 8px, (100vh - 68px) * 4 / 3); width: var(--size);
         height: calc(var(--size) * 3 / 4); image-rendering: pixelated; }</style>
<canvas width="320" height="200"></canvas>
<script>
const context = document.querySelector('canvas').getContext('2d', { alpha: false, desynchronized: true });
const image = new ImageData(320, 200);
image.data.fill(255);
const start = performance.now();
let tick = 0;
function frame() {
  ++tick;
  image.data[((60 + tick % 80) * 320 + 100 + tick % 80) * 4] = tick & 255;
  if (${rectangle}) context.putImageData(image, 0, 0, 100, 60, 90, 86);
  const due = start + (tick + 1) * 1000 / 70.086;
  setTimeout(frame, Math.max(0, Math.ceil(due - performance.now())));
}
frame();
</script>`;

async function measureFloor(puppeteer) {
  const browser = await launchChromium(puppeteer);
  try {
    console.log(`A bare page (${seconds} s each, ${viewWidth}x${viewHeight}, software rendering):`);
    for (const [label, rectangle] of [['timer alone', false], ['timer + canvas frame', true]]) {
      const page = await browser.newPage();
      await page.setViewport({ width: viewWidth, height: viewHeight });
      await page.setContent(floorPage(rectangle), { waitUntil: 'load' });
      await sleep(2000);
      await cpu(browser, page, `bare, ${label}`, async () => true);
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

function cpuMedians() {
  console.log(`Medians of ${cpuRuns} runs (main thread, all of Chromium):`);
  for (const [label, runs] of cpuFigures) {
    const list = (i) => runs.map((r) => r[i].toFixed(1)).join(', ');
    console.log(`  ${label.padEnd(28)} main thread ${median(runs.map((r) => r[0])).toFixed(1).padStart(5)} %` +
                `   all of Chromium ${median(runs.map((r) => r[1])).toFixed(1).padStart(5)} %` +
                `   (runs: ${list(0)}; ${list(1)})`);
  }
  // The show against the bare page with its canvas, run by run: the two are
  // measured one after the other in each run, so the machine's drift
  // between runs falls out.
  const show = cpuFigures.get('wireframe show');
  const floor = cpuFigures.get('bare, timer + canvas frame');
  if (!show || !floor) return;
  for (const [i, what] of [[0, 'main thread'], [1, 'all of Chromium']]) {
    const ratios = show.map((r, run) => r[i] / floor[run][i]);
    console.log(`  show / floor, ${what.padEnd(16)} ${median(ratios).toFixed(2)}` +
                `   (runs: ${ratios.map((x) => x.toFixed(2)).join(', ')})`);
  }
}

// A hidden page: the demo in a show (no sound) behind another tab, against
// a blank page behind one, all of Chromium each time.
async function measureHidden(puppeteer, server) {
  const browser = await launchChromium(puppeteer);
  try {
    console.log(`A hidden page, behind a blank tab (${hiddenSeconds} s each):`);
    const blank = await browser.newPage();
    await blank.setContent('<!doctype html><title>blank</title>');
    let front = await browser.newPage();
    await front.bringToFront();
    await waitFor(() => blank.evaluate(() => document.hidden), 5000, 'the blank page hidden');
    // The browser's own start settles first.
    await sleep(5000);
    await cpu(browser, blank, 'hidden blank page', async () => blank.evaluate(() => document.hidden),
              hiddenSeconds);
    await front.close();
    await blank.close();
    const page = await openToPicture(browser, server, '');
    await page.keyboard.press('Space');
    await sleep(1500);
    await page.keyboard.press('Space');
    await sleep(2000);
    front = await browser.newPage();
    await front.bringToFront();
    await waitFor(() => page.evaluate(() => document.hidden), 5000, 'the demo hidden');
    await sleep(1000);
    await cpu(browser, page, 'hidden show, no sound',
              async () => (await graphics(page)) && page.evaluate(() => document.hidden), hiddenSeconds);
    await front.close();
    await page.close();
  } finally {
    await browser.close();
  }
  const hidden = cpuFigures.get('hidden show, no sound');
  const blank = cpuFigures.get('hidden blank page');
  const ratios = hidden.map((r, run) => r[1] / blank[run][1]);
  console.log(`  hidden show / hidden blank, all of Chromium: ${median(ratios).toFixed(2)}` +
              `   (runs: ${ratios.map((x) => x.toFixed(2)).join(', ')})`);
}

// A first visit as make serve-web serves it: each request the server had,
// by the page and the service worker, until the worker keeps the site; and
// the critical path, what the page fetched before the first picture, with
// gzip (level 9).
async function firstVisit(puppeteer) {
  const server = await serveSite(options.site, null, { caching: true });
  const browser = await launchChromium(puppeteer);
  try {
    const page = await browser.newPage();
    const early = [];
    let pictured = false;
    page.on('request', (request) => {
      if (!pictured) early.push(new URL(request.url()).pathname);
    });
    await page.goto(server.url, { waitUntil: 'load' });
    await question(page);
    await page.focus('#screen');
    await page.keyboard.press('0');
    await waitFor(() => mark(page, 'tarnwick-first-picture'), 10000, 'the first picture');
    pictured = true;
    const files = Object.keys(JSON.parse(readFileSync(join(options.site, 'index.html'), 'utf8')
      .match(/<script id="site" type="application\/json">(.*?)<\/script>/s)[1]).files).length;
    await waitFor(() => page.evaluate(async (n) => {
      for (const name of await caches.keys()) {
        if ((await (await caches.open(name)).keys()).length >= n + 1) return true;
      }
      return false;
    }, files), 20000, 'the service worker to keep the site');
    const byPath = new Map();
    for (const r of server.requests) {
      const name = r.path.slice(SubPath.length) || 'index.html';
      if (!byPath.has(name)) byPath.set(name, []);
      byPath.get(name).push(r);
    }
    const sent = server.requests.reduce((sum, r) => sum + r.bytes, 0);
    const once = [...byPath.values()].reduce((sum, list) => sum + Math.max(...list.map((r) => r.bytes)), 0);
    const more = [...byPath].filter(([, list]) => list.filter((r) => r.status === 200).length > 1);
    console.log(`A first visit (make serve-web's caching, brotli): ${server.requests.length} requests, ` +
                `${byPath.size} files, ${(sent / 1000).toFixed(1)} KB sent against ${(once / 1000).toFixed(1)} KB ` +
                `needed; downloaded more than once: ${more.map(([name]) => name).join(', ') || 'none'}`);
    for (const [name, list] of byPath) {
      if (list.length > 1) console.log(`  ${name}: ${list.map((r) => `${r.status} ${r.bytes} B`).join(', ')}`);
    }
    const critical = [...new Set(early)].filter((path) => path.startsWith(SubPath)).map((path) => {
      const name = path.slice(SubPath.length) || 'index.html';
      return { name, gzip: gzipSync(readFileSync(join(options.site, name)), { level: 9 }).length };
    });
    const total = critical.reduce((sum, f) => sum + f.gzip, 0);
    console.log(`The critical path (fetched by the page before the first picture), gzip: ` +
                `${(total / 1000).toFixed(1)} KB`);
    for (const f of critical.sort((a, b) => b.gzip - a.gzip)) console.log(`  ${f.name.padEnd(34)} ${String(f.gzip).padStart(8)} B`);
    await page.close();
  } finally {
    await browser.close();
    await server.close();
  }
}

const puppeteer = loadPuppeteer(options.modules);
const server = await serveSite(options.site);
try {
  if (options.only !== 'cpu' && options.only !== 'hidden') {
    transferSizes(options.site);
    await firstVisit(puppeteer);
    if (options.only !== 'visit') await firstPicture(puppeteer, server);
  }
  for (let i = 0; i < (options.only === 'visit' ? 0 : cpuRuns); ++i) {
    if (options.only !== 'hidden') await measureCpu(puppeteer, server);
    await measureHidden(puppeteer, server);
    if ('floor' in options) await measureFloor(puppeteer);
  }
  if (cpuRuns > 1) cpuMedians();
} finally {
  await server.close();
}
