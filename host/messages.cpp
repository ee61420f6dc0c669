/*
 * Turns a message code and its arguments into a sentence in English or Japanese, worded for the
 * command line or for the page. One constant table holds the texts. The Say that takes a Message
 * finds the entry by its code, picks one of the four texts and fills in the arguments; notes and
 * results are passed on to it, save a result that carries only its own text. The command line's
 * forms look the language up in the environment at each call, while the others are told it.
 * Nothing is kept between calls, so they may come in any order.
 */
#include "host/messages.h"

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// Each message in four texts: English and Japanese, in the command line's
// terms and the page's (nullptr: as the command line's). {N} is the Nth
// argument; an argument holding '|' is a list, said as the language says one.
struct Entry {
    // The key, matched exactly and by case. It has to be unique in the table, since the search in
    // Say would otherwise take the later entry of two. Renaming one here means renaming it
    // wherever a message is made with it: a code left behind is shown to the user as the bare
    // code.
    const char* code;
    // How many arguments the four texts draw on between them, one more than the highest index.
    // option-box has 3, for {0} to {2}, though its page texts use {1} alone. Say does not look at
    // this number, so a wrong count changes no sentence; it goes out through MessageCodes.
    int args;
    // Must not be nullptr: it is what the page falls back on in English, and Say walks the chosen
    // text without a test.
    const char* english;
    // The fallback is decided for each language by itself: the entry "saved" has a page text in
    // Japanese and none in English, so the English page says it in the command line's words.
    const char* englishPage;
    // Must not be nullptr either, as there is no falling back from Japanese to English. It may
    // name the arguments in another order than the English: "summary" starts with {0} in English
    // and with {1} in Japanese, and both are given the same arguments.
    const char* japanese;
    const char* japanesePage;
};

