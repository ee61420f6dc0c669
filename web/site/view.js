// The picture in view: the original and what the X680x0 shows, one over the
// other in one frame, the X680x0's to the right of a line the slider (or a
// drag of the line, or the arrow keys) moves; zoom and pan move both, since
// they share the frame. Only the picture in view is held at full size, by
// the view's worker; the canvases hold what the frame shows of it.
const $ = (id) => document.getElementById(id);

let current = null; // the result in view
let viewUrls = [];

function pictureSize() {
  if (!current) return { width: 0, height: 0 };
  const wide = current.screen && $('pixels').value === 'monitor' ? 4 / 3 : 1;
  return { width: current.preview.width * wide, height: current.preview.height, wide };
}

// Sharp pixels when magnified, or when square; the monitor's 4:3 blends
// across, as its beam does.
function sharpPixels() {
  const zoom = $('zoom').value;
  return pictureSize().wide === 1 || (zoom !== 'fit' && Number(zoom) >= 2);
}

// The frame's size on the screen, by the zoom: fit the stage, or so many
// screen pixels a picture pixel (across, times 4:3 on the monitor).
function layout() {
  if (!current) return;
  const stage = $('stage');
  const { width, height } = pictureSize();
  const zoom = $('zoom').value;
  let scale;
  if (zoom === 'fit') scale = Math.min(stage.clientWidth / width, stage.clientHeight / height);
  else scale = Number(zoom) / (window.devicePixelRatio || 1);
  const frame = $('frame');
  frame.style.width = `${Math.max(1, Math.round(width * scale))}px`;
  frame.style.height = `${Math.max(1, Math.round(height * scale))}px`;
  $('view-shown').style.imageRendering = sharpPixels() ? 'pixelated' : 'auto';
  clip();
  redraw();
}

// The X680x0's picture to the right of the line, where the line stands in
// the stage as it is scrolled.
let say = null; // the page's texts in its language, once the view is labelled

function clip() {
  const stage = $('stage');
  const frame = $('frame');
  const split = Number($('split').value) / 100;
  if (say) $('split').setAttribute('aria-valuetext', say('splitValue', Math.round(100 - split * 100)));
  // The slider spans the picture as it is seen in the stage, not the stage:
  // a fitted portrait is crossed from its left edge to its right.
  const { left, right } = seenSpan();
  const at = left + split * (right - left); // in the stage's box
  const cut = Math.max(0, Math.min(frame.clientWidth, at + stage.scrollLeft - frame.offsetLeft));
  $('view-shown').style.clipPath = `inset(0 0 0 ${cut}px)`;
  $('divider').style.left = `${at}px`;
}

// Where the picture is seen across the stage's box: its left and right, in
// pixels from the stage's left.
function seenSpan() {
  const stage = $('stage');
  const frame = $('frame');
  const left = Math.max(0, frame.offsetLeft - stage.scrollLeft);
  const right = Math.min(stage.clientWidth, frame.offsetLeft + frame.clientWidth - stage.scrollLeft);
  return right > left ? { left, right } : { left: 0, right: stage.clientWidth };
}

function revokeViewUrls() {
  for (const url of viewUrls) URL.revokeObjectURL(url);
  viewUrls = [];
}

function offer(anchor, bytes, name) {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type: 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  viewUrls.push(url);
  anchor.href = url;
  anchor.download = name;
  // Each download with its size.
  anchor.textContent = say ? `${name} (${say('fileSize', blob.size)})` : name;
}

// The PNG of the picture in view, once it is made.
export function offerPng(png, imageName) {
  const anchor = $('view-downloads').querySelector('a.png');
  if (png && current && !holding) {
    // The X680x0's picture was handed to another view before: from its PNG.
    holding = true;
    viewWorker().postMessage({ kind: 'hold', file: current.file, shown: png });
    redraw();
  }
  if (png) {
    offer(anchor, png, `${imageName}.png`);
  } else {
    anchor.removeAttribute('href');
    anchor.removeAttribute('download');
    anchor.textContent = '';
  }
}

// The view's pictures are made by a worker of its own (view-worker.js), at
// the size the frame shows them: fitted, no more pixels than the screen
// has for it; zoomed in, the X680x0's picture at its own size and the
// original at the frame's pixels, up to its own size.
let worker = null;
let draws = 0; // counts the pictures asked of the worker, so that a late one is dropped
let asked = null; // the sizes last asked for the picture in view
let inFlight = false; // asked, and not all back yet
let again = false; // the sizes changed while a draw was in flight
let holding = false; // the worker holds the X680x0's picture in view

