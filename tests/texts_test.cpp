// The plug-in's texts are code page 932 bytes; each must read back, through an
// independent converter, as exactly the Japanese text a user is meant to see.
#include <string>

#include "plugin/texts.h"
#include "tests/support.h"

namespace {

using namespace plugin::text;

struct TextCase {
    const char* id;
    const char* cp932;
    const char* utf8;
};

const TextCase kTexts[] = {
    {"name", kName, "Vostrel"},
    {"wrong record", kWrongRecord,
     "このプラグインは 使用されているアプリケーションに対応していません\n"
     "プラグインの新しいバージョンを取得してください\n\nｴﾗｰ:構造体のサイズが不正"},
    {"replace question", kReplaceQuestion, "パレットファイル「%s」がすでに存在します。\n上書きしますか？"},
    {"palette not written", kPaletteNotWritten, "パレットファイルが書き込めません"},
    {"image not written", kImageNotWritten,
     "ファイルが書き込めません\nパレットファイルは正常に書き込めました\n\nｴﾗｰ:整合性エラー"},
    {"wrong picture size", kWrongPictureSize, "この画像はECGファイルに保存できません\n\nｴﾗｰ:画像のサイズが不正"},
    {"type label", kTypeLabel, "X680x0 ECG (*.ECG)"},
    {"version", kVersion, "0.00"},
    {"description", kDescription, "X680x0 EELのECGﾌｧｲﾙ形式でセーブ"},
};

TEST(Texts, ReadBackAsTheirJapaneseText) {
    for (const TextCase& t : kTexts) {
        EXPECT_EQ(test::StrictCp932ToUtf8(t.cp932), t.utf8) << t.id;
    }
}

// 構 is 8D 5C in code page 932: a charset-converting editor or compiler that
// took the 5C for a backslash would break this byte pair.
TEST(Texts, WrongRecordKeepsBackslashByteInsideDoubleByteCharacter) {
    const std::string text = kWrongRecord;
    const std::size_t at = text.find("\x8d\x5c\x91\xa2\x91\xcc");  // 構造体
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at - 4, 4), "\xb4\xd7\xb0:");  // ｴﾗｰ: in half-width katakana
}

TEST(Texts, CreditIsOnePrintableAsciiLineWithYear) {
    const std::string credit = kCredit;
    ASSERT_FALSE(credit.empty());
    for (char c : credit) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c);
    EXPECT_NE(credit.find("2026"), std::string::npos);
}

}  // namespace