// Some texts are pieces of a longer line, so their ends matter. "done-size" closes with a comma
// and a space because more is to follow, and "saved" has {0} directly against the next word, so
// what is put there must bring its own separator or be empty. The nouns are made to be arguments
// of others: "picture" as {0} of "fs-not-regular" gives "a picture is read from a regular file
// only". The order of the entries does not matter to the search, but MessageCodes hands them out
// in it.
const Entry kCatalogue[] = {
    {"option-no-value", 2, "--{0} takes no value, not {1}", "Takes no value, not {1}.",
     "--{0} は値を取りません（{1} が指定されました）", "値は取りません（{1} が指定されました）。"},
    {"option-choice", 3, "--{0} takes {1}, not {2}", "Takes {1}, not {2}.",
     "--{0} に指定できるのは {1} のいずれかです（{2} は指定できません）",
     "指定できるのは {1} のいずれかです（{2} は指定できません）。"},
    {"option-percent", 4, "--{0} takes a percentage from {1} to {2}, not {3}", "A percentage from {1} to {2}, not {3}.",
     "--{0} に指定できるのは {1} から {2} までの百分率です（{3} は指定できません）",
     "{1} から {2} までの百分率を指定してください（{3} は指定できません）。"},
    {"option-number", 4, "--{0} takes a number from {1} to {2}, not {3}", "A number from {1} to {2}, not {3}.",
     "--{0} に指定できるのは {1} から {2} までの数です（{3} は指定できません）",
     "{1} から {2} までの数を指定してください（{3} は指定できません）。"},
    {"option-box", 3, "--{0} takes WIDTHxHEIGHT, for example 768x512, each side from 1 to {1}, not {2}",
     "A width and a height, each from 1 to {1}.",
     "--{0} に指定できるのは 幅x高さ（例えば 768x512、それぞれ 1 から {1}）です（{2} は指定できません）",
     "幅と高さを、それぞれ 1 から {1} までで指定してください。"},
    {"option-screen", 2, "--{0} takes 512x512 or 256x256 (the X680x0's 256-colour screens), or none, not {1}",
     "Takes 512x512 or 256x256 (the X680x0's 256-colour screens), or none, not {1}.",
     "--{0} に指定できるのは 512x512 か 256x256（X680x0 の 256 色の画面）、または none です（{1} は指定できません）",
     "指定できるのは 512x512 か 256x256（X680x0 の 256 色の画面）、または none です（{1} は指定できません）。"},
    {"option-aspect", 3, "--{0} takes W:H, for example 4:3, each from 1 to {1}, not {2}",
     "Takes W:H, for example 4:3, each from 1 to {1}, not {2}.",
     "--{0} に指定できるのは 幅:高さ（例えば 4:3、それぞれ 1 から {1}）です（{2} は指定できません）",
     "指定できるのは 幅:高さ（例えば 4:3、それぞれ 1 から {1}）です（{2} は指定できません）。"},
    {"option-colour", 2, "--{0} takes #RRGGBB, for example #FFFFFF, not {1}", "Takes #RRGGBB, for example #FFFFFF, not {1}.",
     "--{0} に指定できるのは #RRGGBB（例えば #FFFFFF）です（{1} は指定できません）",
     "指定できるのは #RRGGBB（例えば #FFFFFF）です（{1} は指定できません）。"},
    {"option-unknown", 1, "--{0} is not an option of a save", "Not an option of a save: {0}.",
     "--{0} は保存のオプションではありません", "保存のオプションではありません: {0}。"},
    {"options-screen-and-fit", 0, "--screen and --fit exclude each other", "A screen and a box exclude each other.",
     "--screen と --fit は同時に指定できません", "画面と枠は同時に指定できません。"},
    {"options-need-box", 1, "--{0} needs a box: --screen or --fit", "Needs a box: a screen, or a box of your own.",
     "--{0} には枠が要ります（--screen か --fit）", "枠が要ります（画面か、指定した大きさ）。"},
    // What the file system refused (said by the command lines only); the
    // system's own words ({1} and the like) as the C library gives them.
    // What is read from a file, for the two below.
    {"noun-picture", 0, "picture", nullptr, "画像", nullptr},
    {"noun-image-file", 0, "ECG image file", nullptr, "ECG 画像ファイル", nullptr},
    {"noun-palette-file", 0, "EPL palette file", nullptr, "EPL パレットファイル", nullptr},
    {"noun-disk-image", 0, "disk image", nullptr, "ディスクイメージ", nullptr},
    {"fs-not-regular", 1, "not a regular file: a {0} is read from a regular file only", nullptr,
     "通常のファイルではありません（{0}は通常のファイルからのみ読みます）", nullptr},
    {"fs-too-large", 2, "file of more than {0} bytes is larger than any {1} this program reads", nullptr,
     "{0} バイトを超えるファイルは、このプログラムが読むどの{1}よりも大きいです", nullptr},
    {"fs-input-too-large", 2, "standard input of more than {0} bytes is larger than any {1} this program reads", nullptr,
     "{0} バイトを超える標準入力は、このプログラムが読むどの{1}よりも大きいです", nullptr},
    {"fs-cannot-read", 1, "cannot read: {0}", nullptr, "読めません：{0}", nullptr},
    {"fs-folder-missing", 1, "the folder {0} does not exist", nullptr, "フォルダ {0} はありません", nullptr},
    {"fs-folder-unreachable", 2, "the folder {0} cannot be reached: {1}", nullptr, "フォルダ {0} に届きません：{1}", nullptr},
    {"fs-not-a-folder", 1, "{0} is not a folder", nullptr, "{0} はフォルダではありません", nullptr},
    {"fs-folder-not-writable", 1, "no permission to write in the folder {0}", nullptr,
     "フォルダ {0} に書き込む権限がありません", nullptr},
    {"fs-name-too-long", 1, "the name {0} is too long for the file system", nullptr,
     "{0} という名前はファイルシステムには長すぎます", nullptr},
    {"fs-is-a-folder", 1, "{0} is a folder", nullptr, "{0} はフォルダです", nullptr},
    {"fs-not-writable", 1, "no permission to write {0}", nullptr, "{0} に書き込む権限がありません", nullptr},
    {"fs-over-size-limit", 3, "{0} ({1} bytes) is larger than the file-size limit of {2} bytes", nullptr,
     "{0}（{1} バイト）はファイルサイズの上限 {2} バイトを超えます", nullptr},
    {"fs-left-as-it-was", 1, "{0}; it is left as it was", nullptr, "{0}（元のままです）", nullptr},
    {"fs-cannot-write", 2, "cannot write {0}: {1}", nullptr, "{0} を書けません：{1}", nullptr},
    {"fs-cannot-follow-link", 2, "cannot follow the link {0}: {1}", nullptr, "リンク {0} をたどれません：{1}", nullptr},
    {"fs-cannot-make-scratch", 2, "cannot make a scratch folder in {0}: {1}", nullptr,
     "{0} に作業用のフォルダを作れません：{1}", nullptr},
    {"fs-cannot-replace", 2, "cannot replace {0}: {1}", nullptr, "{0} を置き換えられません：{1}", nullptr},
    {"fs-cannot-replace-image", 3, "cannot replace {0} ({1} is already the new one): {2}", nullptr,
     "{0} を置き換えられません（{1} はすでに新しいものです）：{2}", nullptr},

    // The command lines' own usage errors.
    {"usage-unknown-option", 1, "unknown option {0}", nullptr, "{0} というオプションはありません", nullptr},
    {"usage-ambiguous-option", 2, "option '--{0}' is ambiguous: {1}", nullptr,
     "オプション「--{0}」はどれとも決まりません：{1}", nullptr},
    {"usage-needs-value", 1, "{0} needs a value", nullptr, "{0} には値が要ります", nullptr},
    {"usage-exclude", 2, "{0} and {1} exclude each other", nullptr, "{0} と {1} は一緒に使えません", nullptr},
    {"usage-twice", 1, "{0} given twice", nullptr, "{0} が二度指定されました", nullptr},
    {"usage-o-needs-name", 0, "-o needs a file or folder name", nullptr, "-o にはファイル名かフォルダ名が要ります", nullptr},
    {"usage-disk-needs-name", 0, "--disk needs the name of a disk image", nullptr,
     "--disk にはディスクイメージの名前が要ります", nullptr},
    {"usage-jobs", 1, "--jobs takes a number from 1 to 64, not {0}", nullptr,
     "--jobs に指定できるのは 1 から 64 までの数です（{0} は指定できません）", nullptr},
    {"usage-memory", 1, "--memory takes a number of MiB, 16 or more, not {0}", nullptr,
     "--memory に指定できるのは 16 以上の MiB 数です（{0} は指定できません）", nullptr},
    {"usage-info-alone", 0, "--info takes no pictures", nullptr, "--info には画像を指定しません", nullptr},
    {"usage-no-picture", 0, "no picture given", nullptr, "画像が指定されていません", nullptr},
    {"usage-no-image-file", 0, "no image file given", nullptr, "画像ファイルが指定されていません", nullptr},
    {"usage-no-disk-image", 0, "no disk image given", nullptr, "ディスクイメージが指定されていません", nullptr},
    {"usage-o-one-picture", 0, "-o names the image file of one picture, or a folder", nullptr,
     "-o で指定できるのは 1 枚の画像の画像ファイルか、フォルダです", nullptr},
    {"usage-o-extension", 1, "-o {0}: the image file's name must end in .ECG", nullptr,
     "-o {0}：画像ファイルの名前は .ECG で終わる必要があります", nullptr},
    {"usage-input-once", 0, "standard input (-) can be read once", nullptr, "標準入力（-）は一度しか読めません", nullptr},
    {"usage-input-needs-o", 0, "a picture read from standard input (-) needs -o IMAGE.ECG", nullptr,
     "標準入力（-）から読む画像には -o IMAGE.ECG が要ります", nullptr},
    {"usage-epoch", 1, "SOURCE_DATE_EPOCH must be a whole number of seconds, not {0}", nullptr,
     "SOURCE_DATE_EPOCH は秒数の整数でなければなりません（{0} ではなく）", nullptr},
    {"usage-try-help", 1, "Try '{0} --help'.", nullptr, "「{0} --help」で使い方を表示します。", nullptr},
    {"options-names-alone", 0, "--names is the length of the names that --x68k-names and --disk give: it needs one of them",
     "The length of names is for the X680x0's names only.",
     "--names は --x68k-names か --disk の名前の長さです（一緒に指定してください）",
     "名前の長さは X680x0 の名前にだけ使えます。"},
    {"options-keep-palette", 0, "--keep-palette excludes --reduce and --colors, which reduce a palette picture",
     "Keeping the palette excludes a colour count, which reduces a palette picture.",
     "--keep-palette は --reduce、--colors（パレット画像も減色します）と同時に指定できません",
     "パレットを保つときは色数を指定できません（色数を指定するとパレット画像も減色します）。"},
    {"options-strength", 1, "--dither-strength is for the modes that diffuse the error: {0}",
     "The strength is for the modes that diffuse the error only.",
     "--dither-strength は誤差を伝える方式（{0}）にだけ指定できます", "強さは誤差を伝える方式にだけ指定できます。"},

    // What a save did, for its line (host::Describe) and the line itself.
    {"done-size", 2, "{0} x {1}, ", nullptr, "{0} x {1}、", nullptr},
    {"done-shrunk", 4, "{0} x {1} shrunk to {2} x {3}, ", nullptr, "{0} x {1} を {2} x {3} に縮小、", nullptr},
    {"done-cropped", 4, "{0} x {1} cropped to its centre and resampled to {2} x {3}, ", nullptr,
     "{0} x {1} の中央を切り取り {2} x {3} に、", nullptr},
    {"done-fitted", 2, "{0} colour{0s}, each its nearest X680x0 colour ({1}), ", nullptr,
     "{0} 色（それぞれ最も近い X680x0 の色、{1} 色）、", nullptr},
    {"done-reduced", 3, "{0} colour{0s} reduced to {1} ({2}), ", nullptr, "{0} 色を {1} 色に減色（{2}）、", nullptr},
    {"dither-diffusion", 0, "error diffusion", nullptr, "誤差拡散", nullptr},
    {"dither-none", 0, "no dithering", nullptr, "ディザなし", nullptr},
    {"dither-ordered", 0, "ordered dithering", nullptr, "組織的ディザ", nullptr},
    {"dither-atkinson", 0, "Atkinson dithering", nullptr, "Atkinson ディザ", nullptr},
    {"dither-blue-noise", 0, "blue-noise dithering", nullptr, "ブルーノイズディザ", nullptr},
    {"saved", 3, "{0}saved {1} and {2}", nullptr, "{0}{1} と {2} を保存しました",
     "{0}{1} と {2} に変換しました（ダウンロードできます）"},
    {"saved-size", 5, "saved {0} and {1} ({2} x {3}){4}", "{2} x {3}, saved {0} and {1}{4}",
     "{0} と {1} を保存しました（{2} x {3}）{4}", "{2} x {3}、{0} と {1} に変換しました（ダウンロードできます）{4}"},

    {"summary", 3, "{0} of {1} pictures saved, {2} not saved", nullptr, "{1} 枚のうち {0} 枚を保存、{2} 枚は保存していません",
     nullptr},
    {"saved-on-disk", 5, "{0}saved {1} and {2} on {3}{4}", nullptr, "{0}{1} と {2} を {3} に保存しました{4}", nullptr},
    {"disk-summary", 2, "{0} pair{0s}, {1} bytes free", nullptr, "{0} 組、空き {1} バイト", nullptr},
    {"files-pair", 2, "{0} and {1}", nullptr, "{0} と {1}", nullptr},
    {"answered-yes", 0, "(answered Yes)", nullptr, "（「はい」と答えました）", nullptr},
    {"answered-yes-to-all", 0, "(answered Yes to all)", nullptr, "（すべてに「はい」と答えました）", nullptr},
    {"answered-no-to-all", 0, "(answered No to all)", nullptr, "（すべてに「いいえ」と答えました）", nullptr},
    {"answered-no", 0, "(answered No)", nullptr, "（「いいえ」と答えました）", nullptr},
    {"answered-no-terminal", 0, "(no terminal to answer on: No)", nullptr, "（答える端末がないため「いいえ」）", nullptr},
    {"progress", 4, "{0} of {1} done, {2}:{3} left", nullptr, "{1} 枚中 {0} 枚済み、残り {2}:{3}", nullptr},

    // Why a picture was not saved, on the command line.
    {"not-saved", 1, "not saved: {0}", nullptr, "保存していません：{0}", nullptr},
    {"nothing-replaced", 1, "{0}; nothing replaced", nullptr, "{0}（何も置き換えていません）", nullptr},
    {"kept", 1, "{0} kept", nullptr, "{0} はそのままです", nullptr},
    {"kept-as-it-is", 1, "{0}; it is left as it is", nullptr, "{0}（そのままにしました）", nullptr},
    {"kept-on-disk", 2, "{0} kept on {1}", nullptr, "{0} は {1} にそのままです", nullptr},
    {"reason-stopped", 0, "stopped", nullptr, "中断しました", nullptr},
    {"stopped-summary", 1, "stopped: {0}", nullptr, "中断しました：{0}", nullptr},
    {"not-enough-memory", 0, "not enough memory to save this picture", nullptr, "この画像を保存するメモリが足りません",
     nullptr},
    {"written-in-this-call", 2, "{0} was written from {1} in this call (--rename gives it another name)", nullptr,
     "{0} はこの実行で {1} から書いたところです（--rename で別の名前にできます）", nullptr},
    {"over-the-picture", 1, "saving as {0} would write over the picture itself", nullptr,
     "{0} として保存すると元の画像に上書きしてしまいます", nullptr},
    {"own-palette-file", 1, "the image file {0} would be its own palette file: give it another extension than .EPL",
     nullptr, "画像ファイル {0} が自分のパレットファイルになってしまいます。.EPL 以外の拡張子にしてください", nullptr},
    {"no-space-pair", 4, "no space for {0} and {1} ({2} bytes) on their disk: {3} bytes free", nullptr,
     "{0} と {1}（{2} バイト）を書く空きがディスクにありません（空き {3} バイト）", nullptr},
    {"no-space-file", 2, "no space left for {0} ({1} bytes) on its disk", nullptr,
     "{0}（{1} バイト）を書く空きがディスクにありません", nullptr},
    {"standard-input", 0, "standard input", nullptr, "標準入力", nullptr},
    {"plugin-not-loaded", 2, "cannot load the plug-in {0}: {1}", nullptr, "プラグイン {0} を読み込めません：{1}", nullptr},
    {"plugin-info-failed", 0, "the plug-in's _QVGetInfo failed", nullptr, "プラグインの _QVGetInfo が失敗しました", nullptr},
    {"plugin-not-written", 1, "the plug-in could not write {0}", nullptr, "プラグインが {0} を書けませんでした", nullptr},
    {"disk-not-written", 1, "{0} was not written", nullptr, "{0} を書けませんでした", nullptr},
    {"question-replace-them", 2, "{0} exist; replace them with {1}?", nullptr, "{0} はすでにあります。{1} で置き換えますか？",
     nullptr},
    {"question-replace-it", 2, "{0} exists; replace it with {1}?", nullptr, "{0} はすでにあります。{1} で置き換えますか？",
     nullptr},
    {"question-replace-on-disk", 3, "{0} are on {1}; replace them with {2}?", nullptr,
     "{0} は {1} にすでにあります。{2} で置き換えますか？", nullptr},

    // eel-view's lines.
    {"view-written", 5, "{0} x {1} with {2}{3}, preview written to {4}", nullptr,
     "{0} x {1}、パレット {2}{3}、プレビューを {4} に書きました", nullptr},
    {"view-standard-output", 0, "standard output", nullptr, "標準出力", nullptr},
    {"view-found-as", 1, " (found as {0}, its name in another case)", nullptr,
     "（{0} として見つかりました。名前の大文字と小文字が違います）", nullptr},
    {"view-exists", 1, "the preview {0} already exists: give --force to replace it", nullptr,
     "プレビュー {0} はすでにあります。置き換えるには --force を指定してください", nullptr},
    {"view-over-itself", 1, "the preview {0} would write over the file it shows", nullptr,
     "プレビュー {0} は表示するファイルそのものを上書きしてしまいます", nullptr},
    {"view-no-palette", 1, "{0}.ECG has no palette file {0}.EPL on the disk", nullptr,
     "{0}.ECG のパレットファイル {0}.EPL がディスクにありません", nullptr},
    {"disk-pair-too-large", 5, "its pair of {3} bytes needs {0} clusters of {1} bytes; a disk has {2} ({4} bytes)",
     "not on the disk images: its pair of {3} bytes is larger than a disk holds ({4} bytes).",
     "ペアは {3} バイトで、{1} バイトのクラスタが {0} 個要りますが、ディスクには {2} 個（{4} バイト）しかありません",
     "ディスクイメージに入っていません。ペアが {3} バイトあり、ディスク 1 枚に入る {4} バイトより大きいためです。"},
    // Why an ECG and EPL pair is not read (eel::ReadPair).
    {"pair-ecg-too-short", 1, "image file of {0} bytes is too short for an ECG file", nullptr,
     "{0} バイトの画像ファイルは ECG ファイルとしては短すぎます", nullptr},
    {"pair-ecg-no-trailer", 0, "image file does not end in an ECG type trailer", nullptr,
     "画像ファイルが ECG の種類の印で終わっていません", nullptr},
    {"pair-ecg-no-info", 0, "image file has no ECG info block before its trailer", nullptr,
     "画像ファイルの終わりの印の前に ECG の情報ブロックがありません", nullptr},
    {"pair-ecg-size", 4, "image file records {0} x {1}, which takes {2} bytes, but has {3}", nullptr,
     "画像ファイルは {0} x {1}（{2} バイト）と記録していますが、{3} バイトあります", nullptr},
    {"pair-epl-size", 2, "palette file has {0} bytes, not {1}", nullptr, "パレットファイルが {1} バイトでなく {0} バイトです",
     nullptr},
    {"pair-epl-no-trailer", 0, "palette file does not end in the EPL info block and type trailer", nullptr,
     "パレットファイルが EPL の情報ブロックと種類の印で終わっていません", nullptr},
    {"disk-not-2hd", 2, "not a 2HD disk image: {0} bytes, not {1}", nullptr,
     "2HD のディスクイメージではありません（{0} バイトで、{1} バイトではありません）", nullptr},
    {"disk-not-x68k-layout", 3, "not a 2HD disk image of the X680x0's layout: its boot sector says {0} at offset {1}, not {2}",
     nullptr, "X680x0 の形式の 2HD ディスクイメージではありません（ブートセクタの位置 {1} が {2} ではなく {0} です）", nullptr},
    {"disk-fats-differ", 0, "damaged disk image: its two FATs differ", nullptr, "壊れたディスクイメージです：2 つの FAT が違います",
     nullptr},
    {"disk-fat-media", 0, "damaged disk image: its FAT does not start with the media byte", nullptr,
     "壊れたディスクイメージです：FAT がメディアバイトで始まっていません", nullptr},
    {"disk-chain-broken", 1, "damaged disk image: the chain of {0} is broken", nullptr,
     "壊れたディスクイメージです：{0} のクラスタのつながりが切れています", nullptr},
    {"disk-folder-chain-broken", 1, "damaged disk image: the chain of the folder {0} is broken", nullptr,
     "壊れたディスクイメージです：フォルダ {0} のクラスタのつながりが切れています", nullptr},
    {"disk-short-chain", 1, "damaged disk image: {0} does not fill its chain", nullptr,
     "壊れたディスクイメージです：{0} がクラスタのつながりを満たしていません", nullptr},
    {"disk-folders-too-deep", 0, "damaged disk image: its folders nest too deep", nullptr,
     "壊れたディスクイメージです：フォルダの入れ子が深すぎます", nullptr},
    {"disk-stray-clusters", 0, "damaged disk image: its FAT holds clusters of no file", nullptr,
     "壊れたディスクイメージです：FAT にどのファイルのものでもないクラスタがあります", nullptr},
    {"disk-second-fat-empty", 0, "its second FAT was empty: the first is taken, and both are written", nullptr,
     "2 つ目の FAT が空でした：1 つ目を使い、両方を書きます", nullptr},
    {"view-disk-pair", 4, "{0}.ECG and {0}.EPL, {1} x {2}, preview written to {3}", nullptr,
     "{0}.ECG と {0}.EPL、{1} x {2}、プレビューを {3} に書きました", nullptr},
    {"view-empty", 2, "the picture is empty ({0} x {1}): no preview", nullptr, "画像が空です（{0} x {1}）：プレビューはありません",
     nullptr},
    {"view-palette-file", 2, "its palette file {0}: {1}", nullptr, "パレットファイル {0}：{1}", nullptr},
    {"view-unreadable-on-disk", 1, "{0}.ECG: cannot be read", nullptr, "{0}.ECG を読めません", nullptr},
    {"view-disk-summary", 2, "{0} pair{0s}, {1} bytes free", nullptr, "{0} 組、空き {1} バイト", nullptr},

    // Why a picture is not read (picture::Refused).
    {"refused-not-a-picture", 0, "not a picture this program reads (BMP, PNG, JPEG, GIF, WebP, TIFF, HEIC or AVIF)",
     nullptr, "このプログラムが読める画像ではありません（BMP、PNG、JPEG、GIF、WebP、TIFF、HEIC、AVIF）", nullptr},
    {"refused-jpeg-xl", 0, "JPEG XL picture: not read here", nullptr, "JPEG XL の画像は読めません", nullptr},
    {"refused-os2-array", 0, "OS/2 bitmap array: not read here; save its picture as a plain BMP", nullptr,
     "OS/2 のビットマップ配列は読めません。画像を通常の BMP で保存してください", nullptr},
    {"refused-avif-sequence", 0, "AVIF image sequence (.avifs): not read here; save the frame you want as an AVIF or PNG",
     nullptr, "AVIF の連続画像（.avifs）は読めません。使うコマを AVIF か PNG で保存してください", nullptr},
    {"refused-damaged", 2, "damaged {0}: {1}", nullptr, "壊れた {0} です：{1}", nullptr},
    {"refused-damaged-plain", 1, "damaged {0}", nullptr, "壊れた {0} です", nullptr},
    {"refused-damaged-animation", 1, "damaged animated {0}", nullptr, "壊れたアニメーション {0} です", nullptr},
    {"refused-ends-early", 1, "damaged {0}: it ends early", nullptr, "壊れた {0} です：途中で終わっています", nullptr},
    {"refused-no-pixels", 1, "{0} of no pixels", nullptr, "画素のない {0} です", nullptr},
    {"refused-too-many-pixels", 3, "picture of {0} x {1} has more pixels than this program holds in memory ({2})",
     nullptr, "{0} x {1} の画像は、このプログラムがメモリに持てる画素数（{2}）を超えています", nullptr},
    {"refused-larger-than-ecg", 3,
     "picture of {0} x {1} is larger than an ECG file holds ({2} x {2}): --fit saves it smaller",
     "picture of {0} x {1} is larger than an ECG file holds ({2} x {2}): a size to fit it in saves it smaller",
     "{0} x {1} の画像は ECG ファイルに入る大きさ（{2} x {2}）を超えています。--fit で小さくして保存できます",
     "{0} x {1} の画像は ECG ファイルに入る大きさ（{2} x {2}）を超えています。収める大きさを指定すれば保存できます"},
    {"refused-no-memory", 2, "not enough memory for {0} x {1}", nullptr, "{0} x {1} の画像に足りるメモリがありません", nullptr},
    {"refused-no-memory-to-turn", 2, "not enough memory to turn {0} x {1}", nullptr,
     "{0} x {1} の画像を回転するメモリが足りません", nullptr},
    {"refused-needs-libheif", 2, "{0} needs libheif ({1}), which is not installed", nullptr,
     "{0} を読むには libheif（{1}）が要りますが、インストールされていません", nullptr},
    {"refused-hdr", 2, "{0} of a high dynamic range picture ({1}), which this program does not read", nullptr,
     "{0} はハイダイナミックレンジ（{1}）の画像で、このプログラムでは読めません", nullptr},
    {"refused-compact-heif", 0,
     "a compact HEIF file (a 'mini' box), which this program does not read; save it as an ordinary AVIF, HEIC or PNG",
     nullptr, "コンパクトな HEIF ファイル（mini ボックス）は読めません。通常の AVIF、HEIC、PNG で保存してください", nullptr},
    {"refused-uncompressed-heif", 0,
     "an uncompressed HEIF picture ('unci', ISO/IEC 23001-17), which this program does not read; save it as PNG or TIFF",
     nullptr, "非圧縮の HEIF 画像（unci、ISO/IEC 23001-17）は読めません。PNG か TIFF で保存してください", nullptr},
    {"refused-tiff-too-deep", 3,
     "TIFF ({0}, {1} sample{1s} of {2} bits a pixel): more samples or bits than this program reads (16 samples, 32 bits)",
     nullptr, "TIFF（{0}、{1} サンプル、{2} ビット）：このプログラムが読めるより多いサンプルかビットです（16 サンプル、32 ビットまで）",
     nullptr},
    {"refused-tiff-lab", 3, "TIFF ({0}, {1} sample{1s} of {2} bits a pixel): Lab colours are not read here; save it as RGB",
     nullptr, "TIFF（{0}、{1} サンプル、{2} ビット）：Lab の色は読めません。RGB で保存してください", nullptr},
    {"refused-tiff-signed", 3,
     "TIFF ({0}, {1} sample{1s} of {2} bits a pixel): signed samples (SampleFormat 2) are not read here; save it with "
     "unsigned samples",
     nullptr, "TIFF（{0}、{1} サンプル、{2} ビット）：符号付きのサンプル（SampleFormat 2）は読めません。符号なしで保存してください",
     nullptr},
    {"refused-tiff-kind", 3, "TIFF ({0}, {1} sample{1s} of {2} bits a pixel): not a kind this program reads", nullptr,
     "TIFF（{0}、{1} サンプル、{2} ビット）：このプログラムが読めない種類です", nullptr},
    {"refused-gif-empty-image", 2, "GIF whose image has no pixels ({0} x {1})", nullptr, "画素のない画像（{0} x {1}）を含む GIF です",
     nullptr},
    {"refused-gif-code-size", 1, "GIF image with an LZW code size of {0}: not read here (giflib reads code sizes up to 8)",
     nullptr, "LZW のコードサイズが {0} の GIF 画像は読めません（giflib が読めるのは 8 まで）", nullptr},
    {"refused-gif-no-colours", 0, "GIF image without a colour table", nullptr, "色テーブルのない GIF 画像です", nullptr},
    {"refused-gif-no-picture", 0, "GIF without a picture", nullptr, "画像を含まない GIF です", nullptr},
    // A BMP's, its details in our own words.
    {"refused-bmp-rle-no-end", 0, "compressed data ends before its end-of-picture mark", nullptr,
     "圧縮データが画像の終わりの印より前で終わっています", nullptr},
    {"refused-bmp-rle-run-past-row", 0, "compressed run goes past the end of a row", nullptr,
     "圧縮データの連続が行の終わりを越えています", nullptr},
    {"refused-bmp-rle-delta-cut", 0, "compressed data ends inside a delta", nullptr,
     "圧縮データが移動の途中で終わっています", nullptr},
    {"refused-bmp-rle-delta-past", 0, "compressed delta moves past the picture", nullptr,
     "圧縮データの移動が画像の外に出ています", nullptr},
    {"refused-bmp-rle-literal-cut", 0, "compressed data ends inside a literal run", nullptr,
     "圧縮データがそのままの並びの途中で終わっています", nullptr},
    {"refused-bmp-rle-literal-past-row", 0, "compressed literal run goes past the end of a row", nullptr,
     "圧縮データのそのままの並びが行の終わりを越えています", nullptr},
    {"refused-bmp-rle-past-last-row", 0, "compressed data goes past the last row", nullptr,
     "圧縮データが最後の行を越えています", nullptr},
    {"refused-bmp-not-bmp", 0, "not a BMP file", nullptr, "BMP ファイルではありません", nullptr},
    {"refused-bmp-truncated-header", 0, "truncated BMP header", nullptr,
     "BMP のヘッダが途中で切れています", nullptr},
    {"refused-bmp-header-size", 1, "unknown BMP header size {0}", nullptr,
     "未知の BMP ヘッダの大きさ {0} です", nullptr},
    {"refused-bmp-embedded-jpeg", 0, "BMP holding an embedded JPEG picture: not read here", nullptr,
     "JPEG の画像を埋め込んだ BMP は読めません", nullptr},
    {"refused-bmp-embedded-png", 0, "BMP holding an embedded PNG picture: not read here", nullptr,
     "PNG の画像を埋め込んだ BMP は読めません", nullptr},
    {"refused-bmp-os2-huffman", 0, "Huffman-compressed (OS/2) BMP: not read here", nullptr,
     "ハフマン圧縮（OS/2）の BMP は読めません", nullptr},
    {"refused-bmp-os2-rle24", 0, "RLE24-compressed (OS/2) BMP: not read here", nullptr,
     "RLE24 圧縮（OS/2）の BMP は読めません", nullptr},
    {"refused-bmp-64-bits", 0, "BMP of 64 bits per pixel: not read here", nullptr,
     "1 画素 64 ビットの BMP は読めません", nullptr},
    {"refused-bmp-bit-depth", 1, "unsupported BMP bit depth {0}", nullptr,
     "読めない BMP のビット数 {0} です", nullptr},
    {"refused-bmp-rle8-bits", 0, "RLE8 compression needs 8 bits per pixel", nullptr,
     "RLE8 圧縮には 1 画素 8 ビットが必要です", nullptr},
    {"refused-bmp-rle4-bits", 0, "RLE4 compression needs 4 bits per pixel", nullptr,
     "RLE4 圧縮には 1 画素 4 ビットが必要です", nullptr},
    {"refused-bmp-bit-fields-bits", 0, "BMP bit fields need 16 or 32 bits per pixel", nullptr,
     "BMP のビットフィールドには 1 画素 16 か 32 ビットが必要です", nullptr},
    {"refused-bmp-compression", 1, "unsupported BMP compression {0}", nullptr,
     "読めない BMP の圧縮 {0} です", nullptr},
    {"refused-bmp-compressed-top-down", 0, "compressed BMP cannot be top-down", nullptr,
     "圧縮した BMP は上から下の並びにできません", nullptr},
    {"refused-bmp-no-pixels", 2, "BMP has no pixels ({0} x {1})", nullptr,
     "画素のない BMP です（{0} x {1}）", nullptr},
    {"refused-bmp-data-past-end", 0, "BMP pixel data starts past the end of the file", nullptr,
     "BMP の画素データがファイルの終わりより後から始まっています", nullptr},
    {"refused-bmp-no-palette", 1, "BMP of {0} bits per pixel without a palette", nullptr,
     "パレットのない 1 画素 {0} ビットの BMP です", nullptr},
    {"refused-bmp-truncated-palette", 0, "truncated BMP palette", nullptr,
     "BMP のパレットが途中で切れています", nullptr},
    {"refused-bmp-truncated-bit-fields", 0, "truncated BMP bit fields", nullptr,
     "BMP のビットフィールドが途中で切れています", nullptr},
    {"refused-bmp-bit-fields-gaps", 0, "BMP bit fields that are not contiguous", nullptr,
     "BMP のビットフィールドが連続していません", nullptr},
    {"refused-bmp-not-shrunk", 0, "BMP pixels that could not be shrunk", nullptr,
     "BMP の画素を縮小できませんでした", nullptr},
    {"refused-bmp-truncated-pixels", 0, "truncated BMP pixel data", nullptr,
     "BMP の画素データが途中で切れています", nullptr},
    {"refused-jpeg-precision", 1, "{0}-bit JPEG: this program reads JPEG of 8 bits a sample only", nullptr,
     "{0} ビットの JPEG は読めません（8 ビットの JPEG のみ読めます）", nullptr},
    {"refused-jpeg-lossless", 0,
     "a kind of JPEG this program does not read (lossless JPEG or JPEG-LS): save it as a baseline or progressive JPEG",
     nullptr, "このプログラムが読めない種類の JPEG（ロスレス JPEG か JPEG-LS）です。ベースラインかプログレッシブの JPEG で保存してください",
     nullptr},
    {"refused-jpeg-dnl", 0,
     "a kind of JPEG this program does not read (its height in a DNL marker): save it as a baseline or progressive JPEG",
     nullptr, "このプログラムが読めない種類の JPEG（高さが DNL マーカーにあるもの）です。ベースラインかプログレッシブの JPEG で保存してください",
     nullptr},

    // The notes on a picture read or saved (picture::Note).
    {"note", 1, "note: {0}", nullptr, "注: {0}", nullptr},
    {"note-transparency", 1, "transparency dropped: laid on {0}", nullptr, "透明な部分は {0} の上に置きました", nullptr},
    {"note-profile-unreadable", 0, "colour profile that cannot be read: colours taken as sRGB", nullptr,
     "読めない色プロファイル：色は sRGB として扱いました", nullptr},
    {"note-profile-not-rgb", 1, "colour profile ({0}) not for RGB or grey: colours taken as sRGB", nullptr,
     "RGB・グレー用でない色プロファイル（{0}）：色は sRGB として扱いました", nullptr},
    {"note-profile-unusable", 1, "colour profile ({0}) that cannot be used: colours taken as sRGB", nullptr,
     "使えない色プロファイル（{0}）：色は sRGB として扱いました", nullptr},
    {"note-profile-converted", 1, "colours converted from its colour profile ({0}) to sRGB", nullptr,
     "色を色プロファイル（{0}）から sRGB に変換しました", nullptr},
    {"note-cicp-unknown", 2, "colour code points (primaries {0}, transfer {1}) not known here: colours taken as sRGB",
     nullptr, "未知の色の符号（原色 {0}、伝達特性 {1}）：色は sRGB として扱いました", nullptr},
    {"note-cmyk-profile", 1, "colours converted from its CMYK colour profile ({0}) to sRGB", nullptr,
     "色を CMYK の色プロファイル（{0}）から sRGB に変換しました", nullptr},
    {"note-cmyk-plain", 0, "CMYK JPEG: converted to RGB without a colour profile", nullptr,
     "CMYK の JPEG：色プロファイルなしで RGB に変換しました", nullptr},
    {"note-animated-gif", 1, "animated GIF: the first of its {0} frames", nullptr,
     "アニメーション GIF：{0} コマのうち最初のコマです", nullptr},
    {"note-gif-composed", 1, "GIF of {0} images composed", nullptr, "{0} 枚の画像を重ねた GIF です", nullptr},
    {"note-animated-webp", 1, "animated WebP: the first of its {0} frames", nullptr,
     "アニメーション WebP：{0} コマのうち最初のコマです", nullptr},
    {"note-decoded-smaller", 4, "decoded at {0} x {1} of its {2} x {3}, for --fit",
     "decoded at {0} x {1} of its {2} x {3}, for the size asked",
     "--fit のため、{2} x {3} を {0} x {1} で読みました", "指定の大きさのため、{2} x {3} を {0} x {1} で読みました"},
    {"note-screen", 0, "larger than the X680x0's 512 x 512 screen in 256 colours; --screen 512x512 fits it",
     "larger than the X680x0's 512 x 512 screen in 256 colours",
     "X680x0 の 256 色の画面（512 x 512）より大きい画像です。--screen 512x512 で収まります",
     "X680x0 の 256 色の画面（512 x 512）より大きい画像です"},
    {"note-palette-resampled", 0, "resampled, so its palette is not kept: reduced anew", nullptr,
     "大きさを変えたため、パレットはそのままにせず減色し直しました", nullptr},
    {"note-x68k-name", 2, "the X680x0 cannot take the name {0}; --x68k-names saves it as {1}", nullptr,
     "X680x0 は {0} という名前を使えません。--x68k-names なら {1} で保存します", nullptr},
    {"note-palette-collapsed", 2,
     "its palette's {0} colours fall on {1} of the X680x0's: reduced and dithered (--keep-palette keeps its indices)",
     "its palette's {0} colours fall on {1} of the X680x0's: reduced and dithered (\"Keep a palette's own indices\" "
     "keeps them)",
     "パレットの {0} 色が X680x0 では {1} 色に重なるため、減色・ディザ処理しました（--keep-palette でそのまま）",
     "パレットの {0} 色が X680x0 では {1} 色に重なるため、減色・ディザ処理しました（「パレットの番号を保つ」でそのまま）"},
};

