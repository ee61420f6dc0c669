// The picture readers on small pictures of our own, written with each
// format's library: what comes out indexed and what in true colour, the
// values, alpha laid on the background, EXIF orientation, frames, and what is
// refused by name, before anything large is allocated.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <png.h>
#include <zlib.h>

#include "tests/fixtures.h"
#include "picture/picture.h"
#include "picture/readers.h"
#include "reducer/shrink.h"

namespace {

using fixtures::Bytes;
using fixtures::Photo;

// Sets the CRC of the PNG chunk that starts at at (its length field).
void FixCrc(Bytes& png, std::size_t at) {
    const std::size_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    const std::size_t crcAt = at + 8 + length;
    unsigned long crc = 0xFFFFFFFFul;
    for (std::size_t i = at + 4; i < crcAt; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0 - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFul;
    for (int k = 0; k < 4; ++k) png[crcAt + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
}

picture::Result Read(const Bytes& file, picture::Image& image, picture::Rgb background = {0, 0, 0}) {
    picture::ReadOptions options;
    options.background = background;
    return fixtures::Said(picture::ReadPicture(file, options, image));
}

using fixtures::HasNote;

// The largest difference of any channel between a decoded pixel and the photo.
int Distance(const picture::Image& image, const Photo& photo, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* got = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
    const std::uint8_t* want = photo.At(x, y);
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
    return worst;
}

int WorstDistance(const picture::Image& image, const Photo& photo) {
    int worst = 0;
    for (std::uint32_t y = 0; y < photo.height; ++y)
        for (std::uint32_t x = 0; x < photo.width; ++x) worst = std::max(worst, Distance(image, photo, x, y));
    return worst;
}

struct Lossless {
    const char* name;
    Bytes file;
    int tolerance;  // 0: exact
};

// Every true-colour format gives the photo's colours, top row first; those
// of the commonest, also at a size whose buffers are taken in large pages.
TEST(Readers, TrueColourPicturesComeOutAsTheirColours) {
    auto check = [](const Photo& photo, const std::vector<Lossless>& cases) {
        for (const Lossless& c : cases) {
            picture::Image image;
            const picture::Result r = Read(c.file, image);
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
            ASSERT_TRUE(image.trueColour()) << c.name;
            ASSERT_EQ(image.width, photo.width) << c.name;
            ASSERT_EQ(image.height, photo.height) << c.name;
            ASSERT_EQ(image.rgb.size(), 3 * std::size_t{photo.width} * photo.height) << c.name;
            EXPECT_LE(WorstDistance(image, photo), c.tolerance) << c.name;
            EXPECT_TRUE(image.notes.empty()) << c.name << ": "
                                             << (image.notes.empty() ? "" : fixtures::NoteText(image.notes[0]));
        }
    };
    const Photo photo = fixtures::Gradient(23, 11);
    check(photo, {
                     {"PNG RGB 8", fixtures::PhotoPng(photo, 2, 8), 0},
                     {"PNG RGB 16", fixtures::PhotoPng(photo, 2, 16, 100), 0},  // 257 v + 100 rounds to v
                     {"PNG RGBA 8, opaque", fixtures::PhotoPng(photo, 6, 8), 0},
                     {"BMP 24", fixtures::PhotoBmp(photo, 24), 0},
                     {"BMP 32", fixtures::PhotoBmp(photo, 32), 0},
                     {"BMP 16 (5-6-5)", fixtures::PhotoBmp(photo, 16), 8},
                     {"WebP lossless", fixtures::PhotoWebp(photo), 0},
                     {"TIFF RGB", fixtures::PhotoTiff(photo, false), 0},
                     {"JPEG", fixtures::PhotoJpeg(photo), 24},
                     {"JPEG progressive", fixtures::PhotoJpeg(photo, true), 24},
                     {"HEIC", fixtures::PhotoHeif(photo, false), 32},
                     {"AVIF", fixtures::PhotoHeif(photo, true), 32},
                 });
    const Photo large = fixtures::Gradient(1031, 1025);
    check(large, {
                     {"PNG RGB 8, large", fixtures::PhotoPng(large, 2, 8), 0},
                     {"PNG RGB 16, large", fixtures::PhotoPng(large, 2, 16, 100), 0},
                     {"PNG RGBA 8, opaque, large", fixtures::PhotoPng(large, 6, 8), 0},
                     {"BMP 24, large", fixtures::PhotoBmp(large, 24), 0},
                     {"JPEG, large", fixtures::PhotoJpeg(large), 24},
                 });
}

// What a reader tells of its rows (ReadOptions::rowsFinal), kept.
struct Told {
    struct Call {
        const std::uint8_t* rgb;
        std::size_t width, height, rows;
    };
    std::vector<Call> calls;
    picture::ReadOptions Options() {
        picture::ReadOptions options;
        options.rowsFinal = [this](const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t rows) {
            calls.push_back(Call{rgb, width, height, rows});
        };
        return options;
    }
};

// An 8-bit RGB PNG of width x height grey pixels, every row filtered None
// but the last, whose filter type is 5 (none such): the data sound (CRCs,
// adler32), the rows not.
Bytes PngWithBadLastFilter(std::uint32_t width, std::uint32_t height) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(y + 1 == height ? 5 : 0);
        raw.insert(raw.end(), 3 * std::size_t{width}, static_cast<std::uint8_t>(y));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto big32 = [](Bytes& b, std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto chunk = [&](const char* type, const Bytes& data) {
        big32(png, static_cast<std::uint32_t>(data.size()));
        const std::size_t at = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        big32(png, static_cast<std::uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
    };
    Bytes header;
    big32(header, width);
    big32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// A reader tells of a true-colour picture's rows only where nothing changes
// them after it: from none to all of them, of the pixels the picture read
// has, more and more; never of a turned picture's, one whose colour
// profile converts its colours (sRGB's does not), RGBA's (laid on the
// background after) or other formats'. Rows
// it gave up on (damaged data) it says so of, before it lets them go.
TEST(Readers, RowsAreToldOnlyWhereTheyAreFinal) {
    const Photo photo = fixtures::Gradient(40, 30);
    enum Told_ { kNever, kAll, kGivenUp };
    struct Case {
        const char* name;
        Bytes file;
        Told_ told;
    };
    Bytes cut = fixtures::PhotoJpeg(fixtures::Gradient(400, 300));
    cut.resize(cut.size() / 2);
    const Case cases[] = {
        {"JPEG", fixtures::PhotoJpeg(photo), kAll},
        {"JPEG progressive", fixtures::PhotoJpeg(photo, true), kAll},
        {"CMYK JPEG", fixtures::PhotoJpeg(photo, false, 0, true), kAll},
        {"JPEG turned", fixtures::PhotoJpeg(photo, false, 6), kNever},
        {"JPEG with a profile", fixtures::PhotoJpegWithProfile(photo, fixtures::AdobeRgbProfile()), kNever},
        {"JPEG with sRGB's profile", fixtures::PhotoJpegWithProfile(photo, fixtures::SrgbProfile()), kAll},
        {"JPEG cut short", cut, kGivenUp},
        {"PNG RGB 8", fixtures::PhotoPng(photo, 2, 8), kAll},
        {"PNG RGBA 8", fixtures::PhotoPng(photo, 6, 8), kNever},
        {"PNG RGB 16", fixtures::PhotoPng(photo, 2, 16), kNever},
        {"PNG RGB 8 with a profile", fixtures::WithPngChunk(fixtures::PhotoPng(photo, 2, 8), "iCCP",
                                                            fixtures::IccpChunk(fixtures::AdobeRgbProfile())), kNever},
        {"PNG RGB 8 with sRGB's profile", fixtures::WithPngChunk(fixtures::PhotoPng(photo, 2, 8), "iCCP",
                                                                 fixtures::IccpChunk(fixtures::SrgbProfile())), kAll},
        {"PNG RGB 8, its last row's filter none such", PngWithBadLastFilter(40, 30), kGivenUp},
        {"BMP 24", fixtures::PhotoBmp(photo, 24), kNever},
    };
    for (const Case& c : cases) {
        Told told;
        picture::Image image;
        const picture::Result r = picture::ReadPicture(c.file, told.Options(), image);
        EXPECT_EQ(r.ok(), c.told != kGivenUp) << c.name;
        if (c.told == kNever) {
            EXPECT_TRUE(told.calls.empty()) << c.name;
            continue;
        }
        ASSERT_GE(told.calls.size(), 2u) << c.name;
        const Told::Call& first = told.calls.front();
        EXPECT_EQ(first.rows, 0u) << c.name;
        for (std::size_t i = 1; i < told.calls.size(); ++i) {
            const Told::Call& call = told.calls[i];
            if (call.rgb == nullptr) {
                EXPECT_EQ(i + 1, told.calls.size()) << c.name << ": told of rows after giving them up";
                continue;
            }
            EXPECT_EQ(call.rgb, first.rgb) << c.name;
            EXPECT_GE(call.rows, told.calls[i - 1].rows) << c.name;
            EXPECT_LE(call.rows, call.height) << c.name;
        }
        const Told::Call& last = told.calls.back();
        if (c.told == kGivenUp) {
            EXPECT_EQ(last.rgb, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(last.rows, std::size_t{photo.height}) << c.name;
        EXPECT_EQ(last.width, std::size_t{photo.width}) << c.name;
        EXPECT_EQ(last.rgb, image.rgb.data()) << c.name;
    }
}

// 16-bit samples are rounded to 8 bits, not cut: 257 v + 200 is nearer v + 1
// only when it passes v + 0.5, which it never does; 0x01FF is 1.99, so 2.
TEST(Readers, SixteenBitSamplesAreRounded) {
    Photo photo;
    photo.width = 1;
    photo.height = 1;
    photo.rgba = {1, 1, 1, 255};
    picture::Image image;
    ASSERT_TRUE(Read(fixtures::PhotoPng(photo, 2, 16, 254), image).ok());  // 0x0101 + 254 = 0x01FF
    EXPECT_EQ(image.rgb[0], 2);
    ASSERT_TRUE(Read(fixtures::PhotoPng(photo, 2, 16, 126), image).ok());  // 0x0101 + 126: 1.49
    EXPECT_EQ(image.rgb[0], 1);
}

// Alpha in every format that has it is laid on the background, with a note.
TEST(Readers, AlphaIsLaidOnTheBackground) {
    const Photo photo = fixtures::Gradient(17, 5, true);
    const picture::Rgb white{255, 255, 255};
    struct Case {
        const char* name;
        Bytes file;
        int tolerance;
    };
    const Case cases[] = {
        {"PNG RGBA", fixtures::PhotoPng(photo, 6, 8), 1},
        {"PNG RGBA 16", fixtures::PhotoPng(photo, 6, 16), 1},
        {"PNG grey and alpha", fixtures::PhotoPng(photo, 4, 8), 1},
        {"WebP", fixtures::PhotoWebp(photo), 1},
        {"BMP 32 with alpha", fixtures::PhotoBmp(photo, 32, true), 1},
        {"TIFF RGBA", fixtures::PhotoTiff(photo, true), 2},
    };
    for (const Case& c : cases) {
        picture::Image image;
        const picture::Result r = Read(c.file, image, white);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        ASSERT_TRUE(image.trueColour()) << c.name;
        EXPECT_TRUE(HasNote(image, "transparency dropped: laid on #FFFFFF")) << c.name;
        const bool grey = std::string(c.name).find("grey") != std::string::npos;
        for (std::uint32_t x = 0; x < photo.width; ++x) {
            const std::uint8_t* p = photo.At(x, 2);
            for (int ch = 0; ch < 3; ++ch) {
                const unsigned v = grey ? p[1] : p[ch];
                const int want = static_cast<int>((v * p[3] + 255u * (255u - p[3]) + 127u) / 255u);
                EXPECT_NEAR(image.rgb[3 * (2 * image.width + x) + static_cast<std::size_t>(ch)], want, c.tolerance)
                    << c.name << " x " << x;
            }
        }
    }
}

// A browser's RGBA pixels, laid on the background from a copy and where they
// are (the page's way, which never holds them twice): the same picture, each
// pixel blended as a reader blends it.
TEST(Readers, BrowserPixelsAreLaidTheSameInPlace) {
    const Photo photo = fixtures::Gradient(17, 5, true);
    picture::ReadOptions options;
    options.background = picture::Rgb{255, 255, 255};
    picture::Image copied, inPlace;
    ASSERT_TRUE(picture::FromRgba(photo.rgba.data(), photo.width, photo.height, options, copied).ok());
    Bytes pixels = photo.rgba;
    const std::uint8_t* storage = pixels.data();
    const picture::Result r = picture::FromRgba(std::move(pixels), photo.width, photo.height, options, inPlace);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(inPlace.rgb.data(), storage);  // no copy made
    EXPECT_EQ(inPlace.rgb, copied.rgb);
    EXPECT_EQ(inPlace.notes, copied.notes);
    EXPECT_TRUE(HasNote(inPlace, "transparency dropped: laid on #FFFFFF"));
    ASSERT_EQ(inPlace.rgb.size(), std::size_t{3} * photo.width * photo.height);
    for (std::uint32_t y = 0; y < photo.height; ++y)
        for (std::uint32_t x = 0; x < photo.width; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const std::uint8_t* p = photo.At(x, y);
                const int want = static_cast<int>((p[ch] * p[3] + 255u * (255u - p[3]) + 127u) / 255u);
                EXPECT_NEAR(inPlace.rgb[3 * (y * photo.width + x) + static_cast<std::size_t>(ch)], want, 1)
                    << x << ", " << y;
            }

    // Opaque pixels keep their colours and get no note; pixels of another
    // size than the picture's are refused.
    const Photo opaque = fixtures::Gradient(9, 4);
    picture::Image plain;
    ASSERT_TRUE(picture::FromRgba(Bytes(opaque.rgba), opaque.width, opaque.height, options, plain).ok());
    EXPECT_TRUE(plain.notes.empty());
    for (std::size_t i = 0; i < std::size_t{opaque.width} * opaque.height; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(plain.rgb[3 * i + ch], opaque.rgba[4 * i + ch]) << i;
    picture::Image refused;
    EXPECT_FALSE(picture::FromRgba(Bytes(opaque.rgba.size() - 4), opaque.width, opaque.height, options, refused).ok());
}

// The raw EXIF profile text chunk ImageMagick writes: its name, its length,
// then the bytes in hexadecimal, in lines.
Bytes RawProfileText(const Bytes& exif) {
    std::string text = "Raw profile type exif";
    text += '\0';
    text += "\nexif\n" + std::to_string(exif.size()) + "\n";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < exif.size(); ++i) {
        text += digits[exif[i] >> 4];
        text += digits[exif[i] & 15];
        if (i % 36 == 35) text += '\n';
    }
    text += '\n';
    return Bytes(text.begin(), text.end());
}

// The orientation (EXIF's, or TIFF's own tag) turns the picture upright, as
// viewers show it, in every format that carries one: a picture red on its
// left half and blue on its right, green on its top half, stored turned.
TEST(Readers, PicturesAreTurnedUprightByTheirOrientation) {
    Photo stored;
    stored.width = 32;
    stored.height = 16;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const bool left = x < 16, top = y < 8;
            stored.rgba.insert(stored.rgba.end(), {static_cast<std::uint8_t>(left ? 255 : 0),
                                                   static_cast<std::uint8_t>(top ? 255 : 0),
                                                   static_cast<std::uint8_t>(left ? 0 : 255), 255});
        }
    const Bytes exifHeader = {'E', 'x', 'i', 'f', 0, 0};
    auto withHeader = [&](int o) {
        Bytes block = exifHeader;
        const Bytes tiff = fixtures::ExifOrientationBlock(o);
        block.insert(block.end(), tiff.begin(), tiff.end());
        return block;
    };
    const struct {
        const char* format;
        std::function<Bytes(int)> make;
    } formats[] = {
        {"JPEG", [&](int o) { return fixtures::PhotoJpeg(stored, false, o); }},
        {"TIFF", [&](int o) { return fixtures::PhotoTiff(stored, fixtures::TiffOptions{o, {}, false, false, 0}); }},
        {"PNG eXIf", [&](int o) { return fixtures::WithPngChunk(fixtures::PhotoPng(stored, 2, 8), "eXIf", fixtures::ExifOrientationBlock(o)); }},
        {"PNG raw profile",
         [&](int o) { return fixtures::WithPngChunk(fixtures::PhotoPng(stored, 2, 8), "tEXt", RawProfileText(withHeader(o))); }},
        {"WebP", [&](int o) { return fixtures::PhotoWebpWith(stored, {}, withHeader(o)); }},
    };
    // Where the stored picture's top-left quarter (red and green: yellow) is shown.
    struct Case {
        int orientation;
        std::uint32_t width, height;
        std::uint32_t x, y;  // a pixel inside the shown yellow quarter
    };
    const Case cases[] = {{1, 32, 16, 4, 4},  {2, 32, 16, 27, 4}, {3, 32, 16, 27, 11}, {4, 32, 16, 4, 11},
                          {5, 16, 32, 4, 4},  {6, 16, 32, 11, 4}, {7, 16, 32, 11, 27}, {8, 16, 32, 4, 27}};
    for (const auto& format : formats) {
        for (const Case& c : cases) {
            picture::Image image;
            const picture::Result r = Read(format.make(c.orientation), image);
            ASSERT_TRUE(r.ok()) << format.format << " " << c.orientation << ": " << r.error;
            EXPECT_EQ(image.width, c.width) << format.format << " " << c.orientation;
            EXPECT_EQ(image.height, c.height) << format.format << " " << c.orientation;
            const std::uint8_t* p = &image.rgb[3 * (c.y * image.width + c.x)];
            EXPECT_TRUE(p[0] > 200 && p[1] > 200 && p[2] < 60)
                << format.format << " " << c.orientation << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
    }
}

// A JPEG to be shrunk is decoded at 1/2, 1/4 or 1/8 of its size, the
// smallest that is still twice what it is resampled to on both axes; its own
// size is kept for the line; a picture stored on its side is measured
// upright.
TEST(Readers, JpegToBeShrunkIsDecodedSmallerButTwiceTheTarget) {
    const Photo photo = fixtures::Gradient(400, 200);
    struct Case {
        std::size_t box;
        int orientation;
        std::uint32_t width, height;          // as decoded, upright
        std::uint32_t fullWidth, fullHeight;  // 0: decoded at its size
    };
    const Case cases[] = {
        {100, 1, 200, 100, 400, 200},  // to 100 x 50: a half is 200 x 100, a quarter too small
        {25, 1, 100, 50, 400, 200},    // to 25 x 13: an eighth (50 x 25) is short of 26 rows
        {300, 1, 400, 200, 0, 0},      // to 300 x 150: a half is too small
        {100, 6, 100, 200, 200, 400},  // upright 200 x 400, to 50 x 100
    };
    for (const Case& c : cases) {
        picture::ReadOptions options;
        std::size_t askedWidth = 0, askedHeight = 0;
        options.resampledSize = [&](std::size_t w, std::size_t h, std::size_t& tw, std::size_t& th) {
            askedWidth = w;
            askedHeight = h;
            const double k = std::min({1.0, double(c.box) / double(w), double(c.box) / double(h)});
            tw = static_cast<std::size_t>(std::lround(k * double(w)));
            th = static_cast<std::size_t>(std::lround(k * double(h)));
        };
        picture::Image image;
        const picture::Result r = fixtures::Said(picture::ReadPicture(fixtures::PhotoJpeg(photo, false, c.orientation), options, image));
        ASSERT_TRUE(r.ok()) << r.error;
        const bool turned = c.orientation == 6;
        EXPECT_EQ(askedWidth, turned ? 200u : 400u);
        EXPECT_EQ(askedHeight, turned ? 400u : 200u);
        EXPECT_EQ(image.width, c.width) << c.box;
        EXPECT_EQ(image.height, c.height) << c.box;
        EXPECT_EQ(image.fullWidth, c.fullWidth) << c.box;
        EXPECT_EQ(image.fullHeight, c.fullHeight) << c.box;
        EXPECT_TRUE(image.notes.empty()) << c.box;  // within the limit: nothing to say
    }
}

// A PNG, a TIFF in strips or a true-colour BMP to be shrunk whole is shrunk
// as its rows are read, never held at its own size: the bytes of shrinking the picture read
// whole, its own size kept for the line, the note on transparency as whole.
// One that must be turned first (a PNG's EXIF before its pixels or after
// them, a TIFF's orientation) or converted by its profile is read whole as
// before; a cut one is refused, as whole.
TEST(Readers, PicturesToBeShrunkAreShrunkAsTheirRowsCome) {
    const Photo photo = fixtures::Gradient(300, 200), clear = fixtures::Gradient(300, 200, true);
    const Bytes rgb = fixtures::PhotoPng(photo, 2, 8);
    // The EXIF chunk moved after the pixels, before IEND (the last 12 bytes).
    const Bytes front = fixtures::WithPngChunk(rgb, "eXIf", fixtures::ExifOrientationBlock(6));
    const std::size_t afterIhdr = 8 + 4 + 4 + 13 + 4, chunk = front.size() - rgb.size();
    Bytes exifAfter(rgb.begin(), rgb.end() - 12);
    exifAfter.insert(exifAfter.end(), front.begin() + afterIhdr, front.begin() + afterIhdr + chunk);
    exifAfter.insert(exifAfter.end(), rgb.end() - 12, rgb.end());
    auto tiff = [](const Photo& p, fixtures::TiffOptions o) { return fixtures::PhotoTiff(p, o); };
    fixtures::TiffOptions strips7, withAlpha, planes, big, turned, profiled;
    strips7.rowsPerStrip = 7;
    withAlpha.rowsPerStrip = 16;
    withAlpha.alpha = true;
    planes.rowsPerStrip = 10;
    planes.separatePlanes = true;
    big.big = true;
    big.rowsPerStrip = 64;
    turned.orientation = 6;
    profiled.profile = fixtures::AdobeRgbProfile();
    struct Case {
        const char* name;
        Bytes file;
        bool streamed;
    };
    const Case cases[] = {
        {"RGB", rgb, true},
        {"RGBA", fixtures::PhotoPng(clear, 6, 8), true},
        {"RGB of 16 bits", fixtures::PhotoPng(photo, 2, 16, 3), true},
        {"grey of 16 bits", fixtures::PhotoPng(photo, 0, 16), true},
        {"turned before its pixels", front, false},
        {"turned after its pixels", exifAfter, false},
        {"with a profile", fixtures::WithPngChunk(rgb, "iCCP", fixtures::IccpChunk(fixtures::AdobeRgbProfile())), false},
        {"TIFF in strips of 7 rows", tiff(photo, strips7), true},
        {"TIFF in one strip", tiff(photo, {}), true},
        {"TIFF with alpha", tiff(clear, withAlpha), true},
        {"TIFF of planes apart", tiff(photo, planes), true},
        {"BigTIFF", tiff(photo, big), true},
        {"TIFF turned", tiff(photo, turned), false},
        {"BMP of 24 bits", fixtures::PhotoBmp(photo, 24, false), true},
        {"BMP of 16 bits", fixtures::PhotoBmp(photo, 16, false), true},
        {"BMP of 32 bits with alpha", fixtures::PhotoBmp(clear, 32, true), true},
        {"TIFF with a profile", tiff(photo, profiled), false},
        {"JPEG", fixtures::PhotoJpeg(photo), true},
        {"JPEG progressive", fixtures::PhotoJpeg(photo, true), true},
        {"CMYK JPEG", fixtures::PhotoJpeg(photo, false, 0, true), true},
        {"JPEG with sRGB's profile", fixtures::PhotoJpegWithProfile(photo, fixtures::SrgbProfile()), true},
        {"JPEG with a profile", fixtures::PhotoJpegWithProfile(photo, fixtures::AdobeRgbProfile()), false},
        {"JPEG turned", fixtures::PhotoJpeg(photo, false, 6), false},
    };
    picture::ReadOptions options;
    std::size_t toWidth = 0, toHeight = 0;
    options.resampledSize = [&](std::size_t w, std::size_t h, std::size_t& tw, std::size_t& th) {
        const double k = std::min({1.0, 100.0 / double(w), 100.0 / double(h)});
        toWidth = tw = static_cast<std::size_t>(std::lround(k * double(w)));
        toHeight = th = static_cast<std::size_t>(std::lround(k * double(h)));
    };
    options.shrinkRows = reducer::ShrinkRows;
    for (const Case& c : cases) {
        picture::Image whole, got;
        ASSERT_TRUE(Read(c.file, whole).ok()) << c.name;
        const picture::Result r = fixtures::Said(picture::ReadPicture(c.file, options, got));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        EXPECT_EQ(got.resampled, c.streamed) << c.name;
        // A PNG read from an open file as its bytes come (eel-save's way):
        // the same picture, the one turned after its pixels read again.
        if (picture::FormatOf(c.file.data(), c.file.size()) == picture::Format::kPng) {
            std::FILE* file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(c.file.data(), 1, c.file.size(), file), c.file.size());
            picture::Image streamed;
            const picture::Result s = fixtures::Said(picture::ReadPngFile(file, c.file.size(), options, streamed));
            std::fclose(file);
            ASSERT_TRUE(s.ok()) << c.name << ": " << s.error;
            EXPECT_EQ(streamed.width, got.width) << c.name;
            EXPECT_EQ(streamed.height, got.height) << c.name;
            EXPECT_TRUE(streamed.rgb == got.rgb) << c.name;
            EXPECT_EQ(streamed.notes, got.notes) << c.name;
        }
        EXPECT_EQ(got.transparencyDropped, whole.transparencyDropped) << c.name;
        if (c.streamed) {
            ASSERT_EQ(got.width, toWidth) << c.name;
            ASSERT_EQ(got.height, toHeight) << c.name;
            EXPECT_EQ(got.fullWidth, 300u) << c.name;
            EXPECT_EQ(got.fullHeight, 200u) << c.name;
            Bytes shrunk(toWidth * toHeight * 3);
            reducer::Shrink(whole.rgb.data(), whole.width, whole.height, toWidth, toHeight, shrunk.data());
            EXPECT_TRUE(got.rgb == shrunk) << c.name;
        } else {
            EXPECT_EQ(got.width, whole.width) << c.name;
            EXPECT_EQ(got.height, whole.height) << c.name;
            EXPECT_TRUE(got.rgb == whole.rgb) << c.name;
        }
    }
    picture::Image cut;
    const picture::Result r = fixtures::Said(picture::ReadPicture(Bytes(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() * 2 / 3)),
                                                   options, cut));
    EXPECT_NE(r.error.find("damaged PNG"), std::string::npos) << r.error;
    // A JPEG whose data breaks off among its rows, and one whose data is
    // broken: refused, or read, as the whole read does.
    const Bytes jpeg = fixtures::PhotoJpeg(photo);
    Bytes broken = jpeg;
    for (std::size_t i = broken.size() / 2; i < broken.size() / 2 + 40; ++i) broken[i] = 0xFF;
    for (const Bytes& file : {Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)), broken}) {
        picture::Image whole, got;
        const picture::Result all = fixtures::Said(picture::ReadPicture(file, picture::ReadOptions{}, whole));
        const picture::Result shrunk = fixtures::Said(picture::ReadPicture(file, options, got));
        EXPECT_EQ(shrunk.ok(), all.ok()) << shrunk.error << " / " << all.error;
        EXPECT_EQ(shrunk.error, all.error);
    }
}

// The page asks the browser for a JPEG at the size the reader would decode
// it at, from the frame size in the file's first bytes: found past the
// EXIF block, whatever the kind of frame; none in a cut head or another format.
TEST(Readers, JpegStoredSizeIsReadFromTheFirstBytes) {
    const Photo photo = fixtures::Gradient(40, 24);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t head;  // bytes given: 0 for all
        bool found;
    };
    const Bytes baseline = fixtures::PhotoJpeg(photo), progressive = fixtures::PhotoJpeg(photo, true);
    const Bytes turned = fixtures::PhotoJpeg(photo, false, 6);
    const Case cases[] = {
        {"baseline", baseline, 0, true},     {"progressive", progressive, 0, true},
        {"with EXIF", turned, 0, true},      {"cut before its frame", turned, 40, false},
        {"PNG", png, 0, false},              {"two bytes", baseline, 2, false},
    };
    for (const Case& c : cases) {
        std::uint32_t width = 0, height = 0;
        const std::size_t size = c.head != 0 ? c.head : c.file.size();
        EXPECT_EQ(picture::JpegStoredSize(c.file.data(), size, width, height), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(width, 40u) << c.name;  // as stored: the turned one's too
            EXPECT_EQ(height, 24u) << c.name;
        }
    }
    // A BMP's size from a whole header only: one cut inside it is left to
    // the reader, which refuses it for that (not as a huge picture).
    const Bytes bmp = fixtures::PhotoBmp(fixtures::Gradient(40, 24), 24);
    std::uint64_t width = 0, height = 0;
    ASSERT_TRUE(picture::StoredSize(bmp.data(), bmp.size(), width, height));
    EXPECT_EQ(width, 40u);
    EXPECT_EQ(height, 24u);
    EXPECT_FALSE(picture::StoredSize(bmp.data(), 30, width, height));
}

TEST(Readers, CmykJpegIsConvertedWithANote) {
    const Photo photo = fixtures::Gradient(16, 16);
    picture::Image image;
    const picture::Result r = Read(fixtures::PhotoJpeg(photo, false, 0, true), image);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(HasNote(image, "CMYK JPEG"));
    EXPECT_LE(WorstDistance(image, photo), 24);

    // With its CMYK profile: converted by it (cyan ink shows red by this
    // one), with a note naming it; without, cyan, as browsers show it.
    const std::uint8_t cyan[4] = {255, 0, 0, 0};
    ASSERT_TRUE(Read(fixtures::InkJpeg(8, 8, cyan, fixtures::RedCyanCmykProfile()), image).ok());
    EXPECT_GT(image.rgb[0], 200);
    EXPECT_LT(image.rgb[1], 60);
    EXPECT_TRUE(HasNote(image, "colours converted from its CMYK colour profile (Red cyan) to sRGB"));
    ASSERT_TRUE(Read(fixtures::InkJpeg(8, 8, cyan, {}), image).ok());
    EXPECT_LT(image.rgb[0], 10);
    EXPECT_GT(image.rgb[1], 245);
    EXPECT_GT(image.rgb[2], 245);

    // A CMYK TIFF with its profile, in strips and in tiles (an edge tile
    // cut short): every pixel by the profile; without one, libtiff's cyan.
    for (const bool tiled : {false, true}) {
        const picture::Result read = Read(fixtures::InkTiff(20, 18, cyan, fixtures::RedCyanCmykProfile(), tiled), image);
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(image.rgb.size(), 20u * 18 * 3);
        for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
            EXPECT_GT(image.rgb[i], 200) << tiled << " " << i;
            EXPECT_LT(image.rgb[i + 1], 60) << tiled << " " << i;
        }
        EXPECT_TRUE(HasNote(image, "colours converted from its CMYK colour profile (Red cyan) to sRGB")) << tiled;
        ASSERT_TRUE(Read(fixtures::InkTiff(20, 18, cyan, {}, tiled), image).ok());
        EXPECT_LT(image.rgb[0], 10) << tiled;
        EXPECT_GT(image.rgb[1], 245) << tiled;
    }
}

// A GIF keeps its indices and its table, global or local; the transparent
// entry takes the background; later frames are noted.
TEST(Readers, GifKeepsItsIndicesAndTable) {
    const fixtures::Indexed p = fixtures::Pattern(9, 7, 16);
    struct Case {
        bool local;
        int transparent;
        int frames;
    };
    for (const Case& c : {Case{false, -1, 1}, Case{true, -1, 1}, Case{false, 3, 1}, Case{true, 5, 3}}) {
        picture::Image image;
        const picture::Result r = Read(fixtures::Gif(p, c.local, c.transparent, c.frames), image, {1, 2, 3});
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_FALSE(image.trueColour());
        EXPECT_EQ(image.pixels, p.pixels);
        for (std::size_t i = 0; i < p.palette.size(); ++i) {
            const picture::Rgb want = static_cast<int>(i) == c.transparent
                                          ? picture::Rgb{1, 2, 3}
                                          : picture::Rgb{p.palette[i].red, p.palette[i].green, p.palette[i].blue};
            EXPECT_EQ(image.palette[i], want) << i;
        }
        EXPECT_EQ(HasNote(image, "transparency dropped"), c.transparent >= 0);
        EXPECT_EQ(HasNote(image, "the first of its 3 frames"), c.frames == 3);
    }
}

// Indexed PNGs keep indices; tRNS entries are laid on the background.
TEST(Readers, PalettePngTransparencyBlendsItsEntries) {
    const fixtures::Indexed p = fixtures::Pattern(6, 4, 4);
    Bytes png = fixtures::PalettePng(p, 8);
    // A tRNS chunk before IDAT: entry 1 fully transparent, entry 2 half.
    const Bytes trns = {0, 0, 0, 3, 't', 'R', 'N', 'S', 255, 0, 128, 0, 0, 0, 0};
    Bytes withTrns;
    std::size_t idat = 8;
    while (std::memcmp(&png[idat + 4], "IDAT", 4) != 0)
        idat += 12 + ((png[idat] << 24) | (png[idat + 1] << 16) | (png[idat + 2] << 8) | png[idat + 3]);
    withTrns.insert(withTrns.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
    withTrns.insert(withTrns.end(), trns.begin(), trns.end());
    withTrns.insert(withTrns.end(), png.begin() + static_cast<std::ptrdiff_t>(idat), png.end());
    FixCrc(withTrns, idat);
    picture::Image image;
    const picture::Result r = Read(withTrns, image, {255, 255, 255});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(image.pixels, p.pixels);
    EXPECT_EQ(image.palette[0], (picture::Rgb{p.palette[0].red, p.palette[0].green, p.palette[0].blue}));
    EXPECT_EQ(image.palette[1], (picture::Rgb{255, 255, 255}));
    EXPECT_EQ(image.palette[2].red, (p.palette[2].red * 128 + 255 * 127 + 127) / 255);
    EXPECT_TRUE(HasNote(image, "transparency dropped"));
}

std::size_t PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss);
}

