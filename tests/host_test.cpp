// The host library on its own: the option model that both front ends use
// (names, values, error texts, what they make of a save), and the step that
// prepares a picture and the line that says what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "host/cli.h"
#include "host/host.h"
#include "host/options.h"
#include "host/xdf.h"

namespace {

TEST(Options, ValuesAreTakenOrRefusedWithTheirText) {
    struct Case {
        const char* name;
        const char* value;
        const char* error;  // nullptr: taken
    };
    const Case cases[] = {
        {"dither", "none", nullptr},
        {"dither", "ordered", nullptr},
        {"dither", "atkinson", nullptr},
        {"dither", "blue-noise", nullptr},
        {"dither-strength", "0", nullptr},
        {"dither-strength", "100", nullptr},
        {"dither-strength", "-5", "takes a percentage from 0 to 100, not -5"},
        {"dither", "error diffusion", "takes diffusion, atkinson, none, ordered or blue-noise, not error diffusion"},
        {"colors", "2", nullptr},
        {"colours", "256", nullptr},
        {"colors", "0", "takes a number from 2 to 256, not 0"},
        {"colors", "257", "takes a number from 2 to 256, not 257"},
        {"colors", "17.5", "takes a number from 2 to 256, not 17.5"},
        {"colors", " 40", "takes a number from 2 to 256, not  40"},
        {"fit", "768x512", nullptr},
        {"fit", "65535X1", nullptr},
        {"fit", "60x", "takes WIDTHxHEIGHT, for example 768x512, each side from 1 to 65535, not 60x"},
        {"fit", "0x5", "takes WIDTHxHEIGHT, for example 768x512, each side from 1 to 65535, not 0x5"},
        {"fit", "65536x1", "takes WIDTHxHEIGHT, for example 768x512, each side from 1 to 65535, not 65536x1"},
        {"background", "#FFfF00", nullptr},
        {"background", "#12345", "takes #RRGGBB, for example #FFFFFF, not #12345"},
        {"background", "#12345G", "takes #RRGGBB, for example #FFFFFF, not #12345G"},
        {"reduce", "", nullptr},
        {"reduce", "yes", "takes no value, not yes"},
        {"zoom", "2", "is not an option of a save"},
    };
    for (const Case& c : cases) {
        host::SaveOptions options;
        const host::Message m = host::SetOption(options, c.name, c.value);
        const std::string said = host::Say(m, host::Language::kEnglish, host::Terms::kCommandLine);
        EXPECT_EQ(said, c.error ? std::string("--") + c.name + " " + c.error : "")
            << c.name << " " << c.value;
    }
}

// Every message of the catalogue in both languages and both terms: the
// command line's texts use every argument, Japanese texts are Japanese
// (not ASCII) and English ones ASCII; a list argument is said as each
// language says one.
TEST(Messages, EveryCodeInBothLanguages) {
    for (const host::MessageCode& code : host::MessageCodes()) {
        host::Message m{code.code, {}};
        for (int i = 0; i < code.args; ++i) m.args.push_back("<" + std::to_string(i) + ">");
        for (host::Language language : {host::Language::kEnglish, host::Language::kJapanese})
            for (host::Terms terms : {host::Terms::kCommandLine, host::Terms::kPage}) {
                const std::string said = host::Say(m, language, terms);
                const bool ascii = std::all_of(said.begin(), said.end(), [](char c) { return (c & 0x80) == 0; });
                EXPECT_FALSE(said.empty() || said == code.code) << code.code;
                EXPECT_EQ(ascii, language == host::Language::kEnglish) << code.code << ": " << said;
                EXPECT_EQ(said.find('{'), std::string::npos) << code.code << ": " << said;
                for (int i = 0; i < code.args && terms == host::Terms::kCommandLine; ++i)
                    EXPECT_NE(said.find("<" + std::to_string(i) + ">"), std::string::npos) << code.code << ": " << said;
            }
    }
    const host::Message list{"option-choice", {"names", "18.3|8.3", "9"}};
    EXPECT_EQ(host::Say(list, host::Language::kEnglish, host::Terms::kCommandLine), "--names takes 18.3 or 8.3, not 9");
    EXPECT_EQ(host::Say(list, host::Language::kJapanese, host::Terms::kCommandLine),
              "--names に指定できるのは 18.3、8.3 のいずれかです（9 は指定できません）");
}

// Each option's help in both languages: Japanese ones Japanese, the range
// filled in alike, and the same flags named in each.
TEST(Options, HelpInBothLanguagesSaysTheSame) {
    auto flags = [](const std::string& text) {
        std::set<std::string> named;
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
            std::size_t end = at + 2;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-')) ++end;
            named.insert(text.substr(at, end - at));
        }
        return named;
    };
    std::size_t count = 0;
    const host::OptionDeclaration* options = host::Options(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string english = host::HelpOf(options[i], host::Language::kEnglish);
        const std::string japanese = host::HelpOf(options[i], host::Language::kJapanese);
        EXPECT_TRUE(std::all_of(english.begin(), english.end(), [](char c) { return (c & 0x80) == 0; })) << english;
        EXPECT_FALSE(std::all_of(japanese.begin(), japanese.end(), [](char c) { return (c & 0x80) == 0; })) << japanese;
        EXPECT_EQ(japanese.find('{'), std::string::npos) << japanese;
        if (options[i].high != 0) {
            EXPECT_NE(japanese.find(std::to_string(options[i].high)), std::string::npos) << japanese;
            EXPECT_NE(english.find(std::to_string(options[i].high)), std::string::npos) << english;
        }
        EXPECT_EQ(flags(english), flags(japanese)) << options[i].name;
    }
}

