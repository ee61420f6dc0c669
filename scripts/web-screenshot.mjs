// The README's screenshots of the page: a desktop (1920 x 1080), a tablet
// (768 x 1024) and a phone (375 x 667), in English and in Japanese, after it
// has saved the pictures given, the first in view with the slider midway.
//
// node scripts/web-screenshot.mjs SITE_DIR EEL_SAVE OUT_PREFIX PICTURE...
// writes OUT_PREFIX-desktop.png, -tablet.png, -phone.png and the same with
// -ja before .png (puppeteer-core from tests/web: npm ci there first)
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, ...rest] = process.argv.slice(2);
if (!site || !eelSave || rest.length < 2) {
  console.error('usage: node scripts/web-screenshot.mjs SITE_DIR EEL_SAVE OUT_PREFIX PICTURE...');
  process.exit(2);
}
const { give, view, openPage, stop } = await startPage(path.resolve(site), eelSave);
const [prefix, ...pictures] = rest;
const sizes = [['desktop', { width: 1920, height: 1080 }], ['tablet', { width: 768, height: 1024, hasTouch: true }],
  ['phone', { width: 375, height: 667, isMobile: true, hasTouch: true }]];
for (const [language, suffix] of [['en', ''], ['ja', '-ja']]) for (const [name, viewport] of sizes) {
  const { page } = await openPage(language);
  await page.setViewport(viewport);
  await give(page, pictures);
  await view(page, 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  const out = `${prefix}-${name}${suffix}.png`;
  await page.screenshot({ path: out, fullPage: name !== 'desktop' });
  console.log(`wrote ${out}`);
  await page.close();
}
await stop();
