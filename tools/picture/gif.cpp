// GIF, read with giflib: the first frame on the logical screen, its indices
// and its local or global colour table kept; a transparent index's entry laid
// on the background. A note says when more frames follow.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "tools/picture/readers.h"

namespace picture {
namespace {

// The cursor giflib reads through. It borrows the file's bytes, so the vector must outlive the
// open GIF.
struct Source {
    const std::vector<std::uint8_t>* file;
    std::size_t at;
};

// giflib takes a count shorter than it asked for as the end of the data. Because at moves only by
// what was copied, it stays within the file and the subtraction cannot wrap.
int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t left = source->file->size() - source->at;
    const std::size_t n = static_cast<std::size_t>(count) < left ? static_cast<std::size_t>(count) : left;
    std::memcpy(out, source->file->data() + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

// Closes the GIF on each way out of ReadGif, early returns included; the null test covers a failed
// open.
struct Closer {
    GifFileType* gif;
    ~Closer() {
        int ignored;
        if (gif != nullptr) DGifCloseFile(gif, &ignored);
    }
};

// Skips the data of an image the reader does not use.
bool SkipImage(GifFileType* gif) {
    // Walks the compressed blocks without decoding them. giflib hands back a null block at the end
    // of the image data, which leaves the stream at the next record.
    int codeSize;
    GifByteType* block;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    return true;
}

}  // namespace

Result ReadGif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    Source source{&file, 0};
    int error = 0;
    Closer closer{DGifOpen(&source, ReadBytes, &error)};
    GifFileType* gif = closer.gif;
    // Before the open succeeds the error code is in the local variable, afterwards in the GIF
    // itself. The text is put into the Result before closer frees the GIF.
    auto damaged = [&]() {
        // giflib has no text for some of its codes (0 among them).
        const char* why = GifErrorString(gif ? gif->Error : error);
        return Result{std::string("damaged GIF: ") + (why != nullptr ? why : "the data ends or is broken")};
    };
    if (gif == nullptr) return damaged();
    Result size = CheckDecodable(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight));
    if (!size.ok()) return size;
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return Result{"GIF of no pixels"};

    // -1 stands for no transparent index, which is also what giflib reports for a control block
    // without one.
    int transparent = -1, frames = 0;
    // The first frame's table, copied: giflib frees a local table when it
    // reads the next frame's descriptor.
    std::vector<GifColorType> table;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            if (frames > 0) break;  // what follows the first frame does not matter
            return damaged();
        }
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* block;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return damaged();
            // Only control blocks ahead of the first frame count, and the last of them wins. The
            // first byte of a giflib extension block is its length, so the data starts at block +
            // 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && frames == 0) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be read to the null one, or the next record type would
            // be looked for in the middle of the extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return damaged();
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return damaged();
        // Later frames are passed over only to be counted for the note.
        if (++frames > 1) {
            if (!SkipImage(gif)) break;
            continue;
        }
        const GifImageDesc& d = gif->Image;
        const ColorMapObject* colours = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (colours == nullptr || colours->ColorCount <= 0) return Result{"GIF frame without a colour table"};
        // Capped at 256, the number of entries in Image's palette.
        table.assign(colours->Colors, colours->Colors + std::min(colours->ColorCount, 256));
        // The row copies below rely on this: a frame inside the screen cannot write past the pixel
        // buffer.
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > gif->SWidth ||
            d.Top + d.Height > gif->SHeight)
            return Result{"GIF frame outside its logical screen"};
        image.width = static_cast<std::uint32_t>(gif->SWidth);
        image.height = static_cast<std::uint32_t>(gif->SHeight);
        Result room = Allocate(image.pixels, image.width, image.height);
        if (!room.ok()) return room;
        // Outside the frame: the transparent index, else the background's.
        const int fill = transparent >= 0 ? transparent : gif->SBackGroundColor;
        // A fill index the table does not cover would make CheckIndices refuse the whole picture,
        // so 0 is used instead.
        std::memset(image.pixels.data(), fill >= 0 && fill < static_cast<int>(table.size()) ? fill : 0,
                    image.pixels.size());
        std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9, so y is the row's true place, not its order in the
            // file.
            for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return damaged();
                std::memcpy(image.pixels.data() + static_cast<std::size_t>(d.Top + y) * image.width + d.Left,
                            line.data(), line.size());
            }
        }
    }
    if (frames == 0) return Result{"GIF without a picture"};
    const Rgb bg = options.background;
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const GifColorType& c = table[static_cast<std::size_t>(i)];
        // Only the palette entry changes; the pixels keep the transparent index.
        image.palette[static_cast<std::size_t>(i)] = i == transparent ? bg : Rgb{c.Red, c.Green, c.Blue};
    }
    if (transparent >= 0) image.notes.push_back(TransparencyNote("the transparent colour", options));
    if (frames > 1) image.notes.push_back("animated GIF: the first of its " + std::to_string(frames) + " frames");
    // Pixels can hold more than the table covers: an index of 3 with a two-colour table is refused
    // here.
    return CheckIndices(image, table.size());
}

}  // namespace picture