// Lines of help: English broken at spaces only; Japanese between its
// characters too, each line within its columns (a Japanese character two
// wide), none begun with a closing mark nor ended with an opening one.
TEST(Help, WrappedWithinItsColumns) {
    EXPECT_EQ(host::Wrapped("one two three four", 9, "  "), "one two\n  three\n  four\n");
    EXPECT_EQ(host::Wrapped("averyveryverylongword x", 5, ""), "averyveryverylongword\nx\n");
    const std::string japanese = "各ペアに X680x0 が受け付ける名前を付ける：JIS X 0208 の Shift_JIS、18 + 3 バイト、"
                                 "大文字、使えない文字なし（指定しなければ、X680x0 が受け付けない名前には注意が出ます）";
    for (std::size_t width : {20u, 21u, 30u, 57u}) {
        const std::string wrapped = host::Wrapped(japanese, width, "");
        std::istringstream lines(wrapped);
        std::string line, joined;
        while (std::getline(lines, line)) {
            std::size_t columns = 0;
            for (unsigned char c : line) columns += c < 0x80 ? 1 : (c & 0xC0) == 0xC0 ? 2 : 0;
            EXPECT_LE(columns, width) << line;
            for (const char* closing : {"、", "。", "）", "ー"}) EXPECT_NE(line.rfind(closing, 0), 0u) << line;
            EXPECT_FALSE(line.size() >= 3 && line.compare(line.size() - 3, 3, "（") == 0) << line;
            joined += line;
        }
        // Nothing lost but the spaces where a line was broken.
        std::string bare = japanese, bareJoined = joined;
        bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
        bareJoined.erase(std::remove(bareJoined.begin(), bareJoined.end(), ' '), bareJoined.end());
        EXPECT_EQ(bareJoined, bare) << width;
    }
}

