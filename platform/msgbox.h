// MessageBoxA for the plug-in: USER32's own on Windows, our stand-in elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/posix/msgbox_standin.h"
#endif
