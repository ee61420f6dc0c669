// The page in Debian's Chromium, headless, driven by puppeteer-core, served
// on 127.0.0.1 only by this process: what the tests, the speed benchmark
// (scripts/web-bench.mjs) and the README's screenshots (scripts/web-screenshot.mjs)
// share.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

// ---------------------------------------------------------------------------
// Pictures of our own.
const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
export function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
// A PNG with no colour chunks but those given (before its data): RGB
// (channels 3) or a palette (channels 1).
export function png(width, height, pixel, palette = null, extra = []) {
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
  parts.push(...extra);
  if (palette) parts.push(chunk('PLTE', Buffer.from(palette.flat())));
  parts.push(chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}
// An ICC profile of Adobe RGB (1998), written here from its published
// primaries (adapted to D50, as ICC profiles hold them) and gamma 563/256:
// a version 2 matrix and curves profile.
export function adobeRgbProfile() {
  const fixed = (v) => {
    const b = Buffer.alloc(4);
    b.writeInt32BE(Math.round(v * 65536));
    return b;
  };
  const xyz = (x, y, z) => Buffer.concat([Buffer.from('XYZ \0\0\0\0', 'latin1'), fixed(x), fixed(y), fixed(z)]);
  const curve = Buffer.from([0x63, 0x75, 0x72, 0x76, 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33]);
  const name = 'Adobe RGB (fixture)';
  const desc = Buffer.alloc(12 + name.length + 1 + 8 + 3 + 67);
  desc.write('desc', 0, 'latin1');
  desc.writeUInt32BE(name.length + 1, 8);
  desc.write(name, 12, 'latin1');
  const text = Buffer.concat([Buffer.from('text\0\0\0\0', 'latin1'), Buffer.from('no copyright\0', 'latin1')]);
  const tags = [['desc', desc], ['cprt', text], ['wtpt', xyz(0.9642, 1, 0.8249)], ['rXYZ', xyz(0.6097, 0.3111, 0.0195)],
    ['gXYZ', xyz(0.2053, 0.6257, 0.0609)], ['bXYZ', xyz(0.1492, 0.0632, 0.7446)], ['rTRC', curve], ['gTRC', curve],
    ['bTRC', curve]];
  const table = Buffer.alloc(4 + tags.length * 12);
  table.writeUInt32BE(tags.length, 0);
  const bodies = [];
  let offset = 128 + table.length;
  for (const [i, [signature, body]] of tags.entries()) {
    table.write(signature, 4 + i * 12, 'latin1');
    table.writeUInt32BE(offset, 8 + i * 12);
    table.writeUInt32BE(body.length, 12 + i * 12);
    const padded = Buffer.alloc((body.length + 3) & ~3);
    body.copy(padded);
    bodies.push(padded);
    offset += padded.length;
  }
  const header = Buffer.alloc(128);
  header.writeUInt32BE(offset, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB XYZ ', 12, 'latin1');
  header.writeUInt16BE(2026, 24);
  header.writeUInt16BE(1, 26);
  header.writeUInt16BE(1, 28);
  header.write('acsp', 36, 'latin1');
  fixed(0.9642).copy(header, 68);
  fixed(1).copy(header, 72);
  fixed(0.8249).copy(header, 76);
  return Buffer.concat([header, table, ...bodies]);
}
// The iCCP chunk of a profile.
export function iccp(profile) {
  return chunk('iCCP', Buffer.concat([Buffer.from('Adobe RGB\0\0', 'latin1'), zlib.deflateSync(profile)]));
}
export function photo(x, y) {
  return [(x * 255) / 95 | 0, (y * 255) / 63 | 0, (128 + 100 * Math.sin((x * y) / 50)) | 0];
}

// What the X680x0 shows of a pair: each pixel's colour, widened from 5 bits.
export function shownColours(ecg, epl) {
  const widen = (v) => (v << 3) | (v >> 2);
  const size = ecg.length - 32;
  const out = [];
  for (let i = 0; i < size; ++i) {
    const word = (epl[2 * ecg[i]] << 8) | epl[2 * ecg[i] + 1];
    out.push([widen((word >> 6) & 31), widen(word >> 11), widen((word >> 1) & 31)]);
  }
  return out;
}
export function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) for (let c = 0; c < 3; ++c) sum += (a[i][c] - b[i][c]) ** 2;
  const mse = sum / (a.length * 3);
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// Serves the site, starts the browser and gives what drives them. eelSave
// is the native eel-save whose files the page's must equal.
export async function startPage(site, eelSave) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vostrel-web-'));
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
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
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
  // Downloads go where the browser was last told, for every page: each
  // download says where its page's go.
  const sessions = new Map();
  // Once the page's worker is ready: its status says so (words: the
  // pattern of the status, by default in either language).
  function ready(page, words = 'Ready|準備') {
    return page.waitForFunction((w) => new RegExp(w).test(document.getElementById('status').textContent), { timeout: 60000 },
      words);
  }

  async function openPage(language = 'en', query = '') {
    const page = await browser.newPage();
    // The browser's language, as a Japanese user's browser reports it.
    if (language === 'ja') {
      await page.evaluateOnNewDocument(() => {
        Object.defineProperty(navigator, 'language', { get: () => 'ja-JP' });
      });
    }
    page.on('request', (r) => requested.push(r.url()));
    // Clear all asks first: the tests answer Yes.
    page.on('dialog', (d) => d.accept());
    page.on('pageerror', (e) => console.log(`page error: ${e.stack}`));
    page.on('console', (m) => console.log(`console: ${m.text()}`));
    await page.goto(`${origin}/${query}`);
    await ready(page);
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    sessions.set(page, await page.createCDPSession());
    return { page, downloads };
  }

  // Sets the page's fields as a user does (each change an input event, as
  // typing gives); colours only when given, as a user leaves the field alone.
  async function setOptions(page, { dither = 'diffusion', strength = '', colours, size = 'keep', fitWidth = '', fitHeight = '' } = {}) {
    await page.select('#size', fitWidth || fitHeight ? 'box' : size);
    // The colour count back to untouched, then the dithering chosen (its
    // input event has the page check every field).
    if (colours === undefined) await page.$eval('#colours', (e) => { e.value = '256'; delete e.dataset.changed; });
    // (each field's change applies the options: the page's own check follows each)
    await page.select('#dither', dither);
    // The strength: the mode's own when none is given, else the slider's.
    await page.$eval('#strength-own', (e, own) => {
      if (e.checked === own) return;
      e.checked = own;
      e.dispatchEvent(new Event('input', { bubbles: true }));
      e.dispatchEvent(new Event('change', { bubbles: true }));
    }, strength === '');
    const fields = [['#fit-width', fitWidth], ['#fit-height', fitHeight]];
    if (strength !== '') fields.push(['#dither-strength', strength]);
    if (colours !== undefined) fields.push(['#colours', colours]);
    for (const [field, value] of fields) {
      await page.$eval(field, (e, v) => {
        if (e.value === v) return;
        e.value = v;
        e.dispatchEvent(new Event('input', { bubbles: true }));
        e.dispatchEvent(new Event('change', { bubbles: true }));
      }, value);
    }
  }

  // Gives the page pictures and waits until every one of them is settled:
  // saved, refused, or held back by an option's value.
  async function give(page, files) {
    const before = await page.$$eval('.result', (all) => all.length);
    const input = await page.$('#picture');
    await input.uploadFile(...files);
    await page.waitForFunction((n) => document.querySelectorAll('.result').length > n &&
      [...document.querySelectorAll('.result')].slice(n).every((item) => ['saved', 'failed', 'held'].includes(item.dataset.state)),
    { timeout: 120000 }, before);
    return page.$$eval('.result', (all, n) => all.slice(n).map((item, i) => ({
      index: n + i,
      line: item.querySelector('.line').textContent,
      links: item.dataset.state === 'saved' ? item.dataset.files.split(' ') : [],
    })), before);
  }

  // Puts a result in view by a click on its thumbnail, and waits until the
  // view shows its pictures.
  async function view(page, index) {
    const buttons = await page.$$('.result .select');
    await buttons[index].click();
    await page.waitForFunction((i) => {
      const viewer = document.getElementById('viewer');
      const item = document.querySelectorAll('.result')[i];
      return !viewer.hidden && viewer.dataset.ready === item.dataset.view && item.dataset.png === '1' &&
        document.querySelector('#view-downloads a.png').href.startsWith('blob:');
    }, { timeout: 30000 }, index);
  }

  async function downloadTo(page, downloads) {
    await sessions.get(page).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }

  // Puts a result in view and clicks its download links there, and reads
  // the files they give.
  async function download(page, downloads, index, names) {
    await view(page, index);
    await downloadTo(page, downloads);
    for (const name of names) {
      fs.rmSync(path.join(downloads, name), { force: true });
      // A click as the user's, which the browser takes as consent to download.
      const anchor = await page.$(`#view-downloads a[download="${name}"]`);
      if (anchor) await anchor.click();
    }
    return arrived(downloads, names);
  }

  // Puts a result in view and reads the files its download links give,
  // from the page itself (without the browser's downloads).
  async function linked(page, index, names) {
    await view(page, index);
    const encoded = await page.evaluate(async (wanted) => Promise.all(wanted.map(async (name) => {
      const anchor = document.querySelector(`#view-downloads a[download="${name}"]`);
      if (!anchor) return null;
      const bytes = new Uint8Array(await (await fetch(anchor.href)).arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    })), names);
    return encoded.map((e) => (e === null ? null : Buffer.from(e, 'base64')));
  }

  // The files of names once they are all in downloads (null for those not
  // there within 30 s).
  async function arrived(downloads, names) {
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      if (names.every((n) => fs.existsSync(path.join(downloads, n)))) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return names.map((n) => (fs.existsSync(path.join(downloads, n)) ? fs.readFileSync(path.join(downloads, n)) : null));
  }

  // Clicks the link that selector finds and reads the file it gives.
  async function downloadLink(page, downloads, selector) {
    const name = await page.$eval(selector, (a) => a.download);
    fs.rmSync(path.join(downloads, name), { force: true });
    await downloadTo(page, downloads);
    await page.click(selector);
    const [bytes] = await arrived(downloads, [name]);
    return { name, bytes };
  }

  async function stop() {
    await browser.close();
    if (server.listening) {
      server.close();
      server.closeAllConnections();
    }
    fs.rmSync(work, { recursive: true, force: true });
  }
  // Takes the server away, as a user going offline does.
  function stopServer() {
    return new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
  }
  return { work, origin, served, requested, native, openPage, ready, setOptions, give, view, download, linked, downloadLink, stop,
    stopServer };
}