// Only a colour count given (256 too) or --reduce sends a palette picture
// through the reducer; the other values go where the save takes them.
TEST(Options, WhatTheyMakeOfASave) {
    host::SaveOptions options = host::CommandLineDefaults();
    host::Treatment t = host::ToTreatment(options);
    EXPECT_FALSE(t.reduceIndexed);
    EXPECT_EQ(t.reduce.colours, 256);
    EXPECT_EQ(t.reduce.dither, reducer::Dither::kDiffusion);
    EXPECT_EQ(t.fitWidth, 0u);
    EXPECT_FALSE(t.read.resampledSize);

    ASSERT_TRUE(host::SetOption(options, "colors", "256").empty());
    ASSERT_TRUE(host::SetOption(options, "fit", "60x30").empty());
    ASSERT_TRUE(host::SetOption(options, "dither", "ordered").empty());
    ASSERT_TRUE(host::SetOption(options, "background", "#102030").empty());
    t = host::ToTreatment(options);
    EXPECT_TRUE(t.reduceIndexed);
    EXPECT_EQ(t.reduce.dither, reducer::Dither::kOrdered);
    EXPECT_EQ(t.fitWidth, 60u);
    EXPECT_EQ(t.fitHeight, 30u);
    // A JPEG is decoded smaller for the box: the reader is told the size a
    // picture is resampled to (here 120 x 30 into 60 x 30: 60 x 15).
    ASSERT_TRUE(t.read.resampledSize);
    std::size_t toWidth = 0, toHeight = 0;
    t.read.resampledSize(120, 30, toWidth, toHeight);
    EXPECT_EQ(toWidth, 60u);
    EXPECT_EQ(toHeight, 15u);
    EXPECT_EQ(t.read.background, (picture::Rgb{0x10, 0x20, 0x30}));

    host::SaveOptions reduce;
    ASSERT_TRUE(host::SetOption(reduce, "reduce", "").empty());
    EXPECT_TRUE(host::ToTreatment(reduce).reduceIndexed);
    EXPECT_STREQ(host::DitherOptionName(reducer::Dither::kNone), "none");

    host::SaveOptions atkinson;
    ASSERT_TRUE(host::SetOption(atkinson, "dither", "atkinson").empty());
    ASSERT_TRUE(host::SetOption(atkinson, "dither-strength", "60").empty());
    EXPECT_TRUE(host::CheckOptions(atkinson).empty());
    t = host::ToTreatment(atkinson);
    EXPECT_EQ(t.reduce.dither, reducer::Dither::kAtkinson);
    EXPECT_EQ(t.reduce.strength, 60);
    EXPECT_EQ(host::ToTreatment(host::CommandLineDefaults()).reduce.strength, -1);
}

picture::Image Indexed(std::uint32_t w, std::uint32_t h) {
    picture::Image image;
    image.width = w;
    image.height = h;
    image.palette[0] = {0, 0, 0};
    image.palette[1] = {255, 255, 255};
    image.palette[2] = {255, 0, 0};
    for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i % 3));
    return image;
}

// A palette picture is kept as it is unless it is shrunk or reduction is
// asked for; the line says what was done.
TEST(Prepare, PalettePicturesAreKeptUnlessShrunkOrAsked) {
    picture::Image kept = Indexed(6, 4);
    const picture::Image before = kept;
    host::Prepared p = host::Prepare(kept, host::Treatment{});
    EXPECT_TRUE(p.check.ok());
    EXPECT_FALSE(p.reduced);
    EXPECT_EQ(kept.pixels, before.pixels);
    EXPECT_EQ(host::Describe(p, kept), "");

    host::SaveOptions options;
    ASSERT_TRUE(host::SetOption(options, "fit", "3x3").empty());
    picture::Image shrunk = Indexed(6, 4);
    p = host::Prepare(shrunk, host::ToTreatment(options));
    EXPECT_TRUE(p.reduced && p.shrunk);
    EXPECT_EQ(shrunk.width, 3u);
    EXPECT_EQ(shrunk.height, 2u);
    EXPECT_EQ(shrunk.pixels.size(), 6u);
    EXPECT_TRUE(shrunk.rgb.empty());
    EXPECT_EQ(host::Describe(p, shrunk).rfind("6 x 4 shrunk to 3 x 2, ", 0), 0u) << host::Describe(p, shrunk);

    picture::Image reduced = Indexed(6, 4);
    host::SaveOptions asked;
    ASSERT_TRUE(host::SetOption(asked, "colors", "256").empty());
    p = host::Prepare(reduced, host::ToTreatment(asked));
    EXPECT_TRUE(p.reduced);
    EXPECT_FALSE(p.shrunk);
    // Three colours, each its own shown colour: nearest colours, no noise.
    EXPECT_EQ(host::Describe(p, reduced), "6 x 4, 3 colours, each its nearest X680x0 colour (3), ");
    for (std::size_t i = 0; i < reduced.pixels.size(); ++i) {
        const picture::Rgb& c = reduced.palette[reduced.pixels[i]];
        EXPECT_EQ(c, before.palette[before.pixels[i]]) << i;  // black, white and red are shown exactly
    }
}