// A list argument ("a|b|c") as the language says it: "a, b or c", "a、b、c".
std::string List(const std::string& items, Language language) {
    // For "a|b|c" the loop finds bars at 1 and 3 and cuts "a", "b" and, with no bar left, "c".
    // There is at least one part whatever comes in: text without a bar is a single part and comes
    // back unchanged, and an empty argument gives one empty part and so an empty string.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = items.find('|', from);
        // The last part has no bar to end it, so its length is npos, which substr takes as up to
        // the end. The part is stored before the test for the end below; the other way round, the
        // last item of each list would be lost.
        parts.push_back(items.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        // Steps over the bar itself. When the bar is the last character this equals the length of
        // the string, a start that substr still accepts, and the last part is then empty.
        from = bar + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Japanese puts the same mark between all the items, so the last one needs no case of
            // its own.
            if (language == Language::kJapanese) out += "、";
            else out += i + 1 == parts.size() ? " or " : ", ";
        }
        out += parts[i];
    }
    return out;
}

}  // namespace

// Does the work for all the forms below, in two steps: it chooses the text, then copies it
// character by character, putting arguments in place of the marks. Only the text of the table is
// scanned for marks. An argument goes straight to the output, so a file name that happens to hold
// "{1}" is shown as it is. The arguments must already be in the language asked for, since nothing
// but the joining of a list is translated here.
std::string Say(const Message& message, Language language, Terms terms) {
    // A message without a code stands for nothing to say, as with the notes that have no code when
    // there is none. This has to come before the search, because strcmp may not be given a null
    // pointer.
    if (message.code == nullptr) return {};
    const Entry* entry = nullptr;
    // Compares the characters, not the pointers: the same literal written in two source files need
    // not have one address. The search runs through the whole table for each message, which costs
    // little for lines said now and then.
    for (const Entry& e : kCatalogue)
        if (std::strcmp(e.code, message.code) == 0) entry = &e;
    // An unknown code is returned as its own text, without its arguments, so that the user still
    // sees something and the code can be searched for.
    if (entry == nullptr) return message.code;
    const bool japanese = language == Language::kJapanese, page = terms == Terms::kPage;
    // The page's text is taken when the page is asked for and the entry has one, otherwise the
    // command line's in the same language. For "note-screen" the command line is told of --screen
    // and the page is not; for "note-transparency" both get the same words.
    const char* text = japanese ? (page && entry->japanesePage ? entry->japanesePage : entry->japanese)
                                : (page && entry->englishPage ? entry->englishPage : entry->english);
    std::string out;
    // Works on bytes. In UTF-8 the bytes of a Japanese character are all 0x80 or above, so none
    // can be taken for a brace or a digit. Looking ahead stays inside the string: each test is
    // made only if the one before it held, and the closing null fails all of them.
    for (const char* p = text; *p != '\0'; ++p) {
        // {Ns}: "s" unless the Nth argument is 1 (English plurals).
        if (*p == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == 's' && p[3] == '}') {
            const auto at = static_cast<std::size_t>(p[1] - '0');
            // Compares the argument as text, before any splitting into a list. "{0} pair{0s}"
            // gives "1 pair" for "1", and "0 pairs" or "12 pairs" for the others; a one written in
            // any other way, such as "01", takes the "s". An index past the arguments adds
            // nothing.
            if (at < message.args.size() && message.args[at] != "1") out += 's';
            // The mark is four characters long. Three are skipped here, which leaves p on the
            // closing brace, and the loop's own step goes past it.
            p += 3;
            continue;
        }
        // One digit between the braces, so a text can name ten arguments at most, {0} to {9}.
        // Anything else in braces is no mark and is copied as ordinary text.
        if (*p == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
            const auto at = static_cast<std::size_t>(p[1] - '0');
            // Each argument passes through List, so a sender gives the choices as "a|b|c" without
            // knowing the language. An index with no argument leaves its mark out of the sentence
            // instead of reading past the end, so a message sent with too few arguments has a gap:
            // "cannot write {0}: {1}" with "X.ECG" alone becomes "cannot write X.ECG: ".
            if (at < message.args.size()) out += List(message.args[at], language);
            // Two here, for a mark of three characters; the loop's step is the third.
            p += 2;
            continue;
        }
        // Reached only when no mark starts at p, since both branches above end in continue. A lone
        // brace is therefore kept.
        out += *p;
    }
    return out;
}

