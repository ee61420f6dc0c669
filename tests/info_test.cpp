// The plug-in's description for the host, through the exported entry point.
#include <cstring>
#include <string>

#include "tests/support.h"

namespace {

bool SameContents(const InfoRecord& a, const InfoRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(GetInfo, DescribesThePluginAndLeavesTheFirstFieldAlone) {
    test::BoxRecorder boxes;
    InfoRecord record;
    std::memset(&record, 0xA5, sizeof record);
    record.hostField = 0x12345678;
    ASSERT_EQ(_QVGetInfo(&record), 1);
    EXPECT_EQ(record.hostField, 0x12345678u);
    EXPECT_EQ(record.kind, 0x2001u);
    EXPECT_STREQ(record.name, "Vostrel");
    EXPECT_STREQ(record.typeLabel, "X680x0 ECG (*.ECG)");
    EXPECT_STREQ(record.extension, "ECG");
    EXPECT_STREQ(record.version, "0.00");
    EXPECT_EQ(test::StrictCp932ToUtf8(record.description), "X680x0 EELのECGﾌｧｲﾙ形式でセーブ");
    EXPECT_STREQ(record.credit, "Copyright (C) 2026 the Vostrel developers");
    EXPECT_TRUE(boxes.boxes().empty());

    // A second call, into a record filled otherwise, leaves the same record.
    InfoRecord second;
    std::memset(&second, 0x00, sizeof second);
    second.hostField = 0x12345678;
    ASSERT_EQ(_QVGetInfo(&second), 1);
    EXPECT_TRUE(SameContents(record, second));
}

// The caption of the boxes and the name the host lists are one text.
TEST(GetInfo, NameIsTheCaptionOfTheMessageBoxes) {
    InfoRecord record{};
    ASSERT_EQ(_QVGetInfo(&record), 1);
    test::BoxRecorder boxes;
    test::Picture picture(1, 1);
    const EncodeRecord wrong = picture.Record(0);
    test::ScratchDir dir;
    ASSERT_EQ(_QVEncode((dir / "x.ECG").string().c_str(), &wrong), 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, record.name);
}

}  // namespace
