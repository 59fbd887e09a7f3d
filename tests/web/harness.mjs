// What the browser tests and measurements share: a static server for the
// built site on 127.0.0.1 (under a sub-path, as a site may be served), and
// Debian's Chromium, headless, driven by puppeteer-core. No browser is ever
// downloaded: the system's /usr/bin/chromium is the one used.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { serveDirectory } from '../../scripts/web-serve.mjs';

export const Chromium = '/usr/bin/chromium';
export const SkipCode = 77;
export const SubPath = '/demo/tarnwick/';

// Options: --name value pairs, and the rest as positional words.
export function parseArguments(argv) {
  const options = { words: [] };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i].startsWith('--')) options[argv[i].slice(2)] = argv[++i];
    else options.words.push(argv[i]);
  }
  return options;
}

// Serves the site under SubPath, compressed as make serve-web serves it;
// alter(relativePath, bytes) may damage or withhold a file (see
// scripts/web-serve.mjs). Nothing goes into the browser's cache unless
// caching is on (then as make serve-web has it). Resolves to
// { origin, url, requests, close }.
export function serveSite(siteDir, alter = null, { caching = false, maxAddress = null } = {}) {
  return serveDirectory(siteDir, { base: SubPath, alter, cacheControl: caching ? null : 'no-store', maxAddress });
}

// puppeteer-core from the folder npm installed it into.
export function loadPuppeteer(modulesDir) {
  const require = createRequire(join(resolve(modulesDir), 'package.json'));
  return require('puppeteer-core');
}

export async function launchChromium(puppeteer, extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'tarnwick-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: Chromium,
    headless: true,
    args: [
      '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
      `--user-data-dir=${profile}`, ...extraArgs,
    ],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls fn (in node) until it gives a truthy value or timeoutMs passes.
export async function waitFor(fn, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
