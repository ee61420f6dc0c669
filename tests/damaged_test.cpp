// Pictures that must come out right or be refused, never saved wrong: data
// that ends early or is broken, colour profiles, orientations libtiff does
// not apply, and what the readers cannot read, named for what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "tests/fixtures.h"
#include "picture/picture.h"

namespace {

using fixtures::Bytes;
using fixtures::Photo;

picture::Result Read(const Bytes& file, picture::Image& image) {
    return fixtures::Said(picture::ReadPicture(file, picture::ReadOptions{}, image));
}

using fixtures::HasNote;

// A JPEG cut anywhere after its header is refused, baseline or progressive:
// libjpeg would fill what is missing with grey and call it done. One that
// lacks only its end-of-image mark has every pixel, and is read as
// browsers show it; a progressive one cut between two scans is not whole.
TEST(Damaged, JpegThatEndsEarlyIsRefused) {
    const Photo photo = fixtures::Gradient(96, 64);
    for (const bool progressive : {false, true}) {
        const Bytes whole = fixtures::PhotoJpeg(photo, progressive);
        picture::Image image;
        ASSERT_TRUE(Read(whole, image).ok());
        const std::vector<std::uint8_t> pixels = image.rgb;
        for (const double part : {0.3, 0.5, 0.8, 0.95}) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * part));
            const picture::Result r = Read(cut, image);
            EXPECT_EQ(r.error, "damaged JPEG: it ends early") << (progressive ? "progressive " : "baseline ") << part;
        }
        const Bytes noEnd(whole.begin(), whole.end() - 2);
        picture::Image read;
        ASSERT_TRUE(Read(noEnd, read).ok()) << (progressive ? "progressive" : "baseline");
        EXPECT_EQ(read.rgb, pixels);
        if (!progressive) continue;
        std::size_t lastScan = 0;  // the last SOS marker
        for (std::size_t i = 2; i + 1 < whole.size(); ++i)
            if (whole[i] == 0xFF && whole[i + 1] == 0xDA) lastScan = i;
        ASSERT_GT(lastScan, 0u);
        const Bytes scansShort(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lastScan));
        EXPECT_EQ(Read(scansShort, read).error, "damaged JPEG: it ends early");
    }
}

// A GIF of one image lacking only its trailer is read, every pixel there;
// one cut after the extension that announces its second image is refused.
TEST(Damaged, GifWithoutItsTrailer) {
    const fixtures::Indexed p = fixtures::Pattern(9, 7, 16);
    const Bytes one = fixtures::Gif(p, false, -1, 1), two = fixtures::Gif(p, false, -1, 2, 0);
    picture::Image whole, image;
    ASSERT_TRUE(Read(one, whole).ok());
    ASSERT_EQ(one.back(), 0x3B);
    ASSERT_TRUE(Read(Bytes(one.begin(), one.end() - 1), image).ok());
    EXPECT_EQ(image.pixels, whole.pixels);
    ASSERT_TRUE(Read(two, image).ok());
    std::size_t second = 0;  // the second image's Graphic Control Extension (each image has one)
    for (std::size_t i = 13, seen = 0; i + 1 < two.size() && second == 0; ++i)
        if (two[i] == 0x21 && two[i + 1] == 0xF9 && ++seen == 2) second = i;
    ASSERT_GT(second, 0u);
    const std::ptrdiff_t afterIt = static_cast<std::ptrdiff_t>(second) + 8;  // 21 F9 04, four bytes, 00
    EXPECT_FALSE(Read(Bytes(two.begin(), two.begin() + afterIt), image).ok());
}

// A 12-bit JPEG is a limit of this build, not damage.
TEST(Damaged, TwelveBitJpegIsNamedAsSuch) {
    Bytes jpeg = fixtures::PhotoJpeg(fixtures::Gradient(8, 8));
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 4] = 12;  // the precision
            break;
        }
    picture::Image image;
    EXPECT_EQ(Read(jpeg, image).error, "12-bit JPEG: this program reads JPEG of 8 bits a sample only");
}