// A small file that declares a huge picture is refused from its header, with
// nothing large allocated.
TEST(Readers, HugeDeclaredSizesAreRefusedBeforeAllocating) {
    Photo tiny = fixtures::Gradient(1, 1);
    auto withSize = [](Bytes file, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::size_t i = at;
        for (std::uint8_t b : bytes) file[i++] = b;
        return file;
    };
    // 60000 x 60000: EA 60.
    Bytes png = fixtures::PhotoPng(tiny, 2, 8);
    png = withSize(png, 16, {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60});
    FixCrc(png, 8);
    Bytes bmp = withSize(fixtures::PhotoBmp(tiny, 24), 18, {0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0});
    Bytes jpeg = fixtures::PhotoJpeg(tiny);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: height, width after the precision
            jpeg = withSize(jpeg, i + 5, {0xEA, 0x60, 0xEA, 0x60});
            break;
        }
    const fixtures::Indexed one = fixtures::Pattern(1, 1, 2);
    Bytes gif = withSize(fixtures::Gif(one, false, -1, 1), 6, {0x60, 0xEA, 0x60, 0xEA});
    const std::size_t before = PeakKilobytes();
    for (const auto& [name, file] : {std::pair<const char*, Bytes>{"PNG", png}, {"BMP", bmp}, {"JPEG", jpeg}, {"GIF", gif}}) {
        picture::Image image;
        const picture::Result r = Read(file, image);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_NE(r.error.find("60000 x 60000"), std::string::npos) << name << ": " << r.error;
    }
    EXPECT_LT(PeakKilobytes() - before, 64u * 1024u) << "kilobytes allocated on the way";
}

