// JPEG, baseline and progressive, read with libjpeg-turbo and turned upright
// by its EXIF orientation (read with libexif), as every viewer shows it.
// CMYK and YCCK pictures (Adobe's, inverted) are converted to RGB.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/picture/readers.h"

namespace picture {
namespace {

// base must stay the first member: libjpeg knows only a pointer to it, and OnError casts that
// pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error_exit does not return, so this jumps back to Decode. The message
// is formatted first, while the state it describes is still at hand.
void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces libjpeg's own handler, which prints to stderr. Warnings do not stop the decoding.
void OnMessage(j_common_ptr, int) {}

// The EXIF orientation, 1 (upright) to 8; 1 when there is none.
int Orientation(jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        // APP1 markers carry other data too, such as XMP, so the six-byte Exif header is tested,
        // after the length that makes the comparison possible.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        ExifData* exif = exif_data_new_from_data(m->data, m->data_length);
        if (exif == nullptr) continue;
        int orientation = 1;
        if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
            // The format and count are tested first because exif_get_short simply reads two bytes
            // as a short.
            if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1)
                orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        }
        // This releases the entry as well, so the value has been copied out before it.
        exif_data_unref(exif);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// What Decode learns about the file besides its pixels. The caller owns it, so the size is still
// there for the message when an allocation throws. Width and height are those stored, before any
// turning.
struct Decoded {
    JDIMENSION width = 0, height = 0;
    int orientation = 1;
    bool cmyk = false, inverted = false;
};

// The libjpeg part: no C++ object with a destructor is created between
// setjmp and the end of this function, so a longjmp out of libjpeg skips none.
bool Decode(const std::vector<std::uint8_t>& file, Decoded& d, std::vector<std::uint8_t>& rgb, std::string& refusal,
            char* message) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    // The handlers and the jump target are set up before jpeg_create_decompress, because that call
    // can already report an error.
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.message[0] = '\0';
    if (setjmp(errors.jump)) {
        // Copied to the caller's buffer, since errors ends with this function.
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    // Has to come before jpeg_read_header, which otherwise drops the APP1 markers that Orientation
    // looks through. 0xFFFF is long enough to keep a marker whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    d.width = info.image_width;
    d.height = info.image_height;
    refusal = CheckSize(d.width, d.height).error;
    // True with a refusal set means a readable header but an unsuitable size; false means libjpeg
    // failed. ReadJpeg words the two differently.
    if (!refusal.empty()) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    d.orientation = Orientation(info);
    // libjpeg turns YCCK into CMYK but neither of them into RGB, so the last step is done by hand
    // in the row loop.
    d.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    d.inverted = d.cmyk && info.saw_Adobe_marker;
    info.out_color_space = d.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t channels = static_cast<std::size_t>(info.output_components);
    const std::size_t row = static_cast<std::size_t>(info.output_width) * 3;
    rgb.resize(row * info.output_height);
    std::vector<std::uint8_t>* const out = &rgb;
    // JPEG stores its width in 16 bits, so 65536 pixels of four samples hold the widest row.
    JSAMPLE cmykRow[4 * 65536];
    while (info.output_scanline < info.output_height) {
        // Worked out before the read, because jpeg_read_scanlines advances output_scanline.
        std::uint8_t* target = out->data() + row * info.output_scanline;
        JSAMPROW rows[1] = {channels == 4 ? cmykRow : target};
        jpeg_read_scanlines(&info, rows, 1);
        if (channels == 4) {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                unsigned c = cmykRow[4 * x], m = cmykRow[4 * x + 1], y = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
                // From here on the four values are amounts of light, not ink; inverted files store
                // them that way already. Colour times black is then scaled back with rounding: c =
                // 200 and k = 128 give (25600 + 127) / 255 = 100.
                if (!d.inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                target[3 * x] = static_cast<std::uint8_t>((c * k + 127) / 255);
                target[3 * x + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
                target[3 * x + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Turns rgb (width x height) by an EXIF orientation into out.
void Orient(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height, int orientation,
            std::vector<std::uint8_t>& out, std::size_t& outWidth, std::size_t& outHeight) {
    // Orientations 5 to 8 exchange rows and columns, so the shown width is the stored height.
    const bool swap = orientation >= 5;
    outWidth = swap ? height : width;
    outHeight = swap ? width : height;
    // out must be a different vector from rgb, which is still being read while out is filled.
    out.resize(rgb.size());
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::size_t tx = x, ty = y;  // where (x, y) of the stored picture is shown
            switch (orientation) {
                case 2: tx = width - 1 - x; break;
                case 3: tx = width - 1 - x, ty = height - 1 - y; break;
                case 4: ty = height - 1 - y; break;
                case 5: tx = y, ty = x; break;
                case 6: tx = height - 1 - y, ty = x; break;
                case 7: tx = height - 1 - y, ty = width - 1 - x; break;
                case 8: tx = y, ty = width - 1 - x; break;
                default: break;
            }
            // For example, a 3 x 2 picture with orientation 6 becomes 2 x 3: stored pixel (0, 0)
            // moves to (1, 0), byte 3, and (2, 1) moves to (0, 2), byte 12.
            std::memcpy(&out[3 * (ty * outWidth + tx)], &rgb[3 * (y * width + x)], 3);
        }
    }
}

}  // namespace

Result ReadJpeg(const std::vector<std::uint8_t>& file, const ReadOptions&, Image& image) {
    image = Image{};
    Decoded d;
    std::vector<std::uint8_t> rgb;
    std::string refusal;
    char message[JMSG_LENGTH_MAX] = {};
    try {
        if (!Decode(file, d, rgb, refusal, message)) return Result{std::string("damaged JPEG: ") + message};
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(d.width, d.height);
    }
    if (!refusal.empty()) return Result{refusal};
    if (d.cmyk) image.notes.push_back("CMYK JPEG: converted to RGB without a colour profile");
    std::size_t w = d.width, h = d.height;
    // An upright picture skips the second buffer, which is as large as the first.
    if (d.orientation != 1) {
        std::vector<std::uint8_t> turned;
        try {
            Orient(rgb, d.width, d.height, d.orientation, turned, w, h);
        } catch (const std::bad_alloc&) {
            // Names the stored size from d, as Orient may already have changed w and h.
            return Result{"not enough memory to turn " + std::to_string(d.width) + " x " + std::to_string(d.height)};
        }
        rgb = std::move(turned);
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.rgb = std::move(rgb);
    return Result{};
}

}  // namespace picture
