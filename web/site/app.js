// The page: pictures in by the file chooser or by dropping them, each sent to
// the worker in turn (the queue, here); one picture in view, the others as a
// list of thumbnails with their status. The texts, the plug-in's dialog, the
// options, the ZIP and the view are modules of their own. Nothing is sent
// anywhere and nothing is stored.
import { showBox } from './dialog.js';
import { testHooks } from './hooks.js';
import { options, showOptionErrors } from './options.js';
import { textIn, texts } from './texts.js';
import { dropFromView, inView, offerPng, relabelView, releaseViewWorker, setUpView, showInView } from './view.js';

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

// A line by its message key and values, so that a change of language
// renders it again in the new one.
function setLine(line, prefix, key, ...values) {
  line.dataset.message = JSON.stringify({ prefix, key, values });
  line.textContent = `${prefix}${text(key, ...values)}`;
}

function applyLanguage() {
  document.documentElement.lang = language;
  document.title = text('documentTitle');
  for (const element of document.querySelectorAll('[data-aria]')) element.setAttribute('aria-label', text(element.dataset.aria));
  // The manifest in the page's language (read when the page is installed).
  $('manifest').href = language === 'ja' ? 'manifest-ja.webmanifest' : 'manifest.webmanifest';
  for (const element of document.querySelectorAll('[data-text]')) {
    const value = texts[language][element.dataset.text];
    if (typeof value === 'string') element.textContent = value;
  }
  for (const button of document.querySelectorAll('[data-language]'))
    button.setAttribute('aria-pressed', String(button.dataset.language === language));
  $('status').textContent = text(...statusKey);
  for (const line of document.querySelectorAll('[data-message]')) {
    const { prefix, key, values } = JSON.parse(line.dataset.message);
    line.textContent = `${prefix}${text(key, ...values)}`;
  }
  for (const result of results) labelThumbnail(result);
  relabelView(text);
}

// The worker; started anew when a picture is cancelled (it is stopped in the
// middle of its work). Also for the page's tests (they place a file before a
// save to have the plug-in ask its question).
let worker = null;
function startWorker() {
  applying = 0;
  worker = new Worker('worker.js');
  worker.onmessage = onWorkerMessage;
  if (testHooks) {
    window.vostrelWorker = worker;
    worker.postMessage({ kind: 'hooks' });
  }
}

// Offline after a reload too, and installable: a service worker keeps the
// page's files, where the browser allows one (https, or localhost).
if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js');
let limits = null;
const results = []; // every picture given, in order: { file, name, item, saved: null or what the worker gave }
const queue = []; // the results waiting for the worker
let inHand = null; // the result the worker is saving
let batch = { total: 0, done: 0, saved: 0 };
const pairs = new Map(); // the latest pair of each name, for the ZIP and the disks
let declined = false; // the current picture's question was answered No
let zipReady = false; // the ZIP link holds every pair saved so far
let pairsChanged = 0; // counts each pair added or removed, for the ZIP being made
let zipping = null; // the ZIP being made: { id, changed }
let optionsWrong = false; // an option's value is refused: nothing is saved until it is fixed
// The options last applied: a value typed is applied once it is complete
// (the field's change, Enter, or half a second's pause with a value the
// module takes), so that "300" typed saves once, with 300 colours.
let applied = options();
let applyTimer = 0;
let applying = 0; // options sent to be applied, not yet answered: the next save waits for them
let givenPictures = 0;
let jobs = 0;
let followed = true; // the view follows each picture saved until one is chosen

