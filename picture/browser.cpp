// The page's module: WebP, HEIC and AVIF are decoded by the browser, whose
// pixels it hands over, so their libraries are not compiled into it and
// their files never reach these.
#include "picture/readers.h"

namespace picture {

Result ReadWebp(const std::vector<std::uint8_t>&, const ReadOptions&, Image&) {
    return Result{"WebP: decoded by the browser in the page"};
}

Result ReadHeif(const std::vector<std::uint8_t>&, const ReadOptions&, Image&, const char* format) {
    return Result{std::string(format) + ": decoded by the browser in the page"};
}

}  // namespace picture
