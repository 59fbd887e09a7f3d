// What the browser tests and measurements share: a static server for the
// built site on 127.0.0.1 (under a sub-path, as a site may be served), and
// Debian's Chromium, headless, driven by puppeteer-core. No browser is ever
// downloaded: the system's /usr/bin/chromium is the one used.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const Chromium = '/usr/bin/chromium';
export const SkipCode = 77;
export const SubPath = '/demo/tarnwick/';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// Options: --name value pairs, and the rest as positional words.
export function parseArguments(argv) {
  const options = { words: [] };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i].startsWith('--')) options[argv[i].slice(2)] = argv[++i];
    else options.words.push(argv[i]);
  }
  return options;
}

// Serves dir under SubPath; resolves to { origin, url, requests, close }.
export function serveSite(siteDir) {
  const dir = resolve(siteDir);
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requests.push(path);
    if (!path.startsWith(SubPath)) {
      response.writeHead(404).end();
      return;
    }
    const relative = path.slice(SubPath.length) || 'index.html';
    const file = normalize(join(dir, relative));
    if (!file.startsWith(normalize(dir) + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        url: origin + SubPath,
        requests,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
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
