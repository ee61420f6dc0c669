// The page: pictures in by the file chooser or by dropping them, each sent to
// the worker in turn (the queue, here); the texts, the plug-in's dialog, the
// options, the ZIP and the view are modules of their own. Nothing is sent
// anywhere and nothing is stored.
import { showBox } from './dialog.js';
import { options, showOptionErrors } from './options.js';
import { textIn, texts } from './texts.js';
import { link, showOriginal, zoomCanvases } from './view.js';
import { zip } from './zip.js';

let language = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
const $ = (id) => document.getElementById(id);

function text(key, ...values) {
  return textIn(language, key, ...values);
}

let statusKey = ['loading'];
function setStatus(key, ...values) {
  statusKey = [key, ...values];
  $('status').textContent = text(key, ...values);
}

// A result's line by its message key and values, so that a change of
// language renders it again in the new one.
function setLine(line, prefix, key, ...values) {
  line.dataset.message = JSON.stringify({ prefix, key, values });
  line.textContent = `${prefix}${text(key, ...values)}`;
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
  for (const line of document.querySelectorAll('.line[data-message]')) {
    const { prefix, key, values } = JSON.parse(line.dataset.message);
    line.textContent = `${prefix}${text(key, ...values)}`;
  }
}

// The worker; started anew when a picture is cancelled (it is stopped in the
// middle of its work). Also for the page's tests (they place a file before a
// save to have the plug-in ask its question).
let worker = null;
function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = onWorkerMessage;
  window.vostrelWorker = worker;
}

// Offline after a reload too, and installable: a service worker keeps the
// page's files, where the browser allows one (https, or localhost).
if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js');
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
    entries.push({ name: pair.archiveImage, bytes: pair.ecg }, { name: pair.archivePalette, bytes: pair.epl });
  const anchor = $('zip');
  if (anchor.href.startsWith('blob:')) URL.revokeObjectURL(anchor.href);
  anchor.href = URL.createObjectURL(zip(entries));
  zipReady = true;
});

function addPictures(files) {
  if (files.length === 0) return; // text or a link dropped: no picture
  if (busy === false && queue.length === 0) batch = { total: 0, done: 0, saved: 0 };
  for (const file of files) {
    const section = $('result').content.firstElementChild.cloneNode(true);
    section.querySelector('.name').textContent = file.name;
    section.querySelector('.remove').addEventListener('click', () => removeResult(section));
    // Each view named for what it shows, for those who cannot see it.
    for (const canvas of section.querySelectorAll('canvas[data-label]'))
      canvas.setAttribute('aria-label', `${file.name}: ${text(canvas.dataset.label)}`);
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
    setLine(queue[0].section.querySelector('.line'), '', 'options');
    return;
  }
  busy = true;
  $('cancel').hidden = false;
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
    setLine(line, '', 'options');
    busy = false;
    return;
  }
  if (!result.ok) {
    section.classList.add('failed');
    section.querySelector('.pictures').hidden = true;
    section.querySelector('.magnified').hidden = true;
    section.querySelector('.downloads').hidden = true;
    if (result.reason === 'tooLarge') setLine(line, '', 'tooLarge', result.width, result.height, limits.maxSide, limits.maxPixels);
    else if (result.reason === 'notSaved' && declined) setLine(line, '', 'declined');
    else setLine(line, '', texts.en[result.reason] ? result.reason : 'failed');
  } else {
    batch.saved += 1;
    section.dataset.milliseconds = result.milliseconds.toFixed(1);
    section.dataset.shown = performance.now().toFixed(1);
    section.dataset.screen = result.summary.screen ? '1' : '0';
    setLine(line, `${file.name}: `, 'saved', { ...result.summary, imageName: result.imageName,
      paletteName: result.paletteName });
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
    // In the ZIP, a name given twice gets ~2, ~3 ... by the host library's rule.
    section.dataset.pair = result.archiveImage;
    pairs.set(result.archiveImage, { image: result.imageName, palette: result.paletteName, ecg: result.ecg,
      epl: result.epl, archiveImage: result.archiveImage, archivePalette: result.archivePalette });
    if (pairs.size >= 1) $('all').hidden = false;
    $('zip').hidden = pairs.size < 2;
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
    $('cancel').hidden = true;
    makeDisks();
  }
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.kind === 'stage') {
    // What the worker is doing with the picture in hand.
    const job = jobs.values().next().value;
    if (job) setStatus('stage', job.file.name, batch.done + 1, batch.total, message.stage);
  } else if (message.kind === 'ready') {
    limits = message.limits;
    setStatus('ready');
    next();
  } else if (message.kind === 'box') {
    showBox(message, (value, question) => {
      if (question && value !== 6) declined = true;
      worker.postMessage({ kind: 'answer', id: message.id, answer: value });
    });
  } else if (message.kind === 'disks') {
    showDisks(message.images);
  } else if (message.kind === 'checked') {
    showOptionErrors(message.errors);
    optionsWrong = Object.keys(message.errors).length > 0;
    next();
  } else if (message.kind === 'saved') {
    finish(message.id, message.result);
  }
}
startWorker();

