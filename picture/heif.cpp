// HEIC and AVIF, read with libheif (its primary image, turned as its
// transformations say), laid on the background where it has alpha.
#include <libheif/heif.h>

#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {

Result ReadHeif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image, const char* format) {
    image = Image{};
    const std::string damaged = std::string("damaged ") + format + ": ";
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    struct Release {
        heif_context*& context;
        heif_image_handle*& handle;
        heif_image*& decoded;
        ~Release() {
            if (decoded) heif_image_release(decoded);
            if (handle) heif_image_handle_release(handle);
            if (context) heif_context_free(context);
        }
    } release{context, handle, decoded};
    if (context == nullptr) return Result{"libheif could not start"};
    heif_error error = heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
    if (error.code != heif_error_Ok) return Result{damaged + error.message};
    error = heif_context_get_primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) return Result{damaged + error.message};
    const int width = heif_image_handle_get_width(handle), height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0) return Result{std::string(format) + " picture of no pixels"};
    Result size = CheckDecodable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!size.ok()) return size;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (error.code != heif_error_Ok) return Result{damaged + error.message};
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decoded, heif_channel_interleaved);
    const int h = heif_image_get_height(decoded, heif_channel_interleaved);
    if (plane == nullptr || w <= 0 || h <= 0) return Result{damaged + "no pixels decoded"};
    size = CheckDecodable(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    if (!size.ok()) return size;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    Result room = AllocateRgb(image.rgb, image.width, image.height);
    if (!room.ok()) return room;
    bool translucent = false;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* out = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        if (alpha)
            translucent = FlattenRgba(in, image.width, options.background, out) || translucent;
        else
            std::memcpy(out, in, std::size_t{image.width} * 3);
    }
    image.transparencyDropped = translucent;
    // An ICC profile (not the nclx colour information, which libheif applies).
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
        if (!profile.empty() &&
            heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
            ConvertToSrgb(profile.data(), profile.size(), image);
    }
    return Result{};
}

}  // namespace picture
