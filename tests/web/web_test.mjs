// The page in Debian's Chromium, headless, driven by puppeteer-core, as
// node:test blocks: served on 127.0.0.1 only, it must write what eel-save
// writes, byte for byte from a true-colour PNG, the same shown colours from a
// palette picture, close ones from a JPEG; every pair of several pictures and
// a ZIP of them; its option errors beside the fields; a message and no
// download for a broken file; the plug-in's question answered by a click;
// work offline once loaded; and ask for nothing beyond its own files.
//
// node web_test.mjs SITE_DIR EEL_SAVE
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { adobeRgbProfile, chunk, iccp, png, photo, psnr, shownColours, startPage } from './page.mjs';

const [siteArgument, eelSave] = process.argv.slice(2);
if (!siteArgument || !eelSave) {
  console.error('usage: node web_test.mjs SITE_DIR EEL_SAVE');
  process.exit(2);
}
const site = path.resolve(siteArgument);

function check(ok, what, detail = '') {
  assert.ok(ok, detail ? `${what}: ${detail}` : what);
}

let context;
let page;
let downloads;
let work;
let sky;
let native;
let give;
let download;
let linked;
let view;
let setOptions;
let openPage;
let ready;
let downloadLink;
before(async () => {
  context = await startPage(site, eelSave);
  ({ work, native, give, view, download, linked, setOptions, openPage, ready, downloadLink } = context);
  ({ page, downloads } = await openPage('en', '?time=1700000000'));
  sky = path.join(work, 'sky.png');
  fs.writeFileSync(sky, png(96, 64, photo));
});
after(async () => {
  await context.stop();
});

test('the page\'s default is the 512 x 512 screen, as eel-save --screen 512x512 makes it', async () => {
  check(await page.$eval('#size', (e) => e.value) === '512', 'the size chosen at first is the 512 x 512 screen');
  const picture = path.join(work, 'screen.png');
  fs.writeFileSync(picture, png(96, 64, photo));
  const [result] = await give(page, [picture]);
  const [ecg, epl] = await download(page, downloads, result.index, ['screen.ECG', 'screen.EPL']);
  const reference = native(picture, ['--screen=512x512']);
  check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl),
    'the default gives eel-save --screen 512x512\'s pair byte for byte', result.line);
  // Shown at the screen's 4:3 pixels, and square at a choice: the frame
  // both pictures fill, against the X680x0 picture's own pixels.
  await view(page, result.index);
  const shape = () => page.evaluate(() => {
    const frame = document.getElementById('frame');
    const shown = document.getElementById('view-shown');
    return (frame.clientWidth / frame.clientHeight) / (shown.width / shown.height);
  });
  check(Math.abs(await shape() - 4 / 3) < 0.02, 'a picture made for a screen is shown at 4:3', String(await shape()));
  // The original under it: the picture's own shape (96 x 64), decoded at
  // its shape, not a canvas's default 300 x 150, and shown in the same frame.
  const original = await page.evaluate(() => {
    const canvas = document.getElementById('view-original');
    const frame = document.getElementById('frame');
    return { own: canvas.width / canvas.height, shown: frame.clientWidth / frame.clientHeight };
  });
  check(Math.abs(original.own - 96 / 64) < 0.03 && Math.abs(original.shown - 96 / 64) < 0.03,
    'the original keeps the picture\'s shape', JSON.stringify(original));
  await page.select('#pixels', 'square');
  check(Math.abs(await shape() - 1) < 0.02, 'and with square pixels at a choice', String(await shape()));
  await page.select('#pixels', 'monitor');
});

test('the view: the slider by mouse and keys, zoom and pan shared by both pictures, phone and desktop widths', async () => {
  const { page: viewPage } = await openPage();
  try {
    await viewTest(viewPage);
  } finally {
    await viewPage.close();  // a page left open behind would hold the others back
  }
});

async function viewTest(viewPage) {
  await viewPage.setViewport({ width: 1920, height: 1080 });
  const picture = path.join(work, 'view.png');
  fs.writeFileSync(picture, png(600, 400, photo));
  await give(viewPage, [picture]);
  await view(viewPage, 0);
  // Where the X680x0's picture begins in the frame, and where the line is.
  const state = () => viewPage.evaluate(() => {
    const stage = document.getElementById('stage');
    const frame = document.getElementById('frame');
    const shown = document.getElementById('view-shown');
    const original = document.getElementById('view-original');
    // inset(0 0 0 Npx), which the browser writes inset(0px) for N = 0.
    const sides = (shown.style.clipPath.match(/[0-9.]+/g) || []).map(Number);
    const cut = sides.length === 4 ? sides[3] : sides.length === 1 ? sides[0] : -1;
    const a = shown.getBoundingClientRect();
    const b = original.getBoundingClientRect();
    return {
      split: Number(document.getElementById('split').value),
      cut,
      // The slider spans the picture as seen in the stage.
      line: (() => {
        const left = Math.max(0, frame.offsetLeft - stage.scrollLeft);
        const right = Math.min(stage.clientWidth, frame.offsetLeft + frame.clientWidth - stage.scrollLeft);
        return left + (Number(document.getElementById('split').value) / 100) * (right - left) + stage.scrollLeft - frame.offsetLeft;
      })(),
      frame: [frame.clientWidth, frame.clientHeight],
      pixels: [shown.width, shown.height],
      sharp: shown.style.imageRendering,
      scroll: [stage.scrollLeft, stage.scrollTop],
      together: a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height,
      stageWidth: stage.clientWidth,
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: window.innerWidth,
    };
  });
  const at = await state();
  check(at.split === 50 && Math.abs(at.cut - at.line) < 1, 'the line starts midway, and the X680x0 picture begins there',
    JSON.stringify(at));
  // Keys: on the slider, and on the picture itself.
  await viewPage.focus('#split');
  for (let i = 0; i < 5; ++i) await viewPage.keyboard.press('ArrowRight');
  let now = await state();
  check(now.split === 55 && Math.abs(now.cut - now.line) < 1, 'the arrow keys move the slider and the line', JSON.stringify(now));
  await viewPage.focus('#stage');
  await viewPage.keyboard.press('ArrowLeft');
  now = await state();
  check(now.split === 53, 'and on the picture too', String(now.split));
  // The mouse: the line dragged to a quarter of the way.
  const box = await viewPage.$eval('#compare', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
  const divider = await viewPage.$eval('#divider', (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y + r.height / 2]; });
  await viewPage.mouse.move(divider[0], divider[1]);
  await viewPage.mouse.down();
  const seen = await viewPage.$eval('#frame', (f) => { const r = f.getBoundingClientRect(); return [r.x, r.width]; });
  await viewPage.mouse.move(seen[0] + seen[1] / 4, divider[1], { steps: 5 });
  await viewPage.mouse.up();
  now = await state();
  check(Math.abs(now.split - 25) <= 1 && Math.abs(now.cut - now.line) < 1, 'the line dragged by the mouse', JSON.stringify(now));
  // The slider spans the picture, whatever its shape: its ends are the
  // picture's edges, a quarter of it is a quarter of the picture (the
  // picture narrower than the stage here, so that the stage's quarter
  // would fall outside it).
  for (const value of [0, 25, 100]) {
    await viewPage.$eval('#split', (e, v) => { e.value = String(v); e.dispatchEvent(new Event('input', { bubbles: true })); }, value);
    const end = await state();
    check(end.frame[0] < end.stageWidth * 0.9 && Math.abs(end.cut - (end.frame[0] * value) / 100) < 1,
      `the slider at ${value} % puts the line ${value} % across the picture`, JSON.stringify(end));
  }
  await viewPage.$eval('#split', (e) => { e.value = '25'; e.dispatchEvent(new Event('input', { bubbles: true })); });
  // Zoom: 4 screen pixels a pixel (4:3 across), sharp; both pictures in
  // one frame, so that a drag pans both.
  await viewPage.select('#zoom', '4');
  now = await state();
  check(Math.abs(now.frame[0] - now.pixels[0] * 4 * 4 / 3) <= 1 && now.frame[1] === now.pixels[1] * 4 && now.sharp === 'pixelated',
    'zoomed 4x: the frame is 4 screen pixels a pixel down, 4 x 4:3 across, pixels sharp', JSON.stringify(now));
  await viewPage.mouse.move(box[0] + box[2] * 0.75, box[1] + box[3] / 2);
  await viewPage.mouse.down();
  await viewPage.mouse.move(box[0] + box[2] * 0.75 - 150, box[1] + box[3] / 2 - 60, { steps: 5 });
  await viewPage.mouse.up();
  now = await state();
  check(now.scroll[0] === 150 && now.scroll[1] === 60 && now.together && Math.abs(now.cut - now.line) < 1,
    'a drag pans both pictures together, the line staying where it was on the screen', JSON.stringify(now));
  check(now.pageWidth <= now.windowWidth && now.stageWidth > 1400, 'on 1920 x 1080 the picture uses the width, no sideways scroll',
    JSON.stringify(now));
  // A phone: nothing wider than the screen.
  // (A phone's viewport reloads the page: the picture is given again.)
  await viewPage.setViewport({ width: 375, height: 667, isMobile: true, hasTouch: true });
  await ready(viewPage, 'Ready');
  await give(viewPage, [picture]);
  await view(viewPage, 0);
  await viewPage.select('#zoom', 'fit');
  const phone = await viewPage.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    widest: Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right)),
  }));
  check(phone.page <= 375 && phone.widest <= 375.5, 'on a 375-pixel phone nothing is wider than the screen', JSON.stringify(phone));
  // Fitted smaller than its own size, the canvases hold no more pixels than
  // the frame shows; zoomed to 1:1, the X680x0's picture its own again.
  const own = now.pixels;
  const held = () => viewPage.evaluate(() => {
    const frame = document.getElementById('frame');
    const ratio = window.devicePixelRatio;
    const [shown, original] = ['view-shown', 'view-original'].map((id) => document.getElementById(id));
    return { frame: [frame.clientWidth * ratio, frame.clientHeight * ratio], shown: [shown.width, shown.height],
      original: [original.width, original.height] };
  });
  const fitted = (h) => h.shown[1] > 0 && h.shown[1] <= Math.ceil(h.frame[1]) && h.original[0] <= Math.ceil(h.frame[0]) &&
    h.original[0] > 0;
  const small = await until(held, fitted);
  check(fitted(small) && small.shown[1] < own[1] && Math.abs(small.shown[0] / small.shown[1] - own[0] / own[1]) < 0.02,
    'fitted on the phone: the canvases hold what the frame shows, at the picture\'s shape', JSON.stringify({ own, small }));
  await viewPage.select('#zoom', '1');
  const whole = await until(held, (h) => h.shown[0] === own[0] && h.shown[1] === own[1]);
  check(whole.shown[0] === own[0] && whole.shown[1] === own[1], 'at 1:1 the X680x0\'s picture has its own pixels',
    JSON.stringify({ own, whole }));
  // Zoomed past twice the X680x0's picture, the original has the file's own
  // pixels: at no zoom softer than the file.
  const big = path.join(work, 'view-big.png');
  fs.writeFileSync(big, png(2000, 1000, photo));
  const [bigResult] = await give(viewPage, [big]);
  await view(viewPage, bigResult.index);
  await viewPage.select('#zoom', '4');
  const sharp = await until(held, (h) => h.original[0] === 2000);
  check(sharp.original[0] === 2000 && sharp.original[1] === 1000, 'zoomed in, the original has the file\'s own pixels',
    JSON.stringify(sharp));
  await viewPage.select('#zoom', 'fit');
}

