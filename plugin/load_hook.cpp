// The operating system's notification when the module is mapped or unmapped, or a thread starts
// or ends. The effect has nothing to do at any of them and reports success.
//
// A shared object on Linux needs no hook: the one thing the module sets up when it is mapped, the
// constant record of the processor's features that picks the kernels, is initialised by the
// runtime and needs no undoing. Only the C++ runtime linked into it needs one clean-up at
// unmapping, below.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif

#include <cstddef>  // names the C++ runtime (__GLIBCXX__ for libstdc++)

#if defined(CHROMAKEY_STATIC_RUNTIME) && defined(__GLIBCXX__) && defined(__ELF__)
namespace __gnu_cxx {
void __freeres();  // the runtime's own clean-up, defined in the libstdc++ linked into the module
}

namespace {

// The C++ runtime linked into the module allocates its emergency exception pool (about 71 KB)
// when the module is mapped, and nothing in the runtime frees it when the module is unmapped: a
// host that loads and unloads the module would lose the pool every time. It is given back when
// the module is unmapped; the call reaches the module's own copy of the runtime, never the host's.
[[gnu::destructor]] void ReleaseRuntimePool() {
    __gnu_cxx::__freeres();
}

}  // namespace
#endif