// sRGB from Adobe RGB (1998), worked out from the two standards' matrices
// and curves, apart from LittleCMS.
void AdobeToSrgb(const std::uint8_t* in, double* out) {
    double linear[3];
    for (int c = 0; c < 3; ++c) linear[c] = std::pow(in[c] / 255.0, 563.0 / 256.0);
    const double adobe[3][3] = {{0.5767309, 0.1855540, 0.1881852}, {0.2973769, 0.6273491, 0.0752741},
                                {0.0270343, 0.0706872, 0.9911085}};
    const double toSrgb[3][3] = {{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560},
                                 {0.0556434, -0.2040259, 1.0572252}};
    double xyz[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) xyz[r] += adobe[r][c] * linear[c];
    for (int r = 0; r < 3; ++r) {
        double v = 0;
        for (int c = 0; c < 3; ++c) v += toSrgb[r][c] * xyz[c];
        v = std::min(1.0, std::max(0.0, v));
        out[r] = 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    }
}

// A picture with an ICC profile comes out in sRGB, whatever format carries
// the profile, with a note; an sRGB profile changes nothing; a profile that
// cannot be read is a note and the colours stay.
TEST(Damaged, ColourProfilesAreConvertedToSrgb) {
    const Photo photo = fixtures::Gradient(24, 12);
    const Bytes adobe = fixtures::AdobeRgbProfile(), srgb = fixtures::SrgbProfile();
    // Its tag table emptied: a profile that describes no colours.
    Bytes broken = adobe;
    std::fill(broken.begin() + 128, broken.begin() + 132, 0);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    const Bytes jpeg = fixtures::PhotoJpegWithProfile(photo, {});
    struct Case {
        const char* name;
        Bytes file;
        Bytes plain;       // the same pixels without the profile
        const char* note;  // nullptr: no note, colours unchanged
        bool converted;
    };
    // A BMP of a V5 header whose colour space is 'MBED': the profile after
    // the pixels, its place counted from the header's start.
    const Bytes bmp = fixtures::PhotoBmp(photo, 32, true);
    Bytes bmpProfiled = bmp;
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bmpProfiled[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    put32(14 + 56, 0x4D424544u);
    put32(14 + 112, static_cast<std::uint32_t>(bmp.size() - 14));
    put32(14 + 116, static_cast<std::uint32_t>(adobe.size()));
    bmpProfiled.insert(bmpProfiled.end(), adobe.begin(), adobe.end());
    put32(2, static_cast<std::uint32_t>(bmpProfiled.size()));
    const Case cases[] = {
        {"BMP V5 embedded", bmpProfiled, bmp, "(Adobe RGB (1998)) to sRGB", true},
        {"PNG iCCP", fixtures::WithPngChunk(png, "iCCP", fixtures::IccpChunk(adobe)), png,
         "colours converted from its colour profile (Adobe RGB (1998)) to sRGB", true},
        {"JPEG APP2", fixtures::PhotoJpegWithProfile(photo, adobe), jpeg, "(Adobe RGB (1998)) to sRGB", true},
        {"TIFF", fixtures::PhotoTiff(photo, fixtures::TiffOptions{0, adobe, false, false, 0}), png,
         "(Adobe RGB (1998)) to sRGB", true},
        {"WebP ICCP", fixtures::PhotoWebpWith(photo, adobe, {}), png, "(Adobe RGB (1998)) to sRGB", true},
        {"HEIC", fixtures::PhotoHeif(photo, false, adobe), fixtures::PhotoHeif(photo, false), "(Adobe RGB (1998)) to sRGB", true},
        {"PNG sRGB profile", fixtures::WithPngChunk(png, "iCCP", fixtures::IccpChunk(srgb)), png, nullptr, false},
        {"PNG broken profile", fixtures::WithPngChunk(png, "iCCP", fixtures::IccpChunk(broken)), png,
         "colours taken as sRGB", false},
    };
    for (const Case& c : cases) {
        picture::Image image, plain;
        const picture::Result r = Read(c.file, image);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        ASSERT_TRUE(Read(c.plain, plain).ok());
        ASSERT_TRUE(image.trueColour());
        if (c.note != nullptr)
            EXPECT_TRUE(HasNote(image, c.note))
                << c.name << (image.notes.empty() ? "" : ": " + fixtures::NoteText(image.notes[0]));
        else
            EXPECT_TRUE(image.notes.empty())
                << c.name << ": " << (image.notes.empty() ? "" : fixtures::NoteText(image.notes[0]));
        double worst = 0, moved = 0;
        for (std::uint32_t y = 0; y < photo.height; ++y)
            for (std::uint32_t x = 0; x < photo.width; ++x) {
                const std::size_t at = 3 * (y * photo.width + x);
                const std::uint8_t* got = &image.rgb[at];
                const std::uint8_t* source = &plain.rgb[at];
                double want[3];
                AdobeToSrgb(source, want);
                for (int k = 0; k < 3; ++k) {
                    const double expected = c.converted ? want[k] : source[k];
                    worst = std::max(worst, std::abs(got[k] - expected));
                    moved = std::max(moved, std::abs(want[k] - source[k]));
                }
            }
        EXPECT_LE(worst, 2.5) << c.name;
        EXPECT_GT(moved, 10) << "the fixture must show the conversion";
    }
    // A palette picture: its entries are converted, its indices kept.
    const fixtures::Indexed p = fixtures::Pattern(6, 4, 16);
    picture::Image plain, managed;
    ASSERT_TRUE(Read(fixtures::PalettePng(p, 8), plain).ok());
    ASSERT_TRUE(Read(fixtures::WithPngChunk(fixtures::PalettePng(p, 8), "iCCP", fixtures::IccpChunk(adobe)), managed).ok());
    ASSERT_FALSE(managed.trueColour());
    EXPECT_EQ(managed.pixels, plain.pixels);
    for (std::size_t i = 0; i < p.palette.size(); ++i) {
        const std::uint8_t in[3] = {p.palette[i].red, p.palette[i].green, p.palette[i].blue};
        double want[3];
        AdobeToSrgb(in, want);
        EXPECT_NEAR(managed.palette[i].red, want[0], 2.5) << i;
        EXPECT_NEAR(managed.palette[i].green, want[1], 2.5) << i;
        EXPECT_NEAR(managed.palette[i].blue, want[2], 2.5) << i;
    }
}

// TIFFs that libtiff reads but that were refused, or read wrong, before.
TEST(Damaged, TiffIsReadOrRefusedForWhatItIs) {
    const Photo photo = fixtures::Gradient(20, 10);
    picture::Image image;
    // BigTIFF.
    const picture::Result big = Read(fixtures::PhotoTiff(photo, fixtures::TiffOptions{0, {}, true, false, 0}), image);
    ASSERT_TRUE(big.ok()) << big.error;
    EXPECT_EQ(image.width, 20u);
    EXPECT_EQ(image.rgb[3 * 19], photo.At(19, 0)[0]);

    // Lab, and a count of samples no picture has: named, before libtiff
    // allocates for them.
    auto patched = [&](std::uint16_t tag, std::uint16_t value) {
        Bytes file = fixtures::PhotoTiff(photo, false);
        const std::size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::size_t>(file[7]) << 24;
        const std::size_t entries = file[ifd] | file[ifd + 1] << 8;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t at = ifd + 2 + 12 * e;
            if ((file[at] | file[at + 1] << 8) == tag) {
                file[at + 8] = static_cast<std::uint8_t>(value);
                file[at + 9] = static_cast<std::uint8_t>(value >> 8);
            }
        }
        return file;
    };
    // A strip past the end of the file: libtiff reports it and, left to go
    // on, leaves those rows black.
    const picture::Result lost = Read(patched(273, 0x7000), image);
    EXPECT_EQ(lost.error.rfind("damaged TIFF: ", 0), 0u) << lost.error;
    // A header whose first directory is at 0, of which libtiff says nothing.
    Bytes header = {'I', 'I', '*', 0, 0, 0, 0, 0};
    header.resize(48);
    EXPECT_EQ(Read(header, image).error, "damaged TIFF: it has no directory of a picture");
    EXPECT_EQ(Read(patched(262, 8), image).error,
              "TIFF (CIELab, 3 samples of 8 bits a pixel): Lab colours are not read here; save it as RGB");
    // What libtiff's RGBA reader does not handle, said in our words, not its.
    const picture::Result separated = Read(patched(262, 5), image);
    EXPECT_EQ(separated.error, "TIFF (CMYK, 3 samples of 8 bits a pixel): not a kind this program reads");
    const picture::Result many = Read(fixtures::ManySamplesTiff(65535), image);
    EXPECT_NE(many.error.find("65535 samples of 8 bits a pixel): more samples or bits than this program reads"),
              std::string::npos)
        << many.error;
}

