// Screenshots of the page for the README's gallery: a show and the closing
// screen, as Debian's Chromium shows them (make web first).
//   node scripts/web-screenshots.mjs --site DIR --modules DIR --out DIR
import { join } from 'node:path';

import {
  launchChromium, loadPuppeteer, parseArguments, serveSite, sleep,
} from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));
const server = await serveSite(options.site);
const browser = await launchChromium(loadPuppeteer(options.modules));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 644 });
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])');
  await page.keyboard.press('0');
  // A key when a picture has waited a while or a show has run 120 frames;
  // the second formation show is the one in the picture.
  let keys = 0;
  let pressedAt = 0;
  let shot = false;
  while (await page.evaluate(() => window.tarnwick.exitCode()) === null && keys < 30) {
    const lines = (await page.evaluate(() => window.tarnwick.presents())).trim().split('\n');
    let copies = 0;
    while (copies < lines.length - 1 && lines[lines.length - 1 - copies].includes('\tcopy\t')) ++copies;
    copies = Math.min(copies, lines.length - pressedAt);
    const waiting = lines[lines.length - 1].includes('\twait\t');
    if (keys === 7 && copies >= 120 && !shot) {
      await page.screenshot({ path: join(options.out, 'web-show.png') });
      shot = true;
    }
    if (copies >= 120 || (waiting && copies === 0)) {
      await sleep(waiting ? 1500 : 0);
      await page.keyboard.press('Space');
      ++keys;
      pressedAt = lines.length;
      await sleep(500);
    } else {
      await sleep(100);
    }
  }
  await sleep(500);
  await page.screenshot({ path: join(options.out, 'web-closing.png') });
} finally {
  await browser.close();
  await server.close();
}
