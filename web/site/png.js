// The preview PNGs, made beside the worker that saves: at 24 megapixels one
// takes some tenths of a second, which the next picture's save would wait
// for on the saving worker's thread.
onmessage = async (event) => {
  const { id, rgba, width, height } = event.data;
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
  postMessage({ id, png: await canvas.convertToBlob({ type: 'image/png' }) });
};