// A note has the same two parts as a message, a code and its arguments, and is looked up in the
// same table. One without a code gives an empty string, so a caller that prints a line for each
// note should test for that first.
std::string Say(const picture::Note& note, Language language, Terms terms) {
    return Say(Message{note.code, note.args}, language, terms);
}

// Reads the environment anew for each message, so no language has to be set beforehand or handed
// down to the code that reports an error.
std::string SayOnCommandLine(const Message& message) {
    return Say(message, LanguageFromEnvironment(), Terms::kCommandLine);
}

std::string SayOnCommandLine(const picture::Note& note) {
    return Say(note, LanguageFromEnvironment(), Terms::kCommandLine);
}

// A result may explain itself in two ways. A code in why is preferred, since it can be said in
// either language; without one, error is returned as it stands, whatever language and terms were
// asked for. A reason that should be translated therefore needs an entry in the table and its code
// in why.
std::string Say(const picture::Result& result, Language language, Terms terms) {
    return result.why.code != nullptr ? Say(result.why, language, terms) : result.error;
}

// The language chosen from the environment affects only a result with a code: one that has its
// text in error reads the same under any locale.
std::string SayOnCommandLine(const picture::Result& result) {
    return Say(result, LanguageFromEnvironment(), Terms::kCommandLine);
}

