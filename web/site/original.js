// The original for the view, decoded off the page's thread: as the browser
// shows the picture (its EXIF orientation applied, converted to sRGB by its
// profile), at the size the view asks for. A 24-megapixel JPEG decoded for
// the view held the page's main thread some 150 ms.
onmessage = async (event) => {
  const { id, file, width, height } = event.data;
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image', resizeWidth: width,
      resizeHeight: height, resizeQuality: 'high' });
    postMessage({ id, bitmap }, [bitmap]);
  } catch (e) {
    postMessage({ id, bitmap: null }); // shown without its original
  }
};
