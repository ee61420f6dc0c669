// Colour profiles: a picture with an embedded ICC profile is converted to
// sRGB with LittleCMS (perceptual intent) before it is reduced, as a browser
// shows it.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "picture/readers.h"

namespace picture {
namespace {

// lcms2 reports through a context's handler; its text is not needed: a
// profile it cannot use is a note of our own.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

struct Lcms {
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE from = nullptr, srgb = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~Lcms() {
        if (transform) cmsDeleteTransform(transform);
        if (from) cmsCloseProfile(from);
        if (srgb) cmsCloseProfile(srgb);
        if (context) cmsDeleteContext(context);
    }
};

std::string Description(cmsHPROFILE profile) {
    char text[200] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    std::string name = n > 0 ? std::string(text) : std::string();
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return name.empty() ? "without a name" : name;
}

// An RGB profile of white and primaries (x, y each: white, red, green, blue)
// and one curve, named for the note; empty when lcms2 cannot make it.
std::vector<std::uint8_t> RgbProfile(const double* xy, const std::function<cmsToneCurve*(cmsContext)>& curve,
                                     const char* name) {
    Lcms lcms;
    if (lcms.context == nullptr) return {};
    cmsSetLogErrorHandlerTHR(lcms.context, Quiet);
    const cmsCIExyY white{xy[0], xy[1], 1.0};
    const cmsCIExyYTRIPLE primaries{{xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}, {xy[6], xy[7], 1.0}};
    cmsToneCurve* tone = curve(lcms.context);
    if (tone == nullptr) return {};
    cmsToneCurve* curves[3] = {tone, tone, tone};
    lcms.from = cmsCreateRGBProfileTHR(lcms.context, &white, &primaries, curves);
    cmsFreeToneCurve(tone);
    if (lcms.from == nullptr) return {};
    if (cmsMLU* text = cmsMLUalloc(lcms.context, 1)) {
        cmsMLUsetASCII(text, "en", "US", name);
        cmsWriteTag(lcms.from, cmsSigProfileDescriptionTag, text);
        cmsMLUfree(text);
    }
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(lcms.from, nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> profile(size);
    if (!cmsSaveProfileToMem(lcms.from, profile.data(), &size)) return {};
    return profile;
}

// sRGB's (and BT.709's) white and primaries, x and y each: white, red,
// green, blue.
constexpr double kSrgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

}  // namespace

std::vector<std::uint8_t> ProfileFromGamma(double gamma, const double* chromaticities) {
    constexpr double kSrgbGamma = 1 / 2.2;
    if (gamma == 0 && chromaticities == nullptr) return {};
    if (gamma == 0) gamma = kSrgbGamma;
    if (!(gamma > 0.01 && gamma < 100)) return {};  // a gamma no picture has
    const double* xy = chromaticities != nullptr ? chromaticities : kSrgb;
    bool srgb = std::abs(gamma - kSrgbGamma) <= 0.01 * kSrgbGamma;
    for (int i = 0; i < 8 && srgb; ++i) srgb = std::abs(xy[i] - kSrgb[i]) <= 0.01;
    if (srgb) return {};
    // Its name for the note: what the file said.
    char name[96];
    std::snprintf(name, sizeof name, "gAMA %.5f%s", gamma, chromaticities != nullptr ? " and cHRM" : "");
    return RgbProfile(xy, [gamma](cmsContext c) { return cmsBuildGamma(c, 1.0 / gamma); }, name);
}

CmykToSrgb::~CmykToSrgb() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_ != nullptr) cmsDeleteContext(static_cast<cmsContext>(context_));
}

bool CmykToSrgb::Open(const std::uint8_t* profile, std::size_t size, bool inverted) {
    if (profile == nullptr || size == 0 || transform_ != nullptr) return false;
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (context == nullptr) return false;
    context_ = context;
    cmsSetLogErrorHandlerTHR(context, Quiet);
    cmsHPROFILE from = cmsOpenProfileFromMemTHR(context, profile, static_cast<cmsUInt32Number>(size));
    if (from == nullptr) return false;
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    if (cmsGetColorSpace(from) == cmsSigCmykData && srgb != nullptr) {
        name_ = Description(from);
        transform_ = cmsCreateTransformTHR(context, from, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_RGB_8,
                                           INTENT_PERCEPTUAL, 0);
    }
    cmsCloseProfile(from);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    return transform_ != nullptr;
}

void CmykToSrgb::Row(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t count) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, static_cast<cmsUInt32Number>(count));
}

Note CmykToSrgb::Said() const {
    return Note{"note-cmyk-profile", {name_}};
}

