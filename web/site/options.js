const $ = (id) => document.getElementById(id);

// The options as the page's fields give them, by the host library's names:
// the module checks and applies them. Colours only when the field was
// changed (so that a palette picture keeps its palette at 256, as eel-save
// without --colors does), the box only when one of its sides is filled.
export function options() {
  const pairs = [['dither', $('dither').value], ['background', $('background').value]];
  if ($('colours').dataset.changed) pairs.push(['colors', $('colours').value]);
  const fitWidth = $('fit-width').value.trim();
  const fitHeight = $('fit-height').value.trim();
  if (fitWidth || fitHeight) pairs.push(['fit', `${fitWidth}x${fitHeight}`]);
  return pairs;
}

// The module's error text beside each field it is about; none: all clear.
export function showOptionErrors(errors) {
  $('colors-error').textContent = errors.colors || '';
  $('fit-error').textContent = errors.fit || '';
}
