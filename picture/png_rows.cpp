// A PNG's rows of true colour inflated whole by libdeflate and unfiltered
// here, for the common PNG of a photograph (8-bit RGB or RGBA, one pass):
// libdeflate inflates it in about half zlib's time, and a row unfiltered in
// place takes no copy of libpng's row buffer. Anything not as a whole, sound
// file's (a chunk's CRC, the data's length or its adler32, a filter type,
// a chunk after the pixels) is left to libpng, which reads it as it always
// did and says what is wrong.
#include <libdeflate.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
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
// told (when not empty) hears of the rows as they are unfiltered. first:
// the unfiltered row above the first (nullptr: the first is the picture's).
template <std::size_t kBpp>
bool UnfilterRows(std::uint8_t* data, std::size_t lead, std::size_t width, std::size_t height, const RowsFinal& told,
                  const std::uint8_t* first = nullptr) {
    const std::size_t stride = width * kBpp;
    auto in = [&](std::size_t y) { return data + lead + y * (stride + 1); };
    auto out = [&](std::size_t y) { return data + y * stride; };
    auto above = [&](std::size_t y) -> const std::uint8_t* { return y > 0 ? out(y - 1) : first; };
    for (std::size_t y = 0; y < height;) {
#ifdef __SSE2__
        if (above(y) != nullptr && y + kRowsAtOnce <= height) {
            bool paeth = true;
            for (std::size_t k = 0; k < kRowsAtOnce; ++k) paeth = paeth && in(y + k)[0] == 4;
            if (paeth) {
                const std::uint8_t* rowsIn[kRowsAtOnce];
                std::uint8_t* rowsOut[kRowsAtOnce];
                for (std::size_t k = 0; k < kRowsAtOnce; ++k) {
                    rowsIn[k] = in(y + k) + 1;
                    rowsOut[k] = out(y + k);
                }
                PaethRows<kBpp>(rowsIn, rowsOut, above(y), width);
                y += kRowsAtOnce;
                if (told) told(data, width, height, y);
                continue;
            }
        }
#endif
        const int type = FilterOf(in(y)[0], above(y) != nullptr);
#ifdef __SSE2__
        if (!UnfilterRowInLanes<kBpp>(type, in(y) + 1, out(y), above(y), stride)) return false;
#else
        if (!UnfilterRow<kBpp>(type, in(y) + 1, out(y), above(y), stride)) return false;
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

// The room ahead of rows inflated to be unfiltered in place (UnfilterRows).
std::size_t LeadOf(std::size_t stride) {
    return kRowsAtOnce * stride + 16;
}

// UnfilterRows for RGB (channels 3) or RGBA (4).
bool Unfilter(int channels, std::uint8_t* data, std::size_t lead, std::size_t width, std::size_t height,
              const RowsFinal& told, const std::uint8_t* first = nullptr) {
    return channels == 3 ? UnfilterRows<3>(data, lead, width, height, told, first)
                         : UnfilterRows<4>(data, lead, width, height, told, first);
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
    const std::size_t stride = width * static_cast<std::size_t>(channels), lead = LeadOf(stride);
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
    if (!Unfilter(channels, pixels.data(), lead, width, height, told)) {
        if (told) told(nullptr, 0, 0, 0);
        return PngRows::kLeftToLibpng;
    }
    pixels.resize(height * stride);
    return PngRows::kRead;
}

struct PngRowStream::State {
    Bytes bytes;
    std::uint64_t at = 0, size = 0;  // the next byte of the file to read; its size
    std::size_t width = 0, height = 0, channels = 0, stride = 0;
    z_stream z{};
    bool inflating = false, failed = false, ended = false;
    std::uint32_t chunkLeft = 0, crc = 0;  // the IDAT chunk being read: its data not yet read, its CRC so far
    std::vector<std::uint8_t> in;  // what is read of the chunks' data, for zlib
    // A block of rows: unfiltered to the start, inflated lead bytes on (as
    // InflatePngRows lays them), and the last row of the block before.
    std::vector<std::uint8_t> rows, above;
    std::size_t lead = 0, blockRows = 0, begun = 0, got = 0;  // rows a block; the block's first row; rows in it

    ~State() {
        if (inflating) inflateEnd(&z);
    }

    // The next chunk's header at at: an IDAT's, whose data is then read.
    bool NextIdat() {
        std::uint8_t head[8];
        if (!bytes(at, head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0) return false;
        chunkLeft = Big32(head);
        if (chunkLeft > 0x7FFFFFFFu) return false;
        crc = static_cast<std::uint32_t>(libdeflate_crc32(0, head + 4, 4));
        at += 8;
        return true;
    }

    // More of the data for zlib: from the chunk being read, else the next
    // IDAT (the chunk ended with its CRC checked); false at the run's end.
    bool Fill() {
        while (chunkLeft == 0) {
            std::uint8_t stored[4];
            if (!bytes(at, stored, 4) || Big32(stored) != crc) return false;
            at += 4;
            if (!NextIdat()) return false;
        }
        const std::size_t n = std::min<std::size_t>(chunkLeft, in.size());
        if (!bytes(at, in.data(), n)) return false;
        crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, in.data(), n));
        at += n;
        chunkLeft -= static_cast<std::uint32_t>(n);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        return true;
    }

    // count bytes inflated to out: false where the data ends before them,
    // or is not sound.
    bool Inflate(std::uint8_t* out, std::size_t count) {
        z.next_out = out;
        z.avail_out = static_cast<uInt>(count);
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && !Fill()) return false;
            const int made = inflate(&z, Z_NO_FLUSH);
            if (made == Z_STREAM_END) {
                ended = true;
                return z.avail_out == 0;
            }
            if (made != Z_OK) return false;
        }
        return true;
    }

    bool NextBlock() {
        if (got > 0) {
            above.assign(rows.begin() + static_cast<std::ptrdiff_t>((got - 1) * stride),
                         rows.begin() + static_cast<std::ptrdiff_t>(got * stride));
        }
        begun += got;
        const std::size_t n = std::min(blockRows, height - begun);
        if (n == 0 || ended || !Inflate(rows.data() + lead, n * (stride + 1))) return false;
        if (!Unfilter(static_cast<int>(channels), rows.data(), lead, width, n, RowsFinal{},
                      begun > 0 ? above.data() : nullptr))
            return false;
        got = n;
        return true;
    }
};

