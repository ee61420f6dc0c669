// PNGs of every colour type and depth, read with libpng: palette and grey
// ones of up to 8 bits as indices, the rest in true colour; palette PNGs
// written.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

// The most a chunk of a PNG is given (an ICC profile is the largest that
// matters, some hundreds of KiB at most).
constexpr png_alloc_size_t kMaxPngChunk = png_alloc_size_t{8} << 20;

// The file libpng reads: in memory, or an open file read as its bytes come
// (so that a large PNG shrunk as it is read is never held whole).
struct PngSource {
    const std::vector<std::uint8_t>* memory = nullptr;
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
    std::uint64_t at = 0;
    std::size_t Read(void* out, std::size_t count) {
        std::size_t got = 0;
        if (memory != nullptr) {
            got = at < size ? static_cast<std::size_t>(std::min<std::uint64_t>(count, size - at)) : 0;
            if (got > 0) std::memcpy(out, memory->data() + at, got);
        } else {
            got = std::fread(out, 1, count, stream);
        }
        at += got;
        return got;
    }
    // The 8 bytes at offset (a chunk's length and type); false past the end.
    bool Peek(std::uint64_t offset, std::uint8_t out[8]) const {
        if (offset + 8 > size) return false;
        if (memory != nullptr) {
            std::memcpy(out, memory->data() + offset, 8);
            return true;
        }
        return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, 8, stream) == 8;
    }
    // count bytes from offset on into out; false when they are not all there.
    bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
        if (offset > size || count > size - offset) return false;
        if (memory != nullptr) {
            std::memcpy(out, memory->data() + offset, count);
            return true;
        }
        return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, count, stream) == count;
    }
    bool Rewind() {
        at = 0;
        return memory != nullptr || fseeko(stream, 0, SEEK_SET) == 0;
    }
};

// The file libpng reads, and libpng's last error message. libpng sees the
// file end where a chunk would run past its real end (see ChunksEnd).
struct Reader {
    PngSource file;
    char message[200];
    std::uint64_t end = ~std::uint64_t{0};
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    const std::uint64_t at = reader->file.at;
    const std::uint64_t left = at < reader->end ? std::min(reader->end, reader->file.size) - std::min(at, reader->end) : 0;
    if (count > left || reader->file.Read(out, count) != count) png_error(png, "file ends early (truncated)");
}

// Where the chunks of a PNG stop being whole: the start of the first one
// whose length runs past the file's end (or the file's end). libpng takes a
// chunk's declared length before it reads it: a 44-byte file whose zTXt,
// iTXt or sPLT chunk said 1 GiB had it take 1 GiB before it found the file
// ended (png_set_chunk_malloc_max did not stop it); stopped at the chunk's
// header instead, it says the same and takes nothing.
std::uint64_t ChunksEnd(const PngSource& file) {
    std::uint64_t at = 8;
    std::uint8_t head[8];
    while (file.Peek(at, head)) {
        const std::uint64_t length = Big32(head);
        if (length > 0x7FFFFFFFu || at + 12 + length > file.size) return at;
        at += 12 + length;
    }
    return file.size;
}

void OnError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// What IHDR says, read before any pixel, and what the reader makes of it.
struct Layout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    bool indexed = false;      // palette, or grey of 8 bits or fewer: indices kept
    bool transparent = false;  // alpha or a tRNS chunk
    int channels = 0;          // true colour: bytes a pixel as read (3, or 4 with alpha)
    int colours = 0;           // indexed: entries of the palette, or grey levels
    int orientation = 1;       // from an eXIf chunk, or ImageMagick's raw EXIF profile
    bool outOfMemory = false;
    std::vector<std::uint8_t>* profile = nullptr;  // the iCCP chunk's profile, when it has one
    // Shrunk as it is read (ReadOptions::shrinkRows): libpng's state left
    // after the header, for the rows to be read one by one, and the size the
    // picture is shrunk to.
    bool streaming = false;
    png_structp png = nullptr;
    png_infop info = nullptr, end = nullptr;
    std::size_t toWidth = 0, toHeight = 0;
    // Its rows inflated and unfiltered by InflatePngRows, from the first
    // IDAT chunk's offset on (0: by libpng).
    std::uint64_t inflateAt = 0;
};

// Row by row, each libpng call with a jump point of its own: no jump out of
// libpng ever crosses the C++ code that asks for the rows.
bool ReadRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool ReadEnd(png_structp png, png_infop end) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, end);
    return true;
}

