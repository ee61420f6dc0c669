// GIF, read with giflib: the logical screen as a browser first shows it. Its
// images are drawn in order, with their disposal methods, up to and
// including the first whose Graphic Control Extension gives a delay of at
// least 2 hundredths of a second (browsers draw shorter delays and go on:
// high-colour GIFs are tiles without delays), or all of them if none does.
// An animation that loops (a NETSCAPE2.0 or ANIMEXTS1.0 extension) shows its
// first image first whatever its delay (browsers take delays of 0 and 1 as
// 100 ms there). The screen outside the first image is transparent, as
// browsers leave it: laid on the background.
// Images reaching outside the screen are clipped, as browsers do, and read a
// row at a time. One colour table keeps its indices and table exactly, a
// transparent index's entry laid on the background; images of several tables
// come out in true colour, to be reduced.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
    return static_cast<int>(static_cast<MemoryFile*>(gif->UserData)->Read(out, count > 0 ? static_cast<std::size_t>(count) : 0));
}

struct Closer {
    GifFileType* gif;
    ~Closer() {
        int ignored;
        if (gif != nullptr) DGifCloseFile(gif, &ignored);
    }
};

// Skips the data of an image that is not drawn.
bool SkipImage(GifFileType* gif) {
    int codeSize;
    GifByteType* block;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    return true;
}

constexpr int kShownDelay = 2;  // hundredths of a second: browsers draw shorter delays and go on

// The screen as drawn so far: indices of the one table while every image
// uses it (and none is transparent after the first), true colour from the
// first image that does not.
struct Screen {
    std::size_t width = 0, height = 0;
    std::vector<GifColorType> table;  // the one table, copied (giflib frees local ones)
    int fill = 0;                      // the index of the screen's empty pixels
    int transparent = -1;              // the first image's transparent index
    bool indexed = true;
    std::vector<std::uint8_t> indices;  // while indexed
    std::vector<std::uint8_t> rgb;      // once not
    Rgb background{};                   // what transparency is laid on
};

bool SameTable(const std::vector<GifColorType>& a, const ColorMapObject* b) {
    if (static_cast<int>(a.size()) != std::min(b->ColorCount, 256)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Red != b->Colors[i].Red || a[i].Green != b->Colors[i].Green || a[i].Blue != b->Colors[i].Blue)
            return false;
    return true;
}

// The screen's pixels from indices to true colour, once a second table or a
// later transparency needs it.
void ToTrueColour(Screen& s) {
    s.rgb.resize(s.indices.size() * 3);
    for (std::size_t i = 0; i < s.indices.size(); ++i) {
        const int v = s.indices[i];
        Rgb c = v == s.transparent || v >= static_cast<int>(s.table.size())
                    ? s.background
                    : Rgb{s.table[static_cast<std::size_t>(v)].Red, s.table[static_cast<std::size_t>(v)].Green,
                          s.table[static_cast<std::size_t>(v)].Blue};
        s.rgb[3 * i] = c.red, s.rgb[3 * i + 1] = c.green, s.rgb[3 * i + 2] = c.blue;
    }
    s.indices = {};
    s.indexed = false;
}

}  // namespace