// Named for what they are: an AVIF image sequence.
TEST(Damaged, AvifSequenceIsNamed) {
    Bytes avifs = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 's', 0, 0, 0, 0, 'a', 'v', 'i', 's', 'm', 'i', 'f', '1'};
    picture::Image image;
    EXPECT_NE(Read(avifs, image).error.find("AVIF image sequence (.avifs): not read here"), std::string::npos);
}

}  // namespace

namespace {

using fixtures::Colour;
using fixtures::GifImage;
using fixtures::Indexed;

// An image of one colour index, of this size.
Indexed Flat(std::uint32_t width, std::uint32_t height, std::uint8_t index, std::vector<Colour> palette = {}) {
    Indexed p;
    p.width = width;
    p.height = height;
    p.palette = std::move(palette);
    p.pixels.assign(std::size_t{width} * height, index);
    return p;
}

std::vector<Colour> Greys(int n, int step) {
    std::vector<Colour> palette;
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i * step);
        palette.push_back({v, v, v});
    }
    return palette;
}

// GIF images without a delay between them are one picture: tiles of their
// own colour tables come out in true colour, each pixel its tile's colour.
TEST(Damaged, GifImagesWithoutADelayAreComposed) {
    std::vector<GifImage> tiles;
    for (int t = 0; t < 4; ++t) {
        GifImage tile;
        tile.left = (t % 2) * 4;
        tile.top = (t / 2) * 4;
        tile.localTable = true;
        tile.picture = Flat(4, 4, static_cast<std::uint8_t>(t), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
        tile.picture.palette[static_cast<std::size_t>(t)] = Colour{static_cast<std::uint8_t>(60 * t + 10), 200, 30};
        tile.gce = t == 1;  // a delay of 1: drawn and gone on from, as browsers do
        tile.delay = 1;
        tiles.push_back(tile);
    }
    picture::Image image;
    picture::Result r = Read(fixtures::GifOf(8, 8, {}, tiles), image);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(image.trueColour());
    EXPECT_TRUE(HasNote(image, "GIF of 4 images composed"));
    EXPECT_FALSE(HasNote(image, "animated"));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const int t = static_cast<int>((y / 4) * 2 + x / 4);
            EXPECT_EQ(image.rgb[3 * (y * 8 + x)], 60 * t + 10) << x << "," << y;
        }

    // One table: indices kept. The second image reaches past the screen
    // (clipped), the third is after a delay of 2 (not shown).
    const std::vector<Colour> greys = Greys(4, 80);
    GifImage first{0, 0, Flat(8, 8, 1), false, false, 0, 0, -1};
    GifImage second{5, 6, Flat(6, 6, 2), false, true, 2, 0, -1};
    GifImage third{0, 0, Flat(8, 8, 3), false, false, 0, 0, -1};
    r = Read(fixtures::GifOf(8, 8, greys, {first, second, third}), image);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_FALSE(image.trueColour());
    EXPECT_TRUE(HasNote(image, "GIF of 2 images composed"));
    EXPECT_TRUE(HasNote(image, "animated GIF: the first of its 2 frames"));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(image.pixels[y * 8 + x], x >= 5 && y >= 6 ? 2 : 1) << x << "," << y;
}