// Asks again until the answer passes (or five seconds have gone): the view's
// pictures come from its worker.
async function until(ask, pass) {
  let answer = await ask();
  for (let i = 0; i < 50 && !pass(answer); ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    answer = await ask();
  }
  return answer;
}

test('an option changed applies to the picture in view: it is saved again, as eel-save saves it so', async () => {
  await setOptions(page, {});
  const picture = path.join(work, 'again.png');
  fs.copyFileSync(sky, picture);
  const [result] = await give(page, [picture]);
  await view(page, result.index);
  await page.select('#dither', 'none');
  await page.waitForFunction((i) => document.querySelectorAll('.result')[i].dataset.view.endsWith('.2') &&
    document.querySelectorAll('.result')[i].dataset.state === 'saved', { timeout: 60000 }, result.index);
  const [ecg, epl] = await download(page, downloads, result.index, ['again.ECG', 'again.EPL']);
  const reference = native(picture, ['--dither=none']);
  const line = await page.$eval('#view-line', (e) => e.textContent);
  check(ecg && ecg.equals(reference.ecg) && epl.equals(reference.epl) && line.includes('no dithering'),
    'saved again with the option: eel-save --dither none\'s pair', line);
  await setOptions(page, {});
});

test('apply to all: every picture saved again with the options in view', async () => {
  await setOptions(page, {});
  const files = ['all1', 'all2'].map((name, i) => {
    const file = path.join(work, `${name}.png`);
    fs.writeFileSync(file, png(30 + i, 20, photo));
    return file;
  });
  const given = await give(page, files);
  await view(page, given[1].index);
  await page.select('#dither', 'none');
  await page.waitForFunction((i) => document.querySelectorAll('.result')[i].dataset.view.endsWith('.2') &&
    document.querySelectorAll('.result')[i].dataset.state === 'saved', { timeout: 60000 }, given[1].index);
  const offered = await page.$eval('#apply-all', (b) => !b.hidden);
  await page.click('#apply-all');
  await page.waitForFunction((i) => document.querySelectorAll('.result')[i].dataset.view.endsWith('.2') &&
    document.querySelectorAll('.result')[i].dataset.state === 'saved', { timeout: 60000 }, given[0].index);
  const [ecg, epl] = await download(page, downloads, given[0].index, ['all1.ECG', 'all1.EPL']);
  const reference = native(files[0], ['--dither=none']);
  const hidden = await page.$eval('#apply-all', (b) => b.hidden);
  check(offered && hidden && ecg && ecg.equals(reference.ecg) && epl.equals(reference.epl),
    'the picture not in view saved again with the options in view: eel-save --dither none\'s pair');
  await setOptions(page, {});
});

test('a value typed is applied once complete: "200" typed key by key saves once; an invalid one keeps the last', async () => {
  await setOptions(page, {});
  const picture = path.join(work, 'typed.png');
  fs.copyFileSync(sky, picture);
  const [result] = await give(page, [picture]);
  await view(page, result.index);
  const made = () => page.evaluate((i) => document.querySelectorAll('.result')[i].dataset.view, result.index);
  const first = await made();
  await page.$eval('#colours', (e) => { e.value = ''; });
  await page.type('#colours', '200', { delay: 60 });
  await page.waitForFunction((i, was) => {
    const item = document.querySelectorAll('.result')[i];
    return item.dataset.view !== was && item.dataset.state === 'saved';
  }, { timeout: 60000 }, result.index, first);
  await new Promise((resolve) => setTimeout(resolve, 1200));
  const views = Number((await made()).split('.').pop()) - Number(first.split('.').pop());
  const [ecg, epl] = await download(page, downloads, result.index, ['typed.ECG', 'typed.EPL']);
  const reference = native(picture, ['--colors=200']);
  check(views === 1 && ecg && ecg.equals(reference.ecg) && epl.equals(reference.epl),
    'saved once, with 200 colours, as eel-save --colors 200', `saved ${views} times`);
  // Then an invalid value: its error, and the last good pair kept in view.
  const good = await made();
  await page.$eval('#colours', (e) => { e.value = ''; });
  await page.type('#colours', '300', { delay: 60 });
  await page.waitForFunction(() => document.getElementById('colors-error').textContent !== '', { timeout: 10000 });
  await new Promise((resolve) => setTimeout(resolve, 1200));
  const [again] = await download(page, downloads, result.index, ['typed.ECG']);
  check((await made()) === good && again && again.equals(reference.ecg),
    'an invalid value saves nothing and leaves the last good pair', await page.$eval('#colors-error', (e) => e.textContent));
  await setOptions(page, {});
});

test('a Content Security Policy that allows only the page\'s own files', async () => {
  check(await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content.includes("default-src 'self'")),
    'a Content Security Policy that allows only the page\'s own files');
});

