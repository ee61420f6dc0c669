// The plug-in's texts are code page 932 bytes; each must read back, through an
// independent converter, as exactly the Japanese text a user is meant to see
// (a 5C trail byte taken for a backslash, as in 構, breaks it too).
#include <string>

#include "plugin/texts.h"
#include "tests/expected_texts.h"
#include "tests/support.h"

namespace {

using namespace plugin::text;

struct TextCase {
    const char* id;
    const char* cp932;
    std::string utf8;
};

const TextCase kTexts[] = {
    {"name", kName, expected::kName},
    {"wrong record", kWrongRecord, expected::kWrongRecord},
    {"replace question", kReplaceQuestion,
     std::string(expected::kQuestionBefore) + "%s" + expected::kQuestionAfter},
    {"palette not written", kPaletteNotWritten, expected::kPaletteNotWritten},
    {"image not written", kImageNotWritten, expected::kImageNotWritten},
    {"wrong picture size", kWrongPictureSize, expected::kWrongPictureSize},
    {"type label", kTypeLabel, expected::kTypeLabel},
    {"version", kVersion, expected::kVersion},
    {"description", kDescription, expected::kDescription},
};

TEST(Texts, ReadBackAsTheirJapaneseText) {
    for (const TextCase& t : kTexts) {
        EXPECT_EQ(test::StrictCp932ToUtf8(t.cp932), t.utf8) << t.id;
    }
}

}  // namespace
