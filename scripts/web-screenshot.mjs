// A screenshot of the page after it has saved the pictures given.
//
// node scripts/web-screenshot.mjs SITE_DIR EEL_SAVE OUT.png PICTURE...
// (puppeteer-core from tests/web: npm ci there first)
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, ...rest] = process.argv.slice(2);
if (!site || !eelSave || rest.length < 2) {
  console.error('usage: node scripts/web-screenshot.mjs SITE_DIR EEL_SAVE OUT.png PICTURE...');
  process.exit(2);
}
const { give, openPage, stop } = await startPage(path.resolve(site), eelSave);
const [out, ...pictures] = rest;
const { page } = await openPage();
await page.setViewport({ width: 1100, height: 900 });
await give(page, pictures);
await page.screenshot({ path: out, fullPage: false });
console.log(`wrote ${out}`);
await stop();
