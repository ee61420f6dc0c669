// The page: pictures in by the file chooser or by dropping them, each sent to
// the worker in turn; the original beside what the X680x0 shows, at 1:1 and
// magnified; the ECG and EPL pair, the preview and a ZIP of all pairs as
// downloads. Nothing is sent anywhere and nothing is stored.
'use strict';

const texts = {
  en: {
    title: 'Pictures for the X680x0',
    intro: 'Drop pictures here or choose them: each is reduced to the X680x0\'s colours and saved as an ECG image file and an EPL palette file for EEL.',
    privacy: 'Nothing leaves your computer: the pictures are read and converted in this page, which sends nothing anywhere and keeps nothing. Once loaded, it also works offline.',
    choose: 'Choose pictures',
    orDrop: 'or drop them here',
    dither: 'Dithering',
    diffusion: 'error diffusion',
    none: 'none',
    ordered: 'ordered (Bayer)',
    colours: 'Colours',
    fit: 'Fit inside',
    background: 'Background for transparency',
    zoom: 'Magnify',
    loading: 'Loading…',
    ready: 'Ready: choose or drop pictures.',
    working: (done, total) => `Working: ${done} of ${total} done…`,
    finished: (saved, total) => `${saved} of ${total} saved.`,
    zip: 'All pairs as one ZIP',
    original: 'original',
    shown: 'as the X680x0 shows it',
    yes: 'Yes',
    no: 'No',
    undecodable: 'The browser cannot decode this file as a picture: nothing was saved.',
    tooLarge: (w, h, side, pixels) => `The picture is ${w} x ${h}: larger than an ECG file holds (${side} x ${side}) or than the ${pixels} pixels this page takes. Nothing was saved.`,
    notSaved: 'Not saved.',
    declined: 'Not saved: the palette file saved before under this name was kept.',
    failed: 'Not saved: an error in the page.',
    options: 'Not saved yet: an option needs another value (see beside it).',
    // The module's own line, as eel-save prints it.
    saved: (s) => `${s.done || `${s.width} x ${s.height}, `}saved ${s.imageName} and ${s.paletteName}`,
  },
  ja: {
    title: 'X680x0 用の画像',
    intro: '画像をここにドロップするか選んでください。X680x0 の色に減色し、EEL 用の ECG 画像ファイルと EPL パレットファイルにします。',
    privacy: '画像はこのコンピューターから出ません。このページの中で読み込み、変換します。どこにも送らず、何も保存しません。読み込んだ後はオフラインでも使えます。',
    choose: '画像を選ぶ',
    orDrop: 'またはここにドロップ',
    dither: 'ディザ',
    diffusion: '誤差拡散',
    none: 'なし',
    ordered: '組織的ディザ（Bayer）',
    colours: '色数',
    fit: '収める大きさ',
    background: '透明部分の背景色',
    zoom: '拡大',
    loading: '読み込み中…',
    ready: '準備ができました。画像を選ぶかドロップしてください。',
    working: (done, total) => `処理中：${total} 枚中 ${done} 枚完了…`,
    finished: (saved, total) => `${total} 枚中 ${saved} 枚を保存しました。`,
    zip: 'すべてを 1 つの ZIP で',
    original: '元の画像',
    shown: 'X680x0 での表示',
    yes: 'はい',
    no: 'いいえ',
    undecodable: 'ブラウザーはこのファイルを画像として読めません。保存していません。',
    tooLarge: (w, h, side, pixels) => `画像は ${w} x ${h} です。ECG ファイルに入る大きさ（${side} x ${side}）か、このページで扱える ${pixels} ピクセルを超えています。保存していません。`,
    notSaved: '保存していません。',
    declined: '保存していません。先に同じ名前で保存したパレットファイルを残しました。',
    failed: '保存していません（ページのエラー）。',
    options: 'まだ保存していません。オプションの値を直してください（欄の横を参照）。',
    saved: (s) => {
      const size = s.shrunk ? `${s.fromWidth} x ${s.fromHeight} を ${s.width} x ${s.height} に縮小、`
        : `${s.width} x ${s.height}、`;
      const dithers = { diffusion: '誤差拡散', none: 'ディザなし', ordered: '組織的ディザ' };
      const colours = !s.reduced ? ''
        : s.fitted ? `${s.colours} 色（それぞれ最も近い X680x0 の色、${s.shownColours} 色）、`
          : `${s.colours} 色を ${s.used} 色に減色（${dithers[s.dither]}）、`;
      return `${size}${colours}${s.imageName} と ${s.paletteName} に保存しました`;
    },
  },
};

let language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const $ = (id) => document.getElementById(id);

function text(key, ...values) {
  const entry = texts[language][key];
  return typeof entry === 'function' ? entry(...values) : entry;
}

let statusKey = ['loading'];
function setStatus(key, ...values) {
  statusKey = [key, ...values];
  $('status').textContent = text(key, ...values);
}

function applyLanguage() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) {
    const value = texts[language][element.dataset.text];
    if (typeof value === 'string') element.textContent = value;
  }
  for (const button of document.querySelectorAll('[data-language]'))
    button.setAttribute('aria-pressed', String(button.dataset.language === language));
  $('status').textContent = text(...statusKey);
}