// The orientation of the EXIF that info holds, if any (1 when none).
int OrientationOf(png_structp png, png_infop info) {
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr) return ExifOrientation(exif, exifSize);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(texts[i].key, "Raw profile type exif") == 0 ||
            std::strcmp(texts[i].key, "Raw profile type APP1") == 0)
            return RawProfileOrientation(texts[i].text, texts[i].text_length);
    return 1;
}

// The libpng part: no C++ object with a destructor is created between setjmp
// and the end of this function, so a longjmp out of libpng skips none.
bool Decode(Reader& reader, const ReadOptions& options, bool mayInflate, Layout& layout, Image& image, Result& refusal,
            std::vector<std::uint8_t>& pixels, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(reader.message, sizeof reader.message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop end = info != nullptr ? png_create_info_struct(png) : nullptr;
    if (end == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    // A chunk is given no more than a few MiB (ancillary ones past it are
    // skipped, a benign error), beside the chunks' end (ChunksEnd).
    png_set_chunk_malloc_max(png, kMaxPngChunk);
    png_set_read_fn(png, &reader, ReadBytes);
    static const png_byte kCicp[] = {'c', 'I', 'C', 'P', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kCicp, 1);
    png_read_info(png, info);
    png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colourType, nullptr, nullptr,
                 nullptr);
    refusal = CheckDecodable(layout.width, layout.height);
    if (!refusal.ok()) {
        png_destroy_read_struct(&png, &info, &end);
        return true;
    }
    image.width = layout.width;
    image.height = layout.height;
    layout.transparent = (layout.colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    struct {
        unsigned r, g, b;
    } bg{options.background.red, options.background.green, options.background.blue};
    layout.indexed = layout.colourType == PNG_COLOR_TYPE_PALETTE ||
                     (layout.colourType == PNG_COLOR_TYPE_GRAY && layout.depth <= 8);
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0) png_error(png, "palette PNG without a palette");
        png_bytep alpha = nullptr;
        int alphas = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphas, nullptr);
        for (int i = 0; i < count && i < 256; ++i) {
            const unsigned a = i < alphas ? alpha[i] : 255;
            image.palette[static_cast<std::size_t>(i)] =
                Rgb{Flatten(entries[i].red, a, bg.r), Flatten(entries[i].green, a, bg.g), Flatten(entries[i].blue, a, bg.b)};
        }
        layout.colours = count;
    } else if (layout.indexed) {
        const int levels = 1 << layout.depth;
        int transparentLevel = -1;
        png_color_16p trans = nullptr;
        if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, nullptr, nullptr, &trans) != 0 && trans)
            transparentLevel = trans->gray;
        for (int v = 0; v < levels; ++v) {
            const auto grey = static_cast<std::uint8_t>(v * 255 / (levels - 1));
            image.palette[static_cast<std::size_t>(v)] =
                v == transparentLevel ? options.background : Rgb{grey, grey, grey};
        }
        layout.colours = levels;
    } else {
        // True colour: 16-bit samples rounded to 8, grey made RGB, a tRNS
        // colour made alpha.
        png_set_scale_16(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        layout.channels = layout.transparent ? 4 : 3;
    }
    png_set_packing(png);  // indexed: one byte a pixel, values unchanged
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The channels as libpng now gives them: a tRNS it dropped (one before
    // the PLTE, say) still counts for png_get_valid, but adds no alpha.
    if (!layout.indexed) {
        layout.channels = png_get_channels(png, info);
        layout.transparent = layout.channels == 4;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * (layout.indexed ? 1 : layout.channels);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    int compression = 0;
    // Buffers that cannot be had end the decode here, so that libpng's
    // state is always destroyed.
    png_unknown_chunkp unknown = nullptr;
    const int unknowns = png_get_unknown_chunks(png, info, &unknown);
    const png_unknown_chunk* cicp = nullptr;  // a cICP of RGB samples (matrix 0), which libpng does not know yet
    for (int i = 0; i < unknowns; ++i)
        if (std::memcmp(unknown[i].name, "cICP", 4) == 0 && unknown[i].size == 4 && unknown[i].data[2] == 0)
            cicp = &unknown[i];
    try {
        if (cicp != nullptr) {
            // Its code points come before any other colour chunk.
            CicpColours colours = FromCicp(cicp->data[0], cicp->data[1]);
            if (colours.highDynamicRange != nullptr) {
                refusal = Refused("refused-hdr", {"PNG", colours.highDynamicRange});
                png_destroy_read_struct(&png, &info, &end);
                return true;
            }
            if (colours.unknown)
                image.notes.push_back(
                    Note{"note-cicp-unknown", {std::to_string(cicp->data[0]), std::to_string(cicp->data[1])}});
            *layout.profile = std::move(colours.profile);
        } else if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) != 0 && profile != nullptr) {
            layout.profile->assign(profile, profile + profileSize);
        } else if (!png_get_valid(png, info, PNG_INFO_sRGB)) {
            // No profile and no sRGB chunk: its gAMA and cHRM, where they
            // do not describe sRGB, as a profile made from them.
            double gamma = 0;
            double xy[8];
            const bool hasGamma = png_get_gAMA(png, info, &gamma) != 0;
            const bool hasChrm =
                png_get_cHRM(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6], &xy[7]) != 0;
            *layout.profile = ProfileFromGamma(hasGamma ? gamma : 0, hasChrm ? xy : nullptr);
        }
    } catch (const std::bad_alloc&) {
        layout.outOfMemory = true;
    }
    if (layout.outOfMemory) {
        png_destroy_read_struct(&png, &info, &end);
        return true;
    }
    // True colour, to be shrunk whole, as stored (not interlaced, no colour
    // profile, no orientation before the pixels): shrunk as its rows come,
    // by the caller, which reads them and destroys libpng's state.
    if (!layout.indexed && layout.profile->empty() && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
        OrientationOf(png, info) == 1 && ShrinksAsRead(options, layout.width, layout.height, layout.toWidth, layout.toHeight)) {
        layout.streaming = true;
        layout.png = png;
        layout.info = info;
        layout.end = end;
#ifdef VOSTREL_LIBDEFLATE
        // 8-bit RGB or RGBA: its rows by a PngRowStream from its first IDAT
        // chunk on, whose header libpng has just read.
        if (mayInflate && layout.depth == 8 && reader.file.at >= 8 + 33 &&
            ((layout.colourType == PNG_COLOR_TYPE_RGB && layout.channels == 3) ||
             (layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA && layout.channels == 4)))
            layout.inflateAt = reader.file.at - 8;
#endif
        return true;
    }
