// X680x0 colour words, and their place in the palette file.
#include <cstdio>

#include "tests/reference.h"
#include "tests/support.h"

namespace {

// One table of colours and expected words drives both the conversion test and the palette file
// test, so the file's bytes are checked against literals, not against the converter's own output.
struct ColourCase {
    std::uint8_t red, green, blue;
    std::uint16_t word;
};

// Green fills bits 15 to 11, red 10 to 6, blue 5 to 1: (128, 64, 32) keeps 16, 8 and 4, so 0x0400
// + 0x4000 + 0x0008 = 0x4408.
const ColourCase kColours[] = {
    {255, 255, 255, 0xFFFE}, {0, 0, 0, 0x0000}, {255, 0, 0, 0x07C0}, {0, 255, 0, 0xF800},
    {0, 0, 255, 0x003E},     {8, 8, 8, 0x0842}, {7, 7, 7, 0x0000},   {128, 64, 32, 0x4408},
};

TEST(X68Color, KeepsTopFiveBitsOfEachChannel) {
    for (const ColourCase& c : kColours) {
        // Blue goes first, the reverse of the table's order.
        EXPECT_EQ(eel::ToX68Color(c.blue, c.green, c.red), c.word)
            << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    }
}

TEST(X68Color, BitZeroIsAlwaysClear) {
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        EXPECT_EQ(eel::ToX68Color(b, b, b) & 1, 0) << v;
    }
}

// Each table colour written as palette entry i lands big-endian at 2 * i; the
// fourth byte of the entry plays no part.
TEST(PaletteFile, StoresWordsHighByteFirstInEntryOrder) {
    eel::HostBitmap bitmap{};
    for (std::size_t i = 0; i < std::size(kColours); ++i) {
        // The fourth byte is never zero here, so it would show if it leaked into a word.
        bitmap.palette[i] =
            eel::RgbQuad{kColours[i].blue, kColours[i].green, kColours[i].red, static_cast<std::uint8_t>(0xF0 + i)};
    }
    bitmap.palette[255] = eel::RgbQuad{255, 255, 255, 0};

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(eel::WritePaletteFile(file, &bitmap));
    ASSERT_EQ(std::fflush(file), 0);
    // One byte spare, so that a file longer than kPaletteFileSize fails the count read below.
    test::Bytes bytes(eel::kPaletteFileSize + 1);
    std::rewind(file);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), eel::kPaletteFileSize);
    std::fclose(file);

    for (std::size_t i = 0; i < std::size(kColours); ++i) {
        EXPECT_EQ(bytes[2 * i], kColours[i].word >> 8) << i;
        EXPECT_EQ(bytes[2 * i + 1], kColours[i].word & 0xFF) << i;
    }
    // Entries zeroed by the initialiser; 255, set white, is checked apart.
    for (std::size_t i = std::size(kColours); i < 255; ++i) {
        EXPECT_EQ(bytes[2 * i], 0) << i;
        EXPECT_EQ(bytes[2 * i + 1], 0) << i;
    }
    EXPECT_EQ(bytes[510], 0xFF);
    EXPECT_EQ(bytes[511], 0xFE);
    bytes.resize(eel::kPaletteFileSize);
    EXPECT_EQ(test::Bytes(bytes.begin() + 512, bytes.end()), reference::PaletteEndBlocks());
}

}  // namespace
