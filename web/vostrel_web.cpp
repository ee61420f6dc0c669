// The page's side of a save, compiled to WebAssembly with the plug-in, the
// file formats and the colour reducer: the browser decodes the picture and
// hands over its RGBA pixels; this lays them on the background, treats the
// picture as eel-save does, and saves it through the plug-in's _QVEncode into
// the page's in-memory file system, as every host does.
#include <emscripten.h>
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "plugin/plugin.h"
#include "host/cli.h"
#include "host/host.h"
#include "host/options.h"
#include "host/paths.h"
#include "host/x68k_names.h"
#include "host/xdf.h"
#include "picture/picture.h"
#include "reducer/reducer.h"
#include "reducer/shrink.h"

namespace {

// Tells the page what the save is doing (the worker passes it on).
EM_JS(void, ReportStage, (const char* stage), { postMessage({kind : 'stage', stage : UTF8ToString(stage)}); });
// And how far the reduction is, in percent.
EM_JS(void, ReportProgress, (int percent), { postMessage({kind : 'progress', percent : percent}); });

// The page's session, for the life of its worker: the language it speaks
// in, its options, the names its pairs took and the disks they fill.
struct Session {
    host::Language language = host::Language::kEnglish;
    // The options as the page's fields set them (also to check them), and
    // those of the save under way, taken from them as it starts: a check
    // while a save waits for its question's answer changes nothing of it.
    host::SaveOptions pending = host::PageDefaults();
    host::SaveOptions options = host::PageDefaults();
    // The names the page's pairs have in its ZIP: photo.ECG, then photo~2.ECG ...
    host::BatchNames archiveNames;
    // The disk images being made of the page's pairs, their names and time.
    host::xdf::DiskSet diskSet;
    host::X68kNames diskNames;
    std::time_t diskTime = 0;
};

// What passes between the page's script and the module, a picture at a
// time: what the script writes for the next call, what a call leaves for
// the script to read.
struct Exchange {
    // The last refused option's text (vw_result()), in the page's language.
    std::string lastResult;
    // The next save's RGBA pixels, or a file's bytes (vw_pixels): the save
    // lays them where they are, so that a picture's pixels are held once.
    std::vector<std::uint8_t> given;
    // The colour profile of the next vw_prepare's pixels (vw_profile).
    std::vector<std::uint8_t> givenProfile;
    // The palette of the next vw_encode, written by the page's script.
    std::array<std::uint8_t, 3 * 256> givenPalette{};
    // The picture prepared last (vw_prepare, vw_prepare_file): indexed, to
    // be handed to the plug-in (vw_encode), in this module or another's (a
    // helper worker's).
    picture::Image ready;
    std::array<std::uint8_t, 3 * 256> readyPalette{};
    // The original of a picture the module read, as the view shows it
    // (sRGB, upright, true colour), when the page asks for it: the browser
    // cannot decode every format the module reads.
    std::vector<std::uint8_t> original;
    int originalWidth = 0, originalHeight = 0;
    std::unique_ptr<std::uint8_t[]> preview;  // what the last pair read back shows, RGBA
    // What the last save or preview gave, as the page's script reads it
    // (vw_outcome()): an object of named fields, made here.
    emscripten::val outcome = emscripten::val::object();
};

// The module's one session and exchange; every exported function below is
// a thin binding over them and the host library.
Session session;
Exchange exchange;

emscripten::val Failed(const std::string& why) {
    emscripten::val o = emscripten::val::object();
    o.set("ok", false);
    o.set("error", why);
    return o;
}

// A note or a result's reason in both of the page's languages, in its
// terms: [English, Japanese].
template <class Said>
emscripten::val InBothLanguages(const Said& said) {
    emscripten::val both = emscripten::val::array();
    both.call<void>("push", host::Say(said, host::Language::kEnglish, host::Terms::kPage));
    both.call<void>("push", host::Say(said, host::Language::kJapanese, host::Terms::kPage));
    return both;
}

// Why not, from a result: its text in English (error), and, said by a
// message, in both of the page's languages (said: [English, Japanese]).
emscripten::val Failed(const picture::Result& why) {
    emscripten::val o = Failed(host::Say(why, host::Language::kEnglish, host::Terms::kPage));
    if (why.why.code != nullptr) o.set("said", InBothLanguages(why));
    return o;
}

// The picture's own name, without any folder, as the page's files are named.
std::string BaseName(std::string name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? std::string("picture") : name;
}

}  // namespace

