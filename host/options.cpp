#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eel/eel.h"

namespace host {
namespace {

constexpr OptionSpec kOptions[] = {
    {"dither", "MODE",
     "diffusion (error diffusion, the default), none, or ordered (a Bayer pattern: for pixel art, and pictures "
     "that will be animated or scrolled)"},
    {"colors", "N", "at most N colours, 2 to 256 (implies --reduce)"},
    {"reduce", nullptr, "send a picture with a palette through the reducer too"},
    {"fit", "WxH", "shrink a larger picture to fit inside W x H, its shape kept (never enlarged)"},
    {"background", "#RRGGBB", "the colour that transparency is laid on (default black)"},
};

const struct {
    reducer::Dither dither;
    const char* name;
} kDithers[] = {
    {reducer::Dither::kDiffusion, "diffusion"},
    {reducer::Dither::kNone, "none"},
    {reducer::Dither::kOrdered, "ordered"},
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
    return SaveOptions{};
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
    if (name == "dither") {
        for (const auto& d : kDithers)
            if (value == d.name) {
                o.dither = d.dither;
                return {};
            }
        return Takes("diffusion, none or ordered", value);
    }
    if (name == "colors" || name == "colours") {
        unsigned long n = 0;
        if (!Number(value, 2, 256, n)) return Takes("a number from 2 to 256", value);
        o.colours = static_cast<int>(n);
        o.coloursGiven = true;
        return {};
    }
    if (name == "reduce") {
        if (!value.empty()) return Takes("no value", value);
        o.reduce = true;
        return {};
    }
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

Treatment ToTreatment(const SaveOptions& o) {
    Treatment t;
    t.read.background = o.background;
    t.read.fitWidth = o.fitWidth;
    t.read.fitHeight = o.fitHeight;
    t.reduce.dither = o.dither;
    t.reduce.colours = o.colours;
    t.reduceIndexed = o.reduce || o.coloursGiven;
    t.fitWidth = o.fitWidth;
    t.fitHeight = o.fitHeight;
    return t;
}

}  // namespace host
