// The operating system's notification when the module is mapped or unmapped, or a thread starts
// or ends. The effect has nothing to do at any of them and reports success.
//
// A shared object on Linux needs no hook: it has no constructors or destructors of its own to
// run (the module writes no static variable).
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