extern "C" {

// Runs the reducer once on a small made-up picture, for every dithering
// mode, when the page opens: the browser first runs the module's code
// compiled quickly and compiles the code that runs much again for speed, so
// that the first picture given runs as fast as the later ones.
EMSCRIPTEN_KEEPALIVE void vw_warm_up() {
    constexpr std::size_t kSide = 192;
    std::vector<std::uint8_t> rgb(kSide * kSide * 3), indices(kSide * kSide);
    for (std::size_t y = 0; y < kSide; ++y)
        for (std::size_t x = 0; x < kSide; ++x) {
            std::uint8_t* p = &rgb[3 * (y * kSide + x)];
            p[0] = static_cast<std::uint8_t>(x * 255 / kSide);
            p[1] = static_cast<std::uint8_t>(y * 255 / kSide);
            p[2] = static_cast<std::uint8_t>((x * y) % 251);
        }
    for (const std::string& mode : host::Choices(*host::FindOption("dither"))) {
        host::SaveOptions chosen;
        (void)host::SetOption(chosen, "dither", mode);
        reducer::Options o;
        o.dither = chosen.dither;
        reducer::Reduce(rgb.data(), kSide, kSide, o, indices.data());
    }
    std::vector<std::uint8_t> smaller(64 * 64 * 3);
    reducer::Shrink(rgb.data(), kSide, kSide, 64, 64, smaller.data());
    // And the laying of the browser's pixels, which each picture starts with.
    for (int round = 0; round < 8; ++round) {
        picture::Image laid;
        (void)picture::FromRgba(std::vector<std::uint8_t>(std::size_t{4} * kSide * kSide, 255), kSide, kSide,
                                picture::ReadOptions{}, laid);
    }
    // And the memory of a save of some megapixels, grown and its pages
    // touched now rather than by the first picture (the module keeps what it
    // has grown to).
    constexpr std::size_t kRoom = std::size_t{32} << 20;
    auto* room = static_cast<volatile std::uint8_t*>(std::malloc(kRoom));
    if (room != nullptr) {
        for (std::size_t i = 0; i < kRoom; i += 4096) room[i] = 1;
        std::free(const_cast<std::uint8_t*>(room));
    }
}

EMSCRIPTEN_KEEPALIVE int vw_max_side() {
    return static_cast<int>(eel::kMaxSide);
}

EMSCRIPTEN_KEEPALIVE double vw_max_pixels() {
    return static_cast<double>(picture::kMaxPixels);
}

EMSCRIPTEN_KEEPALIVE const char* vw_result() {
    return exchange.lastResult.c_str();
}

// The options of the next saves, set one by one from the page's fields by
// the host library's model: 1 when the value is taken, else 0 and vw_result()
// is what the option takes ("takes a number from 2 to 256, not 0").
EMSCRIPTEN_KEEPALIVE void vw_reset_options() {
    session.pending = host::PageDefaults();
}

EMSCRIPTEN_KEEPALIVE int vw_set_option(const char* name, const char* value) {
    const host::Message set = host::SetOption(session.pending, name, value);
    exchange.lastResult = host::Say(set, session.language, host::Terms::kPage);
    return set.empty() ? 1 : 0;
}

// Whether the options set may be taken together: 1, or 0 and vw_result()
// says why not.
EMSCRIPTEN_KEEPALIVE int vw_check_options() {
    const host::Message checked = host::CheckOptions(session.pending);
    exchange.lastResult = host::Say(checked, session.language, host::Terms::kPage);
    return checked.empty() ? 1 : 0;
}

// The language the module's messages are said in: 1 Japanese, 0 English.
EMSCRIPTEN_KEEPALIVE void vw_set_language(int japanese) {
    session.language = japanese ? host::Language::kJapanese : host::Language::kEnglish;
}

// The options of a save as the host library declares them, for the page's
// fields (their ranges and choices): outcome() then holds, by each option's
// name, { kind, low, high, choices }.
EMSCRIPTEN_KEEPALIVE void vw_describe_options() {
    static const char* const kKinds[] = {"switch", "choice", "percent", "number", "box", "screen", "aspect", "colour"};
    emscripten::val all = emscripten::val::object();
    std::size_t count = 0;
    const host::OptionDeclaration* declared = host::Options(count);
    for (std::size_t i = 0; i < count; ++i) {
        emscripten::val one = emscripten::val::object();
        one.set("kind", std::string(kKinds[static_cast<int>(declared[i].kind)]));
        one.set("low", static_cast<double>(declared[i].low));
        one.set("high", static_cast<double>(declared[i].high));
        emscripten::val choices = emscripten::val::array();
        for (const std::string& c : host::Choices(declared[i])) choices.call<void>("push", c);
        one.set("choices", choices);
        all.set(declared[i].name, one);
    }
    exchange.outcome = all;
}

// Whether a picture of width x height cannot be saved with the options set,
// as eel-save refuses it: more pixels than are held, or, once fitted to the
// box (the screen's too), a side an ECG file cannot record. 1: refused.
EMSCRIPTEN_KEEPALIVE int vw_refuses_size(double width, double height) {
    if (!(width >= 0 && height >= 0 && width < 1e12 && height < 1e12)) return 1;
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    if (!picture::CheckDecodable(w, h).ok()) return 1;
    picture::Image probe;
    probe.width = static_cast<std::uint32_t>(w);
    probe.height = static_cast<std::uint32_t>(h);
    return host::CheckSavable(probe, host::ToTreatment(session.pending)).ok() ? 0 : 1;
}

// The picture's size as its file's first bytes give it (PNG, JPEG, GIF,
// BMP, WebP): 1 with outcome() holding width and height, 0 when they do not.
EMSCRIPTEN_KEEPALIVE int vw_stored_size(const std::uint8_t* head, int headSize) {
    std::uint64_t w = 0, h = 0;
    if (!picture::StoredSize(head, headSize > 0 ? static_cast<std::size_t>(headSize) : 0, w, h)) return 0;
    emscripten::val o = emscripten::val::object();
    o.set("width", static_cast<double>(w));
    o.set("height", static_cast<double>(h));
    exchange.outcome = o;
    return 1;
}

// Whether the dithering set passes the error on (and so takes a strength).
EMSCRIPTEN_KEEPALIVE int vw_dither_diffuses() {
    return reducer::Diffuses(session.pending.dither) ? 1 : 0;
}

// Whether the module reads the file whose first bytes are head itself, with
// eel-save's readers (1: PNG, GIF, BMP, TIFF, WebP, and a JPEG that the
// options set keep at its own size; its bytes then go to vw_prepare_file),
// or the browser decodes it (0: a JPEG to be shrunk, HEIC, AVIF and what is
// none of these). Measured (docs/benchmarks.md): the module's whole save of
// a JPEG at its own size takes 1.06 times the browser's, of one shrunk for
// the screen 1.4 to 1.5 times (the browser decodes it smaller on more
// threads); of a WebP 0.93 to 1.04 times, shrunk or not.
EMSCRIPTEN_KEEPALIVE int vw_reads(const std::uint8_t* head, int headSize) {
    const std::size_t size = headSize > 0 ? static_cast<std::size_t>(headSize) : 0;
    switch (picture::FormatOf(head, size)) {
        case picture::Format::kPng:
        case picture::Format::kGif:
        case picture::Format::kBmp:
        case picture::Format::kTiff:
        case picture::Format::kWebp: return 1;
        case picture::Format::kJpeg: {
#ifdef VOSTREL_WEB_MODULE_DECODES
            return 1;  // the benchmark's build of the page: every JPEG
#else
            std::uint32_t w = 0, h = 0;
            if (!picture::JpegStoredSize(head, size, w, h)) return 0;
            const host::Treatment treatment = host::ToTreatment(session.pending);
            return picture::JpegScale(w, h, 1, treatment.read) == 1 && picture::JpegScale(w, h, 6, treatment.read) == 1
                       ? 1
                       : 0;
#endif
        }
        default: return 0;
    }
}

// Whether the JPEG whose first bytes are head carries an RGB or grey
// colour profile that the module converts its colours by (1), as eel-save
// converts them: the browser then decodes it as stored and vw_prepare takes
// the profile, kept from here. 0: the browser's own colour management (no
// profile, or a CMYK one), and none kept.
EMSCRIPTEN_KEEPALIVE int vw_profile(const std::uint8_t* head, int headSize) {
    exchange.givenProfile = picture::EmbeddedRgbProfile(head, headSize > 0 ? static_cast<std::size_t>(headSize) : 0);
    // Converted by the module with the readers (lcms2), which the page loads
    // for it.
    return exchange.givenProfile.empty() ? 0 : 1;
}

// The size to ask the browser's decoder for when the file whose first bytes
// are head is a JPEG that the options set will shrink: a half, a quarter or
// an eighth of its size, as eel-save decodes it smaller. Returns that
// divisor, 1 when it is decoded at its own size, 0 when head is not a JPEG's;
// outcome() then holds the stored size, width and height (before its
// orientation, which is not known here: the divisor is one that suits the
// picture either way up).
EMSCRIPTEN_KEEPALIVE int vw_jpeg_scale(const std::uint8_t* head, int headSize) {
    std::uint32_t w = 0, h = 0;
    if (!picture::JpegStoredSize(head, headSize > 0 ? static_cast<std::size_t>(headSize) : 0, w, h)) return 0;
    const host::Treatment treatment = host::ToTreatment(session.pending);
    const unsigned scale = std::min(picture::JpegScale(w, h, 1, treatment.read), picture::JpegScale(w, h, 6, treatment.read));
    emscripten::val o = emscripten::val::object();
    o.set("width", w);
    o.set("height", h);
    exchange.outcome = o;
    return static_cast<int>(scale);
}

// Room of bytes for the next save's RGBA pixels or file, which the page
// writes into; null when there is not the memory for them. The next save
// takes them, whatever becomes of it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* vw_pixels(double bytes) {
    exchange.given = {};
    if (!(bytes >= 1) || bytes > static_cast<double>(std::numeric_limits<std::size_t>::max())) return nullptr;
    const auto count = static_cast<std::size_t>(bytes);
    // Asked of the allocator first, which says when the memory cannot grow
    // (a vector's failure would end the module).
    void* room = std::malloc(count);
    if (room == nullptr) return nullptr;
    std::free(room);
    exchange.given.resize(count);
    return exchange.given.data();
}

}  // extern "C"

