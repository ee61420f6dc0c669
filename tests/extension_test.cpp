// The palette path derived from the image path.
#include <string>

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

TEST(ReplaceExtension, DerivesPalettePath) {
    for (const PathCase& c : kPaths) {
        char out[260];
        ASSERT_TRUE(eel::ReplaceExtension(c.image, out, sizeof out, "EPL")) << c.image;
        EXPECT_EQ(std::string(out), c.palette) << c.image;
    }
}

TEST(ReplaceExtension, RefusesWhatDoesNotFitTheBuffer) {
    char out[260];
    // 255 + ".EPL" = 259 bytes and the terminator: fits exactly
    const std::string fits = std::string(251, 'a') + "\\sky";
    ASSERT_TRUE(eel::ReplaceExtension(fits.c_str(), out, sizeof out, "EPL"));
    EXPECT_EQ(std::string(out).size(), 259u);

    const std::string longer = std::string(252, 'a') + "\\sky";
    out[0] = 'x';
    EXPECT_FALSE(eel::ReplaceExtension(longer.c_str(), out, sizeof out, "EPL"));
    EXPECT_EQ(out[0], '\0');

    // a long extension replaced by a short one fits even when the source does not
    const std::string shrinks = std::string(200, 'a') + "." + std::string(100, 'e');
    EXPECT_TRUE(eel::ReplaceExtension(shrinks.c_str(), out, sizeof out, "EPL"));
    EXPECT_EQ(std::string(out), std::string(200, 'a') + ".EPL");

    EXPECT_FALSE(eel::ReplaceExtension("sky", out, 0, "EPL"));
}

}  // namespace
