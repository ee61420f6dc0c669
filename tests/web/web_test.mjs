// The page in Debian's Chromium, headless, driven by puppeteer-core: served on
// 127.0.0.1 only, it must write what eel-save writes, byte for byte from a
// true-colour PNG, the same shown colours from a palette picture, close ones
// from a JPEG; every pair of several pictures and a ZIP of them; a message
// and no download for a broken file; the plug-in's question answered by a
// click; work offline once loaded; and ask for nothing beyond its own files.
//
// node web_test.mjs SITE_DIR EEL_SAVE            the tests
// node web_test.mjs SITE_DIR EEL_SAVE --bench P  page and native time for picture P
// node web_test.mjs SITE_DIR EEL_SAVE --screenshot OUT.png P...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [siteArgument, eelSave, mode, ...rest] = process.argv.slice(2);
const site = siteArgument && path.resolve(siteArgument);
if (!siteArgument || !eelSave) {
  console.error('usage: node web_test.mjs SITE_DIR EEL_SAVE [--bench PICTURE | --screenshot OUT.png PICTURE...]');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vostrel-web-'));
let failures = 0;

function check(ok, what, detail = '') {
  console.log(`${ok ? 'PASS' : 'FAIL'} ${what}${detail ? `: ${detail}` : ''}`);
  if (!ok) failures += 1;
}

// ---------------------------------------------------------------------------
// Pictures of our own.
const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
// A PNG with no colour chunks: RGB (channels 3) or a palette (channels 1).
function png(width, height, pixel, palette = null) {
  const channels = palette ? 1 : 3;
  const raw = Buffer.alloc((width * channels + 1) * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const value = pixel(x, y);
      for (let c = 0; c < channels; ++c) raw[y * (width * channels + 1) + 1 + x * channels + c] = value[c];
    }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = palette ? 3 : 2;
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header)];
  if (palette) parts.push(chunk('PLTE', Buffer.from(palette.flat())));
  parts.push(chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}
function photo(x, y) {
  return [(x * 255) / 95 | 0, (y * 255) / 63 | 0, (128 + 100 * Math.sin((x * y) / 50)) | 0];
}

// What the X680x0 shows of a pair: each pixel's colour, widened from 5 bits.
function shownColours(ecg, epl) {
  const widen = (v) => (v << 3) | (v >> 2);
  const size = ecg.length - 32;
  const out = [];
  for (let i = 0; i < size; ++i) {
    const word = (epl[2 * ecg[i]] << 8) | epl[2 * ecg[i] + 1];
    out.push([widen((word >> 6) & 31), widen(word >> 11), widen((word >> 1) & 31)]);
  }
  return out;
}
function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) for (let c = 0; c < 3; ++c) sum += (a[i][c] - b[i][c]) ** 2;
  const mse = sum / (a.length * 3);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// eel-save's pair for a picture, with the same options as the page's.
function native(file, args = []) {
  const out = fs.mkdtempSync(path.join(work, 'native-'));
  const stem = path.basename(file).replace(/\.[^.]*$/, '');
  const started = process.hrtime.bigint();
  execFileSync(eelSave, ['--yes', ...args, '-o', path.join(out, `${stem}.ECG`), file], { stdio: 'pipe' });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return {
    ecg: fs.readFileSync(path.join(out, `${stem}.ECG`)),
    epl: fs.readFileSync(path.join(out, `${stem}.EPL`)),
    seconds,
  };
}

// ---------------------------------------------------------------------------
// The page, served on 127.0.0.1 only.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const served = [];
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  const file = path.join(site, name === '/' ? 'index.html' : name);
  served.push(name);
  if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('no chromium on PATH (or set CHROMIUM)');
}

const browser = await puppeteer.launch({
  executablePath: findChromium(),
  headless: true,
  userDataDir: fs.mkdtempSync(path.join(work, 'profile-')),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});

const requested = [];
async function openPage(language = 'en') {
  const page = await browser.newPage();
  // The browser's language, as a Japanese user's browser reports it.
  if (language === 'ja') {
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(navigator, 'language', { get: () => 'ja-JP' });
    });
  }
  page.on('request', (r) => requested.push(r.url()));
  page.on('pageerror', (e) => console.log(`page error: ${e.stack}`));
  page.on('console', (m) => console.log(`console: ${m.text()}`));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.getElementById('status').textContent.match(/Ready|準備/), { timeout: 60000 });
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  return { page, downloads };
}

