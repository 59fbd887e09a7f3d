#!/usr/bin/env node
// Writes the browser site from what emscripten linked and the page's files:
//   node scripts/web-site.mjs --linked DIR --page DIR --icons DIR --out DIR [--site-url URL]
// Every file the page loads gets a content-hashed name (a cache can never
// pair an old script with a new wasm); index.html names them, preloads them
// and carries their sizes and SHA-256 hashes, which the page checks each
// download against; the service worker gets the same list to keep the site
// for offline play. Beside each file that compresses, a .gz and a .br for
// static servers that serve them (make serve-web does). With --site-url
// (the address the site is served from), the preview picture that link
// previews show is named by its absolute address, as they need it.
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, extname, join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].slice(2)] = process.argv[i + 1];
for (const name of ['linked', 'page', 'icons', 'out']) {
  if (!options[name]) {
    console.error('usage: web-site.mjs --linked DIR --page DIR --icons DIR --out DIR');
    process.exit(2);
  }
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest();
const files = new Map(); // name in the site -> bytes
const site = {};         // what the page and the service worker are told

// name.ext -> name.HASH.ext, recorded under key.
function hashed(key, sourceName, bytes) {
  const digest = sha256(bytes);
  const ext = extname(sourceName);
  const name = `${basename(sourceName, ext)}.${digest.toString('hex').slice(0, 12)}${ext}`;
  files.set(name, bytes);
  site[key] = { name, size: bytes.length, sha256: digest.toString('base64') };
  return site[key];
}

// The gallery's pictures of the page, as the app stores show them.
function screenshots() {
  const shots = [
    ['docs/gallery/web-show.png', 'wide', 'A wireframe show in the page'],
    ['docs/gallery/web-phone-show.png', 'narrow', 'The page on a phone'],
  ];
  const root = new URL('..', import.meta.url).pathname;
  return shots.filter(([path]) => existsSync(join(root, path))).map(([path, form, label]) => {
    const bytes = readFileSync(join(root, path));
    const file = hashed(`screenshot-${form}`, basename(path), bytes);
    return { src: file.name, sizes: `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`,
             type: 'image/png', form_factor: form, label };
  });
}

const page = (name) => readFileSync(join(options.page, name));
const linked = (name) => readFileSync(join(options.linked, name));

hashed('wasm', 'tarnwick.wasm', linked('tarnwick.wasm'));
hashed('data', 'tarnwick.data', linked('tarnwick.data'));
// Emscripten's packager gives the data package a random id (the key of
// its optional IndexedDB cache); one made from the data's own hash keeps the
// program the same bytes from the same source.
function withDataId(program, data) {
  const hex = sha256(data).toString('hex');
  const id = [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20, 32)].join('-');
  const pattern = /"package_uuid":\s*"[0-9a-fA-F-]+"/g;
  const found = program.toString('utf8').match(pattern) || [];
  if (found.length !== 1) {
    console.error(`web-site: expected one data package id in tarnwick.js, found ${found.length}`);
    process.exit(2);
  }
  return Buffer.from(program.toString('utf8').replace(pattern, `"package_uuid":"${id}"`), 'utf8');
}
hashed('program', 'tarnwick.js', withDataId(linked('tarnwick.js'), linked('tarnwick.data')));
hashed('worklet', 'audio-worklet.js', page('audio-worklet.js'));
// The style sheet goes into the page itself: a sheet of its own would hold
// back the first paint for another round trip.
const style = page('tarnwick.css').toString('utf8');
if (style.includes('</')) {
  console.error('web-site.mjs: tarnwick.css holds "</", which would end the page\'s <style> early');
  process.exit(1);
}
hashed('script', 'tarnwick-page.js', page('tarnwick-page.js'));
hashed('worker', 'tarnwick-worker.js', page('tarnwick-worker.js'));
const icon = hashed('icon', 'tarnwick-256.png', readFileSync(join(options.icons, 'tarnwick-256.png')));
// The installed app's splash and a maskable icon (drawn to the edges, the
// picture inside the middle 80% that any mask keeps), both from the icon tool.
const icon512 = hashed('icon512', 'tarnwick-512.png', readFileSync(join(options.icons, 'tarnwick-512.png')));
const maskable = hashed('maskable', 'tarnwick-maskable.png',
                        readFileSync(join(options.icons, 'tarnwick-maskable-512.png')));
