// A module that exports EffectMain but carries no registration resource. Code that runs when it
// is loaded leaves a mark in the environment, so a test can tell whether the host loaded it.
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableA("CHROMAKEY_TEST_MODULE_LOADED", "1");
    return TRUE;
}
#define EXPORT __declspec(dllexport)
#else
#include <cstdlib>

__attribute__((constructor)) static void MarkLoaded() {
    setenv("CHROMAKEY_TEST_MODULE_LOADED", "1", 1);
}
#define EXPORT __attribute__((visibility("default")))
#endif

struct InData;
struct OutData;
struct ParamDef;
struct PixelWorld;

extern "C" EXPORT std::int32_t EffectMain(std::int32_t, InData*, OutData*, ParamDef**,
                                          PixelWorld*) noexcept {
    return 0;
}