// The ZIP is made when it is asked for, not after every picture, by a
// worker of its own; once made, the link is followed as if clicked again.
let zipWorker = null;
$('zip').addEventListener('click', (event) => {
  if (zipReady) return;
  event.preventDefault();
  if (zipping) return;
  const entries = [];
  for (const pair of pairs.values())
    entries.push({ name: pair.archiveImage, blob: pair.ecgBlob }, { name: pair.archivePalette, blob: pair.eplBlob });
  zipping = { id: ++jobs, changed: pairsChanged };
  $('zip').setAttribute('aria-busy', 'true');
  if (!zipWorker) startZipWorker();
  zipWorker.postMessage({ id: zipping.id, entries });
});
// A ZIP that could not be made (the worker's memory, or the worker itself
// not had): said, and the next click tries again.
function zipFailed() {
  zipping = null;
  $('zip').removeAttribute('aria-busy');
  setStatus('zipFailed');
}
// The ZIP's worker, started when first asked for, and again after one that
// failed (its script not had, or an error in it).
function startZipWorker() {
  zipWorker = new Worker('zip-worker.js', { type: 'module' });
  zipWorker.onerror = (event) => {
    event.preventDefault();
    zipWorker.terminate();
    zipWorker = null;
    if (zipping) zipFailed();
  };
  zipWorker.onmessage = zipMade;
}
function zipMade(event) {
  const { id, archive } = event.data;
  if (!zipping || zipping.id !== id) return;
  if (!archive) {
    zipFailed();
    return;
  }
  const anchor = $('zip');
  anchor.removeAttribute('aria-busy');
  // Pairs added or removed while it was made: the next click makes it anew.
  const current = zipping.changed === pairsChanged;
  zipping = null;
  if (anchor.href.startsWith('blob:')) URL.revokeObjectURL(anchor.href);
  anchor.href = URL.createObjectURL(archive);
  zipReady = true; // for this click of its own; after it, as the pairs say
  if (!anchor.hidden) anchor.click();
  zipReady = current;
}

function labelThumbnail(result) {
  const label = result.saved ? `${result.name}: ${text('shown')}` : result.name;
  result.item.querySelector('.select').setAttribute('aria-label', label);
  result.item.querySelector('.remove').setAttribute('aria-label', text('removeLabel', result.name));
}

// Whether a result is the one in view (its thumbnail says so).
function viewing(result) {
  return result.item.querySelector('.select').getAttribute('aria-current') === 'true';
}

// A saved result's line, by the module's summary of its save.
function sayWhatWasSaved(result) {
  setLine(result.item.querySelector('.line'), `${result.name}: `, 'said', ...result.saved.summary.line);
}

function select(result) {
  for (const other of results) other.item.querySelector('.select').removeAttribute('aria-current');
  if (!result) {
    showInView(null);
    return;
  }
  result.item.querySelector('.select').setAttribute('aria-current', 'true');
  showDetails(result);
  if (!result.saved) {
    showInView(null);
    return;
  }
  // The X680x0's picture as the worker made it goes to the view (until its
  // PNG comes, the view makes it from that).
  const shown = result.saved.shown;
  result.saved.shown = null;
  showInView({ ...result.saved, shown, ecg: result.saved.ecgBlob, epl: result.saved.eplBlob,
    file: result.saved.originalFile || result.file, name: result.name, view: result.item.dataset.view }, text);
}

// The line and notes of the result in view, beside its picture.
function showDetails(result) {
  const line = $('view-line');
  const message = JSON.parse(result.item.querySelector('.line').dataset.message || 'null');
  if (message) setLine(line, message.prefix, message.key, ...message.values);
  const notes = $('view-notes');
  notes.replaceChildren();
  for (const note of result.saved ? result.saved.notes : []) {
    const item = document.createElement('li');
    setLine(item, '', note.key, ...note.values);
    notes.append(item);
  }
}

