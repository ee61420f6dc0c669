// The page's main thread while it saves one picture at its own size: the
// browser's trace of it (puppeteer's page.tracing), and the tasks of the
// renderer's main thread longer than 40 ms, longest first. Where the speed
// benchmark (web-bench.mjs) says how long the longest task was, this says
// what it was.
//
// node scripts/web-trace.mjs SITE_DIR EEL_SAVE PICTURE
// (puppeteer-core from tests/web: npm ci there first)
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, picture] = process.argv.slice(2);
if (!site || !eelSave || !picture) {
  console.error('usage: node scripts/web-trace.mjs SITE_DIR EEL_SAVE PICTURE');
  process.exit(2);
}
const { work, give, openPage, setOptions, stop } = await startPage(path.resolve(site), eelSave);
const { page } = await openPage();
await setOptions(page, { size: 'keep' });
const copy = path.join(work, path.basename(picture));
fs.copyFileSync(picture, copy);
const traceFile = path.join(work, 'trace.json');
await page.tracing.start({ path: traceFile, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
await give(page, [copy]);
// The PNG and the view's pictures come after the line.
await new Promise((resolve) => setTimeout(resolve, 4000));
await page.tracing.stop();
const trace = JSON.parse(fs.readFileSync(traceFile, 'utf8'));
await stop();
const events = trace.traceEvents || trace;
const threads = new Map();
for (const e of events) if (e.name === 'thread_name') threads.set(`${e.pid}:${e.tid}`, e.args.name);
const long = events.filter((e) => e.ph === 'X' && e.dur > 40000 && threads.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
long.sort((a, b) => b.dur - a.dur);
for (const e of long.slice(0, 12)) {
  const data = e.args && e.args.data ? e.args.data : {};
  const what = data.functionName ? ` (${data.functionName})` : '';
  console.log(`${(e.dur / 1000).toFixed(1)} ms ${e.name}${what}`);
}
