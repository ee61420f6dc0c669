#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eel/eel.h"
#include "reducer/shrink.h"

namespace host {
namespace {

constexpr OptionSpec kOptions[] = {
    {"dither", "MODE",
     "diffusion (error diffusion, the default), atkinson (Atkinson's: lighter and crisper, for flat areas), none, "
     "ordered (a Bayer pattern: for pixel art, and pictures that will be animated or scrolled), or blue-noise "
     "(ordered too, without the cross-hatch)"},
    {"dither-strength", "PERCENT",
     "how much of its error a diffusing mode passes on, 0 to 100 (default 78 for diffusion, 100 for atkinson)"},
    {"colors", "N", "at most N colours, 2 to 256 (implies --reduce)"},
    {"reduce", nullptr, "send a picture with a palette through the reducer too"},
    {"keep-palette", nullptr,
     "keep a palette picture's indices as they are even where its colours fall together on the X680x0 (by default "
     "such a picture, a grey scan of 256 levels say, is reduced and dithered)"},
    {"fit", "WxH", "shrink a larger picture to fit inside W x H, its shape kept (never enlarged)"},
    {"screen", "WxH",
     "resample the picture for a 256-colour screen of the X680x0, 512x512 or 256x256, whose pixels are 4:3: "
     "it fills the screen as the monitor shows it, its shape kept (no axis enlarged)"},
    {"pixel-aspect", "W:H", "the shape of the box's pixels, width to height (default 1:1 for --fit, 4:3 for --screen)"},
    {"fill", nullptr, "crop the centre of the picture to fill the box (--fit or --screen) instead of fitting inside it"},
    {"background", "#RRGGBB", "the colour that transparency is laid on (default black)"},
    {"x68k-names", nullptr,
     "name each pair as the X680x0 takes it: Shift_JIS of JIS X 0208, 18 + 3 bytes, upper case, no forbidden "
     "characters, unique (without it, a name the X680x0 cannot take gets a note)"},
    {"names", "18.3", "the length of those names: 18.3 (the default), or 8.3 for the tools and drivers that know no more"},
};

const struct {
    reducer::Dither dither;
    const char* name;
} kDithers[] = {
    {reducer::Dither::kDiffusion, "diffusion"},
    {reducer::Dither::kNone, "none"},
    {reducer::Dither::kOrdered, "ordered"},
    {reducer::Dither::kAtkinson, "atkinson"},
    {reducer::Dither::kBlueNoise, "blue-noise"},
};

picture::Result Takes(const std::string& what, const std::string& value) {
    return picture::Result{"takes " + what + ", not " + value};
}

// A whole decimal number in [low, high], nothing before or after it.
bool Number(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::strtoul(text.c_str(), nullptr, 10);
    return out >= low && out <= high;
}

}  // namespace

SaveOptions CommandLineDefaults() {
    return SaveOptions{};
}

SaveOptions PageDefaults() {
    // The page's users convert photographs for the machine: its default is
    // the 512 x 512 screen, where eel-save saves a picture as it is given.
    SaveOptions o;
    o.screenWidth = o.screenHeight = 512;
    return o;
}

const OptionSpec* Options(std::size_t& count) {
    count = sizeof kOptions / sizeof kOptions[0];
    return kOptions;
}

const char* DitherOptionName(reducer::Dither dither) {
    for (const auto& d : kDithers)
        if (d.dither == dither) return d.name;
    return "";
}

picture::Result SetOption(SaveOptions& o, const std::string& name, const std::string& value) {
    // A switch takes no value.
    auto on = [&value](bool& flag) {
        if (!value.empty()) return Takes("no value", value);
        flag = true;
        return picture::Result{};
    };
    if (name == "dither") {
        for (const auto& d : kDithers)
            if (value == d.name) {
                o.dither = d.dither;
                return {};
            }
        return Takes("diffusion, atkinson, none, ordered or blue-noise", value);
    }
    if (name == "dither-strength") {
        unsigned long n = 0;
        if (!Number(value, 0, 100, n)) return Takes("a percentage from 0 to 100", value);
        o.ditherStrength = static_cast<int>(n);
        return {};
    }
    if (name == "colors" || name == "colours") {
        unsigned long n = 0;
        if (!Number(value, 2, 256, n)) return Takes("a number from 2 to 256", value);
        o.colours = static_cast<int>(n);
        o.coloursGiven = true;
        return {};
    }
    if (name == "reduce") return on(o.reduce);
    if (name == "keep-palette") return on(o.keepPalette);
    if (name == "fit") {
        const std::size_t x = value.find_first_of("xX");
        unsigned long w = 0, h = 0;
        const unsigned long side = static_cast<unsigned long>(eel::kMaxSide);
        if (x == std::string::npos || !Number(value.substr(0, x), 1, side, w) ||
            !Number(value.substr(x + 1), 1, side, h))
            return Takes("WIDTHxHEIGHT, for example 768x512, each side from 1 to " + std::to_string(side), value);
        o.fitWidth = w;
        o.fitHeight = h;
        return {};
    }
    if (name == "screen") {
        if (value == "none") {  // as given: no screen (the page's "keep the size")
            o.screenWidth = o.screenHeight = 0;
            return {};
        }
        if (value == "512x512" || value == "256x256") {
            o.screenWidth = o.screenHeight = value[0] == '5' ? 512 : 256;
            return {};
        }
        return Takes("512x512 or 256x256 (the X680x0's 256-colour screens), or none", value);
    }
    if (name == "pixel-aspect") {
        const std::size_t colon = value.find(':');
        unsigned long w = 0, h = 0;
        if (colon == std::string::npos || !Number(value.substr(0, colon), 1, 100, w) ||
            !Number(value.substr(colon + 1), 1, 100, h))
            return Takes("W:H, for example 4:3, each from 1 to 100", value);
        o.aspectWidth = static_cast<unsigned>(w);
        o.aspectHeight = static_cast<unsigned>(h);
        return {};
    }
    if (name == "fill") return on(o.fill);
    if (name == "x68k-names") return on(o.x68kNames);
    if (name == "names") {
        if (value != "8.3" && value != "18.3") return Takes("18.3 or 8.3", value);
        o.eightThree = value == "8.3";
        return {};
    }
    if (name == "background") {
        unsigned r = 0, g = 0, b = 0;
        char extra = 0;
        if (value.size() != 7 || std::sscanf(value.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &extra) != 3 ||
            value.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            return Takes("#RRGGBB, for example #FFFFFF", value);
        o.background = picture::Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b)};
        return {};
    }
    return picture::Result{"is not an option of a save"};
}

