// JPEG, baseline and progressive, read with libjpeg-turbo and turned upright
// by its EXIF orientation, as every viewer shows it. CMYK and YCCK pictures
// (Adobe's, inverted) are converted to sRGB by their CMYK colour profile, or
// without one as browsers convert them (each ink's complement times black's).
// A picture whose data ends early or is corrupt is refused: libjpeg goes on
// and fills what it lost with grey.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;         // the error's message code
    int lostPixels;   // the first warning that means pixels lost or invented (0: none)
    bool endedEarly;  // the data ended before its end-of-image mark
    char warning[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    errors->code = info->err->msg_code;
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning: the ones about the data itself mean that libjpeg
// made up pixels (grey, or a block repeated) where it could not decode them.
// The data's end before the end-of-image mark alone does not: libjpeg then
// needed no more bits (else it says it hit the mark it puts there), or a
// scan is missing, which Decode judges.
void OnMessage(j_common_ptr info, int level) {
    if (level != -1) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    const int code = info->err->msg_code;
    switch (code) {
        case JWRN_JPEG_EOF:
            errors->endedEarly = true;
            break;
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            if (errors->lostPixels == 0) {
                errors->lostPixels = code;
                (*info->err->format_message)(info, errors->warning);
            }
            break;
        default:
            break;  // unknown JFIF revisions, Adobe transforms, extra bytes between markers
    }
}

struct Decoded {
    JDIMENSION width = 0, height = 0;  // as decoded (scaled when it is to be shrunk)
    JDIMENSION fullWidth = 0, fullHeight = 0;
    int orientation = 1;
    bool cmyk = false, inverted = false;
    int precision = 8;
    JOCTET* profile = nullptr;  // the ICC profile, malloc'd by libjpeg
    unsigned int profileSize = 0;
    // A CMYK picture's rows converted by its CMYK profile, when it can be used.
    CmykToSrgb* cmykToSrgb = nullptr;
    bool managed = false;
    // Why the decode stopped short, said once libjpeg's state is gone (a
    // line allocated while it lives could throw past it).
    bool tooLarge = false, outOfMemory = false, cmykTooWide = false;
    // Every scan was there: one scan of all components (its data's end is
    // judged by libjpeg as it decodes), or a progressive picture whose every
    // coefficient came to its last bit. A picture of several sequential
    // scans is not judged: false.
    bool allScans = true;
    // Its rows told of as they are decoded (ReadOptions::rowsFinal): nothing
    // changes them after the decode.
    bool toldRows = false;
    // Shrunk as its rows were decoded (ReadOptions::shrinkRows), to this size.
    bool shrunk = false;
    std::size_t toWidth = 0, toHeight = 0;
};

// A decoded row of CMYK to RGB: by its profile where it can be used, else
// as ink on white (Adobe's inverted samples the other way round).
void CmykRow(const Decoded& d, const JSAMPLE* cmyk, std::uint8_t* target, JDIMENSION width) {
    if (d.managed) {
        d.cmykToSrgb->Row(cmyk, target, width);
        return;
    }
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        if (!d.inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        target[3 * x] = static_cast<std::uint8_t>((c * k + 127) / 255);
        target[3 * x + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        target[3 * x + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// One scanline into row (RGB; CMYK through cmyk, converted), with a jump
// point of its own: no jump out of libjpeg ever crosses the C++ code that
// asks for the rows. False on a libjpeg error (said in errors).
bool ReadScanline(jpeg_decompress_struct* info, ErrorManager& errors, const Decoded& d, JSAMPLE* cmyk,
                  std::uint8_t* row) {
    if (setjmp(errors.jump)) return false;
    JSAMPROW rows[1] = {info->output_components == 4 ? cmyk : row};
    jpeg_read_scanlines(info, rows, 1);
    if (info->output_components == 4) CmykRow(d, cmyk, row, info->output_width);
    return true;
}

// The picture shrunk as its rows are decoded, into rgb (d.toWidth x
// d.toHeight), a row at a time in scanline: done; a libjpeg error (said in
// errors); or no memory for the shrink.
enum class Shrunk { kDone, kFailed, kOutOfMemory };
Shrunk ShrinkScanlines(jpeg_decompress_struct* info, ErrorManager& errors, const ReadOptions& options, const Decoded& d,
                       JSAMPLE* cmyk, std::vector<std::uint8_t>& scanline, std::vector<std::uint8_t>& rgb) {
    bool failed = false;
    try {
        options.shrinkRows(d.width, d.height, d.toWidth, d.toHeight,
                           [&](std::size_t y) -> const std::uint8_t* {
                               while (!failed && info->output_scanline <= y)
                                   failed = !ReadScanline(info, errors, d, cmyk, scanline.data());
                               return failed ? nullptr : scanline.data();
                           },
                           rgb.data());
    } catch (const std::bad_alloc&) {
        return Shrunk::kOutOfMemory;
    }
    // Every row read, so that libjpeg judges the data's end as it does.
    while (!failed && info->output_scanline < info->output_height)
        failed = !ReadScanline(info, errors, d, cmyk, scanline.data());
    return failed ? Shrunk::kFailed : Shrunk::kDone;
}

// The libjpeg part: no C++ object with a destructor is created between
// setjmp and the end of this function, so a longjmp out of libjpeg skips
// none. A buffer that cannot be had ends the decode here, so that libjpeg's
// state is always destroyed. Returns false on a libjpeg error.
bool Decode(const std::vector<std::uint8_t>& file, const ReadOptions& options, Decoded& d,
            std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& scanline, ErrorManager& errors) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.message[0] = errors.warning[0] = '\0';
    errors.code = errors.lostPixels = 0;
    errors.endedEarly = false;
    if (setjmp(errors.jump)) {
        d.precision = info.data_precision;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    d.fullWidth = info.image_width;
    d.fullHeight = info.image_height;
    d.precision = info.data_precision;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            d.orientation = ExifOrientation(m->data, m->data_length);
            break;
        }
    }
    const unsigned scale = JpegScale(info.image_width, info.image_height, d.orientation, options);
    if (scale != 1) {
        info.scale_num = 1;
        info.scale_denom = scale;
    }
    jpeg_calc_output_dimensions(&info);
    d.width = info.output_width;
    d.height = info.output_height;
    if (std::uint64_t{d.width} * d.height > kMaxPixels) {
        d.tooLarge = true;
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (!jpeg_read_icc_profile(&info, &d.profile, &d.profileSize)) d.profile = nullptr;
    d.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    d.inverted = d.cmyk && info.saw_Adobe_marker;
    if (d.cmyk && d.profile != nullptr) d.managed = d.cmykToSrgb->Open(d.profile, d.profileSize, d.inverted);
    info.out_color_space = d.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    // A picture of several scans has been read whole by now.
    if (jpeg_has_multiple_scans(&info)) {
        d.allScans = info.progressive_mode && info.coef_bits != nullptr;
        for (int c = 0; d.allScans && c < info.num_components; ++c)
            for (int k = 0; d.allScans && k < DCTSIZE2; ++k) d.allScans = info.coef_bits[c][k] == 0;
    }
    const std::size_t channels = static_cast<std::size_t>(info.output_components);
    const std::size_t row = static_cast<std::size_t>(info.output_width) * 3;
    // Upright and with no profile that changes its colours after, its rows
    // are final as decoded: shrunk as they come, at the size the picture as
    // decoded is shrunk to; else told of where asked (its own size only).
    const bool mayShrink = d.orientation == 1 && ShrinksAsRead(options, d.width, d.height, d.toWidth, d.toHeight);
    const bool mayTell = options.rowsFinal && scale == 1 && d.orientation == 1;
    const bool final = (mayShrink || mayTell) && (d.cmyk || KeepsPixels(d.profile, d.profileSize));
    d.shrunk = mayShrink && final;
    d.toldRows = mayTell && !d.shrunk && final;
    bool room = true;
    try {
        if (d.shrunk) {
            NewBuffer(rgb, d.toWidth * d.toHeight * 3);
            scanline.resize(row);
        } else {
            NewBuffer(rgb, row * info.output_height);
        }
    } catch (const std::bad_alloc&) {
        room = false;
    }
    if (!room) {
        d.outOfMemory = true;
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Reached through a pointer: a local whose address is taken is not
    // cached in a register across the setjmp, so a longjmp cannot leave it stale.
    std::vector<std::uint8_t>* const out = &rgb;
    if (d.toldRows) options.rowsFinal(out->data(), d.width, d.height, 0);
    // A CMYK row of the widest picture an ECG holds, on the stack: no heap
    // buffer that a longjmp would leak.
    JSAMPLE cmykRow[4 * 65536];
    if (channels == 4 && info.output_width > 65536) {
        d.cmykTooWide = true;
        jpeg_destroy_decompress(&info);
        return true;
    }
    // The rows, each libjpeg call with a jump point of its own (asked for
    // by the shrink, or in turn into the picture); then this function's
    // own again.
    Shrunk read = Shrunk::kDone;
    if (d.shrunk) read = ShrinkScanlines(&info, errors, options, d, cmykRow, scanline, *out);
    while (read == Shrunk::kDone && info.output_scanline < info.output_height) {
        if (!ReadScanline(&info, errors, d, cmykRow, out->data() + row * info.output_scanline))
            read = Shrunk::kFailed;
        else if (d.toldRows)
            options.rowsFinal(out->data(), d.width, d.height, info.output_scanline);
    }
    if (read == Shrunk::kOutOfMemory) {
        d.outOfMemory = true;
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (read == Shrunk::kFailed) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

Result ReadJpeg(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    // Here, outside the decoding that libjpeg's errors jump out of.
    CmykToSrgb cmykToSrgb;
    Decoded d;
    d.cmykToSrgb = &cmykToSrgb;
    std::vector<std::uint8_t> rgb, scanline;
    ErrorManager errors;
    // Whoever was told of the rows hears when they are given up, before
    // they go (every return but the picture's).
    struct GiveUp {
        const ReadOptions& options;
        const Decoded& d;
        bool kept = false;
        ~GiveUp() {
            if (d.toldRows && !kept) options.rowsFinal(nullptr, 0, 0, 0);
        }
    } giveUp{options, d};
    const bool decoded = Decode(file, options, d, rgb, scanline, errors);
    struct Free {
        JOCTET* profile;
        ~Free() { std::free(profile); }
    } freeProfile{d.profile};
    if (!decoded) {
        // Data that ends inside the header makes libjpeg stop on what it
        // then finds missing.
        if (errors.endedEarly) return Refused("refused-ends-early", {"JPEG"});
        if (errors.code == JERR_BAD_PRECISION)
            return Refused("refused-jpeg-precision", {std::to_string(d.precision)});
        if (errors.code == JERR_INPUT_EOF || errors.code == JERR_NO_IMAGE) return Refused("refused-ends-early", {"JPEG"});
        // Kinds of JPEG libjpeg does not decode: lossless (SOF3, SOF7,
        // SOF11, SOF15), JPEG-LS (its SOF55 is a marker libjpeg does not
        // know), a height given later by a DNL marker (libjpeg finds none).
        const bool jpegLs = errors.code == JERR_UNKNOWN_MARKER &&
                            (std::strstr(errors.message, "0xf7") != nullptr || std::strstr(errors.message, "0xf8") != nullptr);
        if (errors.code == JERR_SOF_UNSUPPORTED || jpegLs || errors.code == JERR_EMPTY_IMAGE)
            return Refused(errors.code == JERR_EMPTY_IMAGE ? "refused-jpeg-dnl" : "refused-jpeg-lossless");
        return Refused("refused-damaged", {"JPEG", errors.message});
    }
    if (d.tooLarge) return CheckDecodable(d.width, d.height);
    if (d.outOfMemory) return NotEnoughMemory(d.width, d.height);
    if (d.cmykTooWide) return Result{"CMYK JPEG wider than 65536 pixels: not read here"};
    // Without its end-of-image mark only, every pixel there: read, as
    // browsers show it.
    if (errors.endedEarly && (errors.lostPixels != 0 || !d.allScans)) return Refused("refused-ends-early", {"JPEG"});
    if (errors.lostPixels != 0) return Refused("refused-damaged", {"JPEG", errors.warning});
    image.width = d.width;
    image.height = d.height;
    image.rgb = std::move(rgb);
    if (d.width != d.fullWidth && std::uint64_t{d.fullWidth} * d.fullHeight > kMaxPixels)
        image.notes.push_back(Note{"note-decoded-smaller",
                                   {std::to_string(d.width), std::to_string(d.height), std::to_string(d.fullWidth),
                                    std::to_string(d.fullHeight)}});
    if (d.shrunk) {
        MarkShrunk(image, d.toWidth, d.toHeight, d.fullWidth, d.fullHeight);
    } else if (d.width != d.fullWidth) {
        image.fullWidth = d.fullWidth;
        image.fullHeight = d.fullHeight;
    }
    if (d.managed)
        image.notes.push_back(cmykToSrgb.Said());
    else if (d.cmyk)
        image.notes.push_back(Note{"note-cmyk-plain", {}});
    else
        ConvertToSrgb(d.profile, d.profileSize, image);
    const Result upright = Orient(image, d.orientation);
    if (image.fullWidth != 0 && d.orientation >= 5 && d.orientation <= 8) std::swap(image.fullWidth, image.fullHeight);
    giveUp.kept = upright.ok() && d.toldRows;
    return upright;
}

}  // namespace picture
