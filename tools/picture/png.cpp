// Palette and grey PNGs of up to 8 bits, read with libpng; palette PNGs written.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/picture/readers.h"

namespace picture {
namespace {

// Handed to libpng as its error pointer and, when reading, as its input pointer too.
// WritePalettePng uses only message and leaves file null.
struct Reader {
    const std::vector<std::uint8_t>* file;
    std::size_t at;
    char message[200];
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // libpng expects the full count or an error, so a short read ends the decoding; png_error does
    // not return. at never passes the file's size, which keeps the subtraction from wrapping.
    if (count > reader->file->size() - reader->at) png_error(png, "file ends early (truncated)");
    std::memcpy(out, reader->file->data() + reader->at, count);
    reader->at += count;
}

// libpng does not allow its error handler to return. The text is copied before the jump because it
// may sit in a stack frame that the jump abandons.
void OnError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default, which prints to stderr; reading carries on after a warning.
void OnWarning(png_structp, png_const_charp) {}

// What IHDR says, read before any pixel, and what it means for the palette.
struct Layout {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    int colours = 0;  // entries of the palette, or grey levels
};

std::string Refusal(const Layout& l) {
    // An empty string means the layout is accepted.
    switch (l.colourType) {
        case PNG_COLOR_TYPE_PALETTE:
            return {};
        case PNG_COLOR_TYPE_GRAY:
            if (l.depth <= 8) return {};
            return "16-bit grey PNG: reduce it to 8 bits first, for example with "
                   "'convert IN.png -depth 8 OUT.png'";
        default:
            return "true-colour PNG (colour type " + std::to_string(l.colourType) +
                   "): reduce it to 256 colours first, for example with "
                   "'convert IN.png -colors 256 PNG8:OUT.png' or GIMP's Image > Mode > Indexed";
    }
}

// The libpng part: no C++ object with a destructor is created between setjmp
// and the end of this function, so a longjmp out of libpng skips none.
bool Decode(Reader& reader, Layout& layout, Image& image, std::string& refusal, std::vector<std::uint8_t>& pixels,
            std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(reader.message, sizeof reader.message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call, ReadBytes and the palette check included, comes back here
    // and is reported as false, with its text in reader.message.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadBytes);
    png_read_info(png, info);
    png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colourType, nullptr, nullptr,
                 nullptr);
    // Asked before the size, so a picture that is both of the wrong kind and too large is told
    // about its kind. A refusal returns true, since the file itself is not damaged.
    refusal = Refusal(layout);
    if (!refusal.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    refusal = CheckSize(layout.width, layout.height).error;
    if (!refusal.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    image.width = layout.width;
    image.height = layout.height;
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0) png_error(png, "palette PNG without a palette");
        // The entries belong to libpng and go when its structs are destroyed, so they are copied.
        for (int i = 0; i < count && i < 256; ++i)
            image.palette[static_cast<std::size_t>(i)] = Rgb{entries[i].red, entries[i].green, entries[i].blue};
        layout.colours = count;
    } else {
        const int levels = 1 << layout.depth;
        for (int v = 0; v < levels; ++v) {
            // Spreads the levels evenly from black to white: depth 2 gives 0, 85, 170 and 255, and
            // depth 8 leaves the value as it is. Depth is at least 1, so the divisor is never 0.
            const auto grey = static_cast<std::uint8_t>(v * 255 / (levels - 1));
            image.palette[static_cast<std::size_t>(v)] = Rgb{grey, grey, grey};
        }
        layout.colours = levels;
    }
    png_set_packing(png);  // one byte per pixel, values unchanged
    png_set_interlace_handling(png);
    // Makes the two settings above take effect, so they must come before it. The buffer relies on
    // the packing: a row of 10 pixels at depth 1 would otherwise be 2 bytes, not 10.
    png_read_update_info(png, info);
    pixels.resize(static_cast<std::size_t>(layout.width) * layout.height);
    rows.resize(layout.height);
    // libpng writes straight into pixels through these pointers, so pixels must not be resized
    // until the image has been read.
    for (png_uint_32 y = 0; y < layout.height; ++y)
        rows[y] = pixels.data() + static_cast<std::size_t>(y) * layout.width;
    png_read_image(png, rows.data());
    // Reads on to the closing chunk, so a file cut off after its last pixel is still reported as
    // damaged.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Result ReadPng(const std::vector<std::uint8_t>& file, Image& image) {
    image = Image{};
    Reader reader{&file, 0, {}};
    Layout layout;
    std::string refusal;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (!Decode(reader, layout, image, refusal, pixels, rows))
        return Result{std::string("damaged PNG: ") + reader.message};
    if (!refusal.empty()) return Result{refusal};
    // Reached only after a complete decoding, so image never receives half-read pixels.
    image.pixels = std::move(pixels);
    // A 4-bit pixel can say 12 while the palette has 10 entries; such a file is refused here.
    return CheckIndices(image, static_cast<std::size_t>(layout.colours));
}

Result WritePalettePng(const std::string& path, const Image& image, bool replace) {
    // With x in the mode, fopen itself fails if the file exists, so no separate test is needed.
    // That return comes before the clean-up below, so the existing file is not removed.
    std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "wbx");
    if (file == nullptr) return Result{"cannot create " + path + ": " + std::strerror(errno)};
    Reader errors{nullptr, 0, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    // A libpng error during writing jumps back here with a value other than 0 and takes the else
    // branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color entries[256];
        for (std::size_t i = 0; i < 256; ++i)
            entries[i] = png_color{image.palette[i].red, image.palette[i].green, image.palette[i].blue};
        png_set_PLTE(png, info, entries, 256);
        png_write_info(png, info);
        // image.pixels must hold width x height bytes; nothing here checks it.
        for (std::uint32_t y = 0; y < image.height; ++y)
            png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // ok stands last so that the flush and the close happen even after an earlier failure.
    // Buffered data may reach the disk only now, so a full disk can first show up here.
    ok = std::fflush(file) == 0 && std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // Leaves no partly written PNG behind.
        std::remove(path.c_str());
        return Result{"cannot write " + path + (errors.message[0] ? std::string(": ") + errors.message : "")};
    }
    return Result{};
}

}  // namespace picture