namespace {

// Prepares a picture read (or laid from the browser's pixels) as eel-save
// prepares it: checked, fitted, reduced. 1 when it is ready (vw_prepared);
// outcome() then says what was done, else 0 and why not.
int PrepareRead(picture::Image& image, const host::Treatment& treatment, double started, double laid) {
    exchange.ready = picture::Image{};
    ReportStage("reducing");
    // The picture's own size (before a reader shrank it as it read it).
    const std::uint32_t readWidth = image.fullWidth != 0 ? image.fullWidth : image.width;
    const std::uint32_t readHeight = image.fullHeight != 0 ? image.fullHeight : image.height;
    const host::Ready made = host::MakeReady(image, treatment);
    const double reducedAt = emscripten_get_now();
    const picture::Result& refused = !made.refused.ok() ? made.refused : made.prepared.check;
    if (!refused.ok()) {
        exchange.outcome = Failed(refused);
        return 0;
    }
    const host::Prepared& prepared = made.prepared;
    const std::string done = host::Describe(prepared, image, host::Language::kEnglish, host::Terms::kPage);
    const std::string doneJapanese = host::Describe(prepared, image, host::Language::kJapanese, host::Terms::kPage);
    // The notes said in both of the page's languages, in its terms, so that
    // a switch of language says them again: { key: "said", values: [English,
    // Japanese] }.
    emscripten::val notes = emscripten::val::array();
    std::vector<picture::Note> all = made.readNotes;
    all.insert(all.end(), made.savedNotes.begin(), made.savedNotes.end());
    for (const picture::Note& each : all) {
        emscripten::val note = emscripten::val::object();
        note.set("key", std::string("said"));
        note.set("values", InBothLanguages(each));
        notes.call<void>("push", note);
    }
    emscripten::val o = emscripten::val::object();
    o.set("ok", true);
    o.set("width", image.width);
    o.set("height", image.height);
    o.set("readWidth", readWidth);
    o.set("readHeight", readHeight);
    o.set("done", done);
    o.set("doneJapanese", doneJapanese);
    o.set("reduced", prepared.reduced);
    o.set("shrunk", prepared.shrunk);
    o.set("fromWidth", static_cast<double>(prepared.fromWidth));
    o.set("fromHeight", static_cast<double>(prepared.fromHeight));
    o.set("colours", static_cast<double>(prepared.colours));
    o.set("fitted", prepared.outcome.fitted);
    o.set("shownColours", static_cast<double>(prepared.outcome.shownColours));
    o.set("used", prepared.outcome.used);
    o.set("dither", std::string(host::DitherOptionName(prepared.dither)));
    o.set("screen", session.options.screenWidth != 0);
    o.set("notes", notes);
    // Where the module's time went, in seconds (for the speed benchmark).
    emscripten::val seconds = emscripten::val::object();
    seconds.set("lay", (laid - started) / 1000);
    seconds.set("reduce", (reducedAt - laid) / 1000);
    o.set("seconds", seconds);
    exchange.outcome = o;
    for (std::size_t k = 0; k < 256; ++k) {
        exchange.readyPalette[3 * k] = image.palette[k].red;
        exchange.readyPalette[3 * k + 1] = image.palette[k].green;
        exchange.readyPalette[3 * k + 2] = image.palette[k].blue;
    }
    exchange.ready = std::move(image);
    return 1;
}

void KeepOriginal(const picture::Image& image) {
    exchange.original = {};
    exchange.originalWidth = exchange.originalHeight = 0;
    const std::size_t count = std::size_t{image.width} * image.height;
    if (count == 0) return;
    try {
        exchange.original.resize(count * 4);
    } catch (const std::bad_alloc&) {
        return;  // shown without its original
    }
    for (std::size_t i = 0; i < count; ++i) {
        const picture::Rgb c = image.trueColour()
                                   ? picture::Rgb{image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]}
                                   : image.palette[image.pixels[i]];
        exchange.original[4 * i] = c.red;
        exchange.original[4 * i + 1] = c.green;
        exchange.original[4 * i + 2] = c.blue;
        exchange.original[4 * i + 3] = 255;
    }
    exchange.originalWidth = static_cast<int>(image.width);
    exchange.originalHeight = static_cast<int>(image.height);
}

}  // namespace

