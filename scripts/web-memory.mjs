// The page's memory over a visit: the peak of the browser's processes
// together (their resident memory, sampled every 50 ms from /proc) while it
// saves one picture, and, in a browser of its own, while it saves the same
// picture twenty times in one visit. The page gives memory back when it
// holds only what it shows and offers: twenty cost little more than one.
//
// node scripts/web-memory.mjs SITE_DIR EEL_SAVE PICTURE [COUNT]
// node scripts/web-memory.mjs --clear SITE_DIR EEL_SAVE PICTURE [COUNT]
//   the browser's memory at load, at the peak of COUNT (8) copies saved at
//   their own size, and ten seconds after Clear all, then after a garbage
//   collection forced through the DevTools protocol
// (puppeteer-core from tests/web: npm ci there first)
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const clearMode = process.argv[2] === '--clear';
const [site, eelSave, picture, countArgument] = process.argv.slice(clearMode ? 3 : 2);
if (!site || !eelSave || !picture) {
  console.error('usage: node scripts/web-memory.mjs [--clear] SITE_DIR EEL_SAVE PICTURE [COUNT]');
  process.exit(2);
}
const count = Number(countArgument || (clearMode ? 8 : 20));

// The resident memory of a process and all its descendants, in bytes.
function treeMemory(root) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch (e) {
      // gone meanwhile
    }
  }
  let total = 0;
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop();
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      const rss = /VmRSS:\s+(\d+) kB/.exec(status);
      if (rss) total += Number(rss[1]) * 1024;
    } catch (e) {
      // gone meanwhile
    }
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

async function visit(pictures) {
  const context = await startPage(path.resolve(site), eelSave);
  const { page } = await context.openPage();
  const browserPid = page.browser().process().pid;
  let peak = 0;
  const timer = setInterval(() => {
    peak = Math.max(peak, treeMemory(browserPid));
  }, 50);
  const copies = pictures.map((_, i) => {
    const copy = path.join(context.work, `photo${i + 1}${path.extname(picture)}`);
    fs.copyFileSync(picture, copy);
    return copy;
  });
  const started = Date.now();
  // One at a time, as a user chooses them, each once the one before is saved.
  for (const copy of copies) await context.give(page, [copy]);
  const seconds = (Date.now() - started) / 1000;
  clearInterval(timer);
  peak = Math.max(peak, treeMemory(browserPid));
  const heap = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
  await context.stop();
  return { peak, seconds, heap };
}

const mib = (bytes) => `${(bytes / 1048576).toFixed(0)} MiB`;

// Load, peak of count pictures at their own size, after Clear all.
async function clearVisit() {
  const context = await startPage(path.resolve(site), eelSave);
  const { page } = await context.openPage();
  const browserPid = page.browser().process().pid;
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const atLoad = treeMemory(browserPid);
  let peak = atLoad;
  const timer = setInterval(() => {
    peak = Math.max(peak, treeMemory(browserPid));
  }, 50);
  await context.setOptions(page, {});
  for (let i = 0; i < count; ++i) {
    const copy = path.join(context.work, `photo${i + 1}${path.extname(picture)}`);
    fs.copyFileSync(picture, copy);
    await context.give(page, [copy]);
  }
  clearInterval(timer);
  await page.evaluate(() => document.getElementById('clear').click());
  await new Promise((resolve) => setTimeout(resolve, 10000));
  const cleared = treeMemory(browserPid);
  const session = await page.createCDPSession();
  await session.send('HeapProfiler.collectGarbage');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const collected = treeMemory(browserPid);
  await context.stop();
  console.log(`${path.basename(picture)} x ${count} at its own size: at load ${mib(atLoad)}, peak ${mib(peak)}, ` +
    `10 s after Clear all ${mib(cleared)}, after a forced collection ${mib(collected)}`);
}
if (clearMode) {
  await clearVisit();
  process.exit(0);
}
const one = await visit([picture]);
const many = await visit(Array.from({ length: count }, () => picture));
console.log(`${path.basename(picture)}: one picture, peak ${mib(one.peak)} (${one.seconds.toFixed(1)} s); ` +
  `${count} in one visit, peak ${mib(many.peak)} (${many.seconds.toFixed(1)} s); ratio ${(many.peak / one.peak).toFixed(2)} ` +
  `(goal at most 2); the page's script heap after them ${mib(many.heap)}`);