test('a true-colour PNG gives eel-save\'s pair byte for byte, for the defaults and other options; the question', async () => {
  // A true-colour PNG: byte for byte what eel-save writes, for the defaults
  // and for other options.
  const cases = [
    { name: 'defaults', options: {}, args: [] },
    { name: 'no dithering, 40 colours, fit 60x30', options: { dither: 'none', colours: '40', fitWidth: '60', fitHeight: '30' },
      args: ['--dither=none', '--colors=40', '--fit=60x30'] },
    { name: 'ordered dithering, 256 colours given', options: { dither: 'ordered', colours: '256' },
      args: ['--dither=ordered', '--colors=256'] },
    { name: 'Atkinson at 60 %', options: { dither: 'atkinson', strength: '60' }, args: ['--dither=atkinson', '--dither-strength=60'] },
    { name: 'blue noise', options: { dither: 'blue-noise' }, args: ['--dither=blue-noise'] },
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
    // What the page shows is what the pair shows.
    const shownNow = async () => {
      const data = await page.evaluate(() => {
        const canvas = document.getElementById('view-shown');
        const copy = new OffscreenCanvas(canvas.width, canvas.height);
        copy.getContext('2d').drawImage(canvas, 0, 0);
        return [...copy.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data];
      });
      const got = [];
      for (let k = 0; k < data.length; k += 4) got.push([data[k], data[k + 1], data[k + 2]]);
      return JSON.stringify(got);
    };
    const want = JSON.stringify(ecg ? shownColours(ecg, epl) : []);
    check(await shownNow() === want, `the page shows the pair's colours (${c.name})`);
    if (c.name === 'defaults') {
      // Saved again, the same name asks nothing: each save has a folder of
      // its own.
      const [quiet] = await give(page, [sky]);
      check(quiet.links.length === 3 && !(await page.$eval('#box', (b) => b.open)), 'the same picture again: no question',
        quiet.line);
      // The first put in view again: shown from its PNG now, the same colours.
      await view(page, result.index);
      check(await shownNow() === want, 'shown again from its PNG: the pair\'s colours');
      // A palette file placed first: the plug-in asks before it is replaced.
      const place = () => page.evaluate(() => window.vostrelWorker.postMessage({ kind: 'place', name: 'sky.EPL' }));
      await place();
      const answered = give(page, [sky]);
      await page.waitForSelector('#box[open]', { timeout: 30000 });
      const question = await page.$eval('#box-text', (e) => e.textContent);
      check(/^パレットファイル「\/out\/[0-9]+\/sky\.EPL」がすでに存在します。/.test(question),
        'the plug-in\'s question, in Japanese, with the path', question);
      await page.click('#box-no');
      const [declined] = await answered;
      check(declined.links.length === 0 && declined.line.includes('was kept'), 'answered No: nothing saved', declined.line);
      await place();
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
});

test('the files the module reads (PNG, GIF, BMP, TIFF, WebP, JPEG at its size) give eel-save\'s pair byte for byte', async () => {
  await setOptions(page, {});
  // ImageMagick's convert, to a format named before the file (PNG24:...).
  const im = (name, args, format = '') => {
    const file = path.join(work, name);
    execFileSync('convert', [...args, format + file]);
    return file;
  };
  const made = (name, bytes) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    return file;
  };
  const swirl = ['-size', '96x64', 'gradient:red-blue', '-swirl', '90'];
  const gamma = (value) => chunk('gAMA', Buffer.from([0, 0, 0, 0].map((_, i) => (Math.round(value * 100000) >> (24 - 8 * i)) & 255)));
  const cases = [
    ['TIFF in strips', im('strips.tif', [...swirl, '-compress', 'lzw'])],
    ['TIFF in tiles', im('tiles.tif', [...swirl, '-define', 'tiff:tile-geometry=32x32', '-compress', 'zip'])],
    // A JPEG kept at its own size is read by the module too; one on its side.
    ['JPEG at its own size', im('own.jpg', [...swirl, '-quality', '90'])],
    ['JPEG of orientation 6', made('side.jpg', (() => {
      // The EXIF orientation in an APP1 segment of its own after the SOI.
      const bytes = fs.readFileSync(im('side-plain.jpg', [...swirl, '-quality', '90']));
      const exif = Buffer.from('4d4d002a00000008000101120003000000010006000000000000', 'hex');
      const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 0]), Buffer.from('Exif\0\0', 'latin1'), exif]);
      app1.writeUInt16BE(app1.length - 2, 2);
      return Buffer.concat([bytes.subarray(0, 2), app1, bytes.subarray(2)]);
    })())],
    // ImageMagick writes gAMA and cHRM of sRGB's values.
    ['ImageMagick PNG with gAMA and cHRM', im('swirl.png', [...swirl, '-type', 'TrueColor'], 'PNG24:')],
    ['PNG of gamma 1.0', made('linear.png', png(40, 30, photo, null, [gamma(1.0)]))],
    ['16-bit grey PNG', im('grey16.png', ['-size', '64x48', 'gradient:', '-colorspace', 'Gray', '-depth', '16'], 'PNG:')],
    ['1x1 palette PNG', made('dot.png', png(1, 1, () => [0], [[0, 8, 0]]))],
    ['palette PNG with a colour given twice', made('twice.png', png(12, 6, (x, y) => [(x + y) % 3],
      [[10, 20, 30], [40, 50, 60], [10, 20, 30]]))],
    ['true-colour PNG with an ICC profile', made('adobe.png', png(32, 32, (x, y) => [(x * 8) % 256, 255 - y * 8, (x * y * 3) % 256],
      null, [iccp(adobeRgbProfile())]))],
    ['palette PNG with an ICC profile', made('tiles-icc.png', png(16, 8, (x, y) => [(x + y * 3) % 8],
      Array.from({ length: 8 }, (_, i) => [i * 36, 255 - i * 30, (i * 90) % 256]), [iccp(adobeRgbProfile())]))],
    ['PNG of BT.2020 linear code points (cICP)', made('cicp.png', png(40, 30, photo, null, [chunk('cICP', Buffer.from([9, 8, 0, 1]))]))],
    ['WebP', im('swirl.webp', [...swirl, '-quality', '85'])],
    ['WebP lossless with alpha', im('clear.webp', [...swirl, '-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '60%',
      '+channel', '-define', 'webp:lossless=true'])],
    ['animated WebP', im('moving.webp', ['-delay', '10', '-size', '40x30', 'gradient:red-blue', 'gradient:green-yellow'])],
    ['GIF', im('swirl-gif.gif', [...swirl, '-colors', '64'])],
    ['BMP of 24 bits', im('swirl24.bmp', swirl, 'BMP3:')],
    ['BMP of 8 bits', im('swirl8.bmp', [...swirl, '-colors', '100', '-type', 'Palette'], 'BMP3:')],
  ];
  for (const [name, file] of cases) {
    const stem = path.basename(file).replace(/\.[^.]*$/, '');
    const [result] = await give(page, [file]);
    check(result.links.length === 3, `${name}: saved`, result.line);
    if (stem === 'side') check(result.line.includes('64 x 96'), 'the JPEG on its side is turned upright', result.line);
    const [ecg, epl] = await linked(page, result.index, [`${stem}.ECG`, `${stem}.EPL`]);
    const reference = native(file, []);
    check(ecg !== null && epl !== null && ecg.equals(reference.ecg) && epl.equals(reference.epl),
      `${name}: eel-save's ECG and EPL byte for byte`, result.line);
  }
  // A TIFF, which the browser does not decode, is shown in the view all
  // the same (the module's reading of it).
  const original = await page.evaluate(() => {
    const canvas = document.getElementById('view-original');
    return !canvas.hidden && canvas.width > 0;
  });
  check(original, 'the TIFF\'s original is shown in the view');
});

test('values the host library refuses: its text beside the field, nothing saved until fixed', async () => {
  // Values the host library refuses: its own text beside the field, and
  // nothing saved until the value is fixed; then the picture is saved.
  {
    const refused = [
      { options: { colours: '0' }, field: '#colors-error', says: 'A number from 2 to 256, not 0.' },
      { options: { colours: '17.5' }, field: '#colors-error', says: 'A number from 2 to 256, not 17.5.' },
      { options: { fitWidth: '60' }, field: '#fit-error',
        says: 'A width and a height, each from 1 to 65535.' },
      { options: { dither: 'ordered', strength: '50' }, field: '#strength-error',
        says: 'The strength is for the modes that diffuse the error only.' },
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
});

test('pictures dropped on the page, as a file manager drops them', async () => {
  // Pictures dropped on the page, as a file manager drops them.
  await setOptions(page, {}); // at their own size, as eel-save keeps them without options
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
      document.querySelectorAll('.result')[n].dataset.state === 'saved', { timeout: 30000 }, before);
    const [ecg, epl] = await download(page, downloads, before, ['dropped.ECG', 'dropped.EPL']);
    const reference = native(dropped);
    const line = await page.$$eval('.result .line', (all, n) => all[n].textContent, before);
    check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl), 'a dropped picture is saved as a chosen one is',
      line);
  }
});

test('a palette picture: every pixel shows the colour it shows through eel-save', async () => {
  await setOptions(page, {}); // at its own size, as eel-save keeps it without options
  // A palette picture: every pixel shows the colour it shows through eel-save.
  // Its entries in no order the pixels would give (the first pixel uses 5).
  const palette = Array.from({ length: 16 }, (_, i) => [i * 17, 255 - i * 13, (i * 71) % 256]);
  const indexed = path.join(work, 'tiles.png');
  fs.writeFileSync(indexed, png(40, 24, (x, y) => [((x >> 2) + (y >> 1) + 5) % 16], palette));
  {
    const [result] = await give(page, [indexed]);
    const [ecg, epl] = await download(page, downloads, result.index, ['tiles.ECG', 'tiles.EPL']);
    const reference = native(indexed);
    check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl),
      'a palette PNG keeps its own palette and indices: eel-save\'s pair byte for byte', result.line);
    // Its palette shown beside it, each entry as the X680x0 shows it.
    const shownPalette = await page.$eval('#view-palette', (c) => [...c.getContext('2d').getImageData(0, 0, 16, 16).data]);
    const widen = (v) => (v << 3) | (v >> 2);
    let wrong = 0;
    for (let i = 0; i < 256; ++i) {
      const word = epl.readUInt16BE(2 * i);
      const want = [widen((word >> 6) & 31), widen(word >> 11), widen((word >> 1) & 31)];
      if (want.some((v, k) => v !== shownPalette[4 * i + k])) ++wrong;
    }
    check(wrong === 0, 'its 256 colours shown as the X680x0 shows them', `${wrong} entries differ`);
  }
  // A palette whose colours fall together on the X680x0 (64 greys on 8):
  // reduced and dithered with a note, as eel-save does; kept at a choice,
  // as eel-save --keep-palette keeps it.
  const greys = Array.from({ length: 64 }, (_, i) => [i, i, i]);
  const ramp = path.join(work, 'ramp.png');
  fs.writeFileSync(ramp, png(64, 4, (x) => [x], greys));
  for (const keep of [false, true]) {
    if (keep) {
      await page.$eval('#keep-palette', (e) => { e.checked = true; e.dispatchEvent(new Event('change', { bubbles: true })); });
    }
    try {
      const [result] = await give(page, [ramp]);
      const [ecg, epl] = await download(page, downloads, result.index, ['ramp.ECG', 'ramp.EPL']);
      const reference = native(ramp, keep ? ['--keep-palette'] : []);
      const notes = await page.$eval('#view-notes', (e) => e.textContent);
      check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl) &&
        notes.includes('fall on 8 of the X680x0') === !keep,
      `a palette that falls together, ${keep ? 'kept at a choice' : 'reduced'}: eel-save's pair`, `${result.line} / ${notes}`);
    } finally {
      await page.$eval('#keep-palette', (e) => { e.checked = false; e.dispatchEvent(new Event('change', { bubbles: true })); });
    }
  }
});