picture::Result CheckOptions(const SaveOptions& o) {
    const bool fit = o.fitWidth != 0, screen = o.screenWidth != 0;
    if (fit && screen) return picture::Result{"--screen and --fit exclude each other"};
    if (!fit && !screen && o.fill) return picture::Result{"--fill needs a box: --screen or --fit"};
    if (!fit && !screen && o.aspectWidth != 0) return picture::Result{"--pixel-aspect needs a box: --screen or --fit"};
    if (o.keepPalette && (o.reduce || o.coloursGiven))
        return picture::Result{"--keep-palette excludes --reduce and --colors, which reduce a palette picture"};
    if (o.ditherStrength >= 0 && !reducer::Diffuses(o.dither))
        return picture::Result{"--dither-strength is for the modes that diffuse the error: diffusion or atkinson"};
    return {};
}

Treatment ToTreatment(const SaveOptions& o) {
    Treatment t;
    t.read.background = o.background;
    t.reduce.dither = o.dither;
    t.reduce.strength = o.ditherStrength;
    t.reduce.colours = o.colours;
    t.reduceIndexed = o.reduce || o.coloursGiven;
    t.keepPalette = o.keepPalette;
    const bool screen = o.screenWidth != 0;
    t.fitWidth = screen ? o.screenWidth : o.fitWidth;
    t.fitHeight = screen ? o.screenHeight : o.fitHeight;
    if (o.aspectWidth != 0)
        t.pixelAspect = static_cast<double>(o.aspectWidth) / static_cast<double>(o.aspectHeight);
    else
        t.pixelAspect = screen ? 4.0 / 3.0 : 1.0;
    t.fill = o.fill;
    // What a picture of a size is resampled to, for a reader that can decode
    // it smaller to begin with.
    if (t.fitWidth != 0) {
        const std::size_t boxWidth = t.fitWidth, boxHeight = t.fitHeight;
        const double aspect = t.pixelAspect;
        const bool fill = t.fill;
        t.read.resampledSize = [=](std::size_t w, std::size_t h, std::size_t& toWidth, std::size_t& toHeight) {
            const reducer::Fitted fitted = reducer::FitToBox(w, h, boxWidth, boxHeight, aspect, fill);
            // The whole picture at the scale of the part taken (all of it,
            // but with --fill).
            toWidth = (fitted.width * w + fitted.cropWidth - 1) / fitted.cropWidth;
            toHeight = (fitted.height * h + fitted.cropHeight - 1) / fitted.cropHeight;
        };
        if (!fill) t.read.shrinkRows = reducer::ShrinkRows;
    }
    return t;
}

}  // namespace host