// Cancel: the picture in hand is stopped (its worker ended and a new one
// started) and the queue dropped; each says so.
$('cancel').addEventListener('click', () => {
  if (!busy && queue.length === 0) return;
  worker.terminate();
  const dialog = $('box');
  if (dialog.open) dialog.close();
  for (const job of [...jobs.values(), ...queue]) {
    job.section.classList.add('failed');
    for (const part of job.section.querySelectorAll('.pictures, .downloads')) part.hidden = true;
    setLine(job.section.querySelector('.line'), '', 'cancelled');
  }
  jobs.clear();
  queue.length = 0;
  busy = false;
  limits = null;
  setStatus('loading');
  startWorker();
});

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
// The box's fields only for a box of one's own.
function showBoxFields() {
  $('box-fields').hidden = $('size').value !== 'box';
}
$('size').addEventListener('input', showBoxFields);
showBoxFields();
$('pixels').addEventListener('change', () => document.querySelectorAll('.result').forEach(zoomCanvases));

// A result removed: its object URLs revoked, its canvases and pair dropped,
// so that the browser gives their memory back; the ZIP and disks follow.
function removeResult(section) {
  if (queue.some((job) => job.section === section) || [...jobs.values()].some((job) => job.section === section)) return;
  for (const anchor of section.querySelectorAll('a[href^="blob:"]')) URL.revokeObjectURL(anchor.href);
  for (const canvas of section.querySelectorAll('canvas')) canvas.width = canvas.height = 0;
  if (section.dataset.pair) pairs.delete(section.dataset.pair);
  section.remove();
  zipReady = false;
  $('zip').hidden = pairs.size < 2;
  if (pairs.size === 0) {
    $('all').hidden = true;
    showDisks([]);
  } else {
    makeDisks();
  }
}
$('clear').addEventListener('click', () => document.querySelectorAll('.result').forEach(removeResult));

// The disk images of all pairs, made by the module in the worker once the
// queue is idle (the module runs one thing at a time); the time of their
// entries is now, as local time, or the page's ?time= (seconds, UTC).
function makeDisks() {
  if (pairs.size === 0 || busy || queue.length > 0) return;
  const given = new URLSearchParams(location.search).get('time');
  const time = given !== null ? Number(given) : Date.now() / 1000 - new Date().getTimezoneOffset() * 60;
  worker.postMessage({ kind: 'disk', time, pairs: [...pairs.values()].map((p) => ({ image: p.image, ecg: p.ecg, epl: p.epl })) });
}

function showDisks(images) {
  const holder = $('disks');
  for (const anchor of holder.querySelectorAll('a')) URL.revokeObjectURL(anchor.href);
  holder.replaceChildren();
  for (const image of images) {
    const anchor = document.createElement('a');
    anchor.className = 'disk';
    anchor.href = URL.createObjectURL(new Blob([image.bytes], { type: 'application/octet-stream' }));
    anchor.download = image.name;
    anchor.textContent = text('disk', image.name);
    holder.append(anchor, ' ');
  }
}

for (const id of ['dither', 'colours', 'size', 'fit-width', 'fit-height', 'background']) {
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