// What is recognised but not read is named, never "not a picture".
TEST(Readers, RefusedFormatsAreNamed) {
    const fixtures::Indexed p = fixtures::Pattern(4, 4, 16);
    Bytes bmp = fixtures::Bmp(p, 8);
    auto compression = [&](std::uint32_t value, std::uint16_t bits) {
        Bytes b = bmp;
        b[28] = static_cast<std::uint8_t>(bits);
        b[29] = static_cast<std::uint8_t>(bits >> 8);
        b[30] = static_cast<std::uint8_t>(value);
        return b;
    };
    Bytes os2Huffman = compression(3, 1);
    os2Huffman[14] = 64;  // an OS/2 2.x header of 64 bytes
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    // A HEIC or AVIF file cut short is recognised, and its damage named.
    Bytes heic = fixtures::PhotoHeif(fixtures::Gradient(16, 16), false);
    heic.resize(heic.size() / 3);
    Bytes avif = fixtures::PhotoHeif(fixtures::Gradient(16, 16), true);
    avif.resize(avif.size() / 3);
    // HEIF files of kinds libheif 1.15 does not read, made box by box: a
    // compact one (a 'mini' box where 'meta' would be), and one whose
    // primary item is of uncompressed samples.
    auto box = [](const char* type, const Bytes& body) {
        const auto size = static_cast<std::uint32_t>(body.size() + 8);
        Bytes b = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& part : parts) b.insert(b.end(), part.begin(), part.end());
        return b;
    };
    const Bytes compact = join({box("ftyp", {'m', 'i', 'f', '3', 0, 0, 0, 0, 'a', 'v', 'i', 'f'}), box("mini", Bytes(20, 0))});
    const Bytes uncompressed =
        join({box("ftyp", {'m', 'i', 'f', '1', 0, 0, 0, 0, 'm', 'i', 'f', '1'}),
              box("meta", join({{0, 0, 0, 0},
                                box("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                                box("pitm", {0, 0, 0, 0, 0, 1}),
                                box("iinf", join({{0, 0, 0, 0, 0, 1}, box("infe", {2, 0, 0, 0, 0, 1, 0, 0, 'u', 'n', 'c', 'i', 0})}))}))});
    // JPEGs of kinds libjpeg does not decode: the frame marker made that of
    // lossless JPEG (SOF3) or JPEG-LS (SOF55), or its height 0 (given by a
    // DNL marker after the first scan).
    const Bytes jpeg = fixtures::PhotoJpeg(fixtures::Gradient(8, 8));
    auto frame = [&](std::uint8_t marker, bool noHeight) {
        Bytes b = jpeg;
        for (std::size_t i = 2; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
                b[i + 1] = marker;
                if (noHeight) b[i + 5] = b[i + 6] = 0;
                break;
            }
        return b;
    };
    fixtures::TiffOptions signedSamples;
    signedSamples.sampleFormat = 2;
    const Case cases[] = {
        {"lossless JPEG", frame(0xC3, false), "a kind of JPEG this program does not read (lossless JPEG or JPEG-LS)"},
        {"JPEG-LS", frame(0xF7, false), "a kind of JPEG this program does not read (lossless JPEG or JPEG-LS)"},
        {"DNL", frame(0xC0, true), "a kind of JPEG this program does not read (its height in a DNL marker)"},
        {"signed TIFF", fixtures::PhotoTiff(fixtures::Gradient(4, 4), signedSamples), "signed samples (SampleFormat 2)"},
        {"embedded JPEG", compression(4, 24), "embedded JPEG"},
        {"embedded PNG", compression(5, 24), "embedded PNG"},
        {"Huffman", os2Huffman, "Huffman"},
        {"64 bits", compression(0, 64), "64 bits per pixel"},
        {"bitmap array", Bytes{'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "OS/2 bitmap array"},
        {"HEIC", heic, "damaged HEIC"},
        {"AVIF", avif, "damaged AVIF"},
        {"compact HEIF", compact, "a compact HEIF file (a 'mini' box)"},
        {"uncompressed HEIF", uncompressed, "an uncompressed HEIF picture ('unci'"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a picture this program reads"},
    };
    for (const Case& c : cases) {
        picture::Image image;
        const picture::Result r = Read(c.file, image);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
    }
}

// BMPs as they are met in the wild.
TEST(Readers, BmpVariantsFromTheWild) {
    // 2 bits a pixel.
    {
        const fixtures::Indexed p = fixtures::Pattern(9, 3, 4);
        Bytes b = fixtures::Bmp(p, 8);
        // Repack the 8-bit rows as 2-bit ones.
        const std::size_t offset = b[10] | (b[11] << 8);
        Bytes head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        head[28] = 2;
        const std::size_t stride = ((9 * 2 + 31) / 32) * 4;
        Bytes rows;
        for (std::uint32_t r = 0; r < 3; ++r) {
            Bytes row(stride, 0);
            const std::uint32_t y = 2 - r;
            for (std::uint32_t x = 0; x < 9; ++x)
                row[x / 4] |= static_cast<std::uint8_t>(p.pixels[y * 9 + x] << (6 - 2 * (x % 4)));
            rows.insert(rows.end(), row.begin(), row.end());
        }
        head.insert(head.end(), rows.begin(), rows.end());
        picture::Image image;
        const picture::Result r = Read(head, image);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(image.pixels, p.pixels);
    }
    // A palette that declares more entries than the bits allow: the first count.
    {
        const fixtures::Indexed p = fixtures::Pattern(5, 2, 16);
        Bytes b = fixtures::Bmp(p, 4);
        b[46] = 200;  // clrUsed 200 for 4 bits
        picture::Image image;
        const picture::Result r = Read(b, image);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(image.pixels, p.pixels);
        EXPECT_EQ(image.palette[15], (picture::Rgb{p.palette[15].red, p.palette[15].green, p.palette[15].blue}));
    }
    // OS/2 1.x with 252 entries: only those are read; 252 to 255 stay black.
    {
        const fixtures::Indexed p = fixtures::Pattern(4, 2, 252);
        Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
        const std::uint32_t offset = 14 + 12 + 252 * 3;
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(offset >> (8 * k)));
        for (std::uint8_t v : {12, 0, 0, 0, 4, 0, 2, 0, 1, 0, 8, 0}) b.push_back(v);
        for (const fixtures::Colour& c : p.palette) b.insert(b.end(), {c.blue, c.green, c.red});
        for (std::uint32_t r = 0; r < 2; ++r) {
            const std::uint32_t y = 1 - r;
            b.insert(b.end(), p.pixels.begin() + y * 4, p.pixels.begin() + y * 4 + 4);
        }
        b.push_back(0xAA);  // bytes after the pixels, which must not become entries
        b.push_back(0xBB);
        picture::Image image;
        const picture::Result r = Read(b, image);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(image.pixels, p.pixels);
        EXPECT_EQ(image.palette[251], (picture::Rgb{p.palette[251].red, p.palette[251].green, p.palette[251].blue}));
        for (int i = 252; i < 256; ++i) EXPECT_EQ(image.palette[static_cast<std::size_t>(i)], (picture::Rgb{0, 0, 0}));
    }
    // An OS/2 2.x header of 16 bytes: the fields it leaves out are zero.
    {
        const fixtures::Indexed p = fixtures::Pattern(6, 3, 16);
        Bytes full = fixtures::Bmp(p, 8);
        Bytes b(full.begin(), full.begin() + 14 + 16);
        b[14] = 16;
        const std::uint32_t offset = 14 + 16 + 16 * 4;
        for (int k = 0; k < 4; ++k) b[10 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
        b.insert(b.end(), full.begin() + 14 + 40, full.end());
        picture::Image image;
        const picture::Result r = Read(b, image);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(image.pixels, p.pixels);
    }
    // RLE8 runs that reach into the row's padding (width 5, padded to 8) are
    // cut at the width; a run past the padding is refused.
    {
        const fixtures::Indexed p = fixtures::Pattern(5, 2, 4);
        const Bytes stream = {8, 1, 0, 0, 8, 2, 0, 1};
        picture::Image image;
        const picture::Result r = Read(fixtures::BmpRle(p, 1, stream), image);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(image.pixels, (Bytes{2, 2, 2, 2, 2, 1, 1, 1, 1, 1}));
        const picture::Result past = Read(fixtures::BmpRle(p, 1, Bytes{9, 1, 0, 1}), image);
        EXPECT_FALSE(past.ok());
        EXPECT_NE(past.error.find("past the end of a row"), std::string::npos) << past.error;
    }
}

}  // namespace

namespace {

// A PNG chunk of type and data, its length and CRC filled in.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                   static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    chunk.resize(chunk.size() + 4);
    FixCrc(chunk, 0);
    return chunk;
}

// The PNG with chunk put right after its IHDR.
Bytes AfterIhdr(Bytes png, const Bytes& chunk) {
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

}  // namespace

// The readers at their edges, a small file a case: a PNG that lacks only
// its IEND (browsers show it: every pixel is there) is taken, one cut in its
// pixels refused; a tRNS before the PLTE of an RGB PNG (libpng drops it, with
// a warning) does not make the rows look four bytes a pixel.
TEST(Readers, PngsAtTheirEdges) {
    const Photo photo = fixtures::Gradient(12, 9);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    const Bytes noEnd(png.begin(), png.end() - 12);
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    const Bytes early = AfterIhdr(AfterIhdr(png, PngChunk("PLTE", {1, 2, 3})), PngChunk("tRNS", {0, 1, 0, 2, 0, 3}));
    const struct {
        const char* name;
        const Bytes& file;
        const char* refused;  // nullptr: read, the photo's colours
    } cases[] = {
        {"no IEND", noEnd, nullptr},
        {"cut in its pixels", cut, "damaged PNG"},
        {"tRNS before PLTE", early, nullptr},
    };
    for (const auto& c : cases) {
        picture::Image image;
        const picture::Result read = Read(c.file, image);
        if (c.refused == nullptr) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
            EXPECT_EQ(WorstDistance(image, photo), 0) << c.name;
        } else {
            EXPECT_NE(read.error.find(c.refused), std::string::npos) << c.name << ": " << read.error;
        }
    }
}

// Ramps with noise on them, and now and then a jump: rows that every filter
// takes differently.
Photo Noisy(std::uint32_t width, std::uint32_t height) {
    Photo photo;
    photo.width = width;
    photo.height = height;
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < 4 * width * height; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t pixel = i / 4, x = pixel % width, y = pixel / width;
        const unsigned ramp = (x * 7 + y * 5 + (i % 4) * 40) & 0xFF;
        photo.rgba.push_back(static_cast<std::uint8_t>((state >> 28) == 0 ? state >> 20 : ramp + ((state >> 24) & 15)));
    }
    return photo;
}

