// The picture in view: the original and what the X680x0 shows, one over the
// other in one frame, the X680x0's to the right of a line the slider (or a
// drag of the line, or the arrow keys) moves; zoom and pan move both, since
// they share the frame. Only the picture in view is held at full size.
const $ = (id) => document.getElementById(id);

let current = null; // the result in view
let drawn = 0; // counts the pictures put in view, so that a late decode is dropped
let viewUrls = [];

function pictureSize() {
  if (!current) return { width: 0, height: 0 };
  const wide = current.screen && $('pixels').value === 'monitor' ? 4 / 3 : 1;
  return { width: current.preview.width * wide, height: current.preview.height, wide };
}

// The frame's size on the screen, by the zoom: fit the stage, or so many
// screen pixels a picture pixel (across, times 4:3 on the monitor).
function layout() {
  if (!current) return;
  const stage = $('stage');
  const { width, height, wide } = pictureSize();
  const zoom = $('zoom').value;
  let scale;
  if (zoom === 'fit') scale = Math.min(stage.clientWidth / width, stage.clientHeight / height);
  else scale = Number(zoom) / (window.devicePixelRatio || 1);
  const frame = $('frame');
  frame.style.width = `${Math.max(1, Math.round(width * scale))}px`;
  frame.style.height = `${Math.max(1, Math.round(height * scale))}px`;
  // Sharp pixels when magnified, or when square; the monitor's 4:3 blends
  // across, as its beam does.
  const sharp = wide === 1 || (zoom !== 'fit' && Number(zoom) >= 2);
  $('view-shown').style.imageRendering = sharp ? 'pixelated' : 'auto';
  clip();
}

// The X680x0's picture to the right of the line, where the line stands in
// the stage as it is scrolled.
function clip() {
  const stage = $('stage');
  const frame = $('frame');
  const split = Number($('split').value) / 100;
  const line = stage.scrollLeft + split * stage.clientWidth - frame.offsetLeft;
  const cut = Math.max(0, Math.min(frame.clientWidth, line));
  $('view-shown').style.clipPath = `inset(0 0 0 ${cut}px)`;
  $('divider').style.left = `${split * 100}%`;
}

function revokeViewUrls() {
  for (const url of viewUrls) URL.revokeObjectURL(url);
  viewUrls = [];
}

function offer(anchor, bytes, name) {
  const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type: 'application/octet-stream' }));
  viewUrls.push(url);
  anchor.href = url;
  anchor.download = name;
  anchor.textContent = name;
}

// The PNG of the picture in view, once it is made.
export function offerPng(png, imageName) {
  const anchor = $('view-downloads').querySelector('a.png');
  if (png) {
    offer(anchor, png, `${imageName}.png`);
  } else {
    anchor.removeAttribute('href');
    anchor.removeAttribute('download');
    anchor.textContent = '';
  }
}

// The original decoded by a worker of its own (original.js), so that the
// page's thread is not held up; beside the saving worker, it does not wait
// for a save to end.
let originals = null;
let asked = 0;
const decoding = new Map();
function decodeOriginal(file, width, height) {
  if (!originals) {
    originals = new Worker('original.js');
    originals.onmessage = (event) => {
      const resolve = decoding.get(event.data.id);
      decoding.delete(event.data.id);
      if (resolve) resolve(event.data.bitmap);
    };
  }
  const id = ++asked;
  return new Promise((resolve) => {
    decoding.set(id, resolve);
    originals.postMessage({ id, file, width, height });
  });
}

function release() {
  for (const canvas of [$('view-original'), $('view-shown')]) {
    canvas.getContext('bitmaprenderer').transferFromImageBitmap(null);
    canvas.width = canvas.height = 0;
  }
}

// The result in view, or none. result: { file, name, preview: { width,
// height }, original: { width, height }, screen, shown (the picture, until
// its PNG is made) or png, ecg, epl, imageName,
// paletteName, label(key), line, notes }.
export async function showInView(result, label) {
  const ticket = ++drawn;
  revokeViewUrls();
  release();
  current = result;
  delete $('viewer').dataset.ready;
  $('viewer').hidden = !result;
  if (!result) return;
  $('view-name').textContent = result.name;
  relabelView(label);
  const links = $('view-downloads');
  offer(links.querySelector('a.ecg'), result.ecg, result.imageName);
  offer(links.querySelector('a.epl'), result.epl, result.paletteName);
  offerPng(result.png, result.imageName);
  layout();
  // The picture as the worker handed it over (it is given back when its PNG
  // comes), or decoded from that PNG: a copy of its own handed to the canvas
  // whole, not drawn into it, so that a picture of many megapixels does not
  // hold the page up.
  const shownCanvas = $('view-shown');
  const shown = await createImageBitmap(result.shown || result.png);
  if (ticket !== drawn) {
    shown.close();
    return;
  }
  shownCanvas.width = shown.width;
  shownCanvas.height = shown.height;
  shownCanvas.getContext('bitmaprenderer').transferFromImageBitmap(shown);
  // The original at no more than twice the size of the X680x0's picture on
  // the screen (enough to compare it at any zoom), as the browser shows it.
  const { width } = pictureSize();
  const across = Math.min(result.original.width, Math.max(1, Math.round(width * 2)));
  const down = Math.max(1, Math.round((across * result.original.height) / result.original.width));
  const original = await decodeOriginal(result.file, across, down);
  if (ticket !== drawn) {
    if (original) original.close();
    return;
  }
  const originalCanvas = $('view-original');
  originalCanvas.hidden = !original;
  if (original) {
    // Handed to the canvas whole, as the X680x0's picture is.
    originalCanvas.width = original.width;
    originalCanvas.height = original.height;
    originalCanvas.getContext('bitmaprenderer').transferFromImageBitmap(original);
  }
  layout();
  $('viewer').dataset.ready = result.view;
}

export function inView() {
  return current;
}

// The view's controls, once.
export function setUpView() {
  const stage = $('stage');
  $('split').addEventListener('input', clip);
  $('zoom').addEventListener('change', layout);
  $('pixels').addEventListener('change', layout);
  stage.addEventListener('scroll', clip);
  window.addEventListener('resize', layout);
  // The line dragged moves the split; the picture dragged moves the view.
  let drag = null;
  const compare = $('compare');
  compare.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const onLine = event.target.closest('#divider');
    drag = { line: Boolean(onLine), x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop };
    compare.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  compare.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (drag.line) {
      const box = compare.getBoundingClientRect();
      $('split').value = String(Math.round(((event.clientX - box.left) / box.width) * 100));
      clip();
    } else {
      stage.scrollLeft = drag.left - (event.clientX - drag.x);
      stage.scrollTop = drag.top - (event.clientY - drag.y);
    }
  });
  const end = () => {
    drag = null;
  };
  compare.addEventListener('pointerup', end);
  compare.addEventListener('pointercancel', end);
  // The arrow keys on the picture move the line, as on the slider.
  stage.addEventListener('keydown', (event) => {
    const step = { ArrowLeft: -2, ArrowRight: 2 }[event.key];
    if (!step) return;
    const split = $('split');
    split.value = String(Math.max(0, Math.min(100, Number(split.value) + step)));
    clip();
    event.preventDefault();
  });
}

// The picture in view removed: its URLs and canvases given back.
export function dropFromView() {
  showInView(null);
}

// The views' names in the language of the page.
export function relabelView(label) {
  if (!current) return;
  for (const canvas of [$('view-original'), $('view-shown')])
    canvas.setAttribute('aria-label', `${current.name}: ${label(canvas.dataset.label)}`);
}
