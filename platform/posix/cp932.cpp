/*
 * Converts in one output buffer, letting iconv run until it stops at a byte it rejects, then
 * stepping over that byte and resuming.
 */
#include "platform/posix/cp932.h"

#include <iconv.h>

namespace platform {

std::string Cp932ToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string in = bytes;
    // Three output bytes per input byte, plus four: 10 bytes of input get 34.
    std::string out(in.size() * 3 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        if (outLeft == 0) break;
        *outPtr++ = *inPtr++;  // keep a byte that does not convert
        --inLeft;
        --outLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace platform
