// The page's worker: saves each picture through the WebAssembly module (the
// plug-in, the file formats and the colour reducer), so that the page stays
// responsive while it works. PNG, GIF, BMP, TIFF, WebP and JPEGs kept at
// their own size are read by the module with eel-save's own readers (in
// vostrel-readers.js, loaded when the first of them comes); JPEGs to be
// shrunk, HEIC and AVIF are decoded by the browser, whose pixels the module
// takes (the module says which: vw_reads). One picture at a time: the page sends the next
// when this one is answered.
'use strict';

importScripts('vostrel.js');

let vostrel = null;
// The module with the readers, once loaded: from then on the only one.
let readers = null;
// The names the pairs have in the page's ZIP, as the module holds them
// (name -> the picture's), taken again by the module with the readers when
// it replaces the first.
const zipNames = new Map();
let limits = null;
const waitingBoxes = new Map();
let nextBox = 0;
let saves = 0;
// Files put into the next save's folder beforehand (message 'place'): how
// the tests make the plug-in ask its question. That message, 'files' and
// 'decode' are the tests' hooks, taken only once the page says it has them
// (message 'hooks', from a build of the page with them: hooks.js).
const placedFiles = [];
let hooks = false;

// A message box of the plug-in's: shown by the page, answered by a click.
function showBox(text, caption, type) {
  return new Promise((resolve) => {
    const id = ++nextBox;
    waitingBoxes.set(id, resolve);
    postMessage({ kind: 'box', id, text, caption, type });
  });
}

// Messages that come before the module is loaded wait for it.
const moduleReady = VostrelModule({ showBox, print: () => {}, printErr: () => {} }).then((module) => {
  vostrel = module;
  module.FS.mkdir('/out');
  limits = { maxSide: module._vw_max_side(), maxPixels: module._vw_max_pixels() };
  // The reducer warmed up here; a helper is first warmed by its pictures
  // (it is given none before it is ready).
  startHelpers();
  if (!helper) module._vw_warm_up();
  // The options as the host library declares them, for the page's fields.
  module._vw_describe_options();
  const described = module.outcome();
  if (helper) postMessage({ kind: 'ready' });
  else warmUp().then(() => postMessage({ kind: 'ready', limits, described }));
});

// The module with eel-save's readers, loaded the first time a file needs
// it; it then takes the first one's place, with the ZIP's names.
function withReaders() {
  if (!readers) {
    readers = (async () => {
      importScripts('vostrel-readers.js');
      const module = await VostrelReadersModule({ showBox, print: () => {}, printErr: () => {} });
      module.FS.mkdir('/out');
      for (const [name, from] of zipNames) module.ccall('vw_take_name', null, ['string', 'string'], [name, from]);
      vostrel = module;
      return module;
    })();
    readers.catch(() => { readers = null; });
  }
  return readers;
}

function takeName(name, from) {
  zipNames.set(name, from);
  vostrel.ccall('vw_take_name', null, ['string', 'string'], [name, from]);
}

function releaseName(name) {
  zipNames.delete(name);
  vostrel.ccall('vw_release_name', null, ['string'], [name]);
}

// The browser's own steps of a save taken once on a small picture, as the
// module's are, when the page opens: its decoders, canvases and encoders
// then cost the first picture no more than the next (at 6 MP fitted to the
// screen, the first took some 15 ms more in them).
async function warmUp() {
  try {
    const rgba = new Uint8ClampedArray(64 * 48 * 4).fill(160);
    const { shown, thumbnail } = await pictures(rgba, 64, 48, true);
    shown.close();
    thumbnail.close();
    const canvas = new OffscreenCanvas(64, 48);
    canvas.getContext('2d').putImageData(new ImageData(rgba, 64, 48), 0, 0);
    const jpeg = new File([await canvas.convertToBlob({ type: 'image/jpeg' })], 'warm.jpg', { type: 'image/jpeg' });
    if (typeof ImageDecoder === 'function') await decodeSmaller(jpeg, { width: 32, height: 24 });
    await decode(jpeg, 'default');
  } catch (e) {
    // Only a head start: a save takes these steps anyway.
  }
}

