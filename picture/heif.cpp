// HEIC and AVIF, read with libheif (its primary image, turned as its
// transformations say), laid on the background where it has alpha.
//
// libheif is loaded the first time a HEIF file is read, not with the
// program: with the decoders it brings (libde265 builds its tables as it
// loads) it took every run of eel-save and eel-view some 5 ms, most of which
// read no HEIF file.
#include <dlfcn.h>
#include <libheif/heif.h>

#include <cstring>
#include <new>
#include <string>

#include "picture/readers.h"

namespace picture {
namespace {

// The functions of libheif this reader calls.
struct Heif {
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) read_from_memory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primary_image_handle = nullptr;
    decltype(&heif_image_handle_get_width) handle_width = nullptr;
    decltype(&heif_image_handle_get_height) handle_height = nullptr;
    decltype(&heif_image_handle_has_alpha_channel) has_alpha = nullptr;
    decltype(&heif_image_handle_get_color_profile_type) profile_type = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile_size) profile_size = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile) profile = nullptr;
    decltype(&heif_image_handle_get_nclx_color_profile) nclx = nullptr;
    decltype(&heif_nclx_color_profile_free) nclx_free = nullptr;
    decltype(&heif_image_handle_release) handle_release = nullptr;
    decltype(&heif_decode_image) decode_image = nullptr;
    decltype(&heif_image_get_plane_readonly) plane = nullptr;
    decltype(&heif_image_get_width) image_width = nullptr;
    decltype(&heif_image_get_height) image_height = nullptr;
    decltype(&heif_image_release) image_release = nullptr;
    bool loaded = false;
};

// libheif, loaded once (by the name of the version built against); not
// loaded, when it or a function is missing.
const Heif& Library() {
    static const Heif heif = [] {
        Heif h;
        void* library = dlopen(VOSTREL_HEIF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return h;
        bool all = true;
        auto take = [&](auto& function, const char* name) {
            void* address = dlsym(library, name);
            std::memcpy(&function, &address, sizeof function);
            all = all && address != nullptr;
        };
        take(h.context_alloc, "heif_context_alloc");
        take(h.context_free, "heif_context_free");
        take(h.read_from_memory, "heif_context_read_from_memory_without_copy");
        take(h.primary_image_handle, "heif_context_get_primary_image_handle");
        take(h.handle_width, "heif_image_handle_get_width");
        take(h.handle_height, "heif_image_handle_get_height");
        take(h.has_alpha, "heif_image_handle_has_alpha_channel");
        take(h.profile_type, "heif_image_handle_get_color_profile_type");
        take(h.profile_size, "heif_image_handle_get_raw_color_profile_size");
        take(h.profile, "heif_image_handle_get_raw_color_profile");
        take(h.nclx, "heif_image_handle_get_nclx_color_profile");
        take(h.nclx_free, "heif_nclx_color_profile_free");
        take(h.handle_release, "heif_image_handle_release");
        take(h.decode_image, "heif_decode_image");
        take(h.plane, "heif_image_get_plane_readonly");
        take(h.image_width, "heif_image_get_width");
        take(h.image_height, "heif_image_get_height");
        take(h.image_release, "heif_image_release");
        h.loaded = all;
        return h;
    }();
    return heif;
}

// The boxes of an ISO base media file, walked without trusting their sizes.
struct Box {
    char type[5] = {};
    std::size_t body = 0, end = 0;  // the box's contents, after its header
};

// The big-endian number of bytes bytes at from (within the file: checked
// by the caller).
std::uint64_t BigEndian(const std::vector<std::uint8_t>& file, std::size_t from, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | file[from + static_cast<std::size_t>(i)];
    return v;
}

bool NextBox(const std::vector<std::uint8_t>& file, std::size_t at, std::size_t limit, Box& box) {
    if (limit > file.size() || at + 8 > limit) return false;
    std::uint64_t size = BigEndian(file, at, 4);
    std::memcpy(box.type, &file[at + 4], 4);
    box.body = at + 8;
    if (size == 1) {
        if (at + 16 > limit) return false;
        size = BigEndian(file, at + 8, 8);
        box.body = at + 16;
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < box.body - at || size > limit - at) return false;
    box.end = at + static_cast<std::size_t>(size);
    return true;
}

bool FindBox(const std::vector<std::uint8_t>& file, std::size_t from, std::size_t limit, const char* type, Box& found) {
    Box box;
    for (std::size_t at = from; NextBox(file, at, limit, box); at = box.end)
        if (std::memcmp(box.type, type, 4) == 0) {
            found = box;
            return true;
        }
    return false;
}

// What a HEIF file holds that libheif 1.15 does not read, named: a compact
// file (its 'mini' box in place of 'meta'), or a primary item of
// uncompressed samples ('unci'). ok for anything else.
Result Unread(const std::vector<std::uint8_t>& file) {
    Box meta, box;
    if (FindBox(file, 0, file.size(), "mini", box))
        return Refused("refused-compact-heif");
    if (!FindBox(file, 0, file.size(), "meta", meta) || meta.body + 4 > meta.end) return {};
    const std::size_t children = meta.body + 4;  // after version and flags
    Box pitm, iinf;
    if (!FindBox(file, children, meta.end, "pitm", pitm) || !FindBox(file, children, meta.end, "iinf", iinf)) return {};
    const int idBytes = pitm.body + 4 <= pitm.end && file[pitm.body] == 0 ? 2 : 4;
    if (pitm.body + 4 + static_cast<std::size_t>(idBytes) > pitm.end) return {};
    const std::uint64_t primary = BigEndian(file, pitm.body + 4, idBytes);
    if (iinf.body + 4 > iinf.end) return {};
    const std::size_t entries = iinf.body + 4 + (file[iinf.body] == 0 ? 2 : 4);
    Box infe;
    for (std::size_t at = entries; NextBox(file, at, iinf.end, infe); at = infe.end) {
        if (std::memcmp(infe.type, "infe", 4) != 0 || infe.body + 4 > infe.end) continue;
        const std::uint8_t version = file[infe.body];
        if (version < 2) continue;
        const int bytes = version == 2 ? 2 : 4;
        const std::size_t typeAt = infe.body + 4 + static_cast<std::size_t>(bytes) + 2;
        if (typeAt + 4 > infe.end || BigEndian(file, infe.body + 4, bytes) != primary) continue;
        if (std::memcmp(&file[typeAt], "unci", 4) == 0)
            return Refused("refused-uncompressed-heif");
    }
    return {};
}

}  // namespace