test('a JPEG comes out close to eel-save\'s', async () => {
  // A JPEG: the browser's decoder differs slightly from libjpeg-turbo's.
  // At its own size, as eel-save keeps it without options (whatever the
  // tests before left set).
  await setOptions(page, {});
  const jpeg = path.join(work, 'photo.jpg');
  execFileSync('convert', [sky, '-quality', '90', jpeg]);
  {
    const [result] = await give(page, [jpeg]);
    const [ecg, epl] = await download(page, downloads, result.index, ['photo.ECG', 'photo.EPL']);
    const reference = native(jpeg);
    const value = ecg && epl ? psnr(shownColours(ecg, epl), shownColours(reference.ecg, reference.epl)) : 0;
    check(value >= 30, 'a JPEG comes out close to eel-save\'s', `PSNR between the two as shown: ${value.toFixed(2)} dB`);
  }
  // One to be shrunk, stored on its side (EXIF orientation 6: turned a
  // quarter clockwise): decoded smaller, as eel-save decodes it, upright,
  // and its line names its own size.
  const large = path.join(work, 'large.png');
  fs.writeFileSync(large, png(1600, 1200, (x, y) => photo((x * 96) / 1600, (y * 64) / 1200)));
  const side = path.join(work, 'side.jpg');
  execFileSync('convert', [large, '-quality', '90', side]);
  const exif = Buffer.from('4d4d002a00000008000101120003000000010006000000000000', 'hex');
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 0]), Buffer.from('Exif\0\0', 'latin1'), exif]);
  app1.writeUInt16BE(app1.length - 2, 2);
  const bytes = fs.readFileSync(side);
  fs.writeFileSync(side, Buffer.concat([bytes.subarray(0, 2), app1, bytes.subarray(2)]));
  // And one stored upright, whose pixels come straight out of the frame.
  const upright = path.join(work, 'upright.jpg');
  execFileSync('convert', [large, '-quality', '90', upright]);
  await setOptions(page, { fitWidth: '200', fitHeight: '200' });
  try {
    for (const c of [{ file: side, stem: 'side', line: /1200 x 1600 shrunk to 150 x 200/ },
      { file: upright, stem: 'upright', line: /1600 x 1200 shrunk to 200 x 150/ }]) {
      const [result] = await give(page, [c.file]);
      const [ecg, epl] = await download(page, downloads, result.index, [`${c.stem}.ECG`, `${c.stem}.EPL`]);
      const reference = native(c.file, ['--fit=200x200']);
      const value = ecg && epl && ecg.length === reference.ecg.length
        ? psnr(shownColours(ecg, epl), shownColours(reference.ecg, reference.epl)) : 0;
      check(value >= 30, `a JPEG to be shrunk (${c.stem}) comes out close to eel-save's`,
        `PSNR between the two as shown: ${value.toFixed(2)} dB`);
      check(c.line.test(result.line), `its line names its own size, upright (${c.stem})`, result.line);
    }
  } finally {
    await setOptions(page, {});
  }
});

test('the original in view is upright in every EXIF orientation', async () => {
  // Four quadrants of their own colours, upright; each file stores them
  // turned and says by its orientation how to turn them back.
  const quadrants = [[220, 30, 30], [30, 200, 30], [30, 30, 220], [230, 220, 30]]; // TL, TR, BL, BR
  const upright = path.join(work, 'quadrants.png');
  fs.writeFileSync(upright, png(96, 64, (x, y) => quadrants[(y < 32 ? 0 : 2) + (x < 48 ? 0 : 1)]));
  const stored = { 1: [], 3: ['-rotate', '180'], 6: ['-rotate', '-90'], 8: ['-rotate', '90'] };
  await setOptions(page, {});
  for (const orientation of [1, 3, 6, 8]) {
    const file = path.join(work, `turned${orientation}.jpg`);
    execFileSync('convert', [upright, ...stored[orientation], '-quality', '95', file]);
    // The EXIF orientation, in an APP1 segment of its own after the SOI.
    const exif = Buffer.from(`4d4d002a000000080001011200030000000100${orientation.toString(16).padStart(2, '0')}000000000000`, 'hex');
    const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, 0, 0]), Buffer.from('Exif\0\0', 'latin1'), exif]);
    app1.writeUInt16BE(app1.length - 2, 2);
    const bytes = fs.readFileSync(file);
    fs.writeFileSync(file, Buffer.concat([bytes.subarray(0, 2), app1, bytes.subarray(2)]));
    const [result] = await give(page, [file]);
    await view(page, result.index);
    await page.waitForFunction(() => !document.getElementById('view-original').hidden, { timeout: 30000 });
    const seen = await page.evaluate(() => {
      const original = document.getElementById('view-original');
      const canvas = document.createElement('canvas');
      canvas.width = original.width;
      canvas.height = original.height;
      const context = canvas.getContext('2d');
      context.drawImage(original, 0, 0);
      const at = (fx, fy) => [...context.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data.slice(0, 3)];
      return { size: [canvas.width, canvas.height], colours: [at(0.25, 0.25), at(0.75, 0.25), at(0.25, 0.75), at(0.75, 0.75)] };
    });
    const near = seen.colours.every((c, i) => c.every((v, k) => Math.abs(v - quadrants[i][k]) <= 40));
    check(near && seen.size[0] > seen.size[1], `the original of orientation ${orientation} is upright`, JSON.stringify(seen));
  }
});

test('a colour-managed JPEG: decoded by the browser within 3/255 of eel-save, its profile applied', async () => {
  await setOptions(page, {}); // at their own size, as eel-save keeps them without options
  // What eel-save's readers give (lcms2 to sRGB), and what the page decodes.
  const eelDecoded = (file) => {
    const ppm = execFileSync(path.join(path.dirname(eelSave), 'decode_picture'), [file]);
    const header = ppm.toString('latin1', 0, 40).match(/^P6\n(\d+) (\d+)\n255\n/);
    return ppm.subarray(header[0].length);
  };
  const pageDecoded = (file) => page.evaluate(async (base64, name) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const worker = window.vostrelWorker;
    return new Promise((resolve) => {
      const listen = (event) => {
        if (event.data.kind !== 'decoded') return;
        worker.removeEventListener('message', listen);
        resolve([...event.data.rgba].filter((_, i) => i % 4 !== 3));
      };
      worker.addEventListener('message', listen);
      worker.postMessage({ kind: 'decode', file: new File([bytes], name, { type: 'image/png' }) });
    });
  }, fs.readFileSync(file).toString('base64'), path.basename(file));
  // How far the page's decoding of a picture is from eel-save's, and how far
  // its profile moves eel-save's colours (against the picture without it).
  const apart = async (file, withoutProfile) => {
    const reference = eelDecoded(file);
    const decoded = await pageDecoded(file);
    const raw = eelDecoded(withoutProfile);
    let most = 0;
    let moved = 0;
    for (let i = 0; i < reference.length; ++i) {
      most = Math.max(most, Math.abs(reference[i] - decoded[i]));
      moved = Math.max(moved, Math.abs(reference[i] - raw[i]));
    }
    return { most, moved, sameSize: decoded.length === reference.length };
  };
  const vivid = (x, y) => [(x * 8) % 256, 255 - y * 8, (x * y * 3) % 256];
  const unconverted = path.join(work, 'adobe-raw.png');
  fs.writeFileSync(unconverted, png(32, 32, vivid));
  // A JPEG with the profile, at its own size: its pixels straight out of the
  // browser's decoder, converted all the same.
  const icc = path.join(work, 'adobe.icc');
  fs.writeFileSync(icc, Buffer.from(adobeRgbProfile()));
  const jpeg = path.join(work, 'adobe.jpg');
  execFileSync('convert', [unconverted, '-quality', '95', '-profile', icc, jpeg]);
  const rawJpeg = path.join(work, 'adobe-raw.jpg');
  execFileSync('convert', [unconverted, '-quality', '95', rawJpeg]);
  {
    const { most, moved, sameSize } = await apart(jpeg, rawJpeg);
    check(moved >= 20 && sameSize && most <= 3, 'a JPEG with the profile: the page decodes it within 3/255 a channel of eel-save',
      `at most ${most}/255; the profile moves ${moved}/255`);
  }
  // For the screen: a JPEG decoded at its own size, and a WebP, are read by
  // the module; one decoded at a half is decoded by the browser as stored and
  // its colours converted by the module by its profile, as eel-save converts
  // them: every pair is eel-save's (the half one was 108/255 apart with the
  // browser's own conversion).
  const cases = [
    ['adobe-screen.jpg', ['-resize', '1200x800!', '-quality', '92', '-profile', icc]],
    ['adobe-half.jpg', ['-resize', '4000x3000!', '-quality', '92', '-profile', icc]],
    ['adobe-screen.webp', ['-resize', '600x400!', '-quality', '92', '-profile', icc]],
  ];
  await setOptions(page, { size: '512' });
  try {
    for (const [name, args] of cases) {
      const file = path.join(work, name);
      execFileSync('convert', [unconverted, ...args, file]);
      const [result] = await give(page, [file]);
      const stem = name.replace(/\.[^.]*$/, '');
      const [ecg, epl] = result.links.length > 0 ? await linked(page, result.index, [`${stem}.ECG`, `${stem}.EPL`]) : [null, null];
      const reference = native(file, ['--screen=512x512']);
      const shown = ecg ? shownColours(ecg, epl) : [];
      const want = shownColours(reference.ecg, reference.epl);
      let worst = shown.length === want.length ? 0 : 255;
      for (let i = 0; i < shown.length && worst < 255; ++i)
        for (let k = 0; k < 3; ++k) worst = Math.max(worst, Math.abs(shown[i][k] - want[i][k]));
      check(ecg && ecg.equals(reference.ecg) && epl.equals(reference.epl), `${name} for the screen: eel-save's pair byte for byte`,
        `${result.line}; shown colours at most ${worst}/255 apart`);
    }
  } finally {
    await setOptions(page, {});
  }
});