#ifdef VOSTREL_LIBDEFLATE
    // 8-bit RGB or RGBA in one pass, its bytes as stored: its rows from its
    // first IDAT chunk on, whose header libpng has just read.
    if (mayInflate && !layout.indexed && layout.depth == 8 && png_get_interlace_type(png, info) == PNG_INTERLACE_NONE &&
        ((layout.colourType == PNG_COLOR_TYPE_RGB && layout.channels == 3) ||
         (layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA && layout.channels == 4)) &&
        reader.file.at >= 8 + 33) {
        layout.inflateAt = reader.file.at - 8;
        layout.orientation = OrientationOf(png, info);
        png_destroy_read_struct(&png, &info, &end);
        return true;
    }
#else
    (void)mayInflate;
#endif
    try {
        NewBuffer(pixels, rowBytes * layout.height);
        rows.resize(layout.height);
    } catch (const std::bad_alloc&) {
        layout.outOfMemory = true;
    }
    if (layout.outOfMemory) {
        png_destroy_read_struct(&png, &info, &end);
        return true;
    }
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    png_read_image(png, rows.data());
    // Every row is there: a file that ends without its IEND chunk (or with
    // a chunk after the pixels cut short) is shown by browsers, and taken.
    ReadEnd(png, end);
    layout.orientation = OrientationOf(png, info);
    if (layout.orientation == 1) layout.orientation = OrientationOf(png, end);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// A PNG shrunk as its rows are read, libpng's state left by Decode after
// the header: each row laid on the background as it comes (all of them, so
// that the note on transparency is as when it is read whole); the rest read
// to the end. Not orientation 1 after all (an eXIf chunk after the
// pixels): read again whole, to be turned before it is shrunk.
Result ReadFrom(PngSource file, const ReadOptions& options, Image& image, bool mayInflate = true);