CicpColours FromCicp(unsigned primaries, unsigned transfer) {
    // H.273's tables: white, red, green and blue (x, y).
    struct Primaries {
        unsigned code;
        const char* name;
        double xy[8];
    };
    static const Primaries kPrimaries[] = {
        {1, "BT.709", {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06}},
        {4, "BT.470 M", {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08}},
        {5, "BT.470 B/G", {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}},
        {6, "BT.601", {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},
        {7, "SMPTE 240M", {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}},
        {8, "generic film", {0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049}},
        {9, "BT.2020", {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}},
        {11, "DCI-P3", {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},
        {12, "Display P3", {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}},
        {22, "EBU 3213", {0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077}},
    };
    // The curves, from the coded value to light. BT.709's family (1, 6, 14,
    // 15) is shown by browsers with sRGB's curve, and so it is here.
    struct Transfer {
        unsigned code;
        const char* name;
        cmsToneCurve* (*curve)(cmsContext);
    };
    static const Transfer kTransfers[] = {
        {13, "sRGB", nullptr},
        {1, "BT.709", nullptr},
        {6, "BT.601", nullptr},
        {14, "BT.2020", nullptr},
        {15, "BT.2020", nullptr},
        {4, "gamma 2.2", [](cmsContext c) { return cmsBuildGamma(c, 2.2); }},
        {5, "gamma 2.8", [](cmsContext c) { return cmsBuildGamma(c, 2.8); }},
        {8, "linear", [](cmsContext c) { return cmsBuildGamma(c, 1.0); }},
        {7, "SMPTE 240M",
         [](cmsContext c) {
             const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913};
             return cmsBuildParametricToneCurve(c, 4, p);
         }},
    };
    auto srgbCurve = [](cmsContext c) {
        const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return cmsBuildParametricToneCurve(c, 4, p);
    };
    CicpColours colours;
    if (transfer == 16 || transfer == 18) {
        colours.highDynamicRange = transfer == 16 ? "PQ" : "HLG";
        return colours;
    }
    const Primaries* p = nullptr;
    for (const Primaries& entry : kPrimaries)
        if (entry.code == primaries) p = &entry;
    const Transfer* t = nullptr;
    for (const Transfer& entry : kTransfers)
        if (entry.code == transfer) t = &entry;
    const bool srgbPrimaries = primaries == 1 || primaries == 2;  // 2: unspecified
    const bool srgbTransfer = transfer == 2 || (t != nullptr && t->curve == nullptr);
    if ((!srgbPrimaries && p == nullptr) || (!srgbTransfer && t == nullptr)) {
        colours.unknown = true;
        return colours;
    }
    if (srgbPrimaries && srgbTransfer) return colours;
    char name[96];
    std::snprintf(name, sizeof name, "%s primaries, %s transfer", p != nullptr ? p->name : "sRGB",
                  t != nullptr ? t->name : "sRGB");
    colours.profile = RgbProfile(p != nullptr ? p->xy : kSrgb, srgbTransfer ? +srgbCurve : t->curve, name);
    return colours;
}

namespace {

// What an embedded profile does to a picture's colours: none; one that
// cannot be read, is not of RGB or grey, or cannot be used (each said in a
// note); one that maps every colour to itself; or one that converts them,
// with lcms's transform to sRGB.
enum class ProfileUse { kNone, kUnreadable, kNotRgb, kUnusable, kIdentity, kConverts };

ProfileUse OpenProfile(const std::uint8_t* profile, std::size_t size, Lcms& lcms, std::string& name) {
    if (profile == nullptr || size == 0 || lcms.context == nullptr) return ProfileUse::kNone;
    cmsSetLogErrorHandlerTHR(lcms.context, Quiet);
    lcms.from = cmsOpenProfileFromMemTHR(lcms.context, profile, static_cast<cmsUInt32Number>(size));
    if (lcms.from == nullptr) return ProfileUse::kUnreadable;
    name = Description(lcms.from);
    const cmsColorSpaceSignature space = cmsGetColorSpace(lcms.from);
    if (space != cmsSigRgbData && space != cmsSigGrayData) return ProfileUse::kNotRgb;
    lcms.srgb = cmsCreate_sRGBProfileTHR(lcms.context);
    const bool grey = space == cmsSigGrayData;
    // A grey profile takes one channel of three: grey pixels are read with
    // red, green and blue equal.
    const cmsUInt32Number input =
        grey ? COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2) : TYPE_RGB_8;
    if (lcms.srgb != nullptr)
        lcms.transform =
            cmsCreateTransformTHR(lcms.context, lcms.from, input, lcms.srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (lcms.transform == nullptr) return ProfileUse::kUnusable;
    // A profile that maps every colour to itself (sRGB under another name)
    // changes nothing: the pixels are kept exactly.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const std::uint8_t in[3] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(grey ? r : g),
                                            static_cast<std::uint8_t>(grey ? r : b)};
                std::uint8_t out[3];
                cmsDoTransform(lcms.transform, in, out, 1);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(out[c] - in[c]) > 1) return ProfileUse::kConverts;
            }
    return ProfileUse::kIdentity;
}

}  // namespace

bool KeepsPixels(const std::uint8_t* profile, std::size_t size) {
    Lcms lcms;
    std::string name;
    return OpenProfile(profile, size, lcms, name) != ProfileUse::kConverts;
}

void ConvertToSrgb(const std::uint8_t* profile, std::size_t size, Image& image) {
    Lcms lcms;
    std::string name;
    switch (OpenProfile(profile, size, lcms, name)) {
        case ProfileUse::kNone:
        case ProfileUse::kIdentity:
            return;
        case ProfileUse::kUnreadable:
            image.notes.push_back(Note{"note-profile-unreadable", {}});
            return;
        case ProfileUse::kNotRgb:
            image.notes.push_back(Note{"note-profile-not-rgb", {name}});
            return;
        case ProfileUse::kUnusable:
            image.notes.push_back(Note{"note-profile-unusable", {name}});
            return;
        case ProfileUse::kConverts:
            break;
    }
    if (image.trueColour()) {
        const std::size_t pixels = image.rgb.size() / 3;
        // In rows, so that a large picture is converted in place.
        constexpr std::size_t kChunk = 4096;
        for (std::size_t at = 0; at < pixels; at += kChunk) {
            const std::size_t n = pixels - at < kChunk ? pixels - at : kChunk;
            cmsDoTransform(lcms.transform, image.rgb.data() + 3 * at, image.rgb.data() + 3 * at,
                           static_cast<cmsUInt32Number>(n));
        }
    } else {
        for (Rgb& entry : image.palette) {
            std::uint8_t c[3] = {entry.red, entry.green, entry.blue};
            cmsDoTransform(lcms.transform, c, c, 1);
            entry = Rgb{c[0], c[1], c[2]};
        }
    }
    image.notes.push_back(Note{"note-profile-converted", {name}});
}

}  // namespace picture