// ---------------------------------------------------------------------------
// The plug-in's message boxes: its texts are code page 932; a question names
// a path between 「 and 」, which is UTF-8, as the page's file names are.
const shiftJis = new TextDecoder('shift_jis');
const utf8 = new TextDecoder('utf-8');

function boxText(bytes, type) {
  if ((type & 0xf) === 4) {
    let open = -1;
    let close = -1;
    for (let i = 0; i + 1 < bytes.length; ++i) {
      if (bytes[i] === 0x81 && bytes[i + 1] === 0x75 && open < 0) open = i;
      if (bytes[i] === 0x81 && bytes[i + 1] === 0x76) close = i;
    }
    if (open >= 0 && close > open) {
      return shiftJis.decode(bytes.slice(0, open + 2)) + utf8.decode(bytes.slice(open + 2, close)) +
        shiftJis.decode(bytes.slice(close));
    }
  }
  return shiftJis.decode(bytes);
}

function showBox(message) {
  const dialog = $('box');
  $('box-caption').textContent = shiftJis.decode(message.caption);
  $('box-text').textContent = boxText(message.text, message.type);
  const question = (message.type & 0xf) === 4;
  $('box-yes').hidden = !question;
  $('box-no').hidden = !question;
  $('box-ok').hidden = question;
  const answer = (value) => {
    dialog.close();
    if (question && value !== 6) declined = true;
    worker.postMessage({ kind: 'answer', id: message.id, answer: value });
  };
  $('box-yes').onclick = () => answer(6); // IDYES
  $('box-no').onclick = () => answer(7); // IDNO
  $('box-ok').onclick = () => answer(1); // IDOK
  dialog.oncancel = (event) => {
    event.preventDefault();
    answer(question ? 7 : 1);
  };
  dialog.showModal();
}

// ---------------------------------------------------------------------------
// One ZIP of all pairs: stored entries, CRC-32, UTF-8 names.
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

function zip(entries) {
  const encoder = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { name, bytes } of entries) {
    const nameBytes = encoder.encode(name);
    const crc = crc32(bytes);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true); // UTF-8 name
    local.setUint32(14, crc, true);
    local.setUint32(18, bytes.length, true);
    local.setUint32(22, bytes.length, true);
    local.setUint16(26, nameBytes.length, true);
    parts.push(local, nameBytes, bytes);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint16(8, 0x0800, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, bytes.length, true);
    entry.setUint32(24, bytes.length, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + bytes.length;
  }
  const size = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}

// ---------------------------------------------------------------------------
const worker = new Worker('worker.js');
let limits = null;
const queue = [];
let busy = false;
let batch = { total: 0, done: 0, saved: 0 };
const pairs = new Map(); // the latest pair of each name, for the ZIP
let nextJob = 0;
const jobs = new Map();
let declined = false; // the current picture's question was answered No
let zipReady = false; // the ZIP link holds every pair saved so far
let optionsWrong = false; // an option's value is refused: nothing is saved until it is fixed

// The ZIP is made when it is asked for, not after every picture.
$('zip').addEventListener('click', () => {
  if (zipReady) return;
  const entries = [];
  for (const pair of pairs.values())
    entries.push({ name: pair.image, bytes: pair.ecg }, { name: pair.palette, bytes: pair.epl });
  const anchor = $('zip');
  if (anchor.href.startsWith('blob:')) URL.revokeObjectURL(anchor.href);
  anchor.href = URL.createObjectURL(zip(entries));
  zipReady = true;
});

// The options as the page's fields give them, by the host library's names:
// the module checks and applies them. Colours only when the field was
// changed (so that a palette picture keeps its palette at 256, as eel-save
// without --colors does), the box only when one of its sides is filled.
function options() {
  const pairs = [['dither', $('dither').value], ['background', $('background').value]];
  if ($('colours').dataset.changed) pairs.push(['colors', $('colours').value]);
  const fitWidth = $('fit-width').value.trim();
  const fitHeight = $('fit-height').value.trim();
  if (fitWidth || fitHeight) pairs.push(['fit', `${fitWidth}x${fitHeight}`]);
  return pairs;
}

// The module's error text beside each field it is about; none: all clear.
function showOptionErrors(errors) {
  $('colors-error').textContent = errors.colors || '';
  $('fit-error').textContent = errors.fit || '';
}

function link(anchor, blob, name) {
  anchor.href = URL.createObjectURL(blob);
  anchor.download = name;
  anchor.textContent = name;
}

function zoomCanvases(section) {
  const zoom = Number($('zoom').value);
  for (const canvas of section.querySelectorAll('.magnified canvas')) {
    canvas.style.width = `${canvas.width * zoom}px`;
    canvas.style.height = `${canvas.height * zoom}px`;
  }
}

async function showOriginal(section, file) {
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
    for (const canvas of section.querySelectorAll('canvas.original')) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
    }
    bitmap.close();
  } catch (e) {
    for (const canvas of section.querySelectorAll('canvas.original')) canvas.hidden = true;
  }
}