Result ReadHeif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image, const char* format) {
    image = Image{};
    const Heif& heif = Library();
    if (!heif.loaded) return Refused("refused-needs-libheif", {format, VOSTREL_HEIF_LIBRARY});
    heif_context* context = heif.context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    struct Release {
        const Heif& heif;
        heif_context*& context;
        heif_image_handle*& handle;
        heif_image*& decoded;
        ~Release() {
            if (decoded) heif.image_release(decoded);
            if (handle) heif.handle_release(handle);
            if (context) heif.context_free(context);
        }
    } release{heif, context, handle, decoded};
    if (context == nullptr) return Result{"libheif could not start"};
    const Result unread = Unread(file);
    if (!unread.ok()) return unread;
    heif_error error = heif.read_from_memory(context, file.data(), file.size(), nullptr);
    if (error.code != heif_error_Ok) return Refused("refused-damaged", {format, error.message});
    error = heif.primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) return Refused("refused-damaged", {format, error.message});
    const int width = heif.handle_width(handle), height = heif.handle_height(handle);
    if (width <= 0 || height <= 0) return Result{std::string(format) + " picture of no pixels"};
    Result size = CheckDecodable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!size.ok()) return size;
    // Its colours: an ICC profile, else its code points (libheif applies
    // their matrix, not their primaries or curve).
    const heif_color_profile_type type = heif.profile_type(handle);
    std::vector<std::uint8_t> profile;
    heif_color_profile_nclx* nclx = nullptr;
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        profile.resize(heif.profile_size(handle));
        if (!profile.empty() && heif.profile(handle, profile.data()).code != heif_error_Ok) profile.clear();
    } else {
        // libheif may fill in a profile and still return an error (code
        // points it does not know): what it made is freed either way, and
        // only one it read is taken.
        const bool read = heif.nclx(handle, &nclx).code == heif_error_Ok && nclx != nullptr;
        const unsigned primaries = read ? nclx->color_primaries : 0, transfer = read ? nclx->transfer_characteristics : 0;
        if (nclx != nullptr) heif.nclx_free(nclx);
        CicpColours colours = read ? FromCicp(primaries, transfer) : CicpColours{};
        if (colours.highDynamicRange != nullptr) return Refused("refused-hdr", {format, colours.highDynamicRange});
        if (colours.unknown)
            image.notes.push_back(Note{"note-cicp-unknown", {std::to_string(primaries), std::to_string(transfer)}});
        profile = std::move(colours.profile);
    }
    const bool alpha = heif.has_alpha(handle) != 0;
    error = heif.decode_image(handle, &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (error.code != heif_error_Ok) return Refused("refused-damaged", {format, error.message});
    int stride = 0;
    const std::uint8_t* plane = heif.plane(decoded, heif_channel_interleaved, &stride);
    const int w = heif.image_width(decoded, heif_channel_interleaved);
    const int h = heif.image_height(decoded, heif_channel_interleaved);
    if (plane == nullptr || w <= 0 || h <= 0) return Refused("refused-damaged", {format, "no pixels decoded"});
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
    if (!profile.empty()) ConvertToSrgb(profile.data(), profile.size(), image);
    return Result{};
}

}  // namespace picture
