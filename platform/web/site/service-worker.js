// Keeps the site for offline play. The build puts `Site` above this text:
// the site's version and every file the page loads, with its size. Files
// are stored only whole (a cut download never goes into the cache); a
// new version takes a new cache and the old one goes when it takes over.
// The page itself comes from the network when there is one, so a new
// version is seen at once; the hashed files never change, so the cache
// answers for them first.
'use strict';

const CacheName = `tarnwick-${Site.version}`;
const Page = ['./', 'service-worker.js'];
const Files = Object.values(Site.files);

async function storeWhole(cache, file) {
  const response = await fetch(file.name, { cache: 'no-cache' });
  const bytes = await response.clone().arrayBuffer();
  if (!response.ok || bytes.byteLength !== file.size) throw new Error(`${file.name} is not whole`);
  await cache.put(file.name, response);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    await Promise.all(Files.map((file) => storeWhole(cache, file)));
    await cache.add(new Request('./', { cache: 'no-cache' }));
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
    // The page: the network first, else the page as kept (any query).
    event.respondWith(fetch(request).catch(async () => {
      const kept = await (await cache).match('./');
      return kept || Response.error();
    }));
    return;
  }
  event.respondWith((async () => {
    const kept = await (await cache).match(request, { ignoreSearch: true });
    return kept || fetch(request);
  })());
});
