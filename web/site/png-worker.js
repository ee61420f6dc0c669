// The PNG of what the X680x0 shows of a saved pair, from its pixels, beside
// the saving worker (encoding a 24-megapixel picture holds a worker some
// 0.5 s, which the next save then does not wait for).
onmessage = async (event) => {
  const { id, rgba, width, height } = event.data;
  let png = null;
  try {
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    png = await canvas.convertToBlob({ type: 'image/png' });
  } catch (e) {
    png = null; // offered without its PNG
  }
  postMessage({ id, png });
};