// What cannot be saved is refused before anything is done: too wide for an
// ECG file unless the fit brings it within.
TEST(Prepare, TooLargeForAnEcgFileUnlessFitted) {
    picture::Image wide;
    wide.width = 70000;
    wide.height = 2;
    EXPECT_EQ(host::Say(host::CheckSavable(wide, host::Treatment{}), host::Language::kEnglish, host::Terms::kCommandLine),
              "picture of 70000 x 2 is larger than an ECG file holds (65535 x 65535): --fit saves it smaller");
    host::SaveOptions options;
    ASSERT_TRUE(host::SetOption(options, "fit", "7000x100").empty());
    EXPECT_TRUE(host::CheckSavable(wide, host::ToTreatment(options)).ok());
}

}  // namespace

namespace {

// The format a file's first bytes name, which chooses its reader (and, in
// the page, whether the module reads it or the browser decodes it).
TEST(Formats, NamedByTheirFirstBytes) {
    using picture::Format;
    const struct {
        std::string head;
        Format format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n", Format::kPng},        {"\x89PNG\r\n", Format::kUnknown},
        {"BM", Format::kBmp},                          {"BA", Format::kUnknown},
        {"\xff\xd8\xff\xe0", Format::kJpeg},           {"\xff\xd8", Format::kUnknown},
        {"GIF87a", Format::kGif},                      {"GIF89a", Format::kGif},
        {"GIF88a", Format::kUnknown},                  {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), Format::kWebp},
        {std::string("RIFF\0\0\0\0WAVE", 12), Format::kUnknown},        {std::string("II*\0", 4), Format::kTiff},
        {std::string("MM\0*", 4), Format::kTiff},      {std::string("II+\0", 4), Format::kTiff},
        {std::string("MM\0+", 4), Format::kTiff},      {std::string("II*\1", 4), Format::kUnknown},
        {std::string("\0\0\0\x18" "ftypheic", 12), Format::kHeif}, {"", Format::kUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture::FormatOf(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()), c.format)
            << c.head;
}

}  // namespace

#include "host/x68k_names.h"