test('several pictures: every pair, and one ZIP of them all', async () => {
  // Several pictures: every pair, and one ZIP of them all.
  const many = ['one', 'two', 'three'].map((name, i) => {
    const file = path.join(work, `${name}.png`);
    fs.writeFileSync(file, png(30 + i, 20, (x, y) => [(x * 8 + i * 40) % 256, y * 12, (x + y) * 4]));
    return file;
  });
  // The same name again, from another folder (two cameras' IMG_0001): its
  // pair is one~2 in the ZIP.
  const other = path.join(work, 'other');
  fs.mkdirSync(other, { recursive: true });
  fs.writeFileSync(path.join(other, 'one.png'), png(17, 9, photo));
  many.push(path.join(other, 'one.png'));
  {
    const results = await give(page, many);
    check(results.every((r) => r.links.length === 3), 'several pictures: each gets its ECG, EPL and preview',
      results.map((r) => r.links.join(' ')).join('; '));
    // Where the browser has the cores and the memory, the saving worker's
    // helpers prepare the next picture while one is saved: the second was
    // prepared ahead; every pair is still eel-save's byte for byte.
    const { cores, memory } = await page.evaluate(() => ({ cores: navigator.hardwareConcurrency, memory: navigator.deviceMemory }));
    const stages = await page.$$eval('.result', (all, n) => all.slice(n).map((e) => JSON.parse(e.dataset.stages || '{}')),
      results[0].index);
    if (Math.min(2, cores - 2, Math.floor((memory || 4) / 4)) >= 2)
      check(stages[1].ahead === 1, 'the second picture was prepared ahead, by a helper', JSON.stringify(stages[1]));
    for (const [i, file] of many.slice(0, 3).entries()) {
      const stem = path.basename(file, '.png');
      const [ecg, epl] = await linked(page, results[i].index, [`${stem}.ECG`, `${stem}.EPL`]);
      const reference = native(file, []);
      check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl), `${stem}: eel-save's pair byte for byte`,
        results[i].line);
    }
    const { name: zipName, bytes: zipped } = await context.downloadLink(page, downloads, '#zip');
    const listing = zipped
      ? execFileSync('unzip', ['-Z1', path.join(downloads, zipName)]).toString().trim().split('\n').sort() : [];
    for (const name of ['one', 'two', 'three', 'one~2'])
      check(listing.includes(`${name}.ECG`) && listing.includes(`${name}.EPL`), `the ZIP holds ${name}.ECG and ${name}.EPL`,
        listing.join(' '));
    const test = execFileSync('unzip', ['-t', path.join(downloads, zipName)]).toString();
    check(test.includes('No errors detected'), 'the ZIP is sound', test.trim().split('\n').pop());
  }
});

test('a ZIP that cannot be made: its line, the link not left busy, and the next click makes it', async () => {
  const { page: own, downloads: ownDownloads } = await openPage();
  await setOptions(own, {});
  const files = ['first', 'second'].map((name, i) => {
    const file = path.join(work, `${name}.png`);
    fs.writeFileSync(file, png(24, 16, (x, y) => [x * 10, y * 15, i * 100]));
    return file;
  });
  await give(own, files);
  // The ZIP's worker fails the first time (as one does whose script cannot
  // be had, or that runs out of memory): its error event instead of its
  // answer.
  await own.evaluate(() => {
    const Real = window.Worker;
    let failed = false;
    window.Worker = class extends Real {
      constructor(url, options) {
        super(url, options);
        if (failed || !String(url).includes('zip-worker')) return;
        failed = true;
        this.postMessage = () => setTimeout(() => this.dispatchEvent(new ErrorEvent('error', { message: 'failed' })), 0);
      }
    };
  });
  await own.click('#zip');
  await own.waitForFunction(() => /ZIP could not be made/.test(document.getElementById('status').textContent),
    { timeout: 20000 });
  check(!(await own.$eval('#zip', (a) => a.hasAttribute('aria-busy'))), 'the ZIP link is not left busy');
  const { name, bytes } = await context.downloadLink(own, ownDownloads, '#zip');
  const listing = bytes ? execFileSync('unzip', ['-Z1', path.join(ownDownloads, name)]).toString().trim().split('\n') : [];
  check(['first.ECG', 'first.EPL', 'second.ECG', 'second.EPL'].every((n) => listing.includes(n)),
    'the next click makes the ZIP', listing.join(' '));
  await own.close();
});

test('a name in the ZIP stays its pair\'s: when saving again fails, and after a cancel', async () => {
  const { page: own, downloads: ownDownloads } = await openPage();
  try {
    const folders = ['first', 'second', 'third'].map((name) => {
      const folder = path.join(work, `names-${name}`);
      fs.mkdirSync(folder, { recursive: true });
      return folder;
    });
    const pictures = folders.map((folder, i) => {
      const file = path.join(folder, 'kept.png');
      fs.writeFileSync(file, png(20 + i, 12, (x, y) => [(x * 9 + i * 70) % 256, y * 20, (x + y + i) * 5]));
      return file;
    });
    // At the pictures' own size, so that the large one below takes long
    // enough to be cancelled.
    await setOptions(own, {});
    const [first] = await give(own, [pictures[0]]);
    // Saved again with another option, the plug-in asks (a palette file
    // placed first) and is answered No: the pair before stays, its name too.
    await view(own, first.index);
    await own.evaluate(() => window.vostrelWorker.postMessage({ kind: 'place', name: 'kept.EPL' }));
    await setOptions(own, { colours: '128' });
    await own.waitForSelector('#box[open]', { timeout: 30000 });
    await own.click('#box-no');
    await own.waitForFunction((i) => document.querySelectorAll('.result')[i].dataset.state !== 'working',
      { timeout: 30000 }, first.index);
    // Still saved, its thumbnail shown, its line saying what was kept.
    const after = await own.evaluate((i) => {
      const item = document.querySelectorAll('.result')[i];
      return { state: item.dataset.state, thumbnail: !item.querySelector('canvas.thumbnail').hidden,
        line: item.querySelector('.line').textContent };
    }, first.index);
    check(after.state === 'saved' && after.thumbnail && after.line.includes('was kept'),
      'saving again declined: the picture keeps its pair, and its line says so', JSON.stringify(after));
    // The others with the option kept (set back, it would save the first
    // again).
    await give(own, [pictures[1]]);
    // Cancelled while a picture is in hand: the worker is started anew, and
    // still knows the names taken.
    const held = path.join(work, 'names-held.png');
    fs.writeFileSync(held, png(2400, 2400, (x, y) => [(x * 7 + y) % 256, (y * 5) % 256, (x ^ y) % 256]));
    await (await own.$('#picture')).uploadFile(held);
    await own.waitForFunction(() => !document.getElementById('progress').hidden &&
      document.getElementById('progress').value > 20, { timeout: 60000 });
    await own.click('#cancel');
    const readyAgain = await ready(own, 'Ready').then(() => true, () => false);
    // What the page says when it is not ready again.
    const state = await own.evaluate(() => ({ status: document.getElementById('status').textContent,
      lines: [...document.querySelectorAll('.result')].map((r) => `${r.dataset.state}: ${r.querySelector('.line').textContent}`) }));
    check(readyAgain, 'ready again after the cancel', JSON.stringify(state));
    await give(own, [pictures[2]]);
    const { name: zipName, bytes: zipped } = await context.downloadLink(own, ownDownloads, '#zip');
    const listing = zipped
      ? execFileSync('unzip', ['-Z1', path.join(ownDownloads, zipName)]).toString().trim().split('\n').sort() : [];
    check(JSON.stringify(listing) === JSON.stringify(['kept.ECG', 'kept.EPL', 'kept~2.ECG', 'kept~2.EPL', 'kept~3.ECG',
      'kept~3.EPL']), 'three pairs of one name: kept, kept~2 and kept~3', listing.join(' '));
    const inZip = (name) => execFileSync('unzip', ['-p', path.join(ownDownloads, zipName), name]);
    const fewer = ['--colors=128'];
    check(zipped && inZip('kept.ECG').equals(native(pictures[0]).ecg) &&
      inZip('kept~2.ECG').equals(native(pictures[1], fewer).ecg) && inZip('kept~3.ECG').equals(native(pictures[2], fewer).ecg),
    'each name holds its own picture\'s pair');
  } finally {
    await own.close();
  }
});

