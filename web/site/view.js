// What the page shows of a picture: the original and what the X680x0 shows,
// at 1:1 and magnified, and the links of its downloads.
const $ = (id) => document.getElementById(id);

export function link(anchor, blob, name) {
  anchor.href = URL.createObjectURL(blob);
  anchor.download = name;
  anchor.textContent = name;
}

// The magnified views: what the X680x0 shows at the screen's 4:3 pixels when
// the picture was made for a screen and the choice is the monitor's (blended
// across, as the monitor's beam does), else with square, sharp pixels; the
// original beside it at the same size on the screen.
export function zoomCanvases(section) {
  const zoom = Number($('zoom').value);
  const wide = section.dataset.screen === '1' && $('pixels').value === 'monitor' ? 4 / 3 : 1;
  const shown = section.querySelector('.magnified canvas.shown');
  for (const canvas of section.querySelectorAll('.magnified canvas')) {
    const across = canvas.classList.contains('shown') ? canvas.width * zoom * wide : shown.width * zoom * wide;
    const down = canvas.classList.contains('shown') ? canvas.height * zoom : shown.height * zoom;
    canvas.style.width = `${Math.round(across)}px`;
    canvas.style.height = `${Math.round(down)}px`;
    canvas.style.imageRendering = wide !== 1 && canvas.classList.contains('shown') ? 'auto' : 'pixelated';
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