function addPictures(files) {
  if (busy === false && queue.length === 0) batch = { total: 0, done: 0, saved: 0 };
  for (const file of files) {
    const section = $('result').content.firstElementChild.cloneNode(true);
    section.querySelector('.name').textContent = file.name;
    for (const element of section.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
    $('results').append(section);
    section.dataset.given = performance.now().toFixed(1);
    queue.push({ file, section });
    batch.total += 1;
  }
  setStatus('working', batch.done, batch.total);
  next();
}

function next() {
  if (busy || !limits || queue.length === 0) return;
  if (optionsWrong) {
    queue[0].section.querySelector('.line').textContent = text('options');
    return;
  }
  busy = true;
  const job = queue.shift();
  const id = ++nextJob;
  job.options = options();
  declined = false;
  jobs.set(id, job);
  worker.postMessage({ kind: 'save', id, file: job.file, options: job.options });
}

function finish(id, result) {
  const job = jobs.get(id);
  const { file, section } = job;
  jobs.delete(id);
  batch.done += 1;
  const line = section.querySelector('.line');
  if (!result.ok && result.reason === 'options') {
    // Nothing is saved until the options are right: the picture waits at
    // the head of the queue.
    batch.done -= 1;
    queue.unshift({ file, section });
    optionsWrong = true;
    showOptionErrors(result.errors);
    line.textContent = text('options');
    busy = false;
    return;
  }
  if (!result.ok) {
    section.classList.add('failed');
    section.querySelector('.pictures').hidden = true;
    section.querySelector('.magnified').hidden = true;
    section.querySelector('.downloads').hidden = true;
    line.textContent = result.reason === 'tooLarge'
      ? text('tooLarge', result.width, result.height, limits.maxSide, limits.maxPixels)
      : text(result.reason === 'notSaved' && declined ? 'declined' : result.reason) || text('failed');
  } else {
    batch.saved += 1;
    section.dataset.milliseconds = result.milliseconds.toFixed(1);
    section.dataset.shown = performance.now().toFixed(1);
    line.textContent = `${file.name}: ${text('saved', { ...result.summary, imageName: result.imageName,
      paletteName: result.paletteName })}`;
    for (const note of result.notes) {
      const item = document.createElement('li');
      item.textContent = note;
      section.querySelector('.notes').append(item);
    }
    showOriginal(section, file);
    const image = new ImageData(new Uint8ClampedArray(result.preview.rgba.buffer), result.preview.width,
      result.preview.height);
    for (const canvas of section.querySelectorAll('canvas.shown')) {
      canvas.width = image.width;
      canvas.height = image.height;
      canvas.getContext('2d').putImageData(image, 0, 0);
    }
    zoomCanvases(section);
    const ecg = new Blob([result.ecg], { type: 'application/octet-stream' });
    const epl = new Blob([result.epl], { type: 'application/octet-stream' });
    link(section.querySelector('a.ecg'), ecg, result.imageName);
    link(section.querySelector('a.epl'), epl, result.paletteName);
    section.querySelector('canvas.shown').toBlob((png) => link(section.querySelector('a.png'), png,
      `${result.imageName}.png`), 'image/png');
    pairs.set(result.imageName, { image: result.imageName, palette: result.paletteName, ecg: result.ecg,
      epl: result.epl });
    if (pairs.size >= 2) {
      zipReady = false;
      const anchor = $('zip');
      anchor.download = 'vostrel-x68k.zip';
      if (!anchor.href) anchor.href = '#';
      $('all').hidden = false;
    }
  }
  busy = false;
  if (queue.length > 0) {
    setStatus('working', batch.done, batch.total);
    next();
  } else {
    setStatus('finished', batch.saved, batch.total);
  }
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.kind === 'ready') {
    limits = message.limits;
    setStatus('ready');
    next();
  } else if (message.kind === 'box') {
    showBox(message);
  } else if (message.kind === 'checked') {
    showOptionErrors(message.errors);
    optionsWrong = Object.keys(message.errors).length > 0;
    next();
  } else if (message.kind === 'saved') {
    finish(message.id, message.result);
  }
};

$('picture').addEventListener('change', (event) => {
  addPictures([...event.target.files]);
  event.target.value = '';
});
const drop = $('drop');
for (const name of ['dragenter', 'dragover']) {
  document.addEventListener(name, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addPictures([...event.dataTransfer.files]);
});
// A changed option is checked by the module at once; a queue held back by a
// wrong value goes on once every value is taken.
for (const id of ['dither', 'colours', 'fit-width', 'fit-height', 'background']) {
  $(id).addEventListener('input', () => {
    if (id === 'colours') $('colours').dataset.changed = '1';
    if (limits) worker.postMessage({ kind: 'check', options: options() });
  });
}
$('zoom').addEventListener('change', () => document.querySelectorAll('.result').forEach(zoomCanvases));
for (const button of document.querySelectorAll('[data-language]')) {
  button.addEventListener('click', () => {
    language = button.dataset.language;
    applyLanguage();
  });
}
applyLanguage();