test('all pairs as a disk image: eel-save --disk\'s image byte for byte, with the same time', async () => {
  await setOptions(page, {});
  const named = ['sunrise', 'meadow'].map((name, i) => {
    const file = path.join(work, `${name}.png`);
    fs.writeFileSync(file, png(40 + i, 30, (x, y) => [(x * 6 + i * 50) % 256, y * 8, (x + y) * 3]));
    return file;
  });
  // A page of its own, so that the disk holds these two pairs only.
  const { page: fresh, downloads: freshDownloads } = await openPage('en', '?time=1700000000');
  await setOptions(fresh, {});
  await give(fresh, named);
  await fresh.waitForSelector('#disks a.disk', { timeout: 30000 });
  const { name, bytes: disk } = await context.downloadLink(fresh, freshDownloads, '#disks a.disk');
  const out = fs.mkdtempSync(path.join(work, 'disk-'));
  execFileSync(eelSave, ['--disk', path.join(out, 'native.xdf'), ...named],
    { stdio: 'pipe', env: { ...process.env, SOURCE_DATE_EPOCH: '1700000000' } });
  check(name === 'vostrel-x68k.xdf' && disk !== null && disk.equals(fs.readFileSync(path.join(out, 'native.xdf'))),
    'the page\'s disk image equals eel-save\'s', name);
  // How full it is, and each download's size, as eel-save's summary says.
  const summary = execFileSync(eelSave, ['--disk', path.join(out, 'again.xdf'), ...named],
    { stdio: 'pipe', env: { ...process.env, SOURCE_DATE_EPOCH: '1700000000' } }).toString();
  const free = Number(/again\.xdf: 2 pairs, (\d+) bytes free/.exec(summary)?.[1]);
  const label = await fresh.$eval('#disks a.disk', (a) => a.textContent);
  check(label.includes(`(2 pairs, ${Math.floor(free / 1024)} KB free)`), 'the disk image\'s link says how full it is', label);
  await context.view(fresh, 0);
  const sizes = await fresh.$$eval('#view-downloads a', (all) => all.map((a) => a.textContent));
  check(sizes.some((t) => t === 'sunrise.ECG (1.2 KB)') && sizes.some((t) => t === 'sunrise.EPL (544 bytes)'),
    'each download says its size', sizes.join(' | '));
  await fresh.close();
});

test('a pair larger than a disk holds: left off the disk images with a line that says so', async () => {
  const { page: own } = await openPage('en', '?time=1700000000');
  await setOptions(own, { size: 'keep' });
  const small = path.join(work, 'small.png');
  fs.writeFileSync(small, png(40, 30, photo));
  // 1200 x 1100: an ECG of 1.32 MB, where a disk holds 1,250,304 bytes.
  const big = path.join(work, 'big.png');
  fs.writeFileSync(big, png(1200, 1100, (x, y) => [x % 256, y % 256, (x ^ y) % 256]));
  const results = await give(own, [small, big]);
  check(results.every((r) => r.links.length === 3), 'both pairs are saved', results.map((r) => r.line).join('; '));
  // At its own size, larger than the screens: the note eel-save gives it.
  await view(own, results[1].index);
  const notes = await own.$eval('#view-notes', (e) => e.textContent);
  check(notes.includes('larger than the X680x0\'s 512 x 512 screen in 256 colours'),
    'the big picture kept at its own size has eel-save\'s note on the screen', notes);
  await own.waitForSelector('#disks .disk-refused', { timeout: 30000 });
  const { links, lines } = await own.$eval('#disks', (holder) => ({
    links: [...holder.querySelectorAll('a.disk')].map((a) => a.download),
    lines: [...holder.querySelectorAll('.disk-refused')].map((line) => line.textContent),
  }));
  check(links.length === 1, 'the small pair still has its disk image', links.join(' '));
  check(lines.length === 1 && /^big\.ECG: not on the disk images: its pair of 1,3\d\d,\d\d\d bytes is larger than a disk holds \(1,250,304 bytes\)/.test(lines[0]),
    'the big pair\'s line names it and both sizes', lines.join(' | '));
  await own.close();
});

test('pictures not decoded: named, with what to do; hidden views stay hidden', async () => {
  const heic = path.join(work, 'phone.heic');
  fs.writeFileSync(heic, Buffer.concat([Buffer.from([0, 0, 0, 24]), Buffer.from('ftypheic'), Buffer.alloc(40)]));
  const tiff = path.join(work, 'scan.tif');
  fs.writeFileSync(tiff, Buffer.concat([Buffer.from('II*\0'), Buffer.alloc(40)]));
  const results = await give(page, [heic, tiff]);
  check(results[0].links.length === 0 && results[0].line.includes('HEIC picture') && results[0].line.includes('eel-save'),
    'a HEIC picture is named, with what to do', results[0].line);
  check(results[1].links.length === 0 && results[1].line.includes('damaged TIFF: it has no directory of a picture'),
    'a damaged TIFF: eel-save\'s reason', results[1].line);
  const shown = await page.evaluate((i) => [...document.querySelectorAll('.result')].slice(i)
    .map((e) => getComputedStyle(e.querySelector('canvas.thumbnail')).display), results[0].index);
  check(shown.every((d) => d === 'none'), 'a failed picture shows no empty thumbnail', shown.join(' '));
  // Text dropped instead of a picture: no batch of nothing.
  const before = await page.$eval('#status', (e) => e.textContent);
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.setData('text/plain', 'https://example.org/');
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  });
  const after = await page.$eval('#status', (e) => e.textContent);
  check(after === before && !after.includes('0 of 0'), 'dropped text starts nothing', after);
});

test('names for assistive technology: the fields, the views', async () => {
  await page.select('#size', 'box');  // the box's fields are shown for a box of one's own
  const tree = await page.accessibility.snapshot({ interestingOnly: false });
  await setOptions(page, {});
  const nodes = [];
  const walk = (n) => {
    nodes.push(n);
    for (const c of n.children || []) walk(c);
  };
  walk(tree);
  check(nodes.some((n) => n.role === 'spinbutton' && n.name === 'height'), 'the height field has a name');
  check(nodes.some((n) => n.role === 'image' && /as the X680x0 shows it/.test(n.name || '')), 'each view has a name',
    nodes.filter((n) => n.role === 'image').map((n) => n.name).slice(0, 3).join(' | '));
  // Each Remove names its picture; the slider says where the line stands in
  // words, without arrows in its name; a refused value marks its field,
  // which its error describes.
  const named = path.join(work, 'named.png');
  fs.writeFileSync(named, png(12, 10, photo));
  const [result] = await give(page, [named]);
  await view(page, result.index);
  const a11y = await page.evaluate((i) => ({
    remove: document.querySelectorAll('.result')[i].querySelector('.remove').getAttribute('aria-label'),
    slider: document.getElementById('split').getAttribute('aria-label'),
    value: document.getElementById('split').getAttribute('aria-valuetext'),
    described: document.getElementById('colours').getAttribute('aria-describedby'),
  }), result.index);
  check(a11y.remove === 'Remove named.png' && !/[◂▸]/.test(a11y.slider) && a11y.value === '50 % original' &&
    a11y.described === 'colors-error', 'Remove named, the slider in words, errors tied to fields', JSON.stringify(a11y));
  await setOptions(page, { colours: '0' });
  await page.waitForFunction(() => document.getElementById('colours').getAttribute('aria-invalid') === 'true', { timeout: 10000 });
  await setOptions(page, {});
  await page.waitForFunction(() => !document.getElementById('colours').hasAttribute('aria-invalid'), { timeout: 10000 });
  // + and - on the picture zoom it.
  await page.focus('#stage');
  await page.keyboard.press('+');
  const zoomed = await page.$eval('#zoom', (e) => e.value);
  await page.keyboard.press('-');
  check(zoomed !== 'fit' && (await page.$eval('#zoom', (e) => e.value)) === 'fit', 'zoom by keys', zoomed);
  // And by Ctrl and the wheel (a touchpad's pinch).
  const wheeled = await page.$eval('#stage', (stage) => {
    const r = stage.getBoundingClientRect();
    stage.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, ctrlKey: true, clientX: r.x + r.width / 2,
      clientY: r.y + r.height / 2, bubbles: true, cancelable: true }));
    return document.getElementById('zoom').value;
  });
  await page.select('#zoom', 'fit');
  check(wheeled !== 'fit', 'zoom by Ctrl and the wheel', wheeled);
  // And by two fingers on a touch screen: spread to four times their
  // distance, two steps (fit, 1:1, 2x); pinched back, fitted again.
  {
    const touch = await page.target().createCDPSession();
    const box = await page.$eval('#stage', (stage) => {
      const r = stage.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    const fingers = (d) => [{ x: box.x - d, y: box.y, id: 1 }, { x: box.x + d, y: box.y, id: 2 }];
    const pinch = async (from, to) => {
      await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: fingers(from) });
      for (let k = 1; k <= 8; ++k)
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: fingers(from + ((to - from) * k) / 8) });
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      return page.$eval('#zoom', (e) => e.value);
    };
    const spread = await pinch(20, 80);
    const closed = await pinch(80, 20);
    await touch.detach();
    await page.select('#zoom', 'fit');
    check(spread === '2' && closed === 'fit', 'zoom by a pinch on a touch screen', `${spread} ${closed}`);
  }
  // On a phone, the controls are 44 px high at least.
  await page.setViewport({ width: 375, height: 667 });
  const low = await page.evaluate(() => [...document.querySelectorAll('button, select, input, label.choose')]
    .filter((e) => e.offsetParent !== null && getComputedStyle(e).opacity !== '0' && e.getBoundingClientRect().height < 44)
    .map((e) => e.id || e.className || e.tagName));
  // One control to choose pictures, not a label beside the browser's button.
  const choosers = await page.evaluate(() => [...document.querySelectorAll('#drop label, #drop input, #drop button')]
    .filter((e) => e.offsetParent !== null && getComputedStyle(e).opacity !== '0' && e.getBoundingClientRect().width > 2).length);
  check(choosers === 1, 'one control to choose pictures', String(choosers));
  await page.setViewport({ width: 800, height: 600 }); // puppeteer's own
  check(low.length === 0, 'on a phone every control is 44 px high', low.join(' '));
});

