// The pictures of the view, made off the page's thread at the size the view
// asks for: the X680x0's picture, held here at its own size for the picture
// in view (as the saving worker handed it over, or decoded from its PNG),
// and the original, decoded from its file as the browser shows it (its EXIF
// orientation applied, converted to sRGB by its profile). The page's canvases
// then hold no more pixels than the screen shows: a 24-megapixel picture
// handed to a canvas held the page's thread some 120 ms, and resizing it
// there some 90 ms.
let held = Promise.resolve(null); // the X680x0's picture in view, at its own size
let file = null; // the original's file

async function sized(bitmap, want) {
  if (!bitmap || !want) return null;
  if (want.width === bitmap.width && want.height === bitmap.height) return createImageBitmap(bitmap);
  return createImageBitmap(bitmap, { resizeWidth: want.width, resizeHeight: want.height, resizeQuality: want.quality });
}

// The original upright at the size asked. A bitmap made from the file with
// both its orientation and a resize came out unturned in this Chromium; drawn
// on a canvas from one decoded upright, it is turned in every orientation.
async function upright(from, want) {
  const whole = await createImageBitmap(from, { imageOrientation: 'from-image' });
  try {
    const canvas = new OffscreenCanvas(want.width, want.height);
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(whole, 0, 0, want.width, want.height);
    return canvas.transferToImageBitmap();
  } finally {
    whole.close();
  }
}

onmessage = async (event) => {
  const message = event.data;
  if (message.kind === 'hold') {
    // A new picture in view: the one before given back.
    const before = held;
    file = message.file; // now: a draw asked next reads it at once
    held = (async () => {
      const old = await before;
      if (old) old.close();
      if (!message.shown) return null;
      return message.shown instanceof Blob ? createImageBitmap(message.shown) : message.shown;
    })().catch(() => null);
  } else if (message.kind === 'draw') {
    // The X680x0's picture first, then the original, which takes longer.
    const { id, shown, original } = message;
    const from = file;
    let bitmap = null;
    if (shown) {
      try {
        bitmap = await sized(await held, shown);
      } catch (e) {
        bitmap = null;
      }
      postMessage({ id, part: 'shown', bitmap }, bitmap ? [bitmap] : []);
    }
    bitmap = null;
    try {
      if (from && original) bitmap = await upright(from, original);
    } catch (e) {
      bitmap = null; // shown without its original
    }
    postMessage({ id, part: 'original', bitmap }, bitmap ? [bitmap] : []);
  }
};
