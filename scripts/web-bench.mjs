// The page's speed against eel-save's whole process, with the same options:
// medians of five (the ratios: medians of each round's, eel-save run in the
// same round), measured from outside (the file handed over until its
// line shows), for the first picture of a fresh page and for later ones;
// where the worker's time goes (decoding, handing the pixels to the module,
// the save); and the longest task of the page's main thread (the browser's
// long-task entries, 50 ms and more).
//
// node scripts/web-bench.mjs SITE_DIR EEL_SAVE PICTURE...
// (puppeteer-core from tests/web: npm ci there first)
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, ...pictures] = process.argv.slice(2);
if (!site || !eelSave || pictures.length === 0) {
  console.error('usage: node scripts/web-bench.mjs SITE_DIR EEL_SAVE PICTURE...');
  process.exit(2);
}
const { work, native, give, openPage, setOptions, stop } = await startPage(path.resolve(site), eelSave);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const rounds = 5;
let copies = 0;

// A name of its own each time, so that no question waits for a click.
function copyOf(picture) {
  const copy = path.join(work, `copy${++copies}-${path.basename(picture)}`);
  fs.copyFileSync(picture, copy);
  return copy;
}

async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });
}

async function timeOne(page, picture) {
  const started = Date.now();
  const [result] = await give(page, [copyOf(picture)]);
  const seconds = (Date.now() - started) / 1000;
  const marks = await page.evaluate((i) => ({ ...[...document.querySelectorAll('.result')][i].dataset }), result.index);
  // In the page: from the file chosen to its line and picture shown.
  const inPage = (Number(marks.shown) - Number(marks.given)) / 1000;
  return { seconds, inPage, stages: JSON.parse(marks.stages || '{}') };
}

const modes = [
  { name: 'the picture\'s own size', page: { size: 'keep' }, args: [] },
  { name: 'the 512 x 512 screen', page: { size: '512' }, args: ['--screen', '512x512'] },
];
for (const picture of pictures) {
  for (const mode of modes) {
    const first = [];
    const later = [];
    const firstInPage = [];
    const laterInPage = [];
    const stages = [];
    const firstStages = [];
    let longest = 0;
    // eel-save run in each round, just before the page's pictures, so that
    // the ratios pair times taken by the machine in the same state (its
    // speed drifts by half from one minute to the next).
    const nativeTimes = [];
    for (let round = 0; round < rounds; ++round) {
      nativeTimes.push(native(picture, mode.args).seconds);
      const { page } = await openPage();
      await watchLongTasks(page);
      await setOptions(page, mode.page);
      const once = await timeOne(page, picture);
      first.push(once.seconds);
      firstInPage.push(once.inPage);
      firstStages.push(once.stages);
      const again = await timeOne(page, picture);
      later.push(again.seconds);
      laterInPage.push(again.inPage);
      stages.push(again.stages);
      longest = Math.max(longest, await page.evaluate(() => window.longestTask));
      await page.close();
    }
    const eel = median(nativeTimes);
    const partsOf = (list) => Object.keys(list[0]).map((k) => `${k} ${median(list.map((s) => s[k])).toFixed(3)}`).join(', ');
    // The median time, and the median of each round's time over eel-save's.
    const ratio = (list) => `${median(list).toFixed(3)} s (${median(list.map((t, i) => t / nativeTimes[i])).toFixed(2)}x)`;
    console.log(`${path.basename(picture)}, ${mode.name}: eel-save ${eel.toFixed(3)} s; in the page: first ${ratio(firstInPage)}, ` +
      `later ${ratio(laterInPage)}; from outside: first ${ratio(first)}, later ${ratio(later)}; ` +
      `worker, later: ${partsOf(stages)} s; first: ${partsOf(firstStages)} s; longest main-thread task ${longest.toFixed(0)} ms`);
  }
}
await stop();