// The first of the three variables that is set to something decides alone, and the later ones are
// not looked at. With LC_ALL=C and LANG=ja_JP.UTF-8 the answer is English, because LC_ALL is found
// first and does not start with "ja".
Language LanguageFromEnvironment() {
    // This is the order in which POSIX lets the variables override each other for messages: LC_ALL
    // over all, then the category's own, then LANG as the default. Changing it would make the
    // program disagree with others run in the same shell.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, as POSIX has it: LC_ALL= in front of LANG=ja_JP.UTF-8
        // still gives Japanese. The null test must stay first, since the second one reads through
        // the pointer.
        if (value == nullptr || *value == '\0') continue;
        // Looks at the first two characters only, so "ja", "ja_JP" and "ja_JP.UTF-8" are all
        // Japanese, and any other value is English, another language's included. The character set
        // named after the dot is not considered: the texts go out in the bytes they have in the
        // table, without conversion.
        return std::strncmp(value, "ja", 2) == 0 ? Language::kJapanese : Language::kEnglish;
    }
    // Reached when none of the three variables has a value, as can happen in a bare environment.
    return Language::kEnglish;
}

// Lists the table itself, in its order, so that other code can go through the codes without a
// second list that would have to be kept in step. A new entry appears here by being added to the
// table. The texts are not given; to see one, pass the code to Say with as many arguments as the
// count says.
std::vector<MessageCode> MessageCodes() {
    std::vector<MessageCode> codes;
    for (const Entry& e : kCatalogue) codes.push_back({e.code, e.args});
    return codes;
}

}  // namespace host