// Disposal: to the background (the screen's empty colour) and to what was
// there before, before the next image is drawn.
TEST(Damaged, GifDisposalMethodsAreApplied) {
    const std::vector<Colour> greys = Greys(5, 60);
    GifImage base{0, 0, Flat(6, 2, 1), false, true, 0, 0, -1};
    GifImage cleared{0, 0, Flat(2, 2, 2), false, true, 0, 2, -1};      // back to the background after it
    GifImage restored{2, 0, Flat(2, 2, 3), false, true, 0, 3, -1};     // back to what was before it
    GifImage last{4, 0, Flat(2, 2, 4), false, false, 0, 0, -1};
    picture::Image image;
    const picture::Result r = Read(fixtures::GifOf(6, 2, greys, {base, cleared, restored, last}), image);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_FALSE(image.trueColour());
    const std::vector<std::uint8_t> row = {0, 0, 1, 1, 4, 4};  // background index 0
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(image.pixels[y * 6 + x], row[x]) << x << "," << y;
}

// What giflib cannot read is named for what it is.
TEST(Damaged, GifRefusalsNameTheReason) {
    const std::vector<Colour> greys = Greys(4, 80);
    Bytes gif = fixtures::GifOf(4, 4, greys, {GifImage{0, 0, Flat(4, 4, 1), false, false, 0, 0, -1}});
    // The LZW minimum code size follows the image descriptor.
    const std::size_t codeSize = 13 + 3 * 4 + 10;
    ASSERT_EQ(gif[codeSize - 10], ',');
    gif[codeSize] = 11;
    picture::Image image;
    EXPECT_EQ(Read(gif, image).error, "GIF image with an LZW code size of 11: not read here (giflib reads code sizes up to 8)");

    // A screen of 65535 x 65535: the size line, from the header.
    Bytes huge = fixtures::GifOf(4, 4, greys, {GifImage{0, 0, Flat(4, 4, 1), false, false, 0, 0, -1}});
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    EXPECT_NE(Read(huge, image).error.find("picture of 65535 x 65535 has more pixels"), std::string::npos);

    // An image that claims 65535 x 65535 on a small screen is clipped and
    // read a row at a time: its data ends long before.
    Bytes claims = fixtures::GifOf(4, 4, greys, {GifImage{0, 0, Flat(4, 4, 1), false, false, 0, 0, -1}});
    std::fill(claims.begin() + codeSize - 5, claims.begin() + codeSize - 1, 0xFF);
    EXPECT_EQ(Read(claims, image).error, "damaged GIF: Image EOF detected before image complete");

    // An image of no width on a screen of some: said so, not giflib's error.
    Bytes narrow = fixtures::GifOf(4, 4, greys, {GifImage{0, 0, Flat(4, 4, 1), false, false, 0, 0, -1}});
    narrow[codeSize - 5] = narrow[codeSize - 4] = 0;  // the descriptor's width
    EXPECT_EQ(Read(narrow, image).error, "GIF whose image has no pixels (0 x 4)");
}

}  // namespace

