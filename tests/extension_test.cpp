// The palette path derived from the image path, in each encoding that paths
// come in.
#include <algorithm>
#include <clocale>
#include <string>

#include "platform/path_encoding.h"
#include "tests/support.h"

namespace {

struct PathCase {
    const char* image;
    const char* palette;
};

const PathCase kPaths[] = {
    {"C:\\pics\\sky.ECG", "C:\\pics\\sky.EPL"},
    {"C:\\pics\\sky.ecg", "C:\\pics\\sky.EPL"},
    {"a.b.c", "a.b.EPL"},
    {"C:\\pics\\sky", "C:\\pics\\sky.EPL"},
    {"sky.", "sky.EPL"},
    {".\\sky", ".\\sky.EPL"},
    {".hidden", ".hidden.EPL"},
    // a '.' in a folder name is not the file's extension
    {"C:\\my.pics\\sky", "C:\\my.pics\\sky.EPL"},
    {"/home/u/my.pics/sky", "/home/u/my.pics/sky.EPL"},
    {"C:\\my.pics/sky", "C:\\my.pics/sky.EPL"},
    {"C:\\my.pics\\sky.ECG", "C:\\my.pics\\sky.EPL"},
    // the first character of the last component is never taken
    {"C:\\pics\\.hidden", "C:\\pics\\.hidden.EPL"},
    {"pics/.hidden.ECG", "pics/.hidden.EPL"},
    // code page 932: 表 is 95 5C, and its 5C is not a separator
    {"C:\\pics\\a.\x95\x5c"
     "b",
     "C:\\pics\\a.EPL"},
    {"C:\\\x95\x5c.ECG", "C:\\\x95\x5c.EPL"},
    // half-width katakana are single bytes, and a lone lead byte at the end is kept
    {"C:\\\xb4\xd7.ecg", "C:\\\xb4\xd7.EPL"},
    {"C:\\a\x95", "C:\\a\x95.EPL"},
    {"", ".EPL"},
};

std::string PalettePath(const char* image, eel::CharacterLength encoding) {
    char out[260];
    if (!eel::ReplaceExtension(image, out, sizeof out, "EPL", encoding)) return "<refused>";
    return out;
}

// Code page 932, as on a Japanese Windows system.
TEST(ReplaceExtension, DerivesPalettePathInCodePage932) {
    for (const PathCase& c : kPaths) EXPECT_EQ(PalettePath(c.image, eel::Cp932CharacterLength), c.palette) << c.image;
}

// UTF-8 names: none of their bytes is ASCII, so no byte of a character is
// taken for a '.' or a separator, and code page 932's lead bytes must not
// count (E5 of 写 would swallow the '.').
const PathCase kUtf8Paths[] = {
    {"写.bmp", "写.EPL"},
    {"v1.写/sky", "v1.写/sky.EPL"},
    {"/tmp/café.ECG", "/tmp/café.EPL"},
    {"/tmp/my.café/sky", "/tmp/my.café/sky.EPL"},
    {"成功.ECG", "成功.EPL"},
    {"写真/🐱.png", "写真/🐱.EPL"},
    {"\xff\xfe.bmp", "\xff\xfe.EPL"},  // not UTF-8 at all: bytes of their own
};

// The system's rule outside Windows follows the locale; a UTF-8 locale and
// the C locale both read every ASCII byte as a character of its own.
TEST(ReplaceExtension, DerivesPalettePathOfUtf8NamesInTheLocalesEncoding) {
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        for (const PathCase& c : kUtf8Paths)
            EXPECT_EQ(PalettePath(c.image, platform::SystemCharacterLength), c.palette) << locale << ": " << c.image;
        // ASCII paths come out as in code page 932.
        for (const PathCase& c : kPaths) {
            const std::string image = c.image;
            if (std::any_of(image.begin(), image.end(), [](char b) { return static_cast<unsigned char>(b) > 0x7F; }))
                continue;
            EXPECT_EQ(PalettePath(c.image, platform::SystemCharacterLength), c.palette) << locale << ": " << c.image;
        }
    }
    std::setlocale(LC_CTYPE, "C");
    // The same names read as code page 932 go wrong: the reason the rule
    // takes the system's encoding.
    EXPECT_EQ(PalettePath("写.bmp", eel::Cp932CharacterLength), "写.bmp.EPL");
}

// An encoding that claims more bytes than are left is not trusted past the
// terminator.
TEST(ReplaceExtension, NeverReadsPastTheTerminator) {
    auto greedy = [](const char*) -> std::size_t { return 4; };
    EXPECT_EQ(PalettePath("ab.c", greedy), "ab.c.EPL");  // "ab.c" is one character
    EXPECT_EQ(PalettePath("a.bc", greedy), "a.bc.EPL");
    EXPECT_EQ(PalettePath("abcd.e", greedy), "abcd.EPL");
}

TEST(ReplaceExtension, RefusesWhatDoesNotFitTheBuffer) {
    char out[260];
    // 255 + ".EPL" = 259 bytes and the terminator: fits exactly
    const std::string fits = std::string(251, 'a') + "\\sky";
    ASSERT_TRUE(eel::ReplaceExtension(fits.c_str(), out, sizeof out, "EPL", eel::Cp932CharacterLength));
    EXPECT_EQ(std::string(out).size(), 259u);

    const std::string longer = std::string(252, 'a') + "\\sky";
    out[0] = 'x';
    EXPECT_FALSE(eel::ReplaceExtension(longer.c_str(), out, sizeof out, "EPL", eel::Cp932CharacterLength));
    EXPECT_EQ(out[0], '\0');

    // a long extension replaced by a short one fits even when the source does not
    const std::string shrinks = std::string(200, 'a') + "." + std::string(100, 'e');
    EXPECT_TRUE(eel::ReplaceExtension(shrinks.c_str(), out, sizeof out, "EPL", eel::Cp932CharacterLength));
    EXPECT_EQ(std::string(out), std::string(200, 'a') + ".EPL");

    EXPECT_FALSE(eel::ReplaceExtension("sky", out, 0, "EPL", eel::Cp932CharacterLength));
}

}  // namespace