function addPictures(files) {
  if (files.length === 0) return; // text or a link dropped: no picture
  $('clear').hidden = false;
  if (inHand === null && queue.length === 0) batch = { total: 0, done: 0, saved: 0 };
  for (const file of files) {
    const item = $('result').content.firstElementChild.cloneNode(true);
    const result = { id: ++givenPictures, file, name: file.name, item, saved: null, options: null };
    item.querySelector('.name').textContent = file.name;
    item.querySelector('.remove').addEventListener('click', () => removeResult(result));
    item.querySelector('.select').addEventListener('click', () => {
      followed = false;
      select(result);
    });
    for (const element of item.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
    labelThumbnail(result);
    setLine(item.querySelector('.line'), '', 'waiting');
    item.dataset.state = 'waiting';
    $('results').append(item);
    if (testHooks) item.dataset.given = performance.now().toFixed(1);
    results.push(result);
    queue.push(result);
    batch.total += 1;
  }
  setStatus('working', batch.done, batch.total);
  next();
}

function next() {
  if (inHand || !limits || queue.length === 0 || applying > 0) return;
  if (optionsWrong) {
    setLine(queue[0].item.querySelector('.line'), '', 'options');
    queue[0].item.dataset.state = 'held';
    return;
  }
  const result = queue.shift();
  inHand = result;
  result.item.dataset.state = 'working';
  $('cancel').hidden = false;
  $('progress').hidden = false;
  $('progress').value = 0;
  showBatchProgress();
  result.options = applied;
  declined = false;
  result.job = ++jobs;
  // Saved again: the new pair takes the old one's name in the ZIP, which
  // the old one keeps if the save fails.
  const replaces = result.saved ? result.saved.archiveImage : null;
  worker.postMessage({ kind: 'save', id: result.job, key: keyOf(result, result.options), file: result.file,
    options: result.options, replaces, sent: performance.timeOrigin + performance.now() });
  // The next pictures, for the worker's helpers to prepare meanwhile.
  worker.postMessage({ kind: 'ahead', jobs: queue.slice(0, 2).map((r) => ({ key: keyOf(r, applied), file: r.file,
    options: applied })) });
}

// A picture with the options it is saved with, as the worker knows it.
function keyOf(result, options) {
  return `${result.id}:${JSON.stringify(options)}`;
}

function failed(result, key, ...values) {
  // A picture saved before keeps its pair (in view, in the ZIP): only its
  // line says why the new save was not made.
  const kept = Boolean(result.saved);
  result.item.classList.toggle('failed', !kept);
  result.item.dataset.state = kept ? 'saved' : 'failed';
  result.item.querySelector('canvas.thumbnail').hidden = !kept;
  setLine(result.item.querySelector('.line'), '', key, ...values);
  if (inView() === null && followed) select(result);
  else if (viewing(result)) showDetails(result);
}

function finish(outcome) {
  const result = inHand;
  inHand = null;
  const again = Boolean(result.saved);
  if (!again) batch.done += 1;
  const line = result.item.querySelector('.line');
  if (!outcome.ok && outcome.reason === 'options') {
    // Nothing is saved until the options are right: the picture waits at
    // the head of the queue.
    if (!again) batch.done -= 1;
    queue.unshift(result);
    optionsWrong = true;
    showOptionErrors(outcome.errors);
    setLine(line, '', 'options');
    result.item.dataset.state = 'held';
    $('progress').hidden = true;
    return;
  }
  if (!outcome.ok) {
    if (outcome.reason === 'tooLarge') failed(result, 'tooLarge', outcome.width, outcome.height, limits.maxSide, limits.maxPixels);
    else if (outcome.reason === 'notSaved' && declined) failed(result, 'declined');
    // Every refusal with its reason, as the module or the browser gave it.
    // Said by the module in both languages where its reason has a message.
    else if (outcome.reason === 'notSaved' && outcome.said) failed(result, 'notSavedSaid', ...outcome.said);
    else if (outcome.reason === 'notSaved' && outcome.detail) failed(result, 'notSavedWhy', outcome.detail);
    else if (outcome.reason === 'failed' && outcome.detail) failed(result, 'failedWhy', outcome.detail);
    else failed(result, texts.en[outcome.reason] ? outcome.reason : 'failed');
  } else {
    if (!again) batch.saved += 1;
    result.item.classList.remove('failed');
    if (result.saved) {
      result.saved.thumbnail.close();
      if (result.saved.shown) result.saved.shown.close();
    }
    const { rgba, ...kept } = outcome;
    pngWorker.postMessage({ id: result.job, rgba, width: outcome.preview.width, height: outcome.preview.height },
      [rgba.buffer]);
    result.saved = { ...kept, screen: outcome.summary.screen, png: null };
    const item = result.item;
    delete item.dataset.png;
    item.dataset.state = 'saved';
    result.saves = (result.saves || 0) + 1;
    item.dataset.view = `${result.id}.${result.saves}`;
    if (testHooks) {
      // Where the time went, with the answer's way back from the worker
      // (the speed benchmark's), and the files offered (the tests').
      item.dataset.milliseconds = outcome.milliseconds.toFixed(1);
      item.dataset.stages = JSON.stringify({ ...outcome.stages,
        answer: (performance.timeOrigin + performance.now() - outcome.finished) / 1000 });
      item.dataset.shown = performance.now().toFixed(1);
      item.dataset.files = [outcome.imageName, outcome.paletteName, `${outcome.imageName}.png`].join(' ');
    }
    item.dataset.screen = outcome.summary.screen ? '1' : '0';
    sayWhatWasSaved(result);
    const thumbnail = item.querySelector('canvas.thumbnail');
    thumbnail.width = outcome.thumbnail.width;
    thumbnail.height = outcome.thumbnail.height;
    thumbnail.getContext('2d').drawImage(outcome.thumbnail, 0, 0);
    labelThumbnail(result);
    // In the ZIP, a name given twice gets ~2, ~3 ... by the host library's rule.
    pairs.set(outcome.archiveImage, { image: outcome.imageName, ecgBlob: outcome.ecgBlob, eplBlob: outcome.eplBlob,
      archiveImage: outcome.archiveImage, archivePalette: outcome.archivePalette });
    ++pairsChanged;
    zipReady = false;
    $('all').hidden = false;
    $('zip').hidden = pairs.size < 2;
    if (!$('zip').href) $('zip').href = '#';
    $('zip').download = 'vostrel-x68k.zip';
    if (followed || inView() === null || viewing(result)) select(result);
  }
  showApplyAll();
  if (queue.length > 0) {
    setStatus('working', batch.done, batch.total);
    next();
  } else {
    setStatus('finished', batch.saved, batch.total);
    clearStageLine();
    $('cancel').hidden = true;
    $('progress').hidden = true;
    showBatchProgress();
    makeDisks();
  }
}

function clearStageLine() {
  const line = $('stage-line');
  delete line.dataset.message;
  line.textContent = '';
}

// The whole batch's progress beside the picture's, for more than one picture;
// the bar stays in the viewport while work runs.
function showBatchProgress(picturePercent = 0) {
  $('work-bar').classList.toggle('working', Boolean(inHand) || queue.length > 0);
  const whole = $('batch-progress');
  whole.hidden = batch.total < 2 || (!inHand && queue.length === 0);
  whole.value = Math.min(100, ((batch.done + picturePercent / 100) / Math.max(1, batch.total)) * 100);
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.kind === 'stage' || message.kind === 'progress') {
    // What the worker is doing with the picture in hand, and how far it is.
    if (!inHand) return;
    if (message.kind === 'stage') {
      // In the bar but not the live region: that says each picture's outcome and the batch's end.
      setLine($('stage-line'), '', 'stage', inHand.name, Math.min(batch.done + 1, batch.total), batch.total, message.stage);
      setLine(inHand.item.querySelector('.line'), '', 'stageShort', message.stage);
    }
    const progress = $('progress');
    progress.value = Math.max(progress.value, message.kind === 'progress' ? message.percent
      : { reading: 2, reducing: 15, saving: 95 }[message.stage] || 0);
    showBatchProgress(progress.value);
  } else if (message.kind === 'ready') {
    limits = message.limits;
    describeFields(message.described);
    // A worker started anew (after a cancel) is told the ZIP's names taken.
    const taken = results.filter((r) => r.saved).map((r) => [r.saved.archiveImage, r.file.name]);
    if (taken.length > 0) worker.postMessage({ kind: 'take', names: taken });
    setStatus('ready');
    check(true);
    next();
    // After a cancel: the disk images of the pairs saved before it.
    makeDisks();
  } else if (message.kind === 'box') {
    showBox(message, (value, question) => {
      if (question && value !== 6) declined = true;
      worker.postMessage({ kind: 'answer', id: message.id, answer: value });
    });
  } else if (message.kind === 'disks') {
    // Made of pairs since removed or added: a newer one is on its way, or none is wanted.
    if (message.changed === pairsChanged && pairs.size > 0) showDisks(message.images, message.refused);
  } else if (message.kind === 'checked') {
    // The strength only for a mode that diffuses the error (the module says).
    $('strength-field').hidden = !message.diffuses && $('strength-own').checked;
    showOptionErrors(message.errors);
    optionsWrong = Object.keys(message.errors).length > 0;
    if (message.apply) applying = Math.max(0, applying - 1);
    if (message.apply && !optionsWrong) {
      applied = message.options;
      saveInViewAgain();
    }
    showApplyAll();
    next();
  } else if (message.kind === 'saved') {
    finish(message.result);
  }
}