extern "C" {

// Prepares the width x height RGBA pixels (rows from the top) that the
// browser decoded, given last (vw_pixels), with the options set, as
// PrepareRead does. fullWidth x fullHeight: the picture's own size, when it
// was decoded smaller (vw_jpeg_scale), else 0 x 0.
EMSCRIPTEN_KEEPALIVE int vw_prepare(int width, int height, int fullWidth, int fullHeight) {
    std::vector<std::uint8_t> rgba = std::move(exchange.given);
    exchange.given = {};
    session.options = session.pending;
    // What can be held; a side past an ECG file's is checked once the size
    // option has fitted it, as eel-save checks it (CheckSavable).
    const picture::Result size =
        picture::CheckDecodable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (width <= 0 || height <= 0 || !size.ok()) {
        exchange.outcome = size.ok() ? Failed(std::string("picture of no pixels")) : Failed(size);
        return 0;
    }
    host::Treatment treatment = host::ToTreatment(session.options);
    treatment.reduce.progress = [](void*, int percent) { ReportProgress(15 + percent * 80 / 100); };
    const double started = emscripten_get_now();
    picture::Image image;
    const picture::Result read = picture::FromRgba(std::move(rgba), static_cast<std::uint32_t>(width),
                                                   static_cast<std::uint32_t>(height), treatment.read, image);
    if (!read.ok()) {
        exchange.outcome = Failed(read);
        return 0;
    }
    if (fullWidth > 0 && fullHeight > 0) {
        image.fullWidth = static_cast<std::uint32_t>(fullWidth);
        image.fullHeight = static_cast<std::uint32_t>(fullHeight);
    }
    // Decoded as stored: its colours converted by its profile (vw_profile).
    std::vector<std::uint8_t> profile = std::move(exchange.givenProfile);
    exchange.givenProfile = {};
#ifdef VOSTREL_WEB_READERS
    if (!profile.empty()) picture::ConvertToSrgb(profile.data(), profile.size(), image);
#endif
    return PrepareRead(image, treatment, started, emscripten_get_now());
}

// Prepares the picture whose whole file was given last (vw_pixels), read by
// eel-save's readers (vw_reads), as vw_prepare does. A TIFF, which browsers
// do not decode, is also kept as read, for the view's original (vw_original).
EMSCRIPTEN_KEEPALIVE int vw_prepare_file() {
    std::vector<std::uint8_t> file = std::move(exchange.given);
    const bool keepOriginal = picture::FormatOf(file.data(), file.size()) == picture::Format::kTiff;
    exchange.given = {};
    exchange.original = {};
    exchange.originalWidth = exchange.originalHeight = 0;
    session.options = session.pending;
    host::Treatment treatment = host::ToTreatment(session.options);
    treatment.reduce.progress = [](void*, int percent) { ReportProgress(15 + percent * 80 / 100); };
    const double started = emscripten_get_now();
    picture::Image image;
    try {
#ifdef VOSTREL_WEB_READERS
        const picture::Result read = picture::ReadPicture(file, treatment.read, image);
#else
        const picture::Result read{"the readers are in vostrel-readers.js"};
#endif
        file = {};
        if (!read.ok()) {
            exchange.outcome = Failed(read);
            return 0;
        }
        if (keepOriginal) KeepOriginal(image);
        const int saved = PrepareRead(image, treatment, started, emscripten_get_now());
        if (saved && !exchange.original.empty()) {
            exchange.outcome.set("originalWidth", exchange.originalWidth);
            exchange.outcome.set("originalHeight", exchange.originalHeight);
        }
        return saved;
    } catch (const std::bad_alloc&) {
        exchange.outcome = Failed(picture::Refused("not-enough-memory"));
        return 0;
    }
}

// The picture prepared last: its indices (width x height, rows from the
// top; its size in the preparation's outcome()) and its palette (256 entries
// of red, green and blue); vw_prepared_done frees them.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vw_prepared_indices() {
    return exchange.ready.pixels.empty() ? nullptr : exchange.ready.pixels.data();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* vw_prepared_palette() {
    return exchange.readyPalette.data();
}

EMSCRIPTEN_KEEPALIVE void vw_prepared_done() {
    exchange.ready = picture::Image{};
}

// Room for the palette of the next vw_encode: 256 entries of red, green
// and blue.
EMSCRIPTEN_KEEPALIVE std::uint8_t* vw_palette() {
    return exchange.givenPalette.data();
}

// Hands the prepared picture given (its width x height indices by
// vw_pixels, its palette by vw_palette) to the plug-in, as every host
// saves, into folder (the page gives each save an empty one of its own),
// named after name. 1 when the pair was written: outcome() then holds the
// files' paths and the pair's names in the page's ZIP (by the host library's
// rule, a name given twice taking ~2); else 0 and why not.
EMSCRIPTEN_KEEPALIVE int vw_encode(const char* folder, const char* name, int width, int height, const char* done,
                                   const char* doneJapanese) {
    picture::Image image;
    image.width = static_cast<std::uint32_t>(width > 0 ? width : 0);
    image.height = static_cast<std::uint32_t>(height > 0 ? height : 0);
    image.pixels = std::move(exchange.given);
    exchange.given = {};
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height) {
        exchange.outcome = Failed("a prepared picture of another size");
        return 0;
    }
    for (std::size_t k = 0; k < 256; ++k)
        image.palette[k] = picture::Rgb{exchange.givenPalette[3 * k], exchange.givenPalette[3 * k + 1], exchange.givenPalette[3 * k + 2]};
    const std::string target = std::string(folder) + "/" + host::ImagePathFor(BaseName(name));
    ReportStage("saving");
    const double started = emscripten_get_now();
    if (host::EncodeAsHost(&_QVEncode, target.c_str(), image) != 1) {
        exchange.outcome = Failed("not saved");
        return 0;
    }
    emscripten::val o = emscripten::val::object();
    o.set("ok", true);
    o.set("image", target);
    o.set("palette", host::PalettePathFor(target));
    const std::string archiveImage = session.archiveNames.FirstFree(host::BaseName(target));
    session.archiveNames.Take(archiveImage, name);
    o.set("archiveImage", archiveImage);
    o.set("archivePalette", host::PalettePathFor(archiveImage));
    // The picture's line in both of the page's languages: what its
    // preparation did (done, doneJapanese: its outcome's), then the pair.
    const std::string imageName = host::BaseName(target), paletteName = host::PalettePathFor(imageName);
    emscripten::val line = emscripten::val::array();
    for (const auto& [inLanguage, said] : {std::pair<host::Language, std::string>{host::Language::kEnglish, done},
                                         {host::Language::kJapanese, doneJapanese}}) {
        const host::Message message =
            said.empty()
                ? host::Message{"saved-size", {imageName, paletteName, std::to_string(width), std::to_string(height), ""}}
                : host::Message{"saved", {said, imageName, paletteName}};
        line.call<void>("push", host::Say(message, inLanguage, host::Terms::kPage));
    }
    o.set("line", line);
    o.set("write", (emscripten_get_now() - started) / 1000);
    exchange.outcome = o;
    return 1;
}