function viewWorker() {
  if (!worker) {
    worker = new Worker('view-worker.js');
    worker.onmessage = (event) => put(event.data);
  }
  return worker;
}

// The view's worker ended, giving back the picture it held; made anew when
// next wanted.
export function releaseViewWorker() {
  if (!worker) return;
  worker.terminate();
  worker = null;
  holding = false;
}

function put({ id, part, bitmap }) {
  if (id !== draws) {
    if (bitmap) bitmap.close();
    return;
  }
  const canvas = $(part === 'shown' ? 'view-shown' : 'view-original');
  if (part === 'original') canvas.hidden = !bitmap;
  if (bitmap) {
    // Handed to the canvas whole, not drawn into it.
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
  }
  if (part !== 'original') return;
  inFlight = false;
  if (again) {
    again = false;
    redraw();
  }
  if (!inFlight && holding) $('viewer').dataset.ready = current.view;
}

// The sizes the canvases should hold for the frame as it is laid out.
function wanted() {
  const ratio = window.devicePixelRatio || 1;
  const frame = $('frame');
  const down = frame.clientHeight * ratio;
  const own = current.preview;
  // Fitted smaller than its own size: as many pixels as the frame has (a
  // frame not laid out yet has none, and takes the picture whole).
  const fewer = $('zoom').value === 'fit' && down >= 1 && down < own.height;
  const shown = fewer
    ? { width: Math.max(1, Math.round((own.width * down) / own.height)), height: Math.max(1, Math.round(down)) }
    : { width: own.width, height: own.height };
  shown.quality = sharpPixels() ? 'pixelated' : 'high';
  // The original at as many pixels as the frame shows it with, up to the
  // file's own: at any zoom never softer than the file.
  const limit = frame.clientWidth >= 1 ? frame.clientWidth * ratio : current.original.width;
  const across = Math.min(current.original.width, Math.max(1, Math.round(limit)));
  const original = { width: across, height: Math.max(1, Math.round((across * current.original.height) / current.original.width)) };
  return { shown: holding ? shown : null, original };
}

// The pictures asked for again if the frame now wants other sizes.
function redraw() {
  if (!current) return;
  const next = wanted();
  if (JSON.stringify(next) === JSON.stringify(asked)) return;
  if (inFlight) {
    again = true;
    return;
  }
  asked = next;
  inFlight = true;
  viewWorker().postMessage({ kind: 'draw', id: draws, ...next });
}

function release() {
  for (const canvas of [$('view-original'), $('view-shown')]) {
    // Emptied before its bitmap goes: a canvas of the bitmap's size left
    // empty would be a new bitmap of that size.
    canvas.width = canvas.height = 0;
    canvas.getContext('bitmaprenderer').transferFromImageBitmap(null);
  }
}

// The result in view, or none. result: { file, name, preview: { width,
// height }, original: { width, height }, screen, shown (the picture, until
// its PNG is made: handed over to the view) or png, ecg, epl (Blobs),
// imageName, paletteName, label(key), line, notes }.
export function showInView(result, label) {
  revokeViewUrls();
  release();
  current = result;
  ++draws;
  asked = null;
  inFlight = again = false;
  delete $('viewer').dataset.ready;
  $('viewer').hidden = !result;
  // The worker holds this picture, or none (it gives back the one before).
  const source = result ? result.shown || result.png || null : null;
  holding = Boolean(source);
  viewWorker().postMessage({ kind: 'hold', file: result ? result.file : null, shown: source },
    source instanceof ImageBitmap ? [source] : []);
  if (!result) {
    showPalette(null);
    return;
  }
  $('view-name').textContent = result.name;
  relabelView(label);
  const links = $('view-downloads');
  offer(links.querySelector('a.ecg'), result.ecg, result.imageName);
  offer(links.querySelector('a.epl'), result.epl, result.paletteName);
  offerPng(result.png, result.imageName);
  showPalette(result.palette);
  // Laid out with the next frame, not in the task that brought the result:
  // the page's first layout with a picture in view takes some 30 to 50 ms.
  requestAnimationFrame(() => {
    if (current === result) layout();
  });
}