// The PNGs of what the X680x0 shows, made by a worker of their own beside
// the saving one: encoding a 24-megapixel picture holds a worker some 0.5 s,
// which the next picture's save no longer waits for.
let pngWorker = null;
function startPngWorker() {
  pngWorker = new Worker('png-worker.js');
  pngWorker.onmessage = onPngMessage;
}
function onPngMessage(event) {
  // Offered from now on, and the picture itself no longer held.
  const message = event.data;
  const result = results.find((r) => r.saved && r.job === message.id);
  if (!result || !message.png) return;
  result.saved.png = message.png;
  if (result.saved.shown) result.saved.shown.close();
  result.saved.shown = null;
  result.item.dataset.png = '1';
  if (viewing(result)) offerPng(result.saved.png, result.saved.imageName);
}
startPngWorker();
startWorker();

// A change of the options, once every value is taken, is applied to the
// picture in view (saved again) as well as to those not saved yet.
function saveInViewAgain() {
  const shown = results.find(viewing);
  if (!shown || !shown.saved || shown === inHand || queue.includes(shown)) return;
  if (JSON.stringify(shown.options) === JSON.stringify(applied)) return;
  queue.unshift(shown);
  setLine(shown.item.querySelector('.line'), '', 'waiting');
}

// Apply to all: every picture saved with other options is saved again with
// those in view, so that the ZIP and the disks never mix settings unasked.
function showApplyAll() {
  $('apply-all').hidden = !results.some((r) => r.saved && JSON.stringify(r.options) !== JSON.stringify(applied));
}
$('apply-all').addEventListener('click', () => {
  for (const result of results) {
    if (!result.saved || result === inHand || queue.includes(result)) continue;
    if (JSON.stringify(result.options) === JSON.stringify(applied)) continue;
    queue.push(result);
    setLine(result.item.querySelector('.line'), '', 'waiting');
  }
  showApplyAll();
  next();
});