// The original kept by the last vw_prepare_file (RGBA; its size in its
// outcome() as originalWidth x originalHeight), or null; vw_original_done
// frees it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vw_original() {
    return exchange.original.empty() ? nullptr : exchange.original.data();
}

EMSCRIPTEN_KEEPALIVE void vw_original_done() {
    exchange.original = {};
    exchange.originalWidth = exchange.originalHeight = 0;
}

// Reads a saved pair back as the X680x0 shows it, by the same reader as
// eel-view: returns RGBA pixels (width and height in outcome()), or null.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vw_preview(const char* imagePath) {
    std::vector<std::uint8_t> ecg, epl;
    picture::Image image;
    if (!host::ReadFileUpTo(imagePath, eel::kMaxImageFileSize, "noun-image-file", ecg).ok() ||
        !host::ReadFileUpTo(host::PalettePathFor(imagePath), eel::kPaletteFileSize, "noun-palette-file", epl).ok() ||
        !picture::ReadEelPair(ecg, epl, image).ok())
        return nullptr;
    // Each entry's four bytes as one word, a word a pixel; the buffer not
    // cleared first (at 24 megapixels, 96 MB written once, not twice).
    std::uint32_t colours[256];
    for (std::size_t k = 0; k < 256; ++k) {
        const std::uint8_t rgba[4] = {image.palette[k].red, image.palette[k].green, image.palette[k].blue, 255};
        std::memcpy(&colours[k], rgba, 4);
    }
    exchange.preview.reset(new (std::nothrow) std::uint8_t[image.pixels.size() * 4]);
    if (!exchange.preview) return nullptr;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) std::memcpy(&exchange.preview[4 * i], &colours[image.pixels[i]], 4);
    emscripten::val o = emscripten::val::object();
    o.set("width", image.width);
    o.set("height", image.height);
    // Its palette as the X680x0 shows it, 256 entries of red, green, blue.
    std::uint8_t palette[256 * 3];
    for (std::size_t k = 0; k < 256; ++k) {
        palette[3 * k] = image.palette[k].red;
        palette[3 * k + 1] = image.palette[k].green;
        palette[3 * k + 2] = image.palette[k].blue;
    }
    o.set("palette", emscripten::val::global("Uint8Array").new_(emscripten::typed_memory_view(sizeof palette, palette)));
    exchange.outcome = o;
    return exchange.preview.get();
}