PngRowStream::PngRowStream(Bytes bytes, std::uint64_t at, std::uint64_t size, std::size_t width, std::size_t height,
                           int channels)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.bytes = std::move(bytes);
    s.at = at;
    s.size = size;
    s.width = width;
    s.height = height;
    s.channels = static_cast<std::size_t>(channels);
    s.stride = width * s.channels;
    // Blocks of some 128 KiB, in whole runs of the rows Paeth takes at once.
    s.blockRows = std::max<std::size_t>(kRowsAtOnce, (std::size_t{128} << 10) / (s.stride + 1) / kRowsAtOnce * kRowsAtOnce);
    s.lead = LeadOf(s.stride);
    try {
        s.in.resize(std::size_t{64} << 10);
        s.rows.resize(s.lead + s.blockRows * (s.stride + 1));
    } catch (const std::bad_alloc&) {
        s.failed = true;
        return;
    }
    s.inflating = inflateInit(&s.z) == Z_OK;
    s.failed = !s.inflating || !s.NextIdat();
}

PngRowStream::~PngRowStream() = default;

const std::uint8_t* PngRowStream::Row(std::size_t y) {
    State& s = *state_;
    try {
        while (!s.failed && y >= s.begun + s.got) s.failed = !s.NextBlock();
    } catch (const std::bad_alloc&) {
        s.failed = true;  // libpng then reads it, with the memory it has
    }
    if (s.failed || y < s.begun) return nullptr;
    return s.rows.data() + (y - s.begun) * s.stride;
}

bool PngRowStream::Ended() {
    State& s = *state_;
    if (s.failed || s.begun + s.got != s.height) return false;
    // The stream's end (its adler32) right after the last row: asked for one
    // byte more, it ends and gives none.
    std::uint8_t more = 0;
    if (!s.ended && (s.Inflate(&more, 1) || !s.ended)) return false;
    if (s.z.avail_in != 0 || s.chunkLeft != 0) return false;
    std::uint8_t stored[4];
    if (!s.bytes(s.at, stored, 4) || Big32(stored) != s.crc) return false;
    s.at += 4;
    // What follows, as far as InflatePngRows is given it.
    std::vector<std::uint8_t> after(static_cast<std::size_t>(std::min(s.size - std::min(s.size, s.at), kLookedAfterPixels)));
    return s.bytes(s.at, after.data(), after.size()) && OnlyWordsAfter(after, 0);
}

}  // namespace picture
