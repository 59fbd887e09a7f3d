// Screenshots of the page for the README's gallery, as Debian's Chromium
// shows them (make web first): a show and the closing screen in a desktop
// window, and the question, a show and the end on a phone held upright,
// walked with taps.
//   node scripts/web-screenshots.mjs --site DIR --modules DIR --out DIR
import { join } from 'node:path';

import {
  launchChromium, loadPuppeteer, parseArguments, serveSite, sleep,
} from '../tests/web/harness.mjs';

const options = parseArguments(process.argv.slice(2));

// Walks the demo to its end: a key (or a tap) when a picture has waited a
// while or a show has run 120 frames; the second formation show is the one
// in the picture.
async function tour(browser, { viewport, press, answer, question, show, end }) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport);
  await page.goto(server.url + '?record', { waitUntil: 'load' });
  await page.waitForSelector('#question:not([hidden])');
  if (question) await page.screenshot({ path: join(options.out, question) });
  await answer(page);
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
      await page.screenshot({ path: join(options.out, show) });
      shot = true;
    }
    if (copies >= 120 || (waiting && copies === 0)) {
      await sleep(waiting ? 1500 : 0);
      await press(page);
      ++keys;
      pressedAt = lines.length;
      await sleep(500);
    } else {
      await sleep(100);
    }
  }
  await sleep(500);
  await page.screenshot({ path: join(options.out, end) });
  await context.close();
}

const server = await serveSite(options.site);
const browser = await launchChromium(loadPuppeteer(options.modules));
try {
  await tour(browser, {
    viewport: { width: 800, height: 644 },
    answer: (page) => page.keyboard.press('0'),
    press: (page) => page.keyboard.press('Space'),
    show: 'web-show.png',
    end: 'web-closing.png',
  });
  await tour(browser, {
    viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
    answer: (page) => page.tap('#silent'),
    press: (page) => page.tap('#screen'),
    question: 'web-phone-question.png',
    show: 'web-phone-show.png',
    end: 'web-phone-end.png',
  });
} finally {
  await browser.close();
  await server.close();
}