// A photograph's PNG (8-bit RGB or RGBA, one pass) is inflated and
// unfiltered apart from libpng: every filter, odd widths and IDATs split
// small read as libpng reads the same pixels interlaced (which it unfilters
// itself); a chunk after the pixels that says something (an orientation)
// still counts; a damaged one is refused as libpng refuses it.
TEST(Readers, PngRowsOfEveryFilterReadAsLibpngReadsThem) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    for (int colourType : {2, 6})
        for (std::uint32_t width : {1u, 2u, 5u, 33u})
            for (int filter : filters)
                for (std::size_t idatBytes : {std::size_t{0}, std::size_t{61}}) {
                    const Photo photo = Noisy(width, 7);
                    fixtures::PngWriting writing;
                    writing.filters = filter;
                    writing.idatBytes = idatBytes;
                    const Bytes png = fixtures::PhotoPngWith(photo, colourType, 8, 0, writing);
                    writing.interlaced = true;
                    const Bytes interlaced = fixtures::PhotoPngWith(photo, colourType, 8, 0, writing);
                    picture::Image got, want;
                    ASSERT_TRUE(Read(png, got).ok()) << colourType << " " << width << " " << filter;
                    ASSERT_TRUE(Read(interlaced, want).ok());
                    EXPECT_EQ(got.rgb, want.rgb) << colourType << " " << width << " " << filter << " " << idatBytes;
                    EXPECT_EQ(got.transparencyDropped, want.transparencyDropped);
                    if (colourType == 2) {
                        EXPECT_EQ(WorstDistance(got, photo), 0) << width << " " << filter;
                    }
                }

    const Photo photo = fixtures::Gradient(6, 4);
    const Bytes png = fixtures::PhotoPng(photo, 2, 8);
    auto beforeEnd = [](Bytes file, const Bytes& chunk) {
        file.insert(file.end() - 12, chunk.begin(), chunk.end());
        return file;
    };
    // The first IDAT starts after the IHDR (33 bytes in): its CRC broken.
    Bytes badCrc = png;
    ASSERT_EQ(std::memcmp(&badCrc[33 + 4], "IDAT", 4), 0);
    badCrc[33 + 8] ^= 0x01;
    // Rows of a filter type PNG does not have (5), in a file of our own.
    auto handMade = [](std::uint8_t filterType) {
        const Bytes raw = {filterType, 10, 20, 30, 40, 50, 60};
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(size);
        Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        for (const Bytes& chunk : {PngChunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0}), PngChunk("IDAT", packed),
                                   PngChunk("IEND", {})})
            file.insert(file.end(), chunk.begin(), chunk.end());
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t width;  // the picture as read (turned by an orientation); 0: refused as damaged
    } cases[] = {
        {"texts after the pixels", beforeEnd(png, PngChunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'})), 6},
        {"an orientation after the pixels", beforeEnd(png, PngChunk("eXIf", fixtures::ExifOrientationBlock(6))), 4},
        {"bytes after its end", [&] {
             Bytes tail = png;
             tail.resize(png.size() + 300000, 0xAB);
             return tail;
         }(), 6},
        {"an IDAT's CRC", badCrc, 0},
        {"filter type 1, by hand", handMade(1), 2},
        {"filter type 5", handMade(5), 0},
    };
    for (const auto& c : cases) {
        picture::Image image;
        const picture::Result read = Read(c.file, image);
        if (c.width == 0) {
            EXPECT_NE(read.error.find("damaged PNG"), std::string::npos) << c.name << ": " << read.error;
            continue;
        }
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
        EXPECT_EQ(image.width, c.width) << c.name;
    }
    picture::Image sub;
    ASSERT_TRUE(Read(handMade(1), sub).ok());
    EXPECT_EQ(sub.rgb, (Bytes{10, 20, 30, 50, 70, 90})) << "Sub adds the pixel on the left";
}

// A PNG shrunk as it is read, its rows inflated and unfiltered as they are
// asked for (blocks of rows, several to a picture this wide): the picture
// read whole and shrunk after, for rows of every filter, RGB and RGBA, data
// in one IDAT or many; and where the file is not sound (a CRC, a filter
// type, data cut short or running on, chunks after the pixels), what the
// whole read says, or reads, byte for byte.
TEST(Readers, PngRowsStreamedAreThoseReadWhole) {
    const std::uint32_t width = 3001, height = 41;  // 12 rows a block
    const Photo photo = Noisy(width, height);
    picture::ReadOptions options;
    options.resampledSize = [](std::size_t w, std::size_t h, std::size_t& tw, std::size_t& th) {
        tw = w / 7;
        th = h / 3;
    };
    options.shrinkRows = reducer::ShrinkRows;
    auto same = [&](const Bytes& file, const std::string& name) {
        picture::Image whole, got;
        const picture::Result all = Read(file, whole);
        const picture::Result r = fixtures::Said(picture::ReadPicture(file, options, got));
        ASSERT_EQ(r.ok(), all.ok()) << name << ": " << r.error << " / " << all.error;
        if (!all.ok()) {
            EXPECT_EQ(r.error, all.error) << name;
            return;
        }
        if (whole.width != width) {
            // Turned by what follows its pixels: read again whole, turned.
            EXPECT_FALSE(got.resampled) << name;
            EXPECT_EQ(got.width, whole.width) << name;
            EXPECT_TRUE(got.rgb == whole.rgb) << name;
            return;
        }
        ASSERT_TRUE(got.resampled) << name;
        ASSERT_EQ(got.width, width / 7) << name;
        ASSERT_EQ(got.height, height / 3) << name;
        Bytes shrunk(std::size_t{got.width} * got.height * 3);
        reducer::Shrink(whole.rgb.data(), whole.width, whole.height, got.width, got.height, shrunk.data());
        EXPECT_TRUE(got.rgb == shrunk) << name;
        EXPECT_EQ(got.transparencyDropped, whole.transparencyDropped) << name;
    };
    // The stream itself: each row as stored and the data's end seen
    // (kTaken), or a row or the end refused, left to libpng (kRefused); a
    // row unlike the photo's is kDiffers.
    enum Streamed { kTaken, kRefused, kDiffers };
    auto streams = [&](const Bytes& file, int channels) {
        const std::size_t firstIdat = 8 + 12 + 13;
        picture::PngRowStream stream(
            [&file](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
                if (offset > file.size() || count > file.size() - offset) return false;
                std::memcpy(out, file.data() + offset, count);
                return true;
            },
            firstIdat, file.size(), width, height, channels);
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = stream.Row(y);
            if (row == nullptr) return kRefused;
            for (std::uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    if (row[x * channels + c] != photo.rgba[4 * (std::size_t{y} * width + x) + c]) return kDiffers;
        }
        return stream.Ended() ? kTaken : kRefused;
    };
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    for (int colourType : {2, 6})
        for (int filter : filters)
            for (std::size_t idatBytes : {std::size_t{0}, std::size_t{1000}}) {
                fixtures::PngWriting writing;
                writing.filters = filter;
                writing.idatBytes = idatBytes;
                const Bytes file = fixtures::PhotoPngWith(photo, colourType, 8, 0, writing);
                const std::string name = std::to_string(colourType) + ", filter " + std::to_string(filter) +
                                         ", IDATs of " + std::to_string(idatBytes);
                EXPECT_EQ(streams(file, colourType == 2 ? 3 : 4), kTaken) << name;
                same(file, name);
            }

    // Damage, in a file of many IDATs (each 1000 bytes of data).
    fixtures::PngWriting writing;
    writing.filters = PNG_FILTER_PAETH;
    writing.idatBytes = 1000;
    const Bytes png = fixtures::PhotoPngWith(photo, 2, 8, 0, writing);
    std::vector<std::size_t> idats;  // each IDAT's offset
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) idats.push_back(at);
        at += 12 + length;
    }
    ASSERT_GT(idats.size(), 20u);
    const std::size_t middle = idats[idats.size() / 2], last = idats.back();
    Bytes crc = png;
    crc[middle + 8 + 10] ^= 0x40;
    Bytes crcFixed = crc;  // the data wrong, its CRC made right: zlib finds it
    FixCrc(crcFixed, middle);
    Bytes crcOnly = png;  // the data right, its CRC wrong
    {
        const std::size_t length = (std::size_t{png[middle]} << 24) | (png[middle + 1] << 16) | (png[middle + 2] << 8) | png[middle + 3];
        crcOnly[middle + 8 + length] ^= 0x01;
    }
    Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(middle + 500));
    Bytes endless(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(last));  // the last IDAT gone: data ends early
    endless.insert(endless.end(), png.end() - 12, png.end());
    auto before = [&](const char* type, const Bytes& data) {
        Bytes file(png.begin(), png.end() - 12);
        const Bytes chunk = PngChunk(type, data);
        file.insert(file.end(), chunk.begin(), chunk.end());
        file.insert(file.end(), png.end() - 12, png.end());
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
        bool streamed;  // its rows taken from the stream, not left to libpng
    } damaged[] = {
        {"an IDAT's data in the middle", crc, false},
        {"an IDAT's CRC in the middle", crcOnly, false},
        {"data broken under a sound CRC", crcFixed, false},
        {"cut in the middle of the data", cut, false},
        {"the last IDAT missing", endless, false},
        {"an empty IDAT after the data", before("IDAT", {}), false},
        {"a text after the pixels", before("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}), true},
        {"an orientation after the pixels", before("eXIf", fixtures::ExifOrientationBlock(6)), false},
        {"bytes after its end", [&] {
             Bytes tail = png;
             tail.resize(png.size() + 100000, 0xAB);
             return tail;
         }(), true},
    };
    for (const auto& c : damaged) {
        if (c.streamed)
            EXPECT_EQ(streams(c.file, 3), kTaken) << c.name;
        else
            EXPECT_NE(streams(c.file, 3), kTaken) << c.name;
        same(c.file, c.name);
    }
}

// TIFFs that libtiff reads right, with warnings of their old ways or in
// tiles it fetches as stored: read, not refused as damaged.
TEST(Readers, TiffsOfOldWaysAndSmallTilesAreRead) {
    // Old-style LZW is written here as 9-bit codes: at most 84 pixels.
    const Photo photo = fixtures::Gradient(10, 8), tiled = fixtures::Gradient(20, 18);
    fixtures::TiffOptions tiles, tilesWithAlpha;
    tiles.tile = 16;  // tiles of 768 bytes, which libtiff's read buffer rounds up to 1 KiB
    tilesWithAlpha.tile = 16;
    tilesWithAlpha.alpha = true;
    const struct {
        const char* name;
        const Photo& photo;
        Bytes file;
        int tolerance;  // 0: exact
    } cases[] = {
        {"uncompressed tiles", tiled, fixtures::PhotoTiff(tiled, tiles), 0},
        {"uncompressed tiles with alpha", tiled, fixtures::PhotoTiff(tiled, tilesWithAlpha), 0},
        {"old-style LZW", photo, fixtures::OldStyleLzwTiff(photo), 0},
        {"old-style JPEG", photo, fixtures::OldStyleJpegTiff(photo), 32},  // lossy, its colours converted by libtiff
    };
    for (const auto& c : cases) {
        picture::Image image;
        const picture::Result r = Read(c.file, image);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
        ASSERT_EQ(image.width, c.photo.width) << c.name;
        ASSERT_EQ(image.height, c.photo.height) << c.name;
        EXPECT_LE(WorstDistance(image, c.photo), c.tolerance) << c.name;
    }
    // A warning of data lost still refuses: the LZW strip cut before its end.
    Bytes cut = fixtures::OldStyleLzwTiff(photo);
    cut.resize(cut.size() / 2);
    picture::Image image;
    EXPECT_FALSE(Read(cut, image).ok());
}

// A chunk that declares more than the file holds is refused at its header,
// before libpng takes what it declares: a 44-byte zTXt, iTXt or sPLT of 1 GiB
// had it take (and fill) 1 GiB. Read in a process of its own, whose peak
// memory must not grow by more than 64 MiB (not under the sanitizers, whose
// allocator keeps memory of its own).
TEST(Readers, PngChunksAreNotTakenAtTheirWord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocator keeps memory of its own";
#else
    const Bytes png = fixtures::PhotoPng(fixtures::Gradient(2, 2), 2, 8);
    for (const char* type : {"zTXt", "iTXt", "sPLT"}) {
        Bytes bomb(png.begin(), png.begin() + 33);
        const Bytes header = {0x3F, 0xFF, 0xFF, 0xFF};
        bomb.insert(bomb.end(), header.begin(), header.end());
        bomb.insert(bomb.end(), type, type + 4);
        bomb.insert(bomb.end(), {'a', 'b', 'c'});
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            picture::Image image;
            const picture::Result read = Read(bomb, image);
            getrusage(RUSAGE_SELF, &after);
            const bool small = after.ru_maxrss - before.ru_maxrss < 64 * 1024;  // KiB
            _exit(read.error.find("file ends early") != std::string::npos && small ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << type;
    }
#endif
}

// A GIF's screen as browsers first show it: what its first image leaves of
// the screen is transparent, laid on the background (in an entry of its own,
// or in true colour when the table is full); an animation that loops shows
// its first image, whatever its delay, where tiles of no delay are composed.
TEST(Readers, GifScreensAsBrowsersShowThem) {
    const fixtures::Indexed small = fixtures::Pattern(3, 2, 4);
    const fixtures::Indexed wide = fixtures::Pattern(3, 2, 256);
    fixtures::Indexed first = fixtures::Pattern(6, 4, 4), second = first;
    for (std::uint8_t& v : second.pixels) v = static_cast<std::uint8_t>(3 - v);
    const picture::Rgb background{1, 2, 3};
    auto part = [](const fixtures::Indexed& picture, int delay, bool gce) {
        fixtures::GifImage image;
        image.left = 1, image.top = 1, image.picture = picture, image.gce = gce, image.delay = delay;
        return image;
    };
    auto whole = [](const fixtures::Indexed& picture, int delay) {
        fixtures::GifImage image;
        image.picture = picture, image.gce = true, image.delay = delay;
        return image;
    };
    {
        // A part of the screen, 4 colours: the rest an entry of its own.
        picture::Image image;
        const picture::Result r = Read(fixtures::GifOf(6, 4, small.palette, {part(small, 0, false)}), image, background);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_FALSE(image.trueColour());
        EXPECT_EQ(image.pixels[0], 4);
        EXPECT_EQ(image.palette[4], background);
        EXPECT_EQ(image.pixels[1 * 6 + 1], small.pixels[0]);
        EXPECT_TRUE(HasNote(image, "transparency dropped"));
    }
    {
        // The same with a full table: in true colour.
        picture::Image image;
        const picture::Result r = Read(fixtures::GifOf(6, 4, wide.palette, {part(wide, 0, false)}), image, background);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_TRUE(image.trueColour());
        EXPECT_EQ((picture::Rgb{image.rgb[0], image.rgb[1], image.rgb[2]}), background);
        const fixtures::Colour inside = wide.palette[wide.pixels[0]];
        const std::size_t at = 3 * (1 * 6 + 1);
        EXPECT_EQ((picture::Rgb{image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]}),
                  (picture::Rgb{inside.red, inside.green, inside.blue}));
    }
    {
        // Looping, delays of 0: the first image; not looping: composed.
        for (const bool loop : {true, false}) {
            picture::Image image;
            const picture::Result r =
                Read(fixtures::GifOf(6, 4, first.palette, {whole(first, 0), whole(second, 0)}, loop), image, background);
            ASSERT_TRUE(r.ok()) << r.error;
            ASSERT_FALSE(image.trueColour());
            EXPECT_EQ(image.pixels, loop ? first.pixels : second.pixels) << loop;
            EXPECT_EQ(HasNote(image, "the first of its 2 frames"), loop);
            EXPECT_EQ(HasNote(image, "2 images composed"), !loop);
        }
    }
}

namespace {

// The profile the page converts a browser-decoded JPEG by: the whole RGB
// profile from its markers; none for a CMYK one, none when the bytes given
// end inside it.
TEST(Readers, EmbeddedRgbProfileForThePage) {
    const Photo photo = fixtures::Gradient(8, 8);
    const Bytes adobe = fixtures::AdobeRgbProfile();
    const Bytes jpeg = fixtures::PhotoJpegWithProfile(photo, adobe);
    EXPECT_EQ(picture::EmbeddedRgbProfile(jpeg.data(), jpeg.size()), adobe);
    const std::uint8_t cyan[4] = {255, 0, 0, 0};
    const Bytes cmyk = fixtures::InkJpeg(8, 8, cyan, fixtures::RedCyanCmykProfile());
    EXPECT_TRUE(picture::EmbeddedRgbProfile(cmyk.data(), cmyk.size()).empty());
    EXPECT_TRUE(picture::EmbeddedRgbProfile(jpeg.data(), 200).empty());  // cut inside the profile
    const Bytes plain = fixtures::PhotoJpegWithProfile(photo, {});
    EXPECT_TRUE(picture::EmbeddedRgbProfile(plain.data(), plain.size()).empty());
}

}  // namespace
