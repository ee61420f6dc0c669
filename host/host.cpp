#include "host/host.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "eel/eel.h"
#include "host/options.h"
#include "host/xdf.h"
#include "reducer/shrink.h"

namespace host {

reducer::Fitted SavedFit(const picture::Image& image, const Treatment& t) {
    // Shrunk by its reader already: as it is.
    if (image.resampled) {
        // The crop equals the whole picture, so Prepare neither crops nor shrinks it again.
        reducer::Fitted as;
        as.width = as.cropWidth = image.width;
        as.height = as.cropHeight = image.height;
        return as;
    }
    // No box (0 x 0): FitToBox gives the picture as it is.
    return reducer::FitToBox(image.width, image.height, t.fitWidth, t.fitHeight, t.pixelAspect, t.fill);
}

void SavedSize(const picture::Image& image, const Treatment& t, std::size_t& w, std::size_t& h) {
    const reducer::Fitted f = SavedFit(image, t);
    w = f.width;
    h = f.height;
}

picture::Note ScreenNote(const picture::Image& image, const Treatment& t) {
    constexpr std::uint32_t kScreen = 512;  // the larger of the X680x0's 256-colour screens
    if (!image.trueColour() || t.fitWidth != 0 || (image.width <= kScreen && image.height <= kScreen)) return {};
    return picture::Note{"note-screen", {}};
}

// Tests the size after fitting, so a picture too large as it stands can pass when the box shrinks
// it.
picture::Result CheckSavable(const picture::Image& image, const Treatment& t) {
    std::size_t w, h;
    SavedSize(image, t, w, h);
    return picture::CheckSize(w, h);
}

namespace {

// Whether the entries an indexed picture uses fall together on the X680x0:
// own of their distinct colours on fewer (shown) colour words.
bool PaletteFallsTogether(const picture::Image& image, std::size_t& own, std::size_t& shown) {
    bool used[256] = {};
    for (std::uint8_t v : image.pixels) used[v] = true;
    std::vector<std::uint32_t> colours;
    std::vector<eel::X68Color> words;
    for (std::size_t i = 0; i < 256; ++i) {
        if (!used[i]) continue;
        const picture::Rgb& c = image.palette[i];
        colours.push_back(std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue);
        words.push_back(eel::ToX68Color(c.blue, c.green, c.red));
    }
    std::sort(colours.begin(), colours.end());
    std::sort(words.begin(), words.end());
    own = static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
    shown = static_cast<std::size_t>(std::unique(words.begin(), words.end()) - words.begin());
    return shown < own;
}

}  // namespace

Ready MakeReady(picture::Image& image, const Treatment& treatment, bool onDisk, Language language,
                reducer::Tally* counted) {
    Ready ready;
    ready.readNotes = image.notes;
    const picture::Note screen = ScreenNote(image, treatment);
    if (screen.code != nullptr) ready.readNotes.push_back(screen);
    ready.refused = CheckSavable(image, treatment);
    if (!ready.refused.ok()) return ready;
    std::size_t width, height;
    SavedSize(image, treatment, width, height);
    ready.imageSize = eel::ImageFileSize(width, height);
    const Message tooLarge = onDisk ? xdf::PairTooLarge(ready.imageSize, eel::kPaletteFileSize) : Message{};
    if (!tooLarge.empty()) {
        ready.refused =
            picture::Result{Say(Message{"not-saved", {Say(tooLarge, language, Terms::kCommandLine)}}, language, Terms::kCommandLine)};
        return ready;
    }
    ready.prepared = Prepare(image, treatment, counted);
    if (!ready.prepared.check.ok()) return ready;
    if (ready.prepared.paletteResampled) ready.savedNotes.push_back(picture::Note{"note-palette-resampled", {}});
    const picture::Note collapsed = CollapseNote(ready.prepared);
    if (collapsed.code != nullptr) ready.savedNotes.push_back(collapsed);
    return ready;
}

picture::Note CollapseNote(const Prepared& prepared) {
    if (prepared.collapsedFrom == 0) return {};
    return picture::Note{"note-palette-collapsed",
                         {std::to_string(prepared.collapsedFrom), std::to_string(prepared.collapsedTo)}};
}

picture::ReadOptions CountedAsRead(const Treatment& treatment, reducer::Tally& tally) {
    picture::ReadOptions options = treatment.read;
    // Where it can pay: the counts' threads on processors of their own, the
    // picture counted at the size it is read.
    if (treatment.reduce.threads == 1 || treatment.fitWidth != 0 || reducer::Processors() < 2) return options;
    options.rowsFinal = [&tally](const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t rows) {
        if (rgb == nullptr)
            tally.Drop();
        else if (rows == 0)
            tally.Start(rgb, width, height);
        else
            tally.Final(rows);
    };
    return options;
}

Prepared Prepare(picture::Image& image, const Treatment& t, reducer::Tally* counted) {
    Prepared done;
    done.dither = t.reduce.dither;
    // The picture's own size, also when it was decoded smaller for the box.
    done.fromWidth = image.fullWidth != 0 ? image.fullWidth : image.width;
    done.fromHeight = image.fullWidth != 0 ? image.fullHeight : image.height;
    const reducer::Fitted fit = SavedFit(image, t);
    const std::size_t w = fit.width, h = fit.height;
    done.cropped = fit.cropWidth != image.width || fit.cropHeight != image.height;
    done.shrunk = done.cropped || w != image.width || h != image.height || image.resampled;
    // Counted as read, but not what is reduced: stopped before the pixels change.
    if (counted != nullptr && (done.shrunk || !image.trueColour())) counted->Drop();
    if (!image.trueColour() && !done.shrunk && !t.reduceIndexed) {
        // A palette whose colours stay apart on the X680x0 keeps its indices;
        // one whose colours fall together (a grey scan's 256 levels on 32)
        // would be banded as it stands: it is reduced, and dithered.
        std::size_t own = 0, shown = 0;
        if (t.keepPalette || !PaletteFallsTogether(image, own, shown)) return done;
        done.collapsedFrom = own;
        done.collapsedTo = shown;
    }
    done.reduced = true;
    done.paletteResampled = !image.trueColour() && done.shrunk;
    // An indexed picture: its palette's colours, to be resampled or reduced.
    done.check = picture::ToTrueColour(image);
    if (!done.check.ok()) return done;
    if (done.cropped) {
        // The centre that fills the box, row by row into a picture of its own.
        std::vector<std::uint8_t> crop(fit.cropWidth * fit.cropHeight * 3);
        for (std::size_t y = 0; y < fit.cropHeight; ++y)
            std::memcpy(&crop[y * fit.cropWidth * 3], &image.rgb[((fit.cropY + y) * image.width + fit.cropX) * 3],
                        fit.cropWidth * 3);
        image.rgb = std::move(crop);
        image.width = static_cast<std::uint32_t>(fit.cropWidth);
        image.height = static_cast<std::uint32_t>(fit.cropHeight);
    }
    if (w != image.width || h != image.height) {
        std::vector<std::uint8_t> smaller(w * h * 3);
        reducer::Shrink(image.rgb.data(), image.width, image.height, w, h, smaller.data());
        image.rgb = std::move(smaller);
        image.width = static_cast<std::uint32_t>(w);
        image.height = static_cast<std::uint32_t>(h);
    }
    // The indices written over the pixels: no second buffer of the picture's size.
    done.outcome = reducer::Reduce(image.rgb.data(), image.width, image.height, t.reduce, image.rgb.data(), counted);
    done.colours = done.outcome.colours;
    if (done.outcome.refused != nullptr) {
        done.check = picture::Result{std::string("not reduced: ") + done.outcome.refused};
        return done;
    }
    image.rgb.resize(std::size_t{image.width} * image.height);
    image.pixels.swap(image.rgb);
    image.rgb.clear();
    image.rgb.shrink_to_fit();
    image.palette = done.outcome.palette;
    return done;
}

std::string Describe(const Prepared& p, const picture::Image& image, Language language, Terms terms) {
    if (!p.reduced) return {};
    auto say = [&](const char* code, std::vector<std::string> args) { return Say(Message{code, std::move(args)}, language, terms); };
    const std::string w = std::to_string(image.width), h = std::to_string(image.height);
    std::string line = p.shrunk ? say(p.cropped ? "done-cropped" : "done-shrunk",
                                      {std::to_string(p.fromWidth), std::to_string(p.fromHeight), w, h})
                                : say("done-size", {w, h});
    if (p.outcome.fitted)
        return line + say("done-fitted", {std::to_string(p.colours), std::to_string(p.outcome.shownColours)});
    const std::string mode = say(("dither-" + std::string(DitherOptionName(p.dither))).c_str(), {});
    return line + say("done-reduced", {std::to_string(p.colours), std::to_string(p.outcome.used), mode});
}

// The rows are turned over in image itself and not turned back, so its pixels are bottom-up on
// return.
std::int32_t EncodeAsHost(EncodeFunction encode, const char* target, picture::Image& image) {
    eel::HostBitmap bitmap{};
    bitmap.header.size = sizeof bitmap.header;
    bitmap.header.width = static_cast<std::int32_t>(image.width);
    bitmap.header.height = static_cast<std::int32_t>(image.height);
    bitmap.header.planes = 1;
    bitmap.header.bitCount = 8;
    bitmap.header.sizeImage = static_cast<std::uint32_t>(image.pixels.size());
    bitmap.header.clrUsed = eel::kPaletteEntries;
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i)
        bitmap.palette[i] = eel::RgbQuad{image.palette[i].blue, image.palette[i].green, image.palette[i].red, 0};
    // The host's buffer runs bottom-up: the rows turned over in place.
    const std::size_t w = image.width;
    std::vector<std::uint8_t> row(w);
    // A height of 5 swaps rows 0 and 4, then 1 and 3; the middle row stays where it is.
    for (std::size_t y = 0; y < image.height / 2; ++y) {
        std::uint8_t* top = image.pixels.data() + y * w;
        std::uint8_t* bottom = image.pixels.data() + (image.height - 1 - y) * w;
        std::memcpy(row.data(), top, w);
        std::memcpy(top, bottom, w);
        std::memcpy(bottom, row.data(), w);
    }
    // The record holds the addresses of these two pointers, so both have to live until encode
    // returns.
    const eel::HostBitmap* header = &bitmap;
    const std::uint8_t* pixels = image.pixels.data();
    const EncodeRecord record{kEncodeRecordSize, {0, 0, 0, 0}, &header, &pixels};
    return encode(target, &record);
}

}  // namespace host