Result ReadGif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    MemoryFile source{&file};
    int error = 0;
    Closer closer{DGifOpen(&source, ReadBytes, &error)};
    GifFileType* gif = closer.gif;
    auto damaged = [&]() {
        // giflib has no text for some of its codes (0 among them).
        const char* why = GifErrorString(gif ? gif->Error : error);
        return Refused("refused-damaged", {"GIF", why != nullptr ? why : "the data ends or is broken"});
    };
    if (gif == nullptr) return damaged();
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return Refused("refused-no-pixels", {"GIF"});
    Result size = CheckDecodable(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight));
    if (!size.ok()) return size;

    Screen s;
    s.width = static_cast<std::size_t>(gif->SWidth);
    s.height = static_cast<std::size_t>(gif->SHeight);
    s.background = options.background;
    int images = 0, drawn = 0;
    bool shown = false;       // the image on show has been drawn: later images are only counted
    bool anyTransparent = false;
    bool looping = false;     // an animation that loops: its first image is the one on show
    GraphicsControlBlock control{};  // of the next image
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    std::vector<std::uint8_t> saved;  // the screen before an image to be restored after it
    bool endsAnImage = false;         // the last record read was an image, drawn whole
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            if (shown) break;  // what follows the image on show does not matter
            // One image, whole, and the file's end right after it, where its
            // trailer would be: read, as browsers show it (after more images,
            // or an extension that announces the next, it was cut).
            if (images == 1 && drawn == 1 && endsAnImage && source.at >= file.size()) break;
            return damaged();
        }
        endsAnImage = false;
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                if (shown) break;
                return damaged();
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 &&
                DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK)
                control = GraphicsControlBlock{};
            if (code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] >= 11 &&
                (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0))
                looping = true;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    if (shown) break;
                    return damaged();
                }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        // An image of no pixels (its descriptor's width or height 0), which
        // giflib fails on with a misleading error.
        if (source.at + 8 <= file.size()) {
            const unsigned w = file[source.at + 4] | file[source.at + 5] << 8;
            const unsigned h = file[source.at + 6] | file[source.at + 7] << 8;
            if (w == 0 || h == 0) {
                if (shown) break;
                return Refused("refused-gif-empty-image", {std::to_string(w), std::to_string(h)});
            }
        }
        if (DGifGetImageDesc(gif) != GIF_OK) {
            if (shown) break;
            // giflib reads LZW codes of at most 8 bits to start with.
            if (gif->Error == D_GIF_ERR_READ_FAILED && source.at > 0 && file[source.at - 1] > 8)
                return Refused("refused-gif-code-size", {std::to_string(file[source.at - 1])});
            return damaged();
        }
        ++images;
        if (shown) {
            if (!SkipImage(gif)) break;
            continue;
        }
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* colours = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->ColorCount <= 0) return Refused("refused-gif-no-colours");
        const int transparent = control.TransparentColor;
        if (drawn == 0) {
            s.table.assign(colours->Colors, colours->Colors + std::min(colours->ColorCount, 256));
            s.transparent = transparent;
            // The screen before any image is transparent: the transparent
            // index, else (where the first image leaves some of it) an entry
            // of its own for the background, or true colour when the table
            // has no room for one.
            const bool covers = gif->Image.Left <= 0 && gif->Image.Top <= 0 &&
                                static_cast<long>(gif->Image.Left) + gif->Image.Width >= static_cast<long>(s.width) &&
                                static_cast<long>(gif->Image.Top) + gif->Image.Height >= static_cast<long>(s.height);
            bool uncoveredInColour = false;
            s.fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
            if (s.fill < 0 || s.fill >= static_cast<int>(s.table.size())) s.fill = 0;
            if (!covers && transparent < 0) {
                anyTransparent = true;
                if (s.table.size() < 256) {
                    s.table.push_back(GifColorType{options.background.red, options.background.green,
                                                   options.background.blue});
                    s.fill = static_cast<int>(s.table.size()) - 1;
                } else {
                    uncoveredInColour = true;
                }
            }
            Result room = AllocateIndices(s.indices, s.width, s.height);
            if (!room.ok()) return room;
            std::memset(s.indices.data(), s.fill, s.indices.size());
            if (uncoveredInColour) {
                try {
                    ToTrueColour(s);
                } catch (const std::bad_alloc&) {
                    return NotEnoughMemory(s.width, s.height);
                }
                for (std::size_t i = 0; i < s.rgb.size(); i += 3)
                    s.rgb[i] = s.background.red, s.rgb[i + 1] = s.background.green, s.rgb[i + 2] = s.background.blue;
            }
        } else if (s.indexed && (!SameTable(s.table, colours) || transparent >= 0 || s.transparent >= 0)) {
            try {
                ToTrueColour(s);
            } catch (const std::bad_alloc&) {
                return NotEnoughMemory(s.width, s.height);
            }
        }
        anyTransparent = anyTransparent || transparent >= 0;
        // The part of the image on the screen.
        const long left = d.Left, top = d.Top;
        const long x0 = std::max(0L, left), x1 = std::min(static_cast<long>(s.width), left + d.Width);
        const long y0 = std::max(0L, top), y1 = std::min(static_cast<long>(s.height), top + d.Height);
        const bool restore = control.DisposalMode == DISPOSE_PREVIOUS;
        if (restore) saved = s.indexed ? s.indices : s.rgb;
        std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(d.Width, 1)));
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return damaged();
                const long sy = top + y;
                if (sy < y0 || sy >= y1) continue;
                for (long sx = x0; sx < x1; ++sx) {
                    const int v = line[static_cast<std::size_t>(sx - left)];
                    if (v == transparent) continue;
                    const std::size_t at = static_cast<std::size_t>(sy) * s.width + static_cast<std::size_t>(sx);
                    if (s.indexed) {
                        s.indices[at] = static_cast<std::uint8_t>(v);
                    } else if (v < colours->ColorCount) {
                        const GifColorType& c = colours->Colors[v];
                        s.rgb[3 * at] = c.Red, s.rgb[3 * at + 1] = c.Green, s.rgb[3 * at + 2] = c.Blue;
                    }
                }
            }
        }
        ++drawn;
        endsAnImage = true;
        if (control.DelayTime >= kShownDelay || looping) {
            shown = true;  // the image on show: its disposal comes after it
            continue;
        }
        // Disposed of before the next image is drawn.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (long y = y0; y < y1; ++y)
                for (long x = x0; x < x1; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x);
                    if (s.indexed) {
                        s.indices[at] = static_cast<std::uint8_t>(s.fill);
                    } else {
                        s.rgb[3 * at] = s.background.red, s.rgb[3 * at + 1] = s.background.green,
                        s.rgb[3 * at + 2] = s.background.blue;
                    }
                }
        } else if (restore) {
            (s.indexed ? s.indices : s.rgb) = std::move(saved);
        }
        control = GraphicsControlBlock{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    if (drawn == 0) return Refused("refused-gif-no-picture");
    image.width = static_cast<std::uint32_t>(s.width);
    image.height = static_cast<std::uint32_t>(s.height);
    image.transparencyDropped = anyTransparent;
    if (shown && images > drawn)
        image.notes.push_back(Note{"note-animated-gif", {std::to_string(images - drawn + 1)}});
    if (drawn > 1) image.notes.push_back(Note{"note-gif-composed", {std::to_string(drawn)}});
    if (!s.indexed) {
        image.rgb = std::move(s.rgb);
        return Result{};
    }
    for (std::size_t i = 0; i < s.table.size(); ++i) {
        const GifColorType& c = s.table[i];
        image.palette[i] = static_cast<int>(i) == s.transparent ? options.background : Rgb{c.Red, c.Green, c.Blue};
    }
    image.pixels = std::move(s.indices);
    return CheckIndices(image, s.table.size());
}

}  // namespace picture