namespace {

// Names the X680x0 takes, as the facts give them.
TEST(X68kNames, EachNameIsOneTheMachineTakes) {
    struct Case {
        const char* stem;
        bool eightThree;
        const char* sjis;
        const char* utf8;
    };
    const Case cases[] = {
        {"photo", false, "PHOTO", "PHOTO"},
        {"my photo.2024", false, "MY_PHOTO_2024", "MY_PHOTO_2024"},
        {"-dash", false, "_DASH", "_DASH"},
        {"a+b;c=d[e]|f'g\"h,i<j>k*l?m:n", false, "A_B_C_D_E__F_G_H_I", "A_B_C_D_E__F_G_H_I"},
        {"写真", false, "\x8e\xca\x90\x5e", "写真"},               // JIS X 0208 (真's 5C is a trail byte)
        {"①", false, "_", "_"},                                   // NEC row 13 of code page 932
        {"髙", false, "_", "_"},                                   // IBM extension of code page 932
        {"ｱｲｳ", false, "\xb1\xb2\xb3", "ｱｲｳ"},                     // half-width katakana
        {"😀", false, "_", "_"},
        {"abcdefghijklmnopqrstuvwxyz", false, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR"},
        {"abcdefghijklmnopqrstuvwxyz", true, "ABCDEFGH", "ABCDEFGH"},
        {"aaaaaaaaaaaaaaaaa写", false, "AAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAA"},  // 写 would be bytes 18-19
        {"", false, "_", "_"},
        {"\xff\xfe", false, "__", "__"},                           // not UTF-8
    };
    for (const Case& c : cases) {
        const host::X68kName name = host::X68kStem(c.stem, host::X68kNameRules{c.eightThree});
        EXPECT_EQ(name.sjis, c.sjis) << c.stem;
        EXPECT_EQ(name.utf8, c.utf8) << c.stem;
    }
    EXPECT_TRUE(host::IsX68kStem("PHOTO_1", {}));
    EXPECT_TRUE(host::IsX68kStem("photo", {}));  // the X680x0 ignores the case of letters
    EXPECT_FALSE(host::IsX68kStem("my photo", {}));
    EXPECT_FALSE(host::IsX68kStem("PHOTO.1", {}));
}

// Unique ignoring ASCII case, by the batch suffix, cut to fit; the second
// byte of a double-byte character is no letter.
TEST(X68kNames, NamesHandedOutAreUnique) {
    host::X68kNames names;
    EXPECT_EQ(names.Unique("photo").sjis, "PHOTO");
    EXPECT_EQ(names.Unique("Photo").sjis, "PHOTO~2");
    EXPECT_EQ(names.Unique("PHOTO").sjis, "PHOTO~3");
    EXPECT_EQ(names.Unique("abcdefghijklmnopqrstuvwxyz").sjis, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(names.Unique("abcdefghijklmnopqrstuvwxyz").sjis, "ABCDEFGHIJKLMNOP~2");
    EXPECT_EQ(names.Unique("ア").sjis, "\x83\x41");
    EXPECT_EQ(names.Unique("ヂ").sjis, "\x83\x61");  // its trail byte is 'a', but it is no letter
    host::X68kNames short83(host::X68kNameRules{true});
    EXPECT_EQ(short83.Unique("abcdefghij").sjis, "ABCDEFGH");
    EXPECT_EQ(short83.Unique("abcdefghij").utf8, "ABCDEF~2");
}

}  // namespace


// The one disk filler of both front ends, with the hooks eel-save gives it:
// pairs in order, a full disk done (written) before the next is used and
// only then, a pair replaced where its old pair is, each disk written with
// the pictures put on it since; refusals leave the set as it was.
TEST(DiskSet, FillsInOrderAndWritesEachDiskOnceDone) {
    using host::xdf::Disk;
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> writes;
    std::size_t made = 0;
    bool mayMake = true;
    host::xdf::DiskSet set(host::xdf::DiskSet::Hooks{
        [](std::size_t n, Disk& disk, bool& existed) {
            existed = n == 0;  // the first exists, holding one pair
            if (existed) host::xdf::AddPair(disk, "KEPT", std::vector<std::uint8_t>(1000, 1), std::vector<std::uint8_t>(1, 2), 0, true);
            return picture::Result{};
        },
        [&](std::size_t) {
            ++made;
            return mayMake ? picture::Result{} : picture::Result{"no room for another disk"};
        },
        [&](std::size_t n, const Disk&, const std::vector<std::size_t>& pictures) {
            writes.emplace_back(n, pictures);
            return true;
        }});
    ASSERT_TRUE(set.Start().ok());
    EXPECT_EQ(set.Disks().size(), 1u);  // the one that exists is read, none made
    EXPECT_EQ(made, 0u);
    const std::vector<std::uint8_t> half(500 * 1024, 3), epl(1040, 4);
    std::size_t member = 9;
    ASSERT_TRUE(set.Add(0, "A", half, epl, 0, true, member).ok());
    EXPECT_EQ(member, 0u);
    ASSERT_TRUE(set.Add(1, "B", half, epl, 0, true, member).ok());
    EXPECT_EQ(member, 0u);
    EXPECT_TRUE(writes.empty());
    ASSERT_TRUE(set.Add(2, "C", half, epl, 0, true, member).ok());  // the first is full: written, then the second made
    EXPECT_EQ(member, 1u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (std::pair<std::size_t, std::vector<std::size_t>>{0, {0, 1}}));
    ASSERT_TRUE(set.Add(3, "KEPT", std::vector<std::uint8_t>(2000, 5), epl, 0, true, member).ok());
    EXPECT_EQ(member, 0u);  // where its old pair was, which it replaces
    EXPECT_EQ(set.Find("kept"), 0);
    // Larger than a disk, or no next disk to be had: refused, nothing added.
    const picture::Result tooLarge = set.Add(4, "D", std::vector<std::uint8_t>(host::xdf::kDataBytes, 6), epl, 0, true, member);
    EXPECT_NE(host::Say(tooLarge, host::Language::kEnglish, host::Terms::kCommandLine).find("a disk has 1221"),
              std::string::npos);
    mayMake = false;
    const picture::Result refused = set.Add(5, "E", std::vector<std::uint8_t>(900 * 1024, 7), epl, 0, true, member);
    EXPECT_EQ(refused.error, "no room for another disk");
    EXPECT_EQ(set.Find("E"), -1);
    EXPECT_EQ(set.Disks().size(), 2u);
    set.Finish();
    // The second was done when E did not fit on it; at the end, the first
    // again, for the pair that replaced its old one.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], (std::pair<std::size_t, std::vector<std::size_t>>{1, {2}}));
    EXPECT_EQ(writes[2], (std::pair<std::size_t, std::vector<std::size_t>>{0, {3}}));
    EXPECT_TRUE(set.OnDisk(0) && set.OnDisk(1));
}