// Cancel: the picture in hand is stopped (its worker ended and a new one
// started) and the queue dropped; each says so.
$('cancel').addEventListener('click', () => {
  if (!inHand && queue.length === 0) return;
  worker.terminate();
  const dialog = $('box');
  if (dialog.open) dialog.close();
  for (const result of [...(inHand ? [inHand] : []), ...queue]) {
    if (result.saved) {
      result.item.dataset.state = 'saved';
      sayWhatWasSaved(result);
    } else {
      failed(result, 'cancelled');
    }
  }
  inHand = null;
  queue.length = 0;
  limits = null;
  $('cancel').hidden = true;
  $('progress').hidden = true;
  showBatchProgress();
  clearStageLine();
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
// The box's fields only for a box of one's own.
function showBoxFields() {
  $('box-fields').hidden = $('size').value !== 'box';
}
$('size').addEventListener('input', showBoxFields);
showBoxFields();

// A result removed: its thumbnail, pair and (in view) object URLs and
// canvases given back, so that the browser frees their memory; the ZIP and
// disks follow.
function removeResult(result, another = true) {
  if (result === inHand) return;
  // A picture still waiting leaves the queue, and the batch.
  const waiting = queue.indexOf(result);
  if (waiting >= 0) {
    queue.splice(waiting, 1);
    if (!result.saved) batch.total = Math.max(0, batch.total - 1);
    if (inHand || queue.length > 0) setStatus('working', batch.done, batch.total);
    showBatchProgress();
  }
  const index = results.indexOf(result);
  if (index < 0) return;
  results.splice(index, 1);
  const viewed = viewing(result);
  if (viewed) {
    dropFromView();
    $('view-line').textContent = '';
    $('view-notes').replaceChildren();
  }
  const thumbnail = result.item.querySelector('canvas.thumbnail');
  thumbnail.width = thumbnail.height = 0;
  if (result.saved) {
    result.saved.thumbnail.close();
    if (result.saved.shown) result.saved.shown.close();
    pairs.delete(result.saved.archiveImage);
    ++pairsChanged;
    worker.postMessage({ kind: 'release', name: result.saved.archiveImage });
    result.saved = null;
  }
  result.item.remove();
  $('clear').hidden = results.length === 0;
  showApplyAll();
  zipReady = false;
  $('zip').hidden = pairs.size < 2;
  // The ZIP made before holds the pair removed: its object URL given back.
  const zip = $('zip');
  if (zip.href.startsWith('blob:')) {
    URL.revokeObjectURL(zip.href);
    zip.href = '#';
  }
  if (pairs.size === 0) {
    $('all').hidden = true;
    showDisks([]);
  } else {
    makeDisks();
  }
  // Another picture in view, when there is one saved.
  if (viewed && another) {
    const other = results.find((r) => r.saved);
    if (other) select(other);
  }
}
$('clear').addEventListener('click', () => {
  // Asked first: all the pictures and their downloads go.
  if (results.length > 0 && !window.confirm(text('clearConfirm', results.length))) return;
  [...results].forEach((result) => removeResult(result, false));
  // Nothing left of the batch: the status says so, and the workers that
  // held the pictures are started anew, giving back their memory (a
  // WebAssembly module never gives back what it grew to: after eight 24 MP
  // pictures the browser held some 650 MiB more than at load, a garbage
  // collection forced).
  if (!inHand && queue.length === 0) {
    batch = { total: 0, done: 0, saved: 0 };
    worker.terminate();
    limits = null;
    setStatus('loading');
    startWorker();
    pngWorker.terminate();
    startPngWorker();
    if (zipWorker) zipWorker.terminate();
    zipWorker = null;
    zipping = null;
    releaseViewWorker();
  }
});

// The disk images of all pairs, made by the module in the worker once the
// queue is idle (the module runs one thing at a time); the time of their
// entries is now, as local time, or the page's ?time= (seconds, UTC).
function makeDisks() {
  if (pairs.size === 0 || inHand || queue.length > 0) return;
  const given = new URLSearchParams(location.search).get('time');
  const time = given !== null ? Number(given) : Date.now() / 1000 - new Date().getTimezoneOffset() * 60;
  // The pairs as Blobs: handed over by reference, where their bytes would
  // be copied on the page's thread.
  worker.postMessage({ kind: 'disk', time, changed: pairsChanged, pairs: [...pairs.values()].map((p) => ({ image: p.image,
    ecg: p.ecgBlob, epl: p.eplBlob })) });
}

// The disk images' links; and a line for each pair left off them (larger
// than a disk holds), so that none is missed unsaid.
function showDisks(images, refused = []) {
  const holder = $('disks');
  for (const anchor of holder.querySelectorAll('a')) URL.revokeObjectURL(anchor.href);
  holder.replaceChildren();
  for (const image of images) {
    const anchor = document.createElement('a');
    anchor.className = 'disk';
    anchor.href = URL.createObjectURL(new Blob([image.bytes], { type: 'application/octet-stream' }));
    anchor.download = image.name;
    anchor.textContent = text('disk', image.name, image.pairs, image.free);
    holder.append(anchor, ' ');
  }
  for (const { image, said } of refused) {
    const line = document.createElement('span');
    line.className = 'disk-refused';
    if (said) setLine(line, `${image}: `, 'said', ...said);
    else setLine(line, '', 'diskFailed', image);
    holder.append(line, ' ');
  }
}

// A changed option is checked by the module at once, its error shown beside
// its field; it is applied (the picture in view saved again, the next ones
// saved with it) once complete: at the field's change (Enter, leaving it, a
// choice made) or after half a second without typing. A queue held back by
// a wrong value goes on once every value is taken.
function check(apply) {
  clearTimeout(applyTimer);
  if (!limits) return;
  worker.postMessage({ kind: 'check', options: options(), apply, language });
  if (apply) applying += 1;
  else applyTimer = setTimeout(() => check(true), 500);
}
// The strength: the mode's own, or the slider's value, shown beside it.
function showStrength() {
  const slider = $('dither-strength');
  slider.disabled = $('strength-own').checked;
  $('strength-value').textContent = `${slider.value} %`;
  slider.setAttribute('aria-valuetext', `${slider.value} %`);
}
$('strength-own').addEventListener('input', showStrength);
$('dither-strength').addEventListener('input', showStrength);
showStrength();
for (const id of ['dither', 'strength-own', 'dither-strength', 'colours', 'keep-palette', 'size', 'fit-width', 'fit-height', 'background']) {
  $(id).addEventListener('input', () => {
    if (id === 'colours') $('colours').dataset.changed = '1';
    check(false);
  });
  $(id).addEventListener('change', () => check(true));
}
for (const button of document.querySelectorAll('[data-language]')) {
  button.addEventListener('click', () => {
    language = button.dataset.language;
    applyLanguage();
    // The module's errors beside the fields said again in this language.
    if (limits) worker.postMessage({ kind: 'check', options: options(), apply: false, language });
  });
}

// The fields as the host library declares its options (the module's
// description): the dithering modes to choose from, and the ranges of the
// numbers. Each choice's words are the page's (texts.js), by its name.
function describeFields(described) {
  const dither = $('dither');
  if (dither.options.length === 0) {
    for (const name of described.dither.choices) {
      const option = document.createElement('option');
      option.value = name;
      option.dataset.text = name.replace(/-(.)/g, (_, c) => c.toUpperCase());
      option.textContent = name;
      dither.append(option);
    }
    applyLanguage();
  }
  const range = (id, option) => {
    $(id).min = String(described[option].low);
    $(id).max = String(described[option].high);
  };
  range('dither-strength', 'dither-strength');
  range('colours', 'colors');
  range('fit-width', 'fit');
  range('fit-height', 'fit');
}
setUpView();
applyLanguage();
