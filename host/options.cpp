/*
 * Turns the text of options into SaveOptions, checks them against each other, and derives the
 * Treatment a save works by. The kOptions table supplies names, ranges and help, and kDithers the
 * spelling of the dithering modes, so lookup, validation and error texts draw on the same data. A
 * front end starts from a default set, passes names and values to SetOption, then calls
 * CheckOptions and last ToTreatment. SetOption judges one option alone, so a conflict between two
 * shows only in CheckOptions.
 */
#include "host/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "eel/eel.h"
#include "reducer/shrink.h"

namespace host {
namespace {

// Every option of a save: its name, what it takes (with the range a number
// takes, which its help and its error say), and its line of help in English
// and in Japanese, where {low} and {high} stand for the range.
constexpr OptionDeclaration kOptions[] = {
    {"dither", "MODE", OptionKind::kChoice, 0, 0,
     "diffusion (error diffusion, the default), atkinson (Atkinson's: lighter and crisper, for flat areas), none, "
     "ordered (a Bayer pattern: for pixel art, and pictures that will be animated or scrolled), or blue-noise "
     "(ordered too, without the cross-hatch)",
     "diffusion（誤差拡散、既定）、atkinson（Atkinson の方式：明るく締まった仕上がりで、平坦な部分向き）、none、"
     "ordered（Bayer パターン：ドット絵や、動かしたりスクロールしたりする画像向き）、blue-noise（ordered と同じく"
     "規則的で、格子模様の出ないもの）"},
    {"dither-strength", "PERCENT", OptionKind::kPercent, 0, 100,
     "how much of its error a diffusing mode passes on, {low} to {high} (default 78 for diffusion, 100 for atkinson)",
     "誤差を拡散する方式が誤差のどれだけを周りに渡すか、{low} から {high}（既定は diffusion で 78、atkinson で 100）"},
    {"colors", "N", OptionKind::kNumber, 2, 256, "at most N colours, {low} to {high} (implies --reduce; also spelt --colours)",
     "色数を N 色以下に、{low} から {high}（--reduce を含みます。--colours とも書けます）"},
    {"reduce", nullptr, OptionKind::kSwitch, 0, 0, "send a picture with a palette through the reducer too",
     "パレットを持つ画像も減色する"},
    {"keep-palette", nullptr, OptionKind::kSwitch, 0, 0,
     "keep a palette picture's indices as they are even where its colours fall together on the X680x0 (by default "
     "such a picture, a grey scan of 256 levels say, is reduced and dithered)",
     "パレットを持つ画像の色番号を、X680x0 で色が重なる場合もそのまま保つ（既定では、256 階調のグレーの"
     "スキャンのようなそうした画像は減色し、ディザをかけます）"},
    {"fit", "WxH", OptionKind::kBox, 1, eel::kMaxSide,
     "shrink a larger picture to fit inside W x H, each side {low} to {high}, its shape kept (never enlarged)",
     "W x H より大きい画像を、形を保ったまま W x H に収まるよう縮小する。各辺 {low} から {high}（拡大はしません）"},
    {"screen", "WxH", OptionKind::kScreen, 0, 0,
     "resample the picture for a 256-colour screen of the X680x0, 512x512 or 256x256, whose pixels are 4:3: "
     "it fills the screen as the monitor shows it, its shape kept (no axis enlarged); none: as given",
     "X680x0 の 256 色の画面（512x512 か 256x256、画素は 4:3）に合わせて画像を再標本化する。モニターでの見え方で"
     "画面に収まり、形は保たれます（どの軸も拡大しません）。none：そのまま"},
    {"pixel-aspect", "W:H", OptionKind::kAspect, 1, 100,
     "the shape of the box's pixels, width to height, each {low} to {high} (default 1:1 for --fit, 4:3 for --screen)",
     "枠の画素の形（幅:高さ）、それぞれ {low} から {high}（既定は --fit で 1:1、--screen で 4:3）"},
    {"fill", nullptr, OptionKind::kSwitch, 0, 0,
     "crop the centre of the picture to fill the box (--fit or --screen) instead of fitting inside it",
     "枠（--fit か --screen）に収める代わりに、画像の中央を切り出して枠を埋める"},
    {"background", "#RRGGBB", OptionKind::kColour, 0, 0, "the colour that transparency is laid on (default black)",
     "透明な部分を置く色（既定は黒）"},
    {"x68k-names", nullptr, OptionKind::kSwitch, 0, 0,
     "name each pair as the X680x0 takes it: Shift_JIS of JIS X 0208, 18 + 3 bytes, upper case, no forbidden "
     "characters, unique (without it, a name the X680x0 cannot take gets a note)",
     "各ペアに X680x0 が受け付ける名前を付ける：JIS X 0208 の Shift_JIS、18 + 3 バイト、大文字、使えない文字"
     "なし、重複なし（指定しなければ、X680x0 が受け付けない名前には注意が出ます）"},
    {"names", "18.3", OptionKind::kChoice, 0, 0,
     "the length of those names: 18.3 (the default), or 8.3 for the tools and drivers that know no more "
     "(with --x68k-names or --disk)",
     "その名前の長さ：18.3（既定）、またはそれより長い名前を扱えないツールやドライバー向けの 8.3（--x68k-names "
     "か --disk と共に）"},
};

// Read in both directions: SetOption goes from name to mode, DitherOptionName from mode to name.
// Choices keeps this order, and a mode left out could be neither set nor named.
const struct {
    reducer::Dither dither;
    const char* name;
} kDithers[] = {
    {reducer::Dither::kDiffusion, "diffusion"},
    {reducer::Dither::kAtkinson, "atkinson"},
    {reducer::Dither::kNone, "none"},
    {reducer::Dither::kOrdered, "ordered"},
    {reducer::Dither::kBlueNoise, "blue-noise"},
};

Message Said(const char* code, std::vector<std::string> args) {
    return Message{code, std::move(args)};
}

// A whole decimal number in [low, high], nothing before or after it.
bool Number(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
    // Nine digits at most, so the value fits an unsigned long of 32 bits without overflow. Leading
    // zeros count towards the nine: "007" is 7, but "0000000007" is refused.
    if (text.empty() || text.size() > 9) return false;
    // strtoul alone would take leading spaces, a sign and trailing text, so each character is
    // checked first.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::strtoul(text.c_str(), nullptr, 10);
    return out >= low && out <= high;
}

// Two numbers in the option's range with a separator between them.
bool Pair(const std::string& text, const char* separators, const OptionDeclaration& declared, unsigned long& a,
          unsigned long& b) {
    // Splits at the first separator; a second one lands in the right half, where Number refuses
    // it: "640x480x2" leaves "480x2". An empty half fails the same way.
    const std::size_t at = text.find_first_of(separators);
    return at != std::string::npos && Number(text.substr(0, at), declared.low, declared.high, a) &&
           Number(text.substr(at + 1), declared.low, declared.high, b);
}

}  // namespace

SaveOptions CommandLineDefaults() {
    return SaveOptions{};
}

SaveOptions PageDefaults() {
    // The page's users convert photographs for the machine: its default is
    // the 512 x 512 screen, where eel-save saves a picture as it is given.
    SaveOptions o;
    // With a screen set from the start, a caller that then sets fit must also set screen to
    // "none", or CheckOptions refuses the two together.
    o.screenWidth = o.screenHeight = 512;
    return o;
}

const OptionDeclaration* FindOption(const std::string& name) {
    for (const OptionDeclaration& declared : kOptions)
        if (name == declared.name) return &declared;
    return nullptr;
}

const OptionDeclaration* Options(std::size_t& count) {
    count = sizeof kOptions / sizeof kOptions[0];
    return kOptions;
}

const char* DitherOptionName(reducer::Dither dither) {
    for (const auto& d : kDithers)
        if (d.dither == dither) return d.name;
    return "";
}

// Chosen by the option's name, not its kind. The modes come from kDithers, but the values of names
// and screen are spelt out again in SetOption, so a change to either list has to be made in both
// places.
std::vector<std::string> Choices(const OptionDeclaration& declared) {
    if (std::strcmp(declared.name, "dither") == 0) {
        std::vector<std::string> names;
        for (const auto& d : kDithers) names.push_back(d.name);
        return names;
    }
    if (std::strcmp(declared.name, "names") == 0) return {"18.3", "8.3"};
    if (std::strcmp(declared.name, "screen") == 0) return {"512x512", "256x256", "none"};
    return {};
}

std::string HelpOf(const OptionDeclaration& declared, Language language) {
    std::string help;
    for (const char* p = language == Language::kJapanese ? declared.helpJapanese : declared.help; *p != '\0'; ++p) {
        if (std::strncmp(p, "{low}", 5) == 0 || std::strncmp(p, "{high}", 6) == 0) {
            const bool low = p[1] == 'l';
            help += std::to_string(low ? declared.low : declared.high);
            // One less than the placeholder's length, since the loop's own ++p takes the last
            // character: 4 for the five of {low}, 5 for the six of {high}. For colors, "{low} to
            // {high}" becomes "2 to 256".
            p += low ? 4 : 5;
            continue;
        }
        help += *p;
    }
    return help;
}

// Each case validates before it writes, so a refused value leaves the options as they were.
// Setting an option again replaces its earlier value, though a switch can only be turned on.
// Messages carry the name as the caller spelt it, "colours" included.
Message SetOption(SaveOptions& o, const std::string& name, const std::string& value) {
    const std::string option = name == "colours" ? "colors" : name;
    const OptionDeclaration* found = FindOption(option);
    if (found == nullptr) return Said("option-unknown", {name});
    const OptionDeclaration& declared = *found;
    auto joined = [&declared] {
        std::string list;
        for (const std::string& c : Choices(declared)) list += (list.empty() ? "" : "|") + c;
        return list;
    };
    unsigned long a = 0, b = 0;
    switch (declared.kind) {
        case OptionKind::kSwitch: {
            if (!value.empty()) return Said("option-no-value", {name, value});
            // x68k-names is the fallback, so a switch added to kOptions needs its own arm here, or
            // it would set x68kNames.
            bool& flag = option == "reduce"         ? o.reduce
                         : option == "keep-palette" ? o.keepPalette
                         : option == "fill"         ? o.fill
                                                    : o.x68kNames;
            flag = true;
            return {};
        }
        case OptionKind::kChoice:
            // An unknown mode runs out of the loop and reaches the error below. A choice other
            // than dither is handled as names, so a further kChoice option would need its own
            // branch.
            if (option == "dither") {
                for (const auto& d : kDithers)
                    if (value == d.name) {
                        o.dither = d.dither;
                        return {};
                    }
            } else if (value == "8.3" || value == "18.3") {
                o.eightThree = value == "8.3";
                return {};
            }
            return Said("option-choice", {name, joined(), value});
        case OptionKind::kPercent:
            if (!Number(value, declared.low, declared.high, a))
                return Said("option-percent", {name, std::to_string(declared.low), std::to_string(declared.high), value});
            o.ditherStrength = static_cast<int>(a);
            return {};
        case OptionKind::kNumber:
            if (!Number(value, declared.low, declared.high, a))
                return Said("option-number", {name, std::to_string(declared.low), std::to_string(declared.high), value});
            o.colours = static_cast<int>(a);
            // The count is 256 by default, so the number alone can't show whether "colors 256" was
            // asked for; this flag does, and ToTreatment then sets reduceIndexed.
            o.coloursGiven = true;
            return {};
        case OptionKind::kBox:
            // The range starts at 1, so a side of 0 is refused and 0 stays free to mean that no
            // box was given.
            if (!Pair(value, "xX", declared, a, b)) return Said("option-box", {name, std::to_string(declared.high), value});
            o.fitWidth = a;
            o.fitHeight = b;
            return {};
        case OptionKind::kScreen:
            if (value == "none") {  // as given: no screen (the page's "keep the size")
                o.screenWidth = o.screenHeight = 0;
                return {};
            }
            if (value == "512x512" || value == "256x256") {
                o.screenWidth = o.screenHeight = value[0] == '5' ? 512 : 256;
                return {};
            }
            return Said("option-screen", {name, value});
        case OptionKind::kAspect:
            // Neither side can be 0, which ToTreatment relies on when it divides width by height.
            if (!Pair(value, ":", declared, a, b)) return Said("option-aspect", {name, std::to_string(declared.high), value});
            o.aspectWidth = static_cast<unsigned>(a);
            o.aspectHeight = static_cast<unsigned>(b);
            return {};
        case OptionKind::kColour: {
            unsigned r = 0, g = 0, bl = 0;
            char extra = 0;
            // %2x also accepts a sign, so "#+1+2+3" has seven characters and yields three numbers;
            // the search for anything but hex digits refuses it. The length test refuses short
            // forms such as "#fff".
            if (value.size() != 7 || std::sscanf(value.c_str(), "#%2x%2x%2x%c", &r, &g, &bl, &extra) != 3 ||
                value.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
                return Said("option-colour", {name, value});
            o.background = picture::Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(bl)};
            return {};
        }
    }
    return Said("option-unknown", {name});
}

Message CheckOptions(const SaveOptions& o) {
    // The width stands for the whole box, since SetOption sets both sides together. The tests
    // below run in order, and only the first conflict is reported.
    const bool fit = o.fitWidth != 0, screen = o.screenWidth != 0;
    if (fit && screen) return Said("options-screen-and-fit", {});
    if (!fit && !screen && o.fill) return Said("options-need-box", {"fill"});
    if (!fit && !screen && o.aspectWidth != 0) return Said("options-need-box", {"pixel-aspect"});
    // Tests coloursGiven and not the count, so keep-palette with "colors 256" is refused although
    // 256 is the default.
    if (o.keepPalette && (o.reduce || o.coloursGiven)) return Said("options-keep-palette", {});
    // A strength of -1 means none was given; 0 counts as given. The modes in the message are those
    // the reducer itself says diffuse.
    if (o.ditherStrength >= 0 && !reducer::Diffuses(o.dither)) {
        std::string modes;
        for (const auto& d : kDithers)
            if (reducer::Diffuses(d.dither)) modes += (modes.empty() ? "" : "|") + std::string(d.name);
        return Said("options-strength", {modes});
    }
    return {};
}

// Expects options that CheckOptions has passed: with both a screen and a fit box, the screen would
// win silently. x68kNames and eightThree are not carried over, so code that names the files has to
// read them from SaveOptions.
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
        // Copied to locals because the lambda is stored in t and outlives this call; it captures
        // these values instead of a whole Treatment.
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
        // With fill, a part of the picture may be cropped away, so the reader gets the target size
        // but no function to shrink rows.
        if (!fill) t.read.shrinkRows = reducer::ShrinkRows;
    }
    return t;
}

}  // namespace host
