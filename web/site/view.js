// What the page shows of a picture: the original and what the X680x0 shows,
// at 1:1 and magnified, and the links of its downloads.
const $ = (id) => document.getElementById(id);

export function link(anchor, blob, name) {
  anchor.href = URL.createObjectURL(blob);
  anchor.download = name;
  anchor.textContent = name;
}

export function zoomCanvases(section) {
  const zoom = Number($('zoom').value);
  for (const canvas of section.querySelectorAll('.magnified canvas')) {
    canvas.style.width = `${canvas.width * zoom}px`;
    canvas.style.height = `${canvas.height * zoom}px`;
  }
}

export async function showOriginal(section, file) {
  try {
    const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
    for (const canvas of section.querySelectorAll('canvas.original')) {
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
    }
    bitmap.close();
  } catch (e) {
    for (const canvas of section.querySelectorAll('canvas.original')) canvas.hidden = true;
  }
}
