// A PNG's rows of true colour inflated whole by libdeflate and unfiltered
// here, for the common PNG of a photograph (8-bit RGB or RGBA, one pass):
// libdeflate inflates it in about half zlib's time, and a row unfiltered in
// place takes no copy of libpng's row buffer. Anything not as a whole, sound
// file's (a chunk's CRC, the data's length or its adler32, a filter type,
// a chunk after the pixels) is left to libpng, which reads it as it always
// did and says what is wrong.
#include <libdeflate.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

// Paeth's predictor: of left, up and up-left, the one nearest to
// left + up - up-left (ties to left, then up).
inline std::uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter a row's type comes to: over the first row, whose row above is
// taken as zeros, Up is None and Paeth is Sub (the left byte is nearest).
int FilterOf(int type, bool above) {
    return above ? type : type == 2 ? 0 : type == 4 ? 1 : type;
}

// The rows of Paeth unfiltered at once (with vectors), and so the rows'
// room ahead of the filtered ones (see UnfilterRows).
constexpr std::size_t kRowsAtOnce = 4;

// One row's filter undone: in (the filtered bytes) to out, prev the row
// above as unfiltered (nullptr for the first, whose type FilterOf has
// made one that needs none but for Average). out may lie before in in the
// same buffer: each byte is read before any byte after it is written.
template <std::size_t kBpp>
bool UnfilterRow(int type, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t bytes) {
    switch (type) {
        case 0:
            std::memmove(out, in, bytes);
            return true;
        case 1:
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<std::uint8_t>(in[i] + (i >= kBpp ? out[i - kBpp] : 0));
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bytes; ++i) {
                const unsigned left = i >= kBpp ? out[i - kBpp] : 0, up = prev != nullptr ? prev[i] : 0;
                out[i] = static_cast<std::uint8_t>(in[i] + ((left + up) >> 1));
            }
            return true;
        case 4:
            for (std::size_t i = 0; i < kBpp && i < bytes; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
            for (std::size_t i = kBpp; i < bytes; i += kBpp) {
                // The pixel's channels side by side, each its own chain.
                std::uint8_t got[kBpp];
                for (std::size_t k = 0; k < kBpp; ++k)
                    got[k] = static_cast<std::uint8_t>(in[i + k] + Paeth(out[i + k - kBpp], prev[i + k], prev[i + k - kBpp]));
                std::memcpy(out + i, got, kBpp);
            }
            return true;
        default:
            return false;
    }
}

