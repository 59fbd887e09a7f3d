#!/usr/bin/env node
// Writes the browser site from what emscripten linked and the page's files:
//   node scripts/web-site.mjs --linked DIR --page DIR --icons DIR --out DIR
// Every file the page loads gets a content-hashed name (a cache can never
// pair an old script with a new wasm); index.html names them, preloads them
// and carries their sizes and SHA-256 hashes, which the page checks each
// download against; the service worker gets the same list to keep the site
// for offline play. Beside each file that compresses, a .gz and a .br for
// static servers that serve them (make serve-web does).
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, extname, join } from 'node:path';
import { brotliCompressSync, constants, deflateSync, gzipSync, inflateSync } from 'node:zlib';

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

// An icon the icon tool drew, or one made from what it drew.
function iconFile(name, make) {
  const path = join(options.icons, name);
  return existsSync(path) ? readFileSync(path) : make();
}

// ---- 8-bit RGBA PNGs, as the icon tool writes them ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function readPng(file) {
  let at = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error('the icon is not 8-bit RGBA');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const left = x >= 4 ? rgba[y * stride + x - 4] : 0;
      const up = y > 0 ? rgba[(y - 1) * stride + x] : 0;
      const corner = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4] : 0;
      const p = left + up - corner;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      const predictor = [0, left, up, (left + up) >> 1, paeth][filter];
      rgba[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  return { width, height, rgba };
}

function writePng({ width, height, rgba }) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) raw.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
                        chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// Each pixel as a 2x2 block.
function scaled2x(image) {
  const width = image.width * 2;
  const rgba = new Uint8Array(width * image.height * 2 * 4);
  for (let y = 0; y < image.height * 2; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = ((y >> 1) * image.width + (x >> 1)) * 4;
      rgba.set(image.rgba.subarray(from, from + 4), (y * width + x) * 4);
    }
  }
  return writePng({ width, height: image.height * 2, rgba });
}

// The icon in the middle of a size x size black square: opaque to the edges,
// its corners within the circle of 40% of the size that masks keep.
function onBackground(image, size) {
  const rgba = new Uint8Array(size * size * 4);
  const x0 = (size - image.width) >> 1;
  const y0 = (size - image.height) >> 1;
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const to = (y * size + x) * 4;
      rgba[to + 3] = 255;
      const ix = x - x0;
      const iy = y - y0;
      if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
      const from = (iy * image.width + ix) * 4;
      const alpha = image.rgba[from + 3];
      for (let c = 0; c < 3; ++c) rgba[to + c] = Math.round(image.rgba[from + c] * alpha / 255);
    }
  }
  return writePng({ width: size, height: size, rgba });
}

const page = (name) => readFileSync(join(options.page, name));
const linked = (name) => readFileSync(join(options.linked, name));

hashed('wasm', 'tarnwick.wasm', linked('tarnwick.wasm'));
hashed('data', 'tarnwick.data', linked('tarnwick.data'));
hashed('program', 'tarnwick.js', linked('tarnwick.js'));
hashed('worklet', 'audio-worklet.js', page('audio-worklet.js'));
hashed('style', 'tarnwick.css', page('tarnwick.css'));
hashed('script', 'tarnwick-page.js', page('tarnwick-page.js'));
const icon = hashed('icon', 'tarnwick-256.png', readFileSync(join(options.icons, 'tarnwick-256.png')));
const svg = hashed('svgIcon', 'tarnwick.svg', readFileSync(join(options.icons, 'tarnwick.svg')));
// The installed app's splash and a maskable icon (drawn to the edges, the
// picture inside the middle 80% that any mask keeps): the icon tool's own
// when it draws them, else made here from the 256-pixel one.
const icons256 = readPng(readFileSync(join(options.icons, 'tarnwick-256.png')));
const icon512 = hashed('icon512', 'tarnwick-512.png', iconFile('tarnwick-512.png', () => scaled2x(icons256)));
const maskable = hashed('maskable', 'tarnwick-maskable.png',
                        iconFile('tarnwick-maskable.png', () => onBackground(icons256, 512)));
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
    { src: svg.name, sizes: 'any', type: 'image/svg+xml' },
  ],
  screenshots: screenshots(),
};
hashed('manifest', 'tarnwick.webmanifest', Buffer.from(JSON.stringify(manifest, null, 1) + '\n'));

// The site's version: every file's hash, so a change to any gives a new cache.
const version = sha256(Buffer.from(JSON.stringify(site))).toString('hex').slice(0, 12);

const html = page('index.html').toString('utf8');
const integrity = (key) => `sha256-${site[key].sha256}`;
const filled = html
  .replaceAll('@style@', site.style.name)
  .replaceAll('@style-integrity@', integrity('style'))
  .replaceAll('@script@', site.script.name)
  .replaceAll('@script-integrity@', integrity('script'))
  .replaceAll('@program@', site.program.name)
  .replaceAll('@program-integrity@', integrity('program'))
  .replaceAll('@wasm@', site.wasm.name)
  .replaceAll('@data@', site.data.name)
  .replaceAll('@manifest@', site.manifest.name)
  .replaceAll('@svg-icon@', site.svgIcon.name)
  .replace('@site@', JSON.stringify({ version, files: site }).replaceAll('<', '\\u003c'));
if (/@[a-z-]+@/.test(filled)) {
  console.error(`web-site.mjs: index.html keeps a placeholder: ${filled.match(/@[a-z-]+@/)[0]}`);
  process.exit(1);
}
files.set('index.html', Buffer.from(filled));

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
