// The page's texts in English and Japanese, by key; a text with values is a
// function of them.
export const texts = {
  en: {
    title: 'Pictures for the X680x0',
    intro: 'Drop pictures here or choose them: each is reduced to the X680x0\'s colours and saved as an ECG image file and an EPL palette file for EEL.',
    privacy: 'Nothing leaves your computer: the pictures are read and converted in this page, which sends nothing anywhere and keeps nothing. Once loaded, it also works offline.',
    choose: 'Choose pictures',
    orDrop: 'or drop them here',
    dither: 'Dithering',
    diffusion: 'error diffusion',
    none: 'none',
    ordered: 'ordered (Bayer)',
    colours: 'Colours',
    size: 'Size',
    remove: 'Remove',
    clear: 'Clear all',
    screen512: 'the 512 × 512 screen',
    screen256: 'the 256 × 256 screen',
    keep: 'keep the size',
    box: 'a box of your own',
    pixels: 'Pixels',
    monitor: 'as the monitor shows them (4:3)',
    square: 'square',
    disk: (name) => `All pairs as a disk image: ${name}`,
    fit: 'Fit inside',
    background: 'Background for transparency',
    zoom: 'Magnify',
    loading: 'Loading…',
    ready: 'Ready: choose or drop pictures.',
    working: (done, total) => `Working: ${done} of ${total} done…`,
    finished: (saved, total) => `${saved} of ${total} saved.`,
    zip: 'All pairs as one ZIP',
    original: 'original',
    shown: 'as the X680x0 shows it',
    yes: 'Yes',
    no: 'No',
    undecodable: 'The browser cannot decode this file as a picture: nothing was saved.',
    heic: 'A HEIC picture (as iPhones take them): this browser does not decode it, so nothing was saved. Convert it to JPEG or PNG first, or use eel-save, which reads HEIC.',
    tiff: 'A TIFF picture: this browser does not decode it, so nothing was saved. Convert it to PNG first, or use eel-save, which reads TIFF.',
    tooLarge: (w, h, side, pixels) => `The picture is ${w} x ${h}: larger than an ECG file holds (${side} x ${side}) or than the ${pixels.toLocaleString('en')} pixels this page takes. Nothing was saved.`,
    notSaved: 'Not saved.',
    declined: 'Not saved: the palette file saved before under this name was kept.',
    failed: 'Not saved: an error in the page.',
    options: 'Not saved yet: an option needs another value (see beside it).',
    // The module's own line, as eel-save prints it.
    saved: (s) => `${s.done || `${s.width} x ${s.height}, `}saved ${s.imageName} and ${s.paletteName}`,
  },
  ja: {
    title: 'X680x0 用の画像',
    intro: '画像をここにドロップするか選んでください。X680x0 の色に減色し、EEL 用の ECG 画像ファイルと EPL パレットファイルにします。',
    privacy: '画像はこのコンピューターから出ません。このページの中で読み込み、変換します。どこにも送らず、何も保存しません。読み込んだ後はオフラインでも使えます。',
    choose: '画像を選ぶ',
    orDrop: 'またはここにドロップ',
    dither: 'ディザ',
    diffusion: '誤差拡散',
    none: 'なし',
    ordered: '組織的ディザ（Bayer）',
    colours: '色数',
    size: '大きさ',
    remove: '取り除く',
    clear: 'すべて消す',
    screen512: '512 × 512 の画面',
    screen256: '256 × 256 の画面',
    keep: 'そのままの大きさ',
    box: '大きさを指定',
    pixels: 'ドット',
    monitor: 'モニターでの見え方（4:3）',
    square: '正方形',
    disk: (name) => `すべてをディスクイメージで：${name}`,
    fit: '収める大きさ',
    background: '透明部分の背景色',
    zoom: '拡大',
    loading: '読み込み中…',
    ready: '準備ができました。画像を選ぶかドロップしてください。',
    working: (done, total) => `処理中：${total} 枚中 ${done} 枚完了…`,
    finished: (saved, total) => `${total} 枚中 ${saved} 枚を保存しました。`,
    zip: 'すべてを 1 つの ZIP で',
    original: '元の画像',
    shown: 'X680x0 での表示',
    yes: 'はい',
    no: 'いいえ',
    undecodable: 'ブラウザーはこのファイルを画像として読めません。保存していません。',
    heic: 'HEIC 形式の画像（iPhone の写真）は、このブラウザーでは読めないため保存していません。先に JPEG か PNG に変換するか、HEIC を読める eel-save をお使いください。',
    tiff: 'TIFF 形式の画像は、このブラウザーでは読めないため保存していません。先に PNG に変換するか、TIFF を読める eel-save をお使いください。',
    tooLarge: (w, h, side, pixels) => `画像は ${w} x ${h} です。ECG ファイルに入る大きさ（${side} x ${side}）か、このページで扱える ${pixels.toLocaleString('ja')} ピクセルを超えています。保存していません。`,
    notSaved: '保存していません。',
    declined: '保存していません。先に同じ名前で保存したパレットファイルを残しました。',
    failed: '保存していません（ページのエラー）。',
    options: 'まだ保存していません。オプションの値を直してください（欄の横を参照）。',
    saved: (s) => {
      const size = s.shrunk ? `${s.fromWidth} x ${s.fromHeight} を ${s.width} x ${s.height} に縮小、`
        : `${s.width} x ${s.height}、`;
      const dithers = { diffusion: '誤差拡散', none: 'ディザなし', ordered: '組織的ディザ' };
      const colours = !s.reduced ? ''
        : s.fitted ? `${s.colours} 色（それぞれ最も近い X680x0 の色、${s.shownColours} 色）、`
          : `${s.colours} 色を ${s.used} 色に減色（${dithers[s.dither]}）、`;
      return `${size}${colours}${s.imageName} と ${s.paletteName} に保存しました`;
    },
  },
};

// The text of key in a language, with its values.
export function textIn(language, key, ...values) {
  const entry = texts[language][key];
  return typeof entry === 'function' ? entry(...values) : entry;
}
