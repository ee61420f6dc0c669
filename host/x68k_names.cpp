#include "host/x68k_names.h"

#include <iconv.h>

#include <cstring>
#include <vector>

#include "eel/eel.h"
#include "host/paths.h"

namespace host {
namespace {

constexpr std::size_t kLongName = 18, kShortName = 8;

// The characters no X680x0 name holds, besides control characters; spaces
// and dots (one dot only, before the extension) are given '_' as well.
bool Forbidden(char32_t c) {
    return c < 0x20 || c == 0x7F || std::strchr("\"'+,;<=>[]|*?/\\:. ", static_cast<int>(c)) != nullptr;
}

// The next code point of UTF-8 text at at (advanced); 0xFFFFFFFF for a byte
// that starts no valid sequence (one byte is taken).
char32_t NextCodePoint(const std::string& text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || at + n > text.size()) {
        ++at;
        return 0xFFFFFFFF;
    }
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    at += n;
    return c;
}

// The Shift_JIS bytes of one character of JIS X 0208 (or a half-width
// katakana), empty when it has none. iconv's SHIFT_JIS: glibc's refuses what
// is not JIS X 0208; others may put a stand-in, which the count of
// irreversible conversions gives away; the lead byte is checked besides, so
// that code page 932's NEC and IBM rows never pass.
std::string ShiftJisOf(const std::string& utf8) {
    static iconv_t converter = iconv_open("SHIFT_JIS", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in[8] = {}, out[8] = {};
    std::memcpy(in, utf8.data(), utf8.size() < sizeof in ? utf8.size() : sizeof in - 1);
    char* from = in;
    char* to = out;
    std::size_t left = utf8.size(), room = sizeof out;
    const std::size_t done = iconv(converter, &from, &left, &to, &room);
    if (done != 0 || left != 0) return {};
    const std::string bytes(out, static_cast<std::size_t>(to - out));
    const auto lead = static_cast<unsigned char>(bytes.empty() ? 0 : bytes[0]);
    if (bytes.size() == 1 && lead >= 0xA1 && lead <= 0xDF) return bytes;  // half-width katakana
    if (bytes.size() == 2 && ((lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
                              (lead >= 0xE0 && lead <= 0xEA)))
        return bytes;
    return {};
}


// name cut to at most limit bytes without splitting a character: the cut
// points are kept beside the bytes.
struct Built {
    std::string sjis, utf8;
    std::vector<std::size_t> sjisEnds, utf8Ends;  // where each character ends
    void Add(const std::string& s, const std::string& u) {
        sjis += s;
        utf8 += u;
        sjisEnds.push_back(sjis.size());
        utf8Ends.push_back(utf8.size());
    }
    X68kName CutTo(std::size_t limit) const {
        std::size_t k = 0;
        while (k < sjisEnds.size() && sjisEnds[k] <= limit) ++k;
        if (k == 0) return X68kName{"", ""};
        return X68kName{sjis.substr(0, sjisEnds[k - 1]), utf8.substr(0, utf8Ends[k - 1])};
    }
};

Built Build(const std::string& stem) {
    Built b;
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t start = at;
        const char32_t c = NextCodePoint(stem, at);
        if (c < 0x80 && !Forbidden(c) && !(c == '-' && b.sjis.empty()) && c != '~') {
            const char a = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            b.Add(std::string(1, a), std::string(1, a));
            continue;
        }
        if (c != 0xFFFFFFFF && c >= 0x80) {
            const std::string original = stem.substr(start, at - start);
            const std::string sjis = ShiftJisOf(original);
            if (!sjis.empty()) {
                b.Add(sjis, original);
                continue;
            }
        }
        b.Add("_", "_");
    }
    if (b.sjis.empty()) b.Add("_", "_");
    return b;
}

}  // namespace

X68kName X68kStem(const std::string& stemUtf8, const X68kNameRules& rules) {
    return Build(stemUtf8).CutTo(rules.eightThree ? kShortName : kLongName);
}

X68kName X68kNames::Unique(const std::string& stemUtf8) {
    const std::size_t limit = rules_.eightThree ? kShortName : kLongName;
    const Built built = Build(stemUtf8);
    // Numbered as the batch numbers names, the stem cut so that the suffix
    // fits in the X680x0's bytes.
    X68kName name;
    FirstFreeNumbered(
        [&](unsigned n) {
            const std::string suffix = n == 1 ? "" : "~" + std::to_string(n);
            const X68kName cut = built.CutTo(limit - suffix.size());
            name = X68kName{cut.sjis + suffix, cut.utf8 + suffix};
            return name.sjis;
        },
        [this](const std::string& sjis) { return !Taken(sjis); });
    Take(name.sjis);
    return name;
}

bool X68kNames::Taken(const std::string& sjis) const {
    return taken_.count(X68kFolded(sjis)) != 0;
}

void X68kNames::Take(const std::string& sjis) {
    taken_.insert(X68kFolded(sjis));
}

std::string X68kNameToUtf8(const std::string& sjis) {
    static iconv_t converter = iconv_open("UTF-8", "SHIFT_JIS");
    std::string out;
    for (std::size_t i = 0; i < sjis.size();) {
        const auto b = static_cast<unsigned char>(sjis[i]);
        const std::size_t n = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < sjis.size() ? 2 : 1;
        if (n == 1 && b < 0x80) {
            out += static_cast<char>(b);  // ASCII as it is (iconv would make 5C and 7E yen and overline)
            i += 1;
            continue;
        }
        char in[2] = {sjis[i], n == 2 ? sjis[i + 1] : '\0'};
        char buffer[8];
        char* from = in;
        char* to = buffer;
        std::size_t left = n, room = sizeof buffer;
        if (converter != reinterpret_cast<iconv_t>(-1)) iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (converter == reinterpret_cast<iconv_t>(-1) || iconv(converter, &from, &left, &to, &room) != 0 || left != 0)
            out += '?';
        else
            out.append(buffer, static_cast<std::size_t>(to - buffer));
        i += n;
    }
    return out;
}

bool IsX68kStem(const std::string& stemUtf8, const X68kNameRules& rules) {
    // Letters in lower case are taken too (the X680x0 ignores their case).
    const std::string name = X68kStem(stemUtf8, rules).utf8;
    return name.size() == stemUtf8.size() && eel::SameIgnoringAsciiCase(name.c_str(), stemUtf8.c_str()) &&
           stemUtf8.find('\0') == std::string::npos;
}

std::string X68kFolded(const std::string& bytes) {
    std::string out = bytes;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            ++i;
        } else if (b >= 'a' && b <= 'z') {
            out[i] = static_cast<char>(b - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace host