test('a result removed, and all cleared: object URLs revoked, canvases gone, the worker\'s files none', async () => {
  const one = path.join(work, 'gone.png');
  fs.writeFileSync(one, png(12, 10, photo));
  const [result] = await give(page, [one]);
  await view(page, result.index);
  const urls = await page.$$eval('#view-downloads a[href^="blob:"]', (all) => all.map((a) => a.href));
  check(urls.length === 3, 'its downloads are object URLs', urls.join(' '));
  const fetchAll = (list) => page.evaluate(async (all) => Promise.all(all.map((u) => fetch(u).then(() => 'kept', () => 'revoked'))), list);
  const kept = await fetchAll(urls);
  check(kept.every((f) => f === 'kept'), 'before: its object URLs can be read', kept.join(' '));
  await page.evaluate((i) => [...document.querySelectorAll('.result')][i].querySelector('.remove').click(), result.index);
  const fetched = await fetchAll(urls);
  check(fetched.every((f) => f === 'revoked'), 'removed: its object URLs are revoked', fetched.join(' '));
  // The ZIP made of two pairs, then all cleared: its URL no longer answers,
  // and the status no longer counts the pictures gone.
  const two = ['zipped1.png', 'zipped2.png'].map((name) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, png(12, 10, photo));
    return file;
  });
  await give(page, two);
  await downloadLink(page, downloads, '#zip');
  const zipUrl = await page.$eval('#zip', (a) => a.href);
  await page.click('#clear');
  const zipAfter = await fetchAll([zipUrl]);
  const status = await page.$eval('#status', (e) => e.textContent);
  check(zipAfter[0] === 'revoked' && !/ saved\./.test(status), 'cleared: the ZIP\'s URL revoked, the status the page\'s own',
    `${zipAfter[0]} / ${status}`);
  const left = await page.evaluate(() => ({
    results: document.querySelectorAll('.result').length,
    canvases: [...document.querySelectorAll('canvas')].filter((c) => c.width * c.height > 0).length,
    viewer: document.getElementById('viewer').hidden,
  }));
  check(left.results === 0 && left.canvases === 0 && left.viewer, 'cleared: no result, no canvas with pixels, no view',
    JSON.stringify(left));
  const files = await page.evaluate(() => new Promise((resolve) => {
    const worker = window.vostrelWorker;
    const listen = (event) => {
      if (event.data.kind !== 'files') return;
      worker.removeEventListener('message', listen);
      resolve(event.data.list);
    };
    worker.addEventListener('message', listen);
    worker.postMessage({ kind: 'files' });
  }));
  check(files.length === 0, 'the worker\'s file system holds no file', files.join(' '));
});

test('cancel stops the picture in hand and drops the queue; the page goes on', async () => {
  // A picture large enough to be cancelled while it is reduced, and one behind it.
  const held = path.join(work, 'held.png');
  const later = path.join(work, 'later.png');
  fs.writeFileSync(held, png(2400, 2400, (x, y) => [(x * 7 + y) % 256, (y * 5) % 256, (x ^ y) % 256]));
  fs.writeFileSync(later, png(14, 10, photo));
  // One saved before it in the same batch, whose disk image must be offered
  // after the cancel (the disks are made when the queue is idle).
  const first = path.join(work, 'first.png');
  fs.writeFileSync(first, png(14, 10, photo));
  await page.evaluate(() => document.getElementById('clear').click());
  const before = await page.$$eval('.result', (all) => all.length) + 1;
  const input = await page.$('#picture');
  await input.uploadFile(first, held, later);
  await page.waitForFunction(() => /held\.png \(2 of 3\): reducing and dithering/.test(document.getElementById('stage-line').textContent),
    { timeout: 60000 });
  // How far it is, from the worker as the reducer goes.
  await page.waitForFunction(() => !document.getElementById('progress').hidden &&
    document.getElementById('progress').value > 20, { timeout: 60000 });
  // While it works, the status, the progress and Cancel are in the viewport
  // wherever the page is scrolled, on a desktop and on a phone.
  for (const size of [{ width: 1920, height: 1080 }, { width: 375, height: 667 }]) {
    await page.setViewport(size);
    for (const at of ['top', 'bottom']) {
      const bar = await page.evaluate((where) => {
        window.scrollTo(0, where === 'top' ? 0 : document.documentElement.scrollHeight);
        const r = document.getElementById('work-bar').getBoundingClientRect();
        const cancel = document.getElementById('cancel').getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, cancel: cancel.height > 0 && cancel.top >= 0 && cancel.bottom <= innerHeight,
          height: innerHeight, batch: !document.getElementById('batch-progress').hidden };
      }, at);
      check(bar.top >= 0 && bar.bottom <= bar.height && bar.cancel && bar.batch,
        `the status bar in view at ${size.width} x ${size.height}, scrolled to the ${at}`, JSON.stringify(bar));
    }
  }
  await page.setViewport({ width: 800, height: 600 }); // puppeteer's own
  // A picture still waiting can be removed: it leaves the queue.
  await page.evaluate((n) => [...document.querySelectorAll('.result')][n + 1].querySelector('.remove').click(), before);
  const waiting = await page.$$eval('.result', (all, n) => all.length - n, before);
  check(waiting === 1, 'a waiting picture removed leaves the queue', String(waiting));
  await page.click('#cancel');
  const lines = await page.$$eval('.result .line', (all, n) => all.slice(n).map((l) => l.textContent), before);
  check(lines.length === 1 && lines.every((l) => l.startsWith('Cancelled')), 'the one in hand is cancelled', lines.join(' | '));
  await ready(page, 'Ready');
  // The pair saved before the cancel is offered as a disk image.
  const disks = await page.waitForFunction(() => document.querySelectorAll('#disks a.disk').length > 0, { timeout: 30000 })
    .then(() => true, () => false);
  check(disks, 'after a cancel, the disk image of the pairs saved before it');
  const again = path.join(work, 'again.png');
  fs.writeFileSync(again, png(10, 10, photo));
  const [result] = await give(page, [again]);
  check(result.links.length === 3, 'and the page goes on', result.line);
});

test('a broken file: eel-save\'s reason and no download', async () => {
  const broken = path.join(work, 'broken.png');
  fs.writeFileSync(broken, Buffer.concat([png(10, 10, photo).subarray(0, 40), Buffer.from('no more')]));
  // What eel-save says of it, after its name.
  let said = '';
  try {
    execFileSync(eelSave, ['-o', path.join(work, 'broken.ECG'), broken], { stdio: 'pipe' });
  } catch (e) {
    said = e.stderr.toString().trim().replace(`eel-save: ${broken}: `, '');
  }
  const [result] = await give(page, [broken]);
  check(said.startsWith('damaged PNG') && result.links.length === 0 && result.line.includes(said),
    'a broken file: the reason eel-save gives, and no download', `${result.line} | ${said}`);
  // In Japanese on a Japanese page, as eel-save says it under a Japanese
  // locale: the reason's frame and words from the catalogue, libpng's own
  // words within it.
  const saidJapanese = (() => {
    try {
      execFileSync(eelSave, ['-o', path.join(work, 'broken.ECG'), broken], { stdio: 'pipe', env: { ...process.env, LC_ALL: 'ja_JP.UTF-8' } });
    } catch (e) {
      return e.stderr.toString().trim().replace(`eel-save: ${broken}: `, '');
    }
    return '';
  })();
  const { page: japanese } = await openPage('ja');
  try {
    const [inJapanese] = await give(japanese, [broken]);
    check(saidJapanese.startsWith('壊れた PNG です：') && inJapanese.line === `変換していません（${saidJapanese}）。`,
      'a broken file on the Japanese page: the reason in Japanese, as eel-save says it', `${inJapanese.line} | ${saidJapanese}`);
  } finally {
    await japanese.close();
  }
});

