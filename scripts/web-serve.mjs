#!/usr/bin/env node
// A static server for the browser site, compressed as a web host would
// serve it: the .br or .gz the site build wrote beside a file, when the
// browser accepts it. make serve-web runs it; the browser tests and
// bench/web_bench.mjs use it too (under a sub-path, as a site may be served).
//   node scripts/web-serve.mjs DIR [--port N] [--host H] [--base /path/] [--max-address BYTES]
// --max-address: addresses longer than that are refused (414), as many
// servers refuse them by default (some from 8 KB).
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// A content-hashed name (name.HASH.ext) never gets other bytes: a browser
// may keep it a year without asking again. Anything else (the page, the
// service worker) is asked for each time, and answered 304 when unchanged.
const HashedName = /\.[0-9a-f]{12}\.[a-z]+$/;
const Immutable = 'public, max-age=31536000, immutable';

// A validator from what is sent: the bytes' hash and how they are encoded.
const entityTag = (bytes, encoding) =>
  `"${createHash('sha256').update(bytes).digest('base64url').slice(0, 22)}${encoding ? `-${encoding}` : ''}"`;

// Serves dir under base. options.alter(relativePath, bytes) may give other
// bytes for a file (null: as missing), for tests that damage a download;
// options.cacheControl, when given, is sent for every file instead;
// options.maxAddress, when given, refuses longer addresses with 414.
// Resolves to { origin, url, requests, close }; requests lists each
// request as { path, status, bytes } (bytes: the body as sent).
export function serveDirectory(siteDir, { base = '/', port = 0, host = '127.0.0.1', alter = null,
                                          cacheControl = null, maxAddress = null } = {}) {
  const dir = resolve(siteDir);
  const requests = [];
  const sockets = new Set();
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    // What each request got: its status and the bytes of its body.
    const sent = { path, status: 404, bytes: 0 };
    requests.push(sent);
    if (maxAddress !== null && request.url.length > maxAddress) {
      sent.status = 414;
      response.writeHead(414).end();
      return;
    }
    if (!path.startsWith(base)) {
      response.writeHead(404).end();
      return;
    }
    const relative = path.slice(base.length) || 'index.html';
    const file = normalize(join(dir, relative));
    if (!file.startsWith(normalize(dir) + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    const headers = {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': cacheControl || (HashedName.test(relative) ? Immutable : 'no-cache'),
      Vary: 'Accept-Encoding',
    };
    if (alter) {
      body = alter(relative, body);
      if (body === null) {
        response.writeHead(404).end();
        return;
      }
    } else {
      const accepted = String(request.headers['accept-encoding'] || '');
      for (const [encoding, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
        if (accepted.includes(encoding) && existsSync(file + suffix)) {
          body = readFileSync(file + suffix);
          headers['Content-Encoding'] = encoding;
          break;
        }
      }
    }
    headers.ETag = entityTag(body, headers['Content-Encoding']);
    if (String(request.headers['if-none-match'] || '').split(/\s*,\s*/).includes(headers.ETag)) {
      delete headers['Content-Type'];
      sent.status = 304;
      response.writeHead(304, headers).end();
      return;
    }
    headers['Content-Length'] = body.length;
    Object.assign(sent, { status: 200, bytes: request.method === 'HEAD' ? 0 : body.length });
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((done) => {
    server.listen(port, host, () => {
      const origin = `http://${host}:${server.address().port}`;
      done({
        origin,
        url: origin + base,
        requests,
        // Ends every open connection too: the site is gone at once.
        close: () => new Promise((closed) => {
          server.close(closed);
          for (const socket of sockets) socket.destroy();
        }),
      });
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(`--${name}`);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const dir = args[0];
  if (!dir || !existsSync(join(dir, 'index.html'))) {
    console.error('usage: web-serve.mjs DIR [--port N] [--host H] [--base /path/] [--max-address BYTES] ' +
                  '(DIR: the built site)');
    process.exit(2);
  }
  const server = await serveDirectory(dir, {
    port: Number(option('port', 8086)), host: option('host', '127.0.0.1'), base: option('base', '/'),
    maxAddress: option('max-address') ? Number(option('max-address')) : null,
  });
  console.log(`Serving ${dir} at ${server.url} (compressed; Ctrl+C stops)`);
}
