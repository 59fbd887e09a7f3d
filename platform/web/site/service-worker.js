// Keeps the site for offline play. The build puts `Site` above this text:
// the site's version and every file the page loads, with its size. Files
// are stored only whole (a cut download never goes into the cache); a
// new version takes a new cache and the old one goes when it takes over.
// The page itself comes from the network when there is one, so a new
// version is seen at once; the hashed files never change, so the cache
// answers for them first. The page puts the files it downloaded and
// checked into the cache before it registers this worker, which then
// fetches only the rest; a hashed name is never stale, so the browser's
// own cache may answer for those.
'use strict';

const CacheName = `tarnwick-${Site.version}`;
const Files = Object.values(Site.files);

async function storeWhole(cache, file) {
  const kept = await cache.match(file.name);
  if (kept && (await kept.clone().arrayBuffer()).byteLength === file.size) return;
  const response = await fetch(file.name);
  const bytes = await response.clone().arrayBuffer();
  if (!response.ok || bytes.byteLength !== file.size) throw new Error(`${file.name} is not whole`);
  await cache.put(file.name, response);
}

// The page at the address it was opened with (a query is part of the
// browser's cache key): the browser's copy then only needs confirming.
async function pageAddress() {
  const scope = new URL(self.registration.scope);
  const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const open = windows.map((client) => new URL(client.url))
    .find((url) => url.origin === scope.origin && url.pathname === scope.pathname);
  if (open) open.hash = '';
  return open ? open.href : scope.href;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    await Promise.all(Files.map((file) => storeWhole(cache, file)));
    const page = await fetch(await pageAddress());
    if (!page.ok) throw new Error('the page is not there');
    await cache.put('./', page);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // Only this site's older caches: other sites may share the origin.
    const scope = self.registration.scope;
    for (const name of await caches.keys()) {
      if (name.startsWith('tarnwick-') && name !== CacheName) {
        const old = await caches.open(name);
        if (await old.match(scope)) await caches.delete(name);
      }
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== location.origin) return;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return;
  const cache = caches.open(CacheName);
  if (request.mode === 'navigate') {
    // The page: the network first, else the page as kept (any query; a
    // link's replay after '#' never reaches here). An older link whose
    // replay in the query is longer than the server takes (414, 431) gets
    // the kept page too: the page reads the replay from its address.
    const keptPage = async () => (await (await cache).match('./')) || null;
    event.respondWith(fetch(request).then(
      async (response) => ([414, 431].includes(response.status) && (await keptPage())) || response,
      async () => (await keptPage()) || Response.error()));
    return;
  }
  event.respondWith((async () => {
    const kept = await (await cache).match(request, { ignoreSearch: true });
    return kept || fetch(request);
  })());
});