namespace {

Bytes Big32s(std::initializer_list<double> values) {
    Bytes out;
    for (double v : values) {
        const auto n = static_cast<std::uint32_t>(std::lround(v * 100000));
        for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    }
    return out;
}

// sRGB's transfer, from the standard (IEC 61966-2-1): linear light to the
// encoded value.
double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

// A PNG's colour rule, written once: an ICC profile wins; else an sRGB chunk
// means sRGB; else gAMA and cHRM that describe sRGB (ImageMagick writes
// them so) are sRGB and say nothing; other ones are converted, with a note.
// Checked against the standard's formula: a gAMA of 1.0 with sRGB's
// primaries is linear light, each channel made sRGB by its transfer.
TEST(Damaged, PngGammaAndChromaticities) {
    const Photo photo = fixtures::Gradient(24, 12);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    const Bytes srgbChrm = Big32s({0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06});
    const Bytes linear = fixtures::WithPngChunk(png, "gAMA", Big32s({1.0}));
    struct Case {
        const char* name;
        Bytes file;
        bool converted;
    };
    const Case cases[] = {
        {"no chunk", png, false},
        {"gAMA 1/2.2 and sRGB cHRM", fixtures::WithPngChunk(fixtures::WithPngChunk(png, "cHRM", srgbChrm), "gAMA", Big32s({0.45455})), false},
        {"gAMA 1/2.2 alone", fixtures::WithPngChunk(png, "gAMA", Big32s({0.45455})), false},
        {"gAMA 1.0", linear, true},
        {"gAMA 1.0 beside an sRGB chunk", fixtures::WithPngChunk(linear, "sRGB", Bytes{0}), false},
        {"gAMA 1.0 beside an sRGB profile", fixtures::WithPngChunk(linear, "iCCP", fixtures::IccpChunk(fixtures::SrgbProfile())), false},
    };
    for (const Case& c : cases) {
        picture::Image image;
        const picture::Result r = Read(c.file, image);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        ASSERT_TRUE(image.trueColour()) << c.name;
        EXPECT_EQ(HasNote(image, "gAMA 1.00000"), c.converted) << c.name;
        double worst = 0;
        for (std::size_t i = 0; i < image.rgb.size(); ++i) {
            const std::uint8_t source = photo.rgba[4 * (i / 3) + i % 3];
            const double want = c.converted ? 255 * SrgbEncode(source / 255.0) : source;
            worst = std::max(worst, std::abs(image.rgb[i] - want));
        }
        EXPECT_LE(worst, c.converted ? 2.5 : 0.0) << c.name;
    }
}

// Colours given as code points (H.273: PNG's cICP, AVIF's and HEIC's nclx;
// libheif writes no nclx for HEIC, so AVIF stands for both),
// as browsers show them. Checked against the standards' formulas: linear
// light made sRGB by its transfer; BT.2020's primaries made BT.709's by the
// matrix of BT.2087, out of gamut clipped.
TEST(Damaged, ColoursGivenAsCodePoints) {
    const Photo photo = fixtures::Gradient(24, 12);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    auto cicp = [&png](std::uint8_t primaries, std::uint8_t transfer, std::uint8_t matrix = 0) {
        return fixtures::WithPngChunk(png, "cICP", Bytes{primaries, transfer, matrix, 1});
    };
    using Convert = std::function<void(const double*, double*)>;
    const Convert same = [](const double* in, double* out) { std::copy(in, in + 3, out); };
    const Convert linear = [](const double* in, double* out) {
        for (int c = 0; c < 3; ++c) out[c] = SrgbEncode(in[c]);
    };
    const Convert bt2020Linear = [](const double* in, double* out) {
        static const double m[3][3] = {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}};
        for (int c = 0; c < 3; ++c)
            out[c] = SrgbEncode(std::clamp(m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2], 0.0, 1.0));
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* refused;  // nullptr: read
        const char* note;     // nullptr: none
        const Convert* convert;
        double tolerance;
    };
    const Case cases[] = {
        {"sRGB", cicp(1, 13), nullptr, nullptr, &same, 0},
        {"BT.709's curve, as browsers show it", cicp(1, 1), nullptr, nullptr, &same, 0},
        {"linear", cicp(1, 8), nullptr, "(BT.709 primaries, linear transfer)", &linear, 2.5},
        {"BT.2020, linear", cicp(9, 8), nullptr, "(BT.2020 primaries, linear transfer)", &bt2020Linear, 3},
        {"before an ICC profile", fixtures::WithPngChunk(cicp(1, 8), "iCCP", fixtures::IccpChunk(fixtures::AdobeRgbProfile())),
         nullptr, "linear transfer", &linear, 2.5},
        {"of YCbCr samples: not for PNG, ignored", cicp(1, 8, 1), nullptr, nullptr, &same, 0},
        {"unknown primaries", cicp(99, 13), nullptr, "primaries 99, transfer 13", &same, 0},
        {"PQ", cicp(9, 16), "PNG of a high dynamic range picture (PQ)", nullptr, nullptr, 0},
        {"HLG", cicp(9, 18), "PNG of a high dynamic range picture (HLG)", nullptr, nullptr, 0},
        {"AVIF, linear", fixtures::PhotoHeif(photo, true, {}, 1, 8), nullptr, "linear transfer", nullptr, 3},
        {"AVIF, BT.2020 linear", fixtures::PhotoHeif(photo, true, {}, 9, 8), nullptr, "BT.2020 primaries", nullptr, 3},
        {"AVIF, PQ", fixtures::PhotoHeif(photo, true, {}, 9, 16), "AVIF of a high dynamic range picture (PQ)", nullptr,
         nullptr, 0},
    };
    for (const Case& c : cases) {
        picture::Image image;
        const picture::Result r = Read(c.file, image);
        if (c.refused != nullptr) {
            EXPECT_NE(r.error.find(c.refused), std::string::npos) << c.name << ": " << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        if (c.note != nullptr)
            EXPECT_TRUE(HasNote(image, c.note)) << c.name;
        else
            EXPECT_TRUE(image.notes.empty()) << c.name << ": " << fixtures::NoteText(image.notes[0]);
        // A HEIF file's own pixels: the same file without its code points
        // (libheif writes the same samples), converted by the formula.
        picture::Image plain;
        std::vector<double> source(image.rgb.size());
        if (c.convert == nullptr) {
            ASSERT_TRUE(Read(fixtures::PhotoHeif(photo, true), plain).ok()) << c.name;
            ASSERT_EQ(plain.rgb.size(), image.rgb.size()) << c.name;
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = plain.rgb[i] / 255.0;
        } else {
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = photo.rgba[4 * (i / 3) + i % 3] / 255.0;
        }
        const Convert& convert = c.convert != nullptr ? *c.convert : std::string(c.name).find("BT.2020") != std::string::npos ? bt2020Linear : linear;
        double worst = 0;
        for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
            double want[3];
            convert(&source[i], want);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(image.rgb[i + k] - 255 * want[k]));
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}