#ifdef __SSE2__
// A pixel of kBpp bytes as eight 16-bit lanes (the top ones zero), and
// back: whole bytes only, never past the pixel.
// (The three bytes put together in registers: copied into a word in memory
// and read back whole, each pixel waited on the store.)
template <std::size_t kBpp>
inline __m128i Load(const std::uint8_t* p) {
    std::uint32_t v;
    if (kBpp == 4) {
        std::memcpy(&v, p, 4);
    } else {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        v = low | std::uint32_t{p[2]} << 16;
    }
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <std::size_t kBpp>
inline void Store(std::uint8_t* p, __m128i lanes) {
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    if (kBpp == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const auto low = static_cast<std::uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

inline __m128i Abs16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i Pick(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Paeth's predictor in lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|,
// the smallest wins, a before b before c; added to x byte by byte (each
// 16-bit lane's low byte, so that no mask is needed after).
inline __m128i PaethInLanes(__m128i x, __m128i a, __m128i b, __m128i c) {
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(ac, bc));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i bOrC = Pick(_mm_cmpgt_epi16(pb, pc), c, b);
    return _mm_add_epi8(x, Pick(notA, bOrC, a));
}

// Sub, Average and Paeth a pixel at a time, its channels in the lanes of
// one vector: the same bytes as the loop above, the left pixel in a
// register from one to the next.
template <std::size_t kBpp, int kType>
void LanesOf(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t bytes) {
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += kBpp) {
        const __m128i x = Load<kBpp>(in + i);
        __m128i got;
        if (kType == 1) {
            got = _mm_add_epi8(x, a);
        } else if (kType == 3) {
            got = _mm_add_epi8(x, _mm_srli_epi16(_mm_add_epi16(a, Load<kBpp>(prev + i)), 1));
        } else {
            const __m128i b = Load<kBpp>(prev + i);
            got = PaethInLanes(x, a, b, c);
            c = b;
        }
        Store<kBpp>(out + i, got);
        a = got;
    }
}

// Rows of Paeth, kRowsAtOnce at once, each a pixel behind the one above it
// (whose pixel it needs, and its left neighbour's): one pixel waits on the
// one before it in its row, and the rows' chains run side by side. prev:
// the row above the first, unfiltered.
template <std::size_t kBpp>
void PaethRows(const std::uint8_t* const* in, std::uint8_t* const* out, const std::uint8_t* prev, std::size_t width) {
    __m128i a[kRowsAtOnce], c[kRowsAtOnce];
    for (std::size_t k = 0; k < kRowsAtOnce; ++k) a[k] = c[k] = _mm_setzero_si128();
    for (std::size_t i = 0; i < width + kRowsAtOnce - 1; ++i) {
        for (std::size_t k = 0; k < kRowsAtOnce; ++k) {
            if (i < k || i - k >= width) continue;
            const std::size_t at = (i - k) * kBpp;
            const __m128i b = Load<kBpp>((k == 0 ? prev : out[k - 1]) + at);
            const __m128i got = PaethInLanes(Load<kBpp>(in[k] + at), a[k], b, c[k]);
            Store<kBpp>(out[k] + at, got);
            a[k] = got;
            c[k] = b;
        }
    }
}

template <std::size_t kBpp>
bool UnfilterRowInLanes(int type, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t bytes) {
    if (type == 1) {
        LanesOf<kBpp, 1>(in, out, prev, bytes);
    } else if (type == 3 && prev != nullptr) {
        LanesOf<kBpp, 3>(in, out, prev, bytes);
    } else if (type == 4) {
        LanesOf<kBpp, 4>(in, out, prev, bytes);
    } else {
        return UnfilterRow<kBpp>(type, in, out, prev, bytes);
    }
    return true;
}
#endif

// The rows unfiltered to data's start from lead bytes on, where they were
// inflated: lead is room enough (kRowsAtOnce rows) that no row written over
// the filtered ones reaches a byte not yet read, with rows a pixel apart.
// told (when not empty) hears of the rows as they are unfiltered.
template <std::size_t kBpp>
bool UnfilterRows(std::uint8_t* data, std::size_t lead, std::size_t width, std::size_t height, const RowsFinal& told) {
    const std::size_t stride = width * kBpp;
    auto in = [&](std::size_t y) { return data + lead + y * (stride + 1); };
    auto out = [&](std::size_t y) { return data + y * stride; };
    for (std::size_t y = 0; y < height;) {
#ifdef __SSE2__
        if (y > 0 && y + kRowsAtOnce <= height) {
            bool paeth = true;
            for (std::size_t k = 0; k < kRowsAtOnce; ++k) paeth = paeth && in(y + k)[0] == 4;
            if (paeth) {
                const std::uint8_t* rowsIn[kRowsAtOnce];
                std::uint8_t* rowsOut[kRowsAtOnce];
                for (std::size_t k = 0; k < kRowsAtOnce; ++k) {
                    rowsIn[k] = in(y + k) + 1;
                    rowsOut[k] = out(y + k);
                }
                PaethRows<kBpp>(rowsIn, rowsOut, out(y - 1), width);
                y += kRowsAtOnce;
                if (told) told(data, width, height, y);
                continue;
            }
        }
#endif
        const int type = FilterOf(in(y)[0], y > 0);
        const std::uint8_t* above = y > 0 ? out(y - 1) : nullptr;
#ifdef __SSE2__
        if (!UnfilterRowInLanes<kBpp>(type, in(y) + 1, out(y), above, stride)) return false;
#else
        if (!UnfilterRow<kBpp>(type, in(y) + 1, out(y), above, stride)) return false;
#endif
        ++y;
        if (told) told(data, width, height, y);
    }
    return true;
}

// Whether the chunks from at on say nothing of the picture: texts (but the
// raw EXIF profiles, which hold an orientation), times, then the end, or
// nothing (a file cut after its pixels, which libpng takes). Any other
// chunk (an eXIf, a chunk cut short) is left to libpng.
bool OnlyWordsAfter(const std::vector<std::uint8_t>& chunks, std::size_t at) {
    while (at < chunks.size()) {
        if (chunks.size() - at < 12) return false;
        const std::uint8_t* chunk = chunks.data() + at;
        const std::uint32_t length = Big32(chunk);
        if (length > chunks.size() - at - 12) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return length == 0;
        const bool text = std::memcmp(chunk + 4, "tEXt", 4) == 0 || std::memcmp(chunk + 4, "zTXt", 4) == 0 ||
                          std::memcmp(chunk + 4, "iTXt", 4) == 0;
        if (!text && std::memcmp(chunk + 4, "tIME", 4) != 0) return false;
        if (text) {
            // Its keyword, up to its zero byte.
            static const char kRaw[] = "Raw profile type ";
            if (length >= sizeof kRaw - 1 && std::memcmp(chunk + 8, kRaw, sizeof kRaw - 1) == 0) return false;
        }
        at += 12 + std::size_t{length};
    }
    return true;
}

struct Decompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

PngRows InflatePngRows(std::vector<std::uint8_t>& chunks, std::size_t width, std::size_t height, int channels,
                       std::vector<std::uint8_t>& pixels, const RowsFinal& told) {
    // The IDAT chunks in a run, their data moved together at the front.
    std::size_t at = 0, data = 0;
    while (at + 12 <= chunks.size() && std::memcmp(chunks.data() + at + 4, "IDAT", 4) == 0) {
        const std::uint32_t length = Big32(chunks.data() + at);
        if (length > chunks.size() - at - 12) return PngRows::kLeftToLibpng;
        const std::uint8_t* chunk = chunks.data() + at;
        if (libdeflate_crc32(0, chunk + 4, length + 4) != Big32(chunk + 8 + length)) return PngRows::kLeftToLibpng;
        std::memmove(chunks.data() + data, chunk + 8, length);
        data += length;
        at += 12 + std::size_t{length};
    }
    if (data == 0 || !OnlyWordsAfter(chunks, at)) return PngRows::kLeftToLibpng;
    const std::size_t stride = width * static_cast<std::size_t>(channels), lead = kRowsAtOnce * stride + 16;
    const std::size_t filtered = height * (stride + 1);
    try {
        NewBuffer(pixels, lead + filtered);
    } catch (const std::bad_alloc&) {
        return PngRows::kOutOfMemory;
    }
    const std::unique_ptr<libdeflate_decompressor, Decompressor> inflater(libdeflate_alloc_decompressor());
    if (!inflater) return PngRows::kOutOfMemory;
    std::size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(inflater.get(), chunks.data(), data, pixels.data() + lead, filtered, &used, &made) !=
            LIBDEFLATE_SUCCESS ||
        used != data || made != filtered)
        return PngRows::kLeftToLibpng;
    chunks = {};
    if (told) told(pixels.data(), width, height, 0);
    const bool unfiltered = channels == 3 ? UnfilterRows<3>(pixels.data(), lead, width, height, told)
                                          : UnfilterRows<4>(pixels.data(), lead, width, height, told);
    if (!unfiltered) {
        if (told) told(nullptr, 0, 0, 0);
        return PngRows::kLeftToLibpng;
    }
    pixels.resize(height * stride);
    return PngRows::kRead;
}

}  // namespace picture
