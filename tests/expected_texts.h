// The plug-in's texts as a user must see them, written here in UTF-8: what
// its code page 932 bytes must read back as, natively and under Wine.
#pragma once

namespace expected {

inline constexpr char kName[] = "Vostrel";
inline constexpr char kWrongRecord[] =
    "このプラグインは 使用されているアプリケーションに対応していません\n"
    "プラグインの新しいバージョンを取得してください\n\nｴﾗｰ:構造体のサイズが不正";
// The question before "%s" (the palette path) and after it.
inline constexpr char kQuestionBefore[] = "パレットファイル「";
inline constexpr char kQuestionAfter[] = "」がすでに存在します。\n上書きしますか？";
inline constexpr char kPaletteNotWritten[] = "パレットファイルが書き込めません";
inline constexpr char kImageNotWritten[] = "ファイルが書き込めません\nパレットファイルは正常に書き込めました\n\nｴﾗｰ:整合性エラー";
inline constexpr char kWrongPictureSize[] = "この画像はECGファイルに保存できません\n\nｴﾗｰ:画像のサイズが不正";
inline constexpr char kTypeLabel[] = "X680x0 ECG (*.ECG)";
inline constexpr char kVersion[] = "0.00";
inline constexpr char kDescription[] = "X680x0 EELのECGﾌｧｲﾙ形式でセーブ";

}  // namespace expected