// Pictures only: a browser draws an SVG icon as a document of its own on
// the page's thread, while the page loads.
const manifest = {
  id: './',
  name: 'Tarnwick',
  short_name: 'Tarnwick',
  description: 'A real-time VGA demo: pictures, wireframes, formations and music.',
  start_url: './',
  scope: './',
  display: 'fullscreen',
  orientation: 'any',
  background_color: '#000000',
  theme_color: '#000000',
  icons: [
    { src: icon.name, sizes: '256x256', type: 'image/png' },
    { src: icon512.name, sizes: '512x512', type: 'image/png' },
    { src: maskable.name, sizes: '512x512', type: 'image/png', purpose: 'maskable' },
  ],
  screenshots: screenshots(),
};
hashed('manifest', 'tarnwick.webmanifest', Buffer.from(JSON.stringify(manifest, null, 1) + '\n'));

// The site's version: every file's hash, so a change to any gives a new cache.
const version = sha256(Buffer.from(JSON.stringify(site))).toString('hex').slice(0, 12);

// The picture a link preview shows: the page playing a show where the
// gallery has it, else the icon.
const preview = site['screenshot-wide']
  ? { file: site['screenshot-wide'], alt: 'A wireframe show of Tarnwick playing in the page' }
  : { file: icon512, alt: 'The Tarnwick icon' };
let previewAddress = preview.file.name;
if (options['site-url']) {
  let base;
  try {
    base = new URL(options['site-url'].endsWith('/') ? options['site-url'] : `${options['site-url']}/`);
  } catch (e) {
    base = null;
  }
  if (!base || !['http:', 'https:'].includes(base.protocol)) {
    console.error(`web-site.mjs: --site-url must be an http or https address: ${options['site-url']}`);
    process.exit(2);
  }
  previewAddress = new URL(preview.file.name, base).href;
}
const attribute = (text) =>
  text.replaceAll('&', '&amp;').replaceAll('"', '&quot;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

const html = page('index.html').toString('utf8');
const integrity = (key) => `sha256-${site[key].sha256}`;
const filled = html
  .replaceAll('@script@', site.script.name)
  .replaceAll('@script-integrity@', integrity('script'))
  .replaceAll('@program@', site.program.name)
  .replaceAll('@worker@', site.worker.name)
  .replaceAll('@wasm@', site.wasm.name)
  .replaceAll('@data@', site.data.name)
  .replaceAll('@manifest@', site.manifest.name)
  .replaceAll('@icon@', site.icon.name)
  .replaceAll('@preview@', attribute(previewAddress))
  .replaceAll('@preview-alt@', attribute(preview.alt))
  .replace('@site@', JSON.stringify({ version, files: site }).replaceAll('<', '\\u003c'));
if (/@[a-z-]+@/.test(filled.replace('@style@', ''))) {
  console.error(`web-site.mjs: index.html keeps a placeholder: ${filled.match(/@[a-z-]+@/)[0]}`);
  process.exit(1);
}
files.set('index.html', Buffer.from(filled.replace('@style@', () => style)));

// The service worker keeps a stable name (browsers look for it there).
const worker = page('service-worker.js').toString('utf8');
files.set('service-worker.js', Buffer.from(
  `const Site = ${JSON.stringify({ version, files: site })};\n${worker}`));

rmSync(options.out, { recursive: true, force: true });
mkdirSync(options.out, { recursive: true });
for (const [name, bytes] of files) {
  writeFileSync(join(options.out, name), bytes);
  if (name.endsWith('.png')) continue; // already compressed
  const gz = gzipSync(bytes, { level: 9 });
  const br = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
  if (gz.length < bytes.length) writeFileSync(join(options.out, name + '.gz'), gz);
  if (br.length < bytes.length) writeFileSync(join(options.out, name + '.br'), br);
}
console.log(`site ${version}: ${readdirSync(options.out).length} files in ${options.out}`);
