// WebP, still or animated (its first frame), read with libwebp; its EXIF
// chunk turns it upright and its ICCP chunk's profile converts it to sRGB.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

// The bytes of the first chunk of this kind ("EXIF", "ICCP"); empty when none.
std::vector<std::uint8_t> Chunk(const WebPData& data, const char* kind) {
    std::vector<std::uint8_t> bytes;
    // A null demuxer, as for a file cut short, counts as a file without the chunk, so the caller
    // goes on with empty bytes.
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) return bytes;
    WebPChunkIterator chunk;
    // Chunk numbers start at 1 in libwebp. The iterator points into the demuxer's data, so the
    // bytes are copied before both are let go.
    if (WebPDemuxGetChunk(demux, kind, 1, &chunk)) {
        try {
            bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        } catch (const std::bad_alloc&) {
            // Running out of memory here costs only the chunk: catching it lets the iterator and
            // demuxer below still be freed.
            bytes.clear();
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return bytes;
}

}  // namespace

Result ReadWebp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return Refused("refused-damaged-plain", {"WebP"});
    // Only a view of the caller's bytes: file must stay unchanged until the animation decoder and
    // both Chunk calls are done.
    WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions animOptions;
    WebPAnimDecoderOptionsInit(&animOptions);
    animOptions.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = nullptr;
    int frames = 1;
    std::uint32_t width = static_cast<std::uint32_t>(features.width), height = static_cast<std::uint32_t>(features.height);
    if (features.has_animation) {
        decoder = WebPAnimDecoderNew(&data, &animOptions);
        if (decoder == nullptr) return Refused("refused-damaged-animation", {"WebP"});
        WebPAnimInfo info;
        WebPAnimDecoderGetInfo(decoder, &info);
        width = info.canvas_width;
        height = info.canvas_height;
        frames = static_cast<int>(info.frame_count);
    }
    // Frees the decoder on every return below; for a still picture the pointer is null, which the
    // delete call ignores.
    struct Release {
        WebPAnimDecoder* decoder;
        ~Release() { WebPAnimDecoderDelete(decoder); }
    } release{decoder};
    // Checked before AllocateRgb, so that a header's claimed size is judged before memory is taken
    // for it.
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;
    image.width = width;
    image.height = height;
    Result room = AllocateRgb(image.rgb, width, height);
    if (!room.ok()) return room;
    bool translucent = false;
    // Writes into image.rgb, so it can run only after AllocateRgb. The cast makes the pixel count
    // multiply in size_t, not 32 bits.
    auto flatten = [&](const std::uint8_t* rgba) {
        translucent = FlattenRgba(rgba, static_cast<std::size_t>(width) * height, options.background, image.rgb.data());
    };
    if (decoder != nullptr) {
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        // The frame belongs to the decoder and is not freed here, unlike the WebPDecodeRGBA buffer
        // below.
        if (!WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) return Refused("refused-damaged-animation", {"WebP"});
        flatten(frame);
    } else if (features.has_alpha) {
        int w = 0, h = 0;
        std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
        if (rgba == nullptr) return Refused("refused-damaged-plain", {"WebP"});
        flatten(rgba);
        WebPFree(rgba);
    } else if (WebPDecodeRGBInto(file.data(), file.size(), image.rgb.data(), image.rgb.size(),
                                 static_cast<int>(width * 3)) == nullptr) {
        return Refused("refused-damaged-plain", {"WebP"});
    }
    image.transparencyDropped = translucent;
    // An animation of a single frame loses nothing, so it gets no note; one of 12 frames gets
    // "12".
    if (frames > 1) image.notes.push_back(Note{"note-animated-webp", {std::to_string(frames)}});
    const std::vector<std::uint8_t> profile = Chunk(data, "ICCP");
    ConvertToSrgb(profile.data(), profile.size(), image);
    const std::vector<std::uint8_t> exif = Chunk(data, "EXIF");
    return Orient(image, ExifOrientation(exif.data(), exif.size()));
}

}  // namespace picture
