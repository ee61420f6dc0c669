const $ = (id) => document.getElementById(id);

// The options as the page's fields give them (the strength only when not the mode's own), by the host library's names:
// the module checks and applies them. Colours only when the field was
// changed (so that a palette picture keeps its palette at 256, as eel-save
// without --colors does), the box only when one of its sides is filled.
// The size: the page's default (the module's too) is the 512 x 512 screen;
// another screen, the picture's own size or a box of one's own replace it.
export function options() {
  const pairs = [['dither', $('dither').value], ['background', $('background').value]];
  if (!$('strength-own').checked) pairs.push(['dither-strength', $('dither-strength').value]);
  if ($('colours').dataset.changed) pairs.push(['colors', $('colours').value]);
  if ($('keep-palette').checked) pairs.push(['keep-palette', '']);
  const size = $('size').value;
  if (size === '256') pairs.push(['screen', '256x256']);
  if (size === 'keep' || size === 'box') pairs.push(['screen', 'none']);
  if (size === 'box') {
    const fitWidth = $('fit-width').value.trim();
    const fitHeight = $('fit-height').value.trim();
    pairs.push(['fit', `${fitWidth}x${fitHeight}`]);
  }
  return pairs;
}

// The module's error text beside each field it is about; none: all clear.
export function showOptionErrors(errors) {
  $('colors-error').textContent = errors.colors || '';
  $('fit-error').textContent = errors.fit || '';
  $('strength-error').textContent = errors['dither-strength'] || errors['keep-palette'] || errors.together || '';
  // Each field marked while its value is refused (its error is its description).
  const wrong = { colours: errors.colors, 'fit-width': errors.fit, 'fit-height': errors.fit,
    'dither-strength': errors['dither-strength'] || errors.together };
  for (const [id, error] of Object.entries(wrong)) {
    if (error) $(id).setAttribute('aria-invalid', 'true');
    else $(id).removeAttribute('aria-invalid');
  }
}
