// The page's worker: decodes each picture with the browser's own decoders
// and saves it through the WebAssembly module (the plug-in, the file formats
// and the colour reducer), so that the page stays responsive while it works.
// One picture at a time: the page sends the next when this one is answered.
'use strict';

importScripts('vostrel.js');

let vostrel = null;
let limits = null;
const waitingBoxes = new Map();
let nextBox = 0;
let saves = 0;
// Files put into the next save's folder beforehand (message 'place'): how
// the tests make the plug-in ask its question.
const placedFiles = [];

// A message box of the plug-in's: shown by the page, answered by a click.
function showBox(text, caption, type) {
  return new Promise((resolve) => {
    const id = ++nextBox;
    waitingBoxes.set(id, resolve);
    postMessage({ kind: 'box', id, text, caption, type });
  });
}

VostrelModule({ showBox, print: () => {}, printErr: () => {} }).then((module) => {
  vostrel = module;
  module.FS.mkdir('/out');
  limits = { maxSide: module._vw_max_side(), maxPixels: module._vw_max_pixels() };
  postMessage({ kind: 'ready', limits });
});

// Sets the options of the next save, each by its name as the host library's
// model has it; the errors by name, empty when every value is taken.
function setOptions(pairs) {
  vostrel._vw_reset_options();
  const errors = {};
  for (const [name, value] of pairs) {
    if (!vostrel.ccall('vw_set_option', 'number', ['string', 'string'], [name, value]))
      errors[name] = vostrel.UTF8ToString(vostrel._vw_result());
  }
  return errors;
}

function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

async function save(file, options) {
  const started = performance.now();
  postMessage({ kind: 'stage', stage: 'reading' });
  const errors = setOptions(options);
  if (Object.keys(errors).length > 0) return { ok: false, reason: 'options', errors };
  // The file's first bytes: its format, and a palette format's palette.
  const head = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, {
      imageOrientation: 'from-image',
      colorSpaceConversion: 'none',
      premultiplyAlpha: 'none',
    });
  } catch (e) {
    // Formats the browser leaves to other programs are named, with what to do.
    const text = String.fromCharCode(...head.slice(0, 12));
    if (text.slice(4, 8) === 'ftyp' && /^(heic|heix|hevc|hevx|heim|heis|mif1|msf1)/.test(text.slice(8, 12)))
      return { ok: false, reason: 'heic' };
    if (text.startsWith('II*\0') || text.startsWith('MM\0*') || text.startsWith('II+\0') || text.startsWith('MM\0+'))
      return { ok: false, reason: 'tiff' };
    return { ok: false, reason: 'undecodable' };
  }
  const width = bitmap.width;
  const height = bitmap.height;
  if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
    bitmap.close();
    return { ok: false, reason: 'tooLarge', width, height };
  }
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const rgba = context.getImageData(0, 0, width, height).data;
  const pixels = vostrel._malloc(rgba.length);
  vostrel.HEAPU8.set(rgba, pixels);
  // Each save in an empty folder of its own: the page's earlier results
  // never make the plug-in ask; the folder is emptied once the pair is read.
  const folder = `/out/${++saves}`;
  vostrel.FS.mkdir(folder);
  for (const placed of placedFiles.splice(0)) vostrel.FS.writeFile(`${folder}/${placed}`, new Uint8Array(0));
  const headAt = vostrel._malloc(head.length);
  vostrel.HEAPU8.set(head, headAt);
  const saved = await vostrel.ccall(
    'vw_save',
    'number',
    ['string', 'string', 'number', 'number', 'number', 'number', 'number'],
    [folder, file.name, pixels, width, height, headAt, head.length],
    { async: true },
  );
  vostrel._free(pixels);
  vostrel._free(headAt);
  const result = vostrel.outcome();
  const clear = () => {
    for (const name of vostrel.FS.readdir(folder)) if (name !== '.' && name !== '..') vostrel.FS.unlink(`${folder}/${name}`);
    vostrel.FS.rmdir(folder);
  };
  if (!saved) {
    clear();
    return { ok: false, reason: 'notSaved', detail: result.error };
  }
  const ecg = vostrel.FS.readFile(result.image);
  const epl = vostrel.FS.readFile(result.palette);
  const shown = vostrel.ccall('vw_preview', 'number', ['string'], [result.image]);
  clear();
  if (!shown) return { ok: false, reason: 'failed', detail: 'the saved pair does not read back' };
  const size = vostrel.outcome();
  const preview = vostrel.HEAPU8.slice(shown, shown + size.width * size.height * 4);
  return {
    ok: true,
    imageName: baseName(result.image),
    paletteName: baseName(result.palette),
    ecg,
    epl,
    preview: { width: size.width, height: size.height, rgba: preview },
    original: { width, height },
    summary: result,
    archiveImage: result.archiveImage,
    archivePalette: result.archivePalette,
    notes: result.notes,
    milliseconds: performance.now() - started,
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
  if (message.kind === 'place') {
    placedFiles.push(message.name);
    return;
  }
  if (message.kind === 'disk') {
    // The disk images of the pairs given, by the module: copied out of its
    // memory before anything else runs there.
    vostrel._vw_disk_reset(message.time);
    const refused = [];
    for (const pair of message.pairs) {
      const ecg = vostrel._malloc(pair.ecg.length);
      const epl = vostrel._malloc(pair.epl.length);
      vostrel.HEAPU8.set(pair.ecg, ecg);
      vostrel.HEAPU8.set(pair.epl, epl);
      if (!vostrel.ccall('vw_disk_add', 'number', ['string', 'number', 'number', 'number', 'number'],
        [pair.image, ecg, pair.ecg.length, epl, pair.epl.length])) refused.push(pair.image);
      vostrel._free(ecg);
      vostrel._free(epl);
    }
    const images = [...vostrel.diskImages()].map((view, i) => ({ name: vostrel.diskName(i), bytes: view.slice() }));
    postMessage({ kind: 'disks', images, refused }, images.map((image) => image.bytes.buffer));
    return;
  }
  if (message.kind === 'check') {
    postMessage({ kind: 'checked', errors: setOptions(message.options) });
    return;
  }
  if (message.kind === 'save') {
    let result;
    try {
      result = await save(message.file, message.options);
    } catch (e) {
      result = { ok: false, reason: 'failed', detail: String(e) };
    }
    postMessage({ kind: 'saved', id: message.id, result }, result.ok ? [result.ecg.buffer, result.epl.buffer,
      result.preview.rgba.buffer] : []);
  }
};