test('Japanese for a Japanese browser', async () => {
  // Japanese for a Japanese browser.
  {
    const { page: japanese } = await openPage('ja');
    const title = await japanese.$eval('h1', (h) => h.textContent);
    check(title === 'X680x0 用の画像', 'the page speaks Japanese to a Japanese browser', title);
    // A picture with a transparent colour (black, by tRNS): its note too.
    const japaneseSky = path.join(work, 'japanese.png');
    fs.writeFileSync(japaneseSky, png(96, 64, (x, y) => (x < 8 ? [0, 0, 0] : photo(x, y)), null,
      [chunk('tRNS', Buffer.from([0, 0, 0, 0, 0, 0]))]));
    const [said] = await give(japanese, [japaneseSky]);
    await context.view(japanese, said.index);
    const noteJa = await japanese.$eval('#view-notes', (e) => e.textContent);
    check(noteJa.includes('透明な部分は #000000 の上に置きました'), 'the module\'s note in Japanese', noteJa);
    check(said.line.includes('色に減色（誤差拡散）、japanese.ECG と japanese.EPL に変換しました（ダウンロードできます）'),
      'and says what it did in Japanese, converted and ready to download', said.line);
    // The document's title, the landmarks' and fields' names, the manifest in Japanese too.
    const names = await japanese.evaluate(() => ({
      title: document.title,
      labels: ['options', 'results', 'fit-width', 'fit-height'].map((id) => document.getElementById(id).getAttribute('aria-label')),
      language: document.querySelector('nav.languages').getAttribute('aria-label'),
      manifest: document.getElementById('manifest').getAttribute('href'),
    }));
    check(names.title === 'Vostrel：X680x0 用の画像' && names.labels.join() === 'オプション,画像,幅,高さ' &&
      names.language === '言語' && names.manifest === 'manifest-ja.webmanifest', 'the title, names and manifest in Japanese',
      JSON.stringify(names));
    // An option's error beside its field, in Japanese and in the page's terms
    // (no command-line flag), and again in English after the switch.
    await context.setOptions(japanese, { colours: '0' });
    await japanese.waitForFunction(() => document.getElementById('colors-error').textContent !== '', { timeout: 10000 });
    const errorJa = await japanese.$eval('#colors-error', (e) => e.textContent);
    check(errorJa === '2 から 256 までの数を指定してください（0 は指定できません）。', 'an option\'s error in Japanese', errorJa);
    // The dithering modes as the module lists them, in the page's words.
    const modes = await japanese.$$eval('#dither option', (all) => all.map((o) => `${o.value}:${o.textContent}`));
    check(modes.length === 5 && modes[0] === 'diffusion:誤差拡散', 'the dithering modes from the module, in Japanese', modes.join(' '));
    const manifestJa = await japanese.evaluate(async () => (await fetch('manifest-ja.webmanifest')).json());
    check(manifestJa.lang === 'ja' && manifestJa.name.includes('X680x0'), 'a Japanese manifest', JSON.stringify(manifestJa).slice(0, 80));
    await japanese.click('[data-language="en"]');
    check(await japanese.$eval('h1', (h) => h.textContent) === 'Pictures for the X680x0', 'and English at a click');
    const line = await japanese.$$eval('.result .line', (all, n) => all[n].textContent, said.index);
    check(line.includes('saved japanese.ECG and japanese.EPL'), 'the lines written before the switch too', line);
    const noteEn = await japanese.$eval('#view-notes', (e) => e.textContent);
    check(noteEn.includes('transparency dropped: laid on #000000'), 'and the notes', noteEn);
    await japanese.waitForFunction(() => document.getElementById('colors-error').textContent.startsWith('A number'), { timeout: 10000 });
    await context.setOptions(japanese, {});
    await japanese.close();
  }
});

test('too large for an ECG file: its line, no download', async () => {
  // Too large for an ECG file: its line, no download.
  await setOptions(page, {});
  {
    const wide = path.join(work, 'wide.png');
    fs.writeFileSync(wide, png(70000, 1, (x) => [x % 256, 0, 0]));
    const [result] = await give(page, [wide]);
    check(result.links.length === 0 && result.line.includes('70000 x 1') && result.line.includes('65535 x 65535') &&
      result.line.includes('268,435,456 pixels'),
      'a picture too large for an ECG file: its line and no download', result.line);
  }
  // The size option counts, as in eel-save: 70000 x 10 fitted to the 512
  // screen is no longer too large; the module's reader shrinks it as it
  // reads, and the pair is eel-save's (512 x 1).
  const long = path.join(work, 'long.png');
  fs.writeFileSync(long, png(70000, 10, (x) => [x % 256, 128, 255 - (x % 256)]));
  await setOptions(page, { size: '512' });
  try {
    const [result] = await give(page, [long]);
    const [ecg, epl] = result.links.length > 0 ? await linked(page, result.index, ['long.ECG', 'long.EPL']) : [null, null];
    const reference = native(long, ['--screen=512x512']);
    check(ecg && epl && ecg.equals(reference.ecg) && epl.equals(reference.epl),
      '70000 x 10 fitted to the screen: eel-save --screen 512x512\'s pair', result.line);
  } finally {
    await setOptions(page, {});
  }
  // Refused from its header, before the browser decodes it: a PNG whose
  // header says 16400 x 16400 (more pixels than are held) and has no pixels.
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(16400, 0);
  ihdr.writeUInt32BE(16400, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const huge = path.join(work, 'huge.png');
  fs.writeFileSync(huge, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IEND', Buffer.alloc(0))]));
  const [refused] = await give(page, [huge]);
  check(refused.links.length === 0 && refused.line.includes('16400 x 16400'),
    'a picture too large by its header: its size named (the browser could not have decoded it)', refused.line);
});

test('offline once loaded, after a reload too, and no request for anything but its own files', async () => {
  // Installable: a manifest with a name and an icon, and a service worker
  // that keeps the page's files.
  const manifest = await page.evaluate(async () => (await fetch('manifest.webmanifest')).json());
  check(manifest.name.includes('X680x0') && manifest.icons.length > 0 && manifest.start_url === './',
    'a web app manifest', JSON.stringify(manifest).slice(0, 80));
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 30000 });
  // Offline once loaded: the server goes away, and the page still works.
  await context.stopServer();
  {
    const offline = path.join(work, 'offline.png');
    fs.writeFileSync(offline, png(20, 20, photo));
    const [result] = await give(page, [offline]);
    check(result.links.length === 3, 'works with its server gone after loading', result.line);
  }
  // And reloaded with the server gone: from the service worker's cache.
  await page.reload({ waitUntil: 'load' });
  await ready(page);
  {
    const reloaded = path.join(work, 'reloaded.png');
    fs.writeFileSync(reloaded, png(16, 12, photo));
    const [result] = await give(page, [reloaded]);
    check(result.links.length === 3, 'and after a reload offline', result.line);
  }

  const outside = context.requested.filter((url) => !url.startsWith(`${context.origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'));
  check(outside.length === 0, 'no request leaves 127.0.0.1', outside.join(' '));
  const own = fs.readdirSync(site).map((name) => `/${name}`);
  check(context.served.every((name) => name === '/' || own.includes(name)), 'the page asks only for its own files',
    [...new Set(context.served)].join(' '));
});

test('the release\'s page: it saves, and has none of the tests\' hooks', async () => {
  const release = path.join(path.dirname(path.resolve(site)), 'release');
  const own = await startPage(release, eelSave);
  try {
    const { page: bare } = await own.openPage();
    const file = path.join(own.work, 'bare.png');
    fs.writeFileSync(file, png(40, 30, photo));
    await (await bare.$('input[type=file]')).uploadFile(file);
    await bare.waitForFunction(() => document.querySelector('.result')?.dataset.state === 'saved', { timeout: 30000 });
    const seen = await bare.evaluate(() => {
      const item = document.querySelector('.result');
      return { worker: typeof window.vostrelWorker, files: item.dataset.files ?? null, stages: item.dataset.stages ?? null,
        line: item.querySelector('.line').textContent };
    });
    check(seen.line.includes('saved bare.ECG and bare.EPL') && seen.worker === 'undefined' && seen.files === null &&
      seen.stages === null, 'the release saves a picture, without window.vostrelWorker or the results\' test data',
    JSON.stringify(seen));
  } finally {
    await own.stop();
  }
});