// The preview's pixels given back once the page has copied them.
EMSCRIPTEN_KEEPALIVE void vw_preview_done() {
    exchange.preview.reset();
}

// A name of the page's ZIP given back (its result was removed or is saved
// again, which keeps the name it had).
EMSCRIPTEN_KEEPALIVE void vw_release_name(const char* archiveImage) {
    session.archiveNames.Release(archiveImage);
}

// A name of the page's ZIP taken again for the picture named name: a result
// saved again keeps its old pair, and its name, when the new save fails.
EMSCRIPTEN_KEEPALIVE void vw_take_name(const char* archiveImage, const char* name) {
    session.archiveNames.Take(archiveImage, name);
}

// The disk images of the page's pairs, filled in the order given by the
// same code as eel-save's: started anew with the entries' time (seconds,
// taken as UTC), then each pair added by its image file's name.
EMSCRIPTEN_KEEPALIVE void vw_disk_reset(double when) {
    session.diskSet = host::xdf::DiskSet();
    session.diskNames = host::X68kNames();
    session.diskTime = static_cast<std::time_t>(when);
}

// How full the i-th disk image is: its pairs, and its bytes free.
EMSCRIPTEN_KEEPALIVE int vw_disk_pairs(int i) {
    const auto& disks = session.diskSet.Disks();
    return i >= 0 && static_cast<std::size_t>(i) < disks.size() ? static_cast<int>(host::xdf::PairCount(disks[static_cast<std::size_t>(i)])) : 0;
}