// The pair's palette as the X680x0 shows it (the module read it back from
// the EPL file: 256 entries of red, green and blue), 16 by 16.
function showPalette(palette) {
  const canvas = $('view-palette');
  canvas.hidden = !palette;
  canvas.width = canvas.height = palette ? 16 : 0;
  if (!palette) return;
  const data = new ImageData(16, 16);
  for (let i = 0; i < 256; ++i) data.data.set([palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255], 4 * i);
  canvas.getContext('2d').putImageData(data, 0, 0);
}

export function inView() {
  return current;
}

// The zoom set to the step of index (of the zoom's choices), keeping the
// point of the picture at clientX, clientY where it is.
function zoomAt(index, clientX, clientY) {
  const zoom = $('zoom');
  if (index < 0 || index >= zoom.options.length || index === zoom.selectedIndex) return;
  const stage = $('stage');
  const box = stage.getBoundingClientRect();
  const px = clientX - box.left, py = clientY - box.top;
  const fx = (stage.scrollLeft + px) / Math.max(1, stage.scrollWidth);
  const fy = (stage.scrollTop + py) / Math.max(1, stage.scrollHeight);
  zoom.selectedIndex = index;
  layout();
  stage.scrollLeft = fx * stage.scrollWidth - px;
  stage.scrollTop = fy * stage.scrollHeight - py;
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
      const { left, right } = seenSpan();
      const at = event.clientX - box.left;
      $('split').value = String(Math.max(0, Math.min(100, Math.round(((at - left) / (right - left)) * 100))));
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
  // Ctrl and the wheel (a pinch on a touchpad) zoom, to the point under the
  // pointer; the wheel alone scrolls the picture.
  stage.addEventListener('wheel', (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    zoomAt($('zoom').selectedIndex + (event.deltaY < 0 ? 1 : -1), event.clientX, event.clientY);
  }, { passive: false });
  // Two fingers pinched on a touch screen zoom too, a step for each doubling
  // or halving of their distance, to the point between them.
  const touches = new Map();
  let pinch = null;
  const apart = () => {
    const [a, b] = [...touches.values()];
    return { distance: Math.hypot(a.x - b.x, a.y - b.y), x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  };
  compare.addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'touch') return;
    touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (touches.size === 2) {
      drag = null;
      pinch = { distance: Math.max(1, apart().distance), index: $('zoom').selectedIndex };
    }
  });
  compare.addEventListener('pointermove', (event) => {
    if (!touches.has(event.pointerId)) return;
    touches.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (!pinch || touches.size !== 2) return;
    const now = apart();
    const steps = Math.round(Math.log2(now.distance / pinch.distance));
    const next = Math.max(0, Math.min($('zoom').options.length - 1, pinch.index + steps));
    if (next !== $('zoom').selectedIndex) zoomAt(next, now.x, now.y);
  });
  const lift = (event) => {
    touches.delete(event.pointerId);
    if (touches.size < 2) pinch = null;
  };
  compare.addEventListener('pointerup', lift);
  compare.addEventListener('pointercancel', lift);
  // The keys on the picture: + and - zoom; the arrows move the line, and
  // the picture when it is zoomed past the frame (with Shift, the line then).
  stage.addEventListener('keydown', (event) => {
    const zoom = $('zoom');
    if (event.key === '+' || event.key === '=' || event.key === '-') {
      const next = zoom.selectedIndex + (event.key === '-' ? -1 : 1);
      if (next >= 0 && next < zoom.options.length) {
        zoom.selectedIndex = next;
        layout();
      }
      event.preventDefault();
      return;
    }
    const pan = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
    if (!pan) return;
    const zoomed = stage.scrollWidth > stage.clientWidth || stage.scrollHeight > stage.clientHeight;
    if (zoomed && !event.shiftKey) {
      stage.scrollLeft += pan[0] * stage.clientWidth * 0.1;
      stage.scrollTop += pan[1] * stage.clientHeight * 0.1;
    } else if (pan[0] !== 0) {
      const split = $('split');
      split.value = String(Math.max(0, Math.min(100, Number(split.value) + pan[0] * 2)));
      clip();
    } else {
      return;
    }
    event.preventDefault();
  });
}

// The picture in view removed: its URLs and canvases given back.
export function dropFromView() {
  showInView(null);
}

// The views' names in the language of the page.
export function relabelView(label) {
  say = label;
  clip();
  if (!current) return;
  for (const canvas of [$('view-original'), $('view-shown')])
    canvas.setAttribute('aria-label', `${current.name}: ${label(canvas.dataset.label)}`);
}