// Sets the page's fields as a user does (each change an input event, as
// typing gives); colours only when given, as a user leaves the field alone.
async function setOptions(page, { dither = 'diffusion', colours, fitWidth = '', fitHeight = '' } = {}) {
  // The colour count back to untouched, then the dithering chosen (its
  // input event has the page check every field).
  if (colours === undefined) await page.$eval('#colours', (e) => { e.value = '256'; delete e.dataset.changed; });
  await page.select('#dither', dither);
  const fields = [['#fit-width', fitWidth], ['#fit-height', fitHeight]];
  if (colours !== undefined) fields.push(['#colours', colours]);
  for (const [field, value] of fields) {
    await page.$eval(field, (e, v) => {
      if (e.value === v) return;
      e.value = v;
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
  }
}

// Gives the page pictures and waits until every one of them has its line.
async function give(page, files) {
  const before = await page.$$eval('.result', (all) => all.length);
  const input = await page.$('#picture');
  await input.uploadFile(...files);
  await page.waitForFunction((n) => [...document.querySelectorAll('.result .line')].slice(n)
    .every((line) => line.textContent.length > 0) && document.querySelectorAll('.result').length > n,
  { timeout: 120000 }, before);
  return page.$$eval('.result', (all, n) => all.slice(n).map((section, i) => ({
    index: n + i,
    line: section.querySelector('.line').textContent,
    links: [...section.querySelectorAll('.downloads a')].filter((a) => a.href).map((a) => a.download),
  })), before);
}

// Clicks a section's download links and reads the files they give.
async function download(page, downloads, index, names) {
  for (const name of names) {
    fs.rmSync(path.join(downloads, name), { force: true });
    // A click as the user's, which the browser takes as consent to download.
    const sections = await page.$$('.result');
    const anchor = await sections[index].$(`.downloads a[download="${name}"]`);
    await anchor.click();
  }
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    if (names.every((n) => fs.existsSync(path.join(downloads, n)))) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return names.map((n) => (fs.existsSync(path.join(downloads, n)) ? fs.readFileSync(path.join(downloads, n)) : null));
}

const sky = path.join(work, 'sky.png');
fs.writeFileSync(sky, png(96, 64, photo));

if (mode === '--bench') {
  const picture = rest[0];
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
} else if (mode === '--screenshot') {
  const [out, ...pictures] = rest;
  const { page } = await openPage();
  await page.setViewport({ width: 1100, height: 900 });
  await give(page, pictures);
  await page.screenshot({ path: out, fullPage: false });
  console.log(`wrote ${out}`);
} else {
  const { page, downloads } = await openPage();
  check(await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content.includes("default-src 'self'")),
    'a Content Security Policy that allows only the page\'s own files');

  // A true-colour PNG: byte for byte what eel-save writes, for the defaults
  // and for other options.
  const cases = [
    { name: 'defaults', options: {}, args: [] },
    { name: 'no dithering, 40 colours, fit 60x30', options: { dither: 'none', colours: '40', fitWidth: '60', fitHeight: '30' },
      args: ['--dither=none', '--colors=40', '--fit=60x30'] },
    { name: 'ordered dithering, 256 colours given', options: { dither: 'ordered', colours: '256' },
      args: ['--dither=ordered', '--colors=256'] },
  ];
  for (const [i, c] of cases.entries()) {
    await setOptions(page, c.options);
    const stem = i === 0 ? 'sky' : `sky${i}`;
    const picture = path.join(work, `${stem}.png`);
    fs.copyFileSync(sky, picture);
    const [result] = await give(page, [picture]);
    const [ecg, epl] = await download(page, downloads, result.index, [`${stem}.ECG`, `${stem}.EPL`]);
    const reference = native(picture, c.args);
    check(ecg !== null && epl !== null && ecg.equals(reference.ecg) && epl.equals(reference.epl),
      `true-colour PNG (${c.name}) gives eel-save's ECG and EPL byte for byte`, result.line);
    // What the page shows, at 1:1 and magnified, is what the pair shows.
    const canvases = await page.evaluate((i) => [...[...document.querySelectorAll('.result')][i]
      .querySelectorAll('canvas.shown')].map((canvas) => [...canvas.getContext('2d')
      .getImageData(0, 0, canvas.width, canvas.height).data]), result.index);
    const want = ecg ? shownColours(ecg, epl) : [];
    for (const data of canvases) {
      const got = [];
      for (let k = 0; k < data.length; k += 4) got.push([data[k], data[k + 1], data[k + 2]]);
      check(JSON.stringify(got) === JSON.stringify(want), `the page shows the pair's colours (${c.name})`);
    }
    if (c.name === 'defaults') {
      // The same name again: the plug-in asks before its palette file is replaced.
      const answered = give(page, [sky]);
      await page.waitForSelector('#box[open]', { timeout: 30000 });
      const question = await page.$eval('#box-text', (e) => e.textContent);
      check(question.startsWith('パレットファイル「/out/sky.EPL」がすでに存在します。'), 'the plug-in\'s question, in Japanese, with the path', question);
      await page.click('#box-no');
      const [declined] = await answered;
      check(declined.links.length === 0 && declined.line.includes('was kept'), 'answered No: nothing saved', declined.line);
      const replaced = give(page, [sky]);
      await page.waitForSelector('#box[open]', { timeout: 30000 });
      await page.click('#box-yes');
      const [again] = await replaced;
      const [ecg2, epl2] = await download(page, downloads, again.index, ['sky.ECG', 'sky.EPL']);
      check(again.links.length === 3 && ecg2 && ecg2.equals(reference.ecg) && epl2.equals(reference.epl),
        'answered Yes: the pair is written again', again.line);
    }
  }
  await setOptions(page, {});

  // Values the host library refuses: its own text beside the field, and
  // nothing saved until the value is fixed; then the picture is saved.
  {
    const refused = [
      { options: { colours: '0' }, field: '#colors-error', says: 'takes a number from 2 to 256, not 0' },
      { options: { colours: '17.5' }, field: '#colors-error', says: 'takes a number from 2 to 256, not 17.5' },
      { options: { fitWidth: '60' }, field: '#fit-error',
        says: 'takes WIDTHxHEIGHT, for example 768x512, each side from 1 to 65535, not 60x' },
    ];
    for (const [i, c] of refused.entries()) {
      await setOptions(page, c.options);
      const picture = path.join(work, `held${i}.png`);
      fs.copyFileSync(sky, picture);
      const [held] = await give(page, [picture]);
      const said = await page.$eval(c.field, (e) => e.textContent);
      check(held.links.length === 0 && held.line.includes('Not saved yet') && said === c.says,
        `a refused value is named beside its field and nothing is saved (${c.says})`, `${held.line} / ${said}`);
      await setOptions(page, {});
      const saved = await page.waitForFunction((n) => document.querySelectorAll('.result')[n]
        .querySelector('.line').textContent.includes(' saved '), { timeout: 60000 }, held.index).then(() => true, () => false);
      const cleared = await page.$eval(c.field, (e) => e.textContent);
      check(saved && cleared === '', `once fixed, the held picture is saved and the text is gone (${c.says})`);
    }
  }

  // Pictures dropped on the page, as a file manager drops them.
  {
    const dropped = path.join(work, 'dropped.png');
    fs.writeFileSync(dropped, png(12, 8, photo));
    const before = await page.$$eval('.result', (all) => all.length);
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'dropped.png', { type: 'image/png' }));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, fs.readFileSync(dropped).toString('base64'));
    await page.waitForFunction((n) => document.querySelectorAll('.result').length > n &&
      [...document.querySelectorAll('.result .downloads a')].some((a) => a.download === 'dropped.ECG'), { timeout: 30000 }, before);
    const [ecg, epl] = await download(page, downloads, before, ['dropped.ECG', 'dropped.EPL']);
    const reference = native(dropped);
    const line = await page.$$eval('.result .line', (all, n) => all[n].textContent, before);
    check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl), 'a dropped picture is saved as a chosen one is',
      line);
  }

  // A palette picture: every pixel shows the colour it shows through eel-save.
  const palette = Array.from({ length: 16 }, (_, i) => [i * 17, 255 - i * 13, (i * 71) % 256]);
  const indexed = path.join(work, 'tiles.png');
  fs.writeFileSync(indexed, png(40, 24, (x, y) => [((x >> 2) + (y >> 1)) % 16], palette));
  {
    const [result] = await give(page, [indexed]);
    const [ecg, epl] = await download(page, downloads, result.index, ['tiles.ECG', 'tiles.EPL']);
    const reference = native(indexed);
    const same = ecg && epl && JSON.stringify(shownColours(ecg, epl)) ===
      JSON.stringify(shownColours(reference.ecg, reference.epl));
    check(same, 'a palette PNG shows the colours it shows through eel-save, pixel for pixel', result.line);
  }

  // A JPEG: the browser's decoder differs slightly from libjpeg-turbo's.
  const jpeg = path.join(work, 'photo.jpg');
  execFileSync('convert', [sky, '-quality', '90', jpeg]);
  {
    const [result] = await give(page, [jpeg]);
    const [ecg, epl] = await download(page, downloads, result.index, ['photo.ECG', 'photo.EPL']);
    const reference = native(jpeg);
    const value = ecg && epl ? psnr(shownColours(ecg, epl), shownColours(reference.ecg, reference.epl)) : 0;
    check(value >= 30, 'a JPEG comes out close to eel-save\'s', `PSNR between the two as shown: ${value.toFixed(2)} dB`);
  }

  // Several pictures: every pair, and one ZIP of them all.
  const many = ['one', 'two', 'three'].map((name, i) => {
    const file = path.join(work, `${name}.png`);
    fs.writeFileSync(file, png(30 + i, 20, (x, y) => [(x * 8 + i * 40) % 256, y * 12, (x + y) * 4]));
    return file;
  });
  {
    const results = await give(page, many);
    check(results.every((r) => r.links.length === 3), 'several pictures: each gets its ECG, EPL and preview',
      results.map((r) => r.links.join(' ')).join('; '));
    const zipName = await page.$eval('#zip', (a) => a.download);
    fs.rmSync(path.join(downloads, zipName), { force: true });
    await page.click('#zip');
    const deadline = Date.now() + 30000;
    while (!fs.existsSync(path.join(downloads, zipName)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const listing = fs.existsSync(path.join(downloads, zipName))
      ? execFileSync('unzip', ['-Z1', path.join(downloads, zipName)]).toString().trim().split('\n').sort() : [];
    for (const name of ['one', 'two', 'three'])
      check(listing.includes(`${name}.ECG`) && listing.includes(`${name}.EPL`), `the ZIP holds ${name}.ECG and ${name}.EPL`,
        listing.join(' '));
    const test = execFileSync('unzip', ['-t', path.join(downloads, zipName)]).toString();
    check(test.includes('No errors detected'), 'the ZIP is sound', test.trim().split('\n').pop());
  }

  // A broken file: a clear line and no download.
  const broken = path.join(work, 'broken.png');
  fs.writeFileSync(broken, Buffer.concat([png(10, 10, photo).subarray(0, 40), Buffer.from('no more')]));
  {
    const [result] = await give(page, [broken]);
    check(result.links.length === 0 && result.line.includes('cannot decode'), 'a broken file: its message and no download',
      result.line);
  }

  // Japanese for a Japanese browser.
  {
    const { page: japanese } = await openPage('ja');
    const title = await japanese.$eval('h1', (h) => h.textContent);
    check(title === 'X680x0 用の画像', 'the page speaks Japanese to a Japanese browser', title);
    const japaneseSky = path.join(work, 'japanese.png');
    fs.copyFileSync(sky, japaneseSky);
    const [said] = await give(japanese, [japaneseSky]);
    check(said.line.includes('色に減色（誤差拡散）、japanese.ECG と japanese.EPL に保存しました'), 'and says what it did in Japanese',
      said.line);
    await japanese.click('[data-language="en"]');
    check(await japanese.$eval('h1', (h) => h.textContent) === 'Pictures for the X680x0', 'and English at a click');
    await japanese.close();
  }

  // Too large for an ECG file: its line, no download.
  {
    const wide = path.join(work, 'wide.png');
    fs.writeFileSync(wide, png(70000, 1, (x) => [x % 256, 0, 0]));
    const [result] = await give(page, [wide]);
    check(result.links.length === 0 && result.line.includes('70000 x 1') && result.line.includes('65535 x 65535'),
      'a picture too large for an ECG file: its line and no download', result.line);
  }

  // Offline once loaded: the server goes away, and the page still works.
  await new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  {
    const offline = path.join(work, 'offline.png');
    fs.writeFileSync(offline, png(20, 20, photo));
    const [result] = await give(page, [offline]);
    check(result.links.length === 3, 'works with its server gone after loading', result.line);
  }

  const outside = requested.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'));
  check(outside.length === 0, 'no request leaves 127.0.0.1', outside.join(' '));
  const own = fs.readdirSync(site).map((name) => `/${name}`);
  check(served.every((name) => name === '/' || own.includes(name)), 'the page asks only for its own files',
    [...new Set(served)].join(' '));
}

await browser.close();
if (server.listening) server.close();
fs.rmSync(work, { recursive: true, force: true });
if (!mode) console.log(failures === 0 ? 'all web tests passed' : `${failures} web test(s) failed`);
process.exit(failures === 0 ? 0 : 1);