// Sets the options of the next save, each by its name as the host library's
// model has it; the errors by name (in the page's language, in its terms),
// empty when every value is taken.
let language = 'en';
function setOptions(pairs) {
  vostrel._vw_set_language(language === 'ja' ? 1 : 0);
  vostrel._vw_reset_options();
  const errors = {};
  for (const [name, value] of pairs) {
    if (!vostrel.ccall('vw_set_option', 'number', ['string', 'string'], [name, value]))
      errors[name] = vostrel.UTF8ToString(vostrel._vw_result());
  }
  // Values that cannot go together (a strength for a mode that does not
  // diffuse): beside the options.
  if (Object.keys(errors).length === 0 && !vostrel._vw_check_options())
    errors.together = vostrel.UTF8ToString(vostrel._vw_result());
  return errors;
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A RangeError when a picture is larger than the page takes with the
// options set, as eel-save refuses it (the module says: a side past an ECG
// file's is taken when the size option brings it within).
function checkFits(width, height) {
  if (vostrel._vw_refuses_size(width, height))
    throw Object.assign(new RangeError('too large'), { width, height });
}

// The RGBA pixels of a decoded picture (an ImageBitmap, or a VideoFrame,
// drawn upright) of width x height; a RangeError when it is larger than the
// page takes.
function pixelsOf(source, width, height) {
  checkFits(width, height);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(source, 0, 0);
  return context.getImageData(0, 0, width, height).data;
}

// The picture's RGBA pixels as the browser decodes it, colourSpace 'default'
// (converted to sRGB by its profile, as the browser shows it) or 'none' (as
// stored).
async function decode(file, colourSpace) {
  const bitmap = await createImageBitmap(file, {
    imageOrientation: 'from-image',
    colorSpaceConversion: colourSpace,
    premultiplyAlpha: 'none',
  });
  try {
    const { width, height } = bitmap;
    return { width, height, rgba: pixelsOf(bitmap, width, height) };
  } finally {
    bitmap.close();
  }
}

// The picture decoded at its own size, as a save starts from it (converted
// to sRGB by its profile): a JPEG (jpeg: the module's answer, for a browser
// with ImageDecoder) by the browser's ImageDecoder, its pixels straight out
// of the frame where it can (at 6 MP some 0.05 s quicker than through a
// bitmap and a canvas), any other picture, or a JPEG it fails on, as
// decode() gives it.
async function decodeWhole(file, jpeg, wide = null, colourSpace = 'default') {
  if (jpeg) {
    const decoded = await decodeSmaller(file, null, 'image/jpeg', colourSpace)
      .catch((e) => { if (e instanceof RangeError) throw e; return null; });
    if (decoded) return decoded;
  }
  if (wide) {
    // Wider or taller than the browser's canvases take: straight out of
    // ImageDecoder's frame, or not at all (a canvas that size would be left
    // blank, and its blank pixels saved).
    if (typeof ImageDecoder !== 'function') throw new Error('canvas');
    const decoded = await decodeSmaller(file, null, wide, colourSpace)
      .catch((e) => { if (e instanceof RangeError) throw e; return null; });
    if (!decoded || decoded.viaCanvas) throw new Error('canvas');
    return decoded;
  }
  return decode(file, colourSpace);
}

// The longest side the browser's canvases take (Chromium's is 32767).
const kCanvasSide = 32767;

// A JPEG that will be shrunk, decoded smaller by the browser's decoder as
// eel-save decodes it (desired: the size to ask for; the decoder takes the
// eighths of the picture's size within it; null: its own size). Its pixels as decode() gives
// them, and whether its orientation turned it.
async function decodeSmaller(file, desired, type = 'image/jpeg', colourSpace = 'default') {
  const decoder = new ImageDecoder({ data: file.stream(), type, colorSpaceConversion: colourSpace,
    ...(desired ? { desiredWidth: desired.width, desiredHeight: desired.height } : {}) });
  try {
    const { image } = await decoder.decode();
    try {
      const width = image.displayWidth, height = image.displayHeight;
      const turned = image.rotation === 90 || image.rotation === 270;
      // Upright as stored: its pixels copied straight out of the frame,
      // without a canvas between.
      if (!image.rotation && !image.flip && typeof image.copyTo === 'function' && colourSpace === 'default') {
        checkFits(width, height);
        const rgba = new Uint8ClampedArray(width * height * 4);
        await image.copyTo(rgba, { format: 'RGBA', colorSpace: 'srgb' });
        return { width, height, turned, rgba };
      }
      if (width > kCanvasSide || height > kCanvasSide) return { viaCanvas: true };
      return { width, height, turned, rgba: pixelsOf(image, width, height) };
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

function equalBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

// Bytes copied into the module's memory at at (null: the module had not
// the memory for them, an Error).
function fill(at, bytes) {
  if (!at) throw new Error('not enough memory for the picture in the page');
  vostrel.HEAPU8.set(bytes, at);
  return at;
}

// Bytes handed to the module for its next preparation or save (vw_pixels:
// a file, pixels or indices); an Error when it has not the memory for them.
function handOver(bytes) {
  try {
    fill(vostrel._vw_pixels(bytes.length), bytes);
  } catch (e) {
    vostrel._vw_pixels(0);
    throw e;
  }
}

// Bytes copied into the module's memory; freed by the caller.
function place(bytes) {
  return fill(vostrel._malloc(Math.max(1, bytes.length)), bytes);
}

// What the X680x0 shows of a saved pair, as the page shows it: the picture
// and a thumbnail for the list (at 4:3 for a screen), made here, off the
// page's thread.
async function pictures(rgba, width, height, screen) {
  // From the pixels themselves, without a canvas between (beside the PNGs'
  // worker, a canvas's drawing here was slow to come back).
  const data = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
  const across = width * (screen ? 4 / 3 : 1);
  const scale = Math.min(1, 96 / across, 96 / height);
  // Both asked for at once: the browser makes them side by side.
  const [thumbnail, shown] = await Promise.all([
    createImageBitmap(data, { resizeWidth: Math.max(1, Math.round(across * scale)),
      resizeHeight: Math.max(1, Math.round(height * scale)), resizeQuality: 'medium' }),
    createImageBitmap(data),
  ]);
  return { shown, thumbnail };
}

// An empty folder for a save, with the files the tests put there first.
function makeFolder(folder) {
  vostrel.FS.mkdir(folder);
  for (const placed of placedFiles.splice(0)) vostrel.FS.writeFile(`${folder}/${placed}`, new Uint8Array(0));
}

// The original as a PNG file for the view, from its RGBA pixels.
async function pngOf({ width, height, rgba }) {
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// A picture read or decoded and prepared for the plug-in (fitted, reduced),
// by this worker's module: its indices and palette and what was done, or why
// not. Run by a helper worker for the saving worker, or by the saving worker
// itself.
async function prepare(file, options) {
  const started = performance.now();
  postMessage({ kind: 'stage', stage: 'reading' });
  const errors = setOptions(options);
  if (Object.keys(errors).length > 0) return { ok: false, reason: 'options', errors };
  // The file's first bytes: its format and, where they give it, its size
  // and its colour profile.
  const head = new Uint8Array(await file.slice(0, 1 << 20).arrayBuffer());
  let headAt = place(head);
  // Refused from its header, before it is decoded, where the file's first
  // bytes give its size (as eel-save refuses it), with the size option's box.
  let wide = null;
  if (vostrel._vw_stored_size(headAt, head.length) === 1) {
    const { width, height } = vostrel.outcome();
    if (vostrel._vw_refuses_size(width, height)) {
      vostrel._free(headAt);
      return { ok: false, reason: 'tooLarge', width, height };
    }
    // Past the canvases' side: decoded by ImageDecoder, by the file's type.
    if (width > kCanvasSide || height > kCanvasSide) wide = file.type || 'image/png';
  }
  const reads = vostrel._vw_reads(headAt, head.length) === 1;
  // A JPEG to be shrunk: decoded at a half, a quarter or an eighth, as
  // eel-save decodes it, where the browser can.
  const scale = !reads && 'ImageDecoder' in self ? vostrel._vw_jpeg_scale(headAt, head.length) : 0;
  let full = scale > 1 ? vostrel.outcome() : null;
  // A JPEG with an RGB or grey profile: decoded by the browser as
  // stored, its colours converted by the module with the readers, as
  // eel-save converts them (the module keeps the profile for vw_prepare).
  let colourSpace = 'default';
  if (!reads && vostrel._vw_profile(headAt, head.length) === 1) {
    vostrel._free(headAt);
    await withReaders();
    headAt = place(head);
    if (vostrel._vw_profile(headAt, head.length) === 1) colourSpace = 'none';
  }
  vostrel._free(headAt);
  let prepared;
  let original = null;
  if (reads) {
    // Read by the module, as eel-save reads it: the file's bytes handed over.
    await withReaders();
    const bytes = new Uint8Array(await file.arrayBuffer());
    setOptions(options);
    handOver(bytes);
    prepared = vostrel._vw_prepare_file();
    // What the browser cannot show (a TIFF), as read, for the view.
    const kept = prepared ? vostrel._vw_original() : 0;
    if (kept) {
      const { originalWidth: width, originalHeight: height } = vostrel.outcome();
      original = { width, height, rgba: vostrel.HEAPU8.slice(kept, kept + width * height * 4) };
    }
    vostrel._vw_original_done();
  } else {
    let decoded;
    try {
      if (full) {
        // Failing that (a JPEG the browser reads only whole), as any other.
        decoded = await decodeSmaller(file, { width: Math.ceil(full.width / scale), height: Math.ceil(full.height / scale) },
          'image/jpeg', colourSpace).catch((e) => { if (e instanceof RangeError) throw e; return null; });
        if (decoded?.turned) [full.width, full.height] = [full.height, full.width];
      }
      if (!decoded) {
        // A JPEG that failed smaller is not tried whole by the same decoder.
        decoded = await decodeWhole(file, scale === 1, wide, colourSpace);
        full = null;
      }
    } catch (e) {
      if (e instanceof RangeError) return { ok: false, reason: 'tooLarge', width: e.width, height: e.height };
      if (e instanceof Error && e.message === 'canvas') return { ok: false, reason: 'canvas' };
      // Formats the browser leaves to other programs are named, with what to do.
      const text = String.fromCharCode(...head.slice(0, 12));
      if (text.slice(4, 8) === 'ftyp' && /^(heic|heix|hevc|hevx|heim|heis|mif1|msf1)/.test(text.slice(8, 12)))
        return { ok: false, reason: 'heic' };
      return { ok: false, reason: 'undecodable' };
    }
    // The pixels handed to the module, which lays them where they are.
    handOver(decoded.rgba);
    const { width, height } = decoded;
    decoded = null;
    // The options set again just before the module takes them: a check may
    // have set others while the picture was decoded.
    setOptions(options);
    prepared = vostrel._vw_prepare(width, height, full ? full.width : 0, full ? full.height : 0);
  }
  const summary = vostrel.outcome();
  if (!prepared) return { ok: false, reason: 'notSaved', detail: summary.error, said: summary.said };
  const at = vostrel._vw_prepared_indices();
  const indices = vostrel.HEAPU8.slice(at, at + summary.width * summary.height);
  const paletteAt = vostrel._vw_prepared_palette();
  const palette = vostrel.HEAPU8.slice(paletteAt, paletteAt + 768);
  vostrel._vw_prepared_done();
  return { ok: true, summary, indices, palette, original, seconds: (performance.now() - started) / 1000 };
}

// The helper workers that prepare pictures for this one, each a module of
// its own, where the browser has the cores and the memory for them: the next
// pictures are read and reduced while this one is saved. None in a helper,
// or where the browser has neither to spare; then this worker prepares each
// picture itself.
const helper = self.name === 'helper';
const helpers = [];
const aheadOf = new Map(); // key -> the preparation of a picture the page sends next: { promise, helper }
let inHandKey = null; // the picture being saved
function startHelpers() {
  const cores = navigator.hardwareConcurrency || 1;
  const memory = navigator.deviceMemory || 4; // in GB, as the browser rounds it (at most 8)
  const count = helper || typeof Worker !== 'function' ? 0 : Math.max(0, Math.min(2, cores - 2, Math.floor(memory / 4)));
  for (let i = 0; i < count; ++i) {
    const worker = new Worker('worker.js', { name: 'helper' });
    const entry = { worker, ready: false, busy: null, waiting: new Map(), next: 0 };
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'ready') {
        entry.ready = true;
      } else if (message.kind === 'prepared') {
        const resolve = entry.waiting.get(message.id);
        entry.waiting.delete(message.id);
        if (resolve) resolve(message.result);
      } else if ((message.kind === 'stage' || message.kind === 'progress') && entry.busy === inHandKey) {
        postMessage(message);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      for (const resolve of entry.waiting.values()) resolve(null);
      entry.waiting.clear();
    };
    helpers.push(entry);
  }
}

// The preparation of a picture by a free helper; null when none is free.
function prepareByHelper(key, file, options) {
  const entry = helpers.find((h) => h.ready && h.busy === null);
  if (!entry) return null;
  entry.busy = key;
  const id = ++entry.next;
  const promise = new Promise((resolve) => entry.waiting.set(id, resolve)).then((result) => {
    entry.busy = null;
    return result;
  });
  entry.worker.postMessage({ kind: 'prepare', id, file, options, language });
  return promise;
}

// The pictures the page will send next (key, file, options): prepared ahead
// by free helpers; preparations no longer wanted are dropped when done.
function prepareAhead(jobs) {
  const wanted = new Set(jobs.map((job) => job.key));
  for (const key of aheadOf.keys()) if (!wanted.has(key)) aheadOf.delete(key);
  for (const job of jobs) {
    if (aheadOf.has(job.key)) continue;
    const promise = prepareByHelper(job.key, job.file, job.options);
    if (!promise) break;
    aheadOf.set(job.key, promise);
  }
}

async function save(key, file, options, sent) {
  const started = performance.now();
  inHandKey = key;
  // Prepared ahead by a helper, or now, here (a helper just started would
  // first have to load its module: the first picture would wait for it).
  const ahead = aheadOf.get(key) || null;
  aheadOf.delete(key);
  let prepared = ahead ? await ahead : null;
  if (!prepared) prepared = await prepare(file, options);
  if (!prepared.ok) return prepared;
  const preparedAt = performance.now();
  const { summary, indices, palette, original } = prepared;
  // Each save in an empty folder of its own: the page's earlier results
  // never make the plug-in ask; the folder is emptied once the pair is read.
  const folder = `/out/${++saves}`;
  handOver(indices);
  vostrel.HEAPU8.set(palette, vostrel._vw_palette());
  makeFolder(folder);
  const saved = await vostrel.ccall('vw_encode', 'number', ['string', 'string', 'number', 'number', 'string', 'string'],
    [folder, file.name, summary.width, summary.height, summary.done, summary.doneJapanese], { async: true });
  const savedAt = performance.now();
  const result = vostrel.outcome();
  const clear = () => {
    for (const name of vostrel.FS.readdir(folder)) if (name !== '.' && name !== '..') vostrel.FS.unlink(`${folder}/${name}`);
    vostrel.FS.rmdir(folder);
  };
  if (!saved) {
    clear();
    return { ok: false, reason: 'notSaved', detail: result.error, said: result.said };
  }
  const ecg = vostrel.FS.readFile(result.image);
  const epl = vostrel.FS.readFile(result.palette);
  const shown = vostrel.ccall('vw_preview', 'number', ['string'], [result.image]);
  clear();
  if (!shown) return { ok: false, reason: 'failed', detail: 'the saved pair does not read back' };
  const size = vostrel.outcome();
  const preview = vostrel.HEAPU8.slice(shown, shown + size.width * size.height * 4);
  vostrel._vw_preview_done();
  const readBack = performance.now();
  const { shown: picture, thumbnail } = await pictures(preview, size.width, size.height, summary.screen);
  const originalFile = original ? await pngOf(original).catch(() => null) : null;
  return {
    ok: true,
    imageName: baseName(result.image),
    paletteName: baseName(result.palette),
    // Offered for download and put in the ZIP and on the disks as they
    // are: made here, not on the page's thread (24 MB of a 24-megapixel
    // picture took it some 40 ms), and the page holds only these.
    ecgBlob: new Blob([ecg], { type: 'application/octet-stream' }),
    eplBlob: new Blob([epl], { type: 'application/octet-stream' }),
    shown: picture,
    thumbnail,
    // Its pixels, for its PNG, which the page has made beside this worker.
    rgba: preview,
    preview: { width: size.width, height: size.height },
    palette: size.palette, // as the X680x0 shows it, read back by the module
    original: { width: summary.readWidth, height: summary.readHeight },
    // The original as the view shows it, where the browser cannot decode
    // its file (null: the file itself).
    originalFile,
    summary: { ...summary, ...result },
    archiveImage: result.archiveImage,
    archivePalette: result.archivePalette,
    notes: summary.notes,
    milliseconds: performance.now() - started,
    // Where the time went, in seconds (for the speed benchmark); ahead: 1
    // when a helper had prepared it before it was sent.
    stages: { waited: (performance.timeOrigin + started - sent) / 1000, prepare: (preparedAt - started) / 1000,
      ...summary.seconds, write: result.write, ahead: ahead ? 1 : 0,
      readBack: (readBack - savedAt) / 1000, pictures: (performance.now() - readBack) / 1000 },
    finished: performance.timeOrigin + performance.now(),
  };
}

onmessage = async (event) => {
  const message = event.data;
  if (message.kind === 'answer') {
    const resolve = waitingBoxes.get(message.id);
    waitingBoxes.delete(message.id);
    if (resolve) resolve(message.answer);
    return;
  }
  if (message.kind === 'hooks') {
    hooks = true;
    return;
  }
  if (!hooks && (message.kind === 'files' || message.kind === 'decode' || message.kind === 'place')) return;
  if (!vostrel) await moduleReady;
  if (message.kind === 'files') {
    // What the module's file system holds under /out (the tests ask).
    const list = [];
    const walk = (dir) => {
      for (const name of vostrel.FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = `${dir}/${name}`;
        if (vostrel.FS.isDir(vostrel.FS.stat(full).mode)) walk(full);
        else list.push(full);
      }
    };
    walk('/out');
    postMessage({ kind: 'files', list });
    return;
  }
  if (message.kind === 'decode') {
    // The pixels a save starts from, as the browser decodes them (the tests
    // compare them with eel-save's).
    const head = new Uint8Array(await message.file.slice(0, 65536).arrayBuffer());
    const headAt = place(head);
    const jpeg = 'ImageDecoder' in self && vostrel._vw_jpeg_scale(headAt, head.length) !== 0;
    vostrel._free(headAt);
    const { width, height, rgba } = await decodeWhole(message.file, jpeg);
    postMessage({ kind: 'decoded', width, height, rgba }, [rgba.buffer]);
    return;
  }
  if (message.kind === 'release') {
    releaseName(message.name);
    return;
  }
  if (message.kind === 'take') {
    for (const [name, from] of message.names) takeName(name, from);
    return;
  }
  if (message.kind === 'place') {
    placedFiles.push(message.name);
    return;
  }
  if (message.kind === 'disk') {
    // The disk images of the pairs given, by the module: copied out of its
    // memory before anything else runs there.
    vostrel._vw_disk_reset(message.time);
    const refused = [];
    const reader = new FileReaderSync(); // read here at once: nothing else runs in the module meanwhile
    for (const pair of message.pairs) {
      const ecgBytes = new Uint8Array(reader.readAsArrayBuffer(pair.ecg));
      const eplBytes = new Uint8Array(reader.readAsArrayBuffer(pair.epl));
      let ecg = 0, epl = 0;
      try {
        ecg = place(ecgBytes);
        epl = place(eplBytes);
        if (!vostrel.ccall('vw_disk_add', 'number', ['string', 'number', 'number', 'number', 'number'],
          [pair.image, ecg, ecgBytes.length, epl, eplBytes.length]))
          refused.push({ image: pair.image, said: vostrel.outcome().said }); // larger than a disk holds
      } catch (e) {
        refused.push({ image: pair.image }); // no memory in the module for its bytes
      }
      vostrel._free(ecg);
      vostrel._free(epl);
    }
    const images = [...vostrel.diskImages()].map((view, i) => ({ name: vostrel.diskName(i), bytes: view.slice(),
      pairs: vostrel._vw_disk_pairs(i), free: vostrel._vw_disk_free(i) }));
    postMessage({ kind: 'disks', changed: message.changed, images, refused }, images.map((image) => image.bytes.buffer));
    return;
  }
  if (message.kind === 'check') {
    if (message.language) language = message.language;
    const errors = setOptions(message.options);
    postMessage({ kind: 'checked', errors, diffuses: vostrel._vw_dither_diffuses() === 1, options: message.options,
      apply: Boolean(message.apply) });
    return;
  }
  if (message.kind === 'prepare') {
    // A helper's work: the picture prepared, handed back with its buffers.
    if (message.language) language = message.language;
    let result;
    try {
      result = await prepare(message.file, message.options);
    } catch (e) {
      result = { ok: false, reason: 'failed', detail: String(e) };
    }
    const buffers = result.ok ? [result.indices.buffer, ...(result.original ? [result.original.rgba.buffer] : [])] : [];
    postMessage({ kind: 'prepared', id: message.id, result }, buffers);
    return;
  }
  if (message.kind === 'ahead') {
    prepareAhead(message.jobs);
    return;
  }
  if (message.kind === 'save') {
    let result;
    if (message.replaces) releaseName(message.replaces);
    try {
      result = await save(message.key, message.file, message.options, message.sent);
    } catch (e) {
      result = { ok: false, reason: 'failed', detail: String(e) };
    }
    inHandKey = null;
    if (result.ok) zipNames.set(result.archiveImage, message.file.name);
    else if (message.replaces) takeName(message.replaces, message.file.name);
    postMessage({ kind: 'saved', id: message.id, result }, result.ok ? [result.thumbnail, result.shown, result.rgba.buffer] : []);
  }
};
