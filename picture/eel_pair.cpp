// An ECG and EPL pair as a picture: the format's own record, read by eel/,
// with each palette word shown as the X680x0 shows it.
#include "eel/eel_read.h"
#include "picture/picture.h"

namespace picture {

Result ReadEelPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Image& image) {
    image = Image{};
    eel::Pair pair;
    const eel::ReadResult read = eel::ReadPair(ecg, epl, pair);
    if (!read.ok()) return Refused(read.code, read.args);
    image.width = pair.width;
    image.height = pair.height;
    for (std::size_t i = 0; i < pair.palette.size(); ++i) {
        const eel::X68Channels c = eel::SplitX68Color(pair.palette[i]);
        image.palette[i] = Rgb{eel::Widen5(c.red), eel::Widen5(c.green), eel::Widen5(c.blue)};
    }
    image.pixels = std::move(pair.indices);
    return Result{};
}

}  // namespace picture
