// A batch in the page: COUNT copies of PICTURE given at once, timed from
// the files given until every one is settled (medians of three fresh
// pages), at the picture's own size and for the 512 x 512 screen; beside it
// the same pictures given one after the other (each once the one before is
// settled, so that no picture is prepared ahead), and eel-save's time for
// the same batch (-j 1 and -j 8). With SETTLE=1 the pictures are given two
// seconds after the page is ready, as a user gives them; without, at once.
//
// node scripts/web-batch-bench.mjs SITE_DIR EEL_SAVE PICTURE COUNT
// (puppeteer-core from tests/web: npm ci there first)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, picture, countText] = process.argv.slice(2);
const count = Number(countText);
if (!site || !eelSave || !picture || !(count >= 1)) {
  console.error('usage: node scripts/web-batch-bench.mjs SITE_DIR EEL_SAVE PICTURE COUNT');
  process.exit(2);
}
const { work, give, openPage, setOptions, stop } = await startPage(path.resolve(site), eelSave);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const copies = Array.from({ length: count }, (_, i) => {
  const copy = path.join(work, `batch${i}${path.extname(picture)}`);
  fs.copyFileSync(picture, copy);
  return copy;
});
for (const [name, size, args] of [['own size', 'keep', []], ['512 screen', '512', ['--screen', '512x512']]]) {
  const page = [];
  const oneByOne = [];
  for (let round = 0; round < 3; ++round) {
    const { page: fresh } = await openPage();
    await setOptions(fresh, { size });
    if (process.env.SETTLE) await new Promise((resolve) => setTimeout(resolve, 2000));
    const started = Date.now();
    const results = await give(fresh, copies);
    page.push((Date.now() - started) / 1000);
    if (!results.every((r) => r.links.length === 3)) console.error('not every picture saved:', results.map((r) => r.line).join(' | '));
    await fresh.close();
    const { page: single } = await openPage();
    await setOptions(single, { size });
    if (process.env.SETTLE) await new Promise((resolve) => setTimeout(resolve, 2000));
    const from = Date.now();
    for (const copy of copies) await give(single, [copy]);
    oneByOne.push((Date.now() - from) / 1000);
    await single.close();
  }
  const eel = (jobs) => {
    const out = fs.mkdtempSync(path.join(work, 'out-'));
    const started = process.hrtime.bigint();
    execFileSync(eelSave, ['-y', '-j', jobs, ...args, '-o', `${out}/`, ...copies], { stdio: 'ignore' });
    return Number(process.hrtime.bigint() - started) / 1e9;
  };
  const one = median([eel('1'), eel('1'), eel('1')]);
  const all = median([eel('8'), eel('8'), eel('8')]);
  console.log(`${count} x ${path.basename(picture)}, ${name}: page ${median(page).toFixed(2)} s, ` +
    `one after the other ${median(oneByOne).toFixed(2)} s; ` +
    `eel-save -j 1 ${one.toFixed(2)} s, -j 8 ${all.toFixed(2)} s`);
}
await stop();