EMSCRIPTEN_KEEPALIVE double vw_disk_free(int i) {
    const auto& disks = session.diskSet.Disks();
    return i >= 0 && static_cast<std::size_t>(i) < disks.size() ? static_cast<double>(disks[static_cast<std::size_t>(i)].FreeBytes()) : 0;
}

// 1 when the pair went on a disk; else 0, outcome().said saying why in
// both languages (larger than a disk holds).
EMSCRIPTEN_KEEPALIVE int vw_disk_add(const char* imageName, const std::uint8_t* ecg, int ecgSize,
                                     const std::uint8_t* epl, int eplSize) {
    const std::string stem = host::StemOf(BaseName(imageName));
    const std::vector<std::uint8_t> image(ecg, ecg + ecgSize), palette(epl, epl + eplSize);
    std::size_t disk = 0;
    const picture::Result added = session.diskSet.Add(0, session.diskNames.Unique(stem).sjis, image, palette, session.diskTime, true, disk);
    if (!added.ok()) exchange.outcome = Failed(added);
    return added.ok() ? 1 : 0;
}

}  // extern "C"

// The disk images made, each its bytes (to be copied before the next call).
emscripten::val DiskImages() {
    emscripten::val images = emscripten::val::array();
    for (const host::xdf::Disk& disk : session.diskSet.Disks())
        images.call<void>("push", emscripten::val(emscripten::typed_memory_view(disk.Bytes().size(), disk.Bytes().data())));
    return images;
}

// The name of the n-th disk image of the page's set.
std::string DiskName(int n) {
    return host::xdf::SetMember("vostrel-x68k.xdf", static_cast<std::size_t>(n < 0 ? 0 : n));
}

// The last save's or preview's outcome, as an object.
emscripten::val Outcome() {
    return exchange.outcome;
}

EMSCRIPTEN_BINDINGS(vostrel) {
    emscripten::function("outcome", &Outcome);
    emscripten::function("diskImages", &DiskImages);
    emscripten::function("diskName", &DiskName);
}