Result ReadShrinking(Reader& reader, const ReadOptions& options, Layout& layout, Image& image) {
    struct State {
        png_structp png;
        png_infop info, end;
        ~State() { png_destroy_read_struct(&png, &info, &end); }
    } state{layout.png, layout.info, layout.end};
    const std::size_t width = layout.width, channels = static_cast<std::size_t>(layout.channels);
    std::vector<std::uint8_t> in, flat;
    try {
        in.resize(width * channels);
        if (channels == 4) flat.resize(width * 3);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(layout.width, layout.height);
    }
    Result room = AllocateRgb(image.rgb, static_cast<std::uint32_t>(layout.toWidth), static_cast<std::uint32_t>(layout.toHeight));
    if (!room.ok()) return room;
    // The rows by our own stream where the layout allows it, else libpng's.
#ifdef VOSTREL_LIBDEFLATE
    std::unique_ptr<PngRowStream> stream;
    if (layout.inflateAt != 0) {
        try {
            const PngSource& file = reader.file;
            stream = std::make_unique<PngRowStream>(
                [&file](std::uint64_t offset, std::uint8_t* out, std::size_t count) { return file.ReadAt(offset, out, count); },
                layout.inflateAt, file.size, width, layout.height, layout.channels);
        } catch (const std::bad_alloc&) {
            return NotEnoughMemory(layout.width, layout.height);
        }
    }
#endif
    auto nextRow = [&](std::size_t y) -> const std::uint8_t* {
#ifdef VOSTREL_LIBDEFLATE
        if (stream) return stream->Row(y);
#else
        (void)y;
#endif
        return ReadRow(state.png, in.data()) ? in.data() : nullptr;
    };
    std::size_t next = 0;
    const std::uint8_t* row = in.data();
    bool translucent = false, damaged = false;
    auto readTo = [&](std::size_t y) {
        for (; next <= y; ++next) {
            row = nextRow(next);
            if (row == nullptr) {
                damaged = true;
                return false;
            }
            if (channels == 4) translucent = FlattenRgba(row, width, options.background, flat.data()) || translucent;
        }
        return true;
    };
    const bool shrunk = options.shrinkRows(width, layout.height, layout.toWidth, layout.toHeight,
                                           [&](std::size_t y) -> const std::uint8_t* {
                                               if (!readTo(y)) return nullptr;
                                               return channels == 4 ? flat.data() : row;
                                           },
                                           image.rgb.data());
    if (shrunk && layout.height > 0) readTo(layout.height - 1);
#ifdef VOSTREL_LIBDEFLATE
    if (stream) {
        if (damaged || !shrunk || !stream->Ended()) {
            // Not a sound file's: libpng reads it again from its start and
            // says what is wrong, as it always did.
            stream.reset();
            PngSource again = reader.file;
            if (!again.Rewind()) return Refused("refused-damaged", {"PNG", "it cannot be read again"});
            return ReadFrom(again, options, image, false);
        }
        // Nothing after its pixels but words: upright, as before them.
        MarkShrunk(image, layout.toWidth, layout.toHeight, layout.width, layout.height);
        image.transparencyDropped = translucent;
        return Result{};
    }
#endif
    if (!damaged && shrunk) ReadEnd(state.png, state.end);  // every row there: its end may be missing
    if (damaged || !shrunk) return Refused("refused-damaged", {"PNG", reader.message});
    if (OrientationOf(state.png, state.info) != 1 || OrientationOf(state.png, state.end) != 1) {
        ReadOptions whole = options;
        whole.shrinkRows = nullptr;
        PngSource again = reader.file;
        if (!again.Rewind()) return Refused("refused-damaged", {"PNG", "it cannot be read again"});
        return ReadFrom(again, whole, image);
    }
    MarkShrunk(image, layout.toWidth, layout.toHeight, layout.width, layout.height);
    image.transparencyDropped = translucent;
    return Result{};
}

