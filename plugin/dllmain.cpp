// The plug-in does nothing when it is loaded or unloaded: all its work happens
// inside the host's calls.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
