// Lighthouse's mobile performance audit of the web build (make web), served
// as make serve-web serves it, in Debian's Chromium (headless), run after run:
//   node bench/web_lighthouse.mjs --site DIR --lighthouse DIR [--runs N] [--keep DIR]
// --lighthouse: a folder where npm installed lighthouse (npm install
// --prefix DIR lighthouse); nothing here installs it. Lighthouse throttles
// by simulation (its default), which this machine's load moves least; the
// score is still a figure of the moment, so each run's figures are printed
// with the medians, and what cost the score: the main thread's long tasks
// (by the script they ran, or what Lighthouse could not attribute), the
// render-blocking files and the largest picture's element. --keep DIR keeps
// each run's report with its trace (a Chromium performance trace of the
// load, for what the long tasks were) and DevTools log.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { Chromium, parseArguments, serveSite } from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
if (!options.site || !options.lighthouse) {
  console.error('usage: web_lighthouse.mjs --site DIR --lighthouse DIR [--runs N] [--keep DIR]');
  process.exit(2);
}
const runs = Number(options.runs || 3);
const cli = join(options.lighthouse, 'node_modules', 'lighthouse', 'cli', 'index.js');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const metrics = [
  ['first-contentful-paint', 'FCP'], ['largest-contentful-paint', 'LCP'],
  ['total-blocking-time', 'TBT'], ['cumulative-layout-shift', 'CLS'], ['speed-index', 'SI'],
];
const server = await serveSite(options.site, null, { caching: true });
const out = options.keep || mkdtempSync(join(tmpdir(), 'tarnwick-lighthouse-'));
if (options.keep) mkdirSync(out, { recursive: true });
const scores = [];
const values = new Map(metrics.map(([id]) => [id, []]));
try {
  for (let run = 1; run <= runs; ++run) {
    const report = join(out, `run${run}.json`);
    // Asynchronously: the server answers from this process.
    await promisify(execFile)(process.execPath, [
      cli, server.url, '--quiet', '--form-factor=mobile', '--only-categories=performance',
      '--output=json', `--output-path=${report}`, ...(options.keep ? ['--save-assets'] : []),
      '--chrome-flags=--headless=new --no-sandbox --disable-gpu',
    ], { env: { ...process.env, CHROME_PATH: Chromium }, timeout: 180000 });
    const r = JSON.parse(readFileSync(report, 'utf8'));
    const score = Math.round(100 * r.categories.performance.score);
    scores.push(score);
    for (const [id] of metrics) values.get(id).push(r.audits[id].numericValue);
    console.log(`Run ${run}: score ${score}; ` +
                metrics.map(([id, name]) => `${name} ${r.audits[id].displayValue}`).join(', '));
    const tasks = r.audits['long-tasks'].details?.items || [];
    const name = (url) => (url.startsWith(server.origin) ? url.slice(server.url.length) || 'the page' : url);
    console.log(`  long tasks (simulated): ${tasks.slice(0, 6).map((t) =>
      `${Math.round(t.duration)} ms ${name(t.url)}`).join(', ') || 'none'}`);
    const blocking = r.audits['render-blocking-resources'].details?.items || [];
    if (blocking.length) {
      console.log(`  render-blocking: ${blocking.map((b) => `${name(b.url)} (${Math.round(b.wastedMs)} ms)`).join(', ')}`);
    }
    const lcp = r.audits['largest-contentful-paint-element'].details?.items?.[0]?.items?.[0]?.node;
    if (lcp) console.log(`  largest contentful paint: ${lcp.selector}`);
  }
  console.log(`Median of ${runs} runs: score ${median(scores)}; ` +
              metrics.map(([id, name]) => `${name} ${(id === 'cumulative-layout-shift'
                ? median(values.get(id)).toFixed(3) : `${Math.round(median(values.get(id)))} ms`)}`).join(', '));
} finally {
  if (!options.keep) rmSync(out, { recursive: true, force: true });
  await server.close();
}
