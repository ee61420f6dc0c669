// The page's memory over a visit: the peak of the browser's processes
// together (their resident memory, sampled every 50 ms from /proc) while it
// saves one picture, and, in a browser of its own, while it saves the same
// picture twenty times in one visit. The page gives memory back when it
// holds only what it shows and offers: twenty cost little more than one.
//
// node scripts/web-memory.mjs SITE_DIR EEL_SAVE PICTURE [COUNT]
// (puppeteer-core from tests/web: npm ci there first)
import fs from 'node:fs';
import path from 'node:path';
import { startPage } from '../tests/web/page.mjs';

const [site, eelSave, picture, countArgument] = process.argv.slice(2);
if (!site || !eelSave || !picture) {
  console.error('usage: node scripts/web-memory.mjs SITE_DIR EEL_SAVE PICTURE [COUNT]');
  process.exit(2);
}
const count = Number(countArgument || 20);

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
const one = await visit([picture]);
const many = await visit(Array.from({ length: count }, () => picture));
console.log(`${path.basename(picture)}: one picture, peak ${mib(one.peak)} (${one.seconds.toFixed(1)} s); ` +
  `${count} in one visit, peak ${mib(many.peak)} (${many.seconds.toFixed(1)} s); ratio ${(many.peak / one.peak).toFixed(2)} ` +
  `(goal at most 2); the page's script heap after them ${mib(many.heap)}`);
