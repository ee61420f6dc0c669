// The page's speed against eel-save's whole process, on one picture: medians
// of five, measured from outside (the file handed over until its line shows),
// in the page (from the file given to the pair shown) and in the worker.
//
// node scripts/web-bench.mjs SITE_DIR EEL_SAVE PICTURE
// (puppeteer-core from tests/web: npm ci there first)
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, picture] = process.argv.slice(2);
if (!site || !eelSave || !picture) {
  console.error('usage: node scripts/web-bench.mjs SITE_DIR EEL_SAVE PICTURE');
  process.exit(2);
}
const { work, native, give, openPage, stop } = await startPage(path.resolve(site), eelSave);
const { page } = await openPage();
const times = [];
const inWorker = [];
const inPage = [];
for (let round = 0; round < 5; ++round) {
  // A name of its own each round, so that no question waits for a click.
  const copy = path.join(work, `round${round}-${path.basename(picture)}`);
  fs.copyFileSync(picture, copy);
  const started = Date.now();
  const [result] = await give(page, [copy]);
  times.push((Date.now() - started) / 1000);
  const marks = await page.evaluate((i) => ({ ...[...document.querySelectorAll('.result')][i].dataset }), result.index);
  inWorker.push(Number(marks.milliseconds) / 1000);
  inPage.push((Number(marks.shown) - Number(marks.given)) / 1000);
}
const nativeTimes = [0, 1, 2, 3, 4].map(() => native(picture).seconds);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`page ${median(times).toFixed(3)} s (in the page, from the file given to the pair shown, ${median(inPage).toFixed(3)} s; decoding and saving in the worker ${median(inWorker).toFixed(3)} s), eel-save ${median(nativeTimes).toFixed(3)} s (medians of 5), ` +
  `ratio ${(median(times) / median(nativeTimes)).toFixed(2)}`);
await stop();