Result ReadFrom(PngSource file, const ReadOptions& options, Image& image, bool mayInflate) {
    image = Image{};
    Reader reader{file, {}, ChunksEnd(file)};
    if (!reader.file.Rewind()) return Refused("refused-damaged", {"PNG", "it cannot be read"});
    Layout layout;
    Result refusal;
    std::vector<std::uint8_t> pixels, profile;
    std::vector<png_bytep> rows;
    layout.profile = &profile;
    if (!Decode(reader, options, mayInflate, layout, image, refusal, pixels, rows))
        return Refused("refused-damaged", {"PNG", reader.message});
    if (layout.outOfMemory) return NotEnoughMemory(layout.width, layout.height);
    if (!refusal.ok()) return refusal;
    if (layout.streaming) return ReadShrinking(reader, options, layout, image);
#ifdef VOSTREL_LIBDEFLATE
    if (layout.inflateAt != 0) {
        // The run of IDAT chunks, by their headers, and what follows it up
        // to kLookedAfterPixels: not what a file may hold after its end.
        std::uint64_t run = layout.inflateAt;
        std::uint8_t head[8];
        while (file.Peek(run, head) && std::memcmp(head + 4, "IDAT", 4) == 0) run += 12 + std::uint64_t{Big32(head)};
        std::vector<std::uint8_t> chunks;
        try {
            NewBuffer(chunks, static_cast<std::size_t>(std::min(file.size, run + kLookedAfterPixels) - layout.inflateAt));
        } catch (const std::bad_alloc&) {
            return NotEnoughMemory(layout.width, layout.height);
        }
        // Its rows told of where they are the picture read: RGB (RGBA's are
        // laid on the background after), no profile that changes them, not
        // turned.
        const bool final = layout.channels == 3 && layout.orientation == 1 &&
                           (profile.empty() || KeepsPixels(profile.data(), profile.size()));
        const PngRows read = file.ReadAt(layout.inflateAt, chunks.data(), chunks.size())
                                 ? InflatePngRows(chunks, layout.width, layout.height, layout.channels, pixels,
                                                  final ? options.rowsFinal : RowsFinal{})
                                 : PngRows::kLeftToLibpng;
        if (read == PngRows::kOutOfMemory) return NotEnoughMemory(layout.width, layout.height);
        if (read == PngRows::kLeftToLibpng) {
            pixels = {};
            chunks = {};
            return ReadFrom(file, options, image, false);
        }
    }
#endif
    rows = {};
    image.transparencyDropped = layout.transparent && layout.indexed;
    if (layout.indexed) {
        image.pixels = std::move(pixels);
        Result indices = CheckIndices(image, static_cast<std::size_t>(layout.colours));
        if (!indices.ok()) return indices;
        ConvertToSrgb(profile.data(), profile.size(), image);
        return Orient(image, layout.orientation);
    }
    if (layout.channels == 4) {
        // Laid on the background, three bytes a pixel, in place.
        const std::size_t n = static_cast<std::size_t>(layout.width) * layout.height;
        const bool translucent = FlattenRgba(pixels.data(), n, options.background, pixels.data());
        pixels.resize(3 * n);
        image.transparencyDropped = translucent;
    }
    image.rgb = std::move(pixels);
    ConvertToSrgb(profile.data(), profile.size(), image);
    return Orient(image, layout.orientation);
}

}  // namespace

Result ReadPng(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    PngSource source;
    source.memory = &file;
    source.size = file.size();
    return ReadFrom(source, options, image);
}

Result ReadPngFile(std::FILE* file, std::uint64_t size, const ReadOptions& options, Image& image) {
    PngSource source;
    source.stream = file;
    source.size = size;
    Result read = ReadFrom(source, options, image);
    if (read.ok()) FinishRead(image, options);
    return read;
}

namespace {

// Writes image as a palette PNG (or an RGB one, for a true-colour picture)
// into file; false when libpng or the file fails.
bool WritePng(std::FILE* file, const Image& image, Reader& errors) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        const bool rgb = image.trueColour();
        png_set_IHDR(png, info, image.width, image.height, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color entries[256];
        for (std::size_t i = 0; i < 256; ++i)
            entries[i] = png_color{image.palette[i].red, image.palette[i].green, image.palette[i].blue};
        if (!rgb) png_set_PLTE(png, info, entries, 256);
        png_write_info(png, info);
        const std::size_t stride = std::size_t{image.width} * (rgb ? 3 : 1);
        const std::uint8_t* rows = rgb ? image.rgb.data() : image.pixels.data();
        for (std::uint32_t y = 0; y < image.height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * stride);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
}

}  // namespace

Result WritePalettePng(std::FILE* file, const Image& image) {
    Reader errors{PngSource{}, {}};
    if (WritePng(file, image, errors)) return Result{};
    const int error = errno;
    return Result{errors.message[0] != '\0' ? std::string(errors.message)
                  : error != 0             ? std::string(std::strerror(error))
                                           : std::string("the file could not be written")};
}

}  // namespace picture
