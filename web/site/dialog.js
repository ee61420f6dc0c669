const $ = (id) => document.getElementById(id);

// MessageBoxA's own numbers: the low four bits of the type are the buttons
// (MB_YESNO 4), and the answers IDOK 1, IDYES 6, IDNO 7.
const MB_TYPEMASK = 0xf;
const MB_YESNO = 4;
// 「 and 」 in code page 932.
const OPEN_QUOTE = [0x81, 0x75];
const CLOSE_QUOTE = [0x81, 0x76];

// The plug-in's message boxes: its texts are code page 932; a question names
// a path between 「 and 」, which is UTF-8, as the page's file names are.
const shiftJis = new TextDecoder('shift_jis');
const utf8 = new TextDecoder('utf-8');

function boxText(bytes, type) {
  if ((type & MB_TYPEMASK) === MB_YESNO) {
    let open = -1;
    let close = -1;
    for (let i = 0; i + 1 < bytes.length; ++i) {
      if (bytes[i] === OPEN_QUOTE[0] && bytes[i + 1] === OPEN_QUOTE[1] && open < 0) open = i;
      if (bytes[i] === CLOSE_QUOTE[0] && bytes[i + 1] === CLOSE_QUOTE[1]) close = i;
    }
    if (open >= 0 && close > open) {
      return shiftJis.decode(bytes.slice(0, open + 2)) + utf8.decode(bytes.slice(open + 2, close)) +
        shiftJis.decode(bytes.slice(close));
    }
  }
  return shiftJis.decode(bytes);
}

// Shows a box of the plug-in's in the page's dialog; answered(value) is
// called with the button's ID (IDYES 6, IDNO 7, IDOK 1).
export function showBox(message, answered) {
  const dialog = $('box');
  $('box-caption').textContent = shiftJis.decode(message.caption);
  $('box-text').textContent = boxText(message.text, message.type);
  const question = (message.type & MB_TYPEMASK) === MB_YESNO;
  $('box-yes').hidden = !question;
  $('box-no').hidden = !question;
  $('box-ok').hidden = question;
  const answer = (value) => {
    dialog.close();
    answered(value, question);
  };
  $('box-yes').onclick = () => answer(6); // IDYES
  $('box-no').onclick = () => answer(7); // IDNO
  $('box-ok').onclick = () => answer(1); // IDOK
  dialog.oncancel = (event) => {
    event.preventDefault();
    answer(question ? 7 : 1);
  };
  dialog.showModal();
}
