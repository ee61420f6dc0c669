// Code page 932 (the plug-in's texts) to UTF-8 (the terminal's).
#pragma once

#include <string>

namespace platform {

// Converts with iconv; a byte that does not convert is passed on as it is.
std::string Cp932ToUtf8(const std::string& bytes);

}  // namespace platform
