// The page's module: HEIC and AVIF are decoded by the browser, whose pixels
// it hands over, so libheif and its decoders are not compiled into it and
// their files never reach this.
#include "picture/readers.h"

namespace picture {

Result ReadHeif(const std::vector<std::uint8_t>&, const ReadOptions&, Image&, const char* format) {
    return Result{std::string(format) + ": decoded by the browser in the page"};
}

}  // namespace picture
