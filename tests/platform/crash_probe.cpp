// Crashes on purpose with an access violation, to show that a crash fails a test run under the
// emulator (scripts/test requires this test to fail).
#include <cstdint>
#include <cstdio>

int main() {
    volatile std::uintptr_t address = 0;
    std::puts("writing through a null pointer");
    *reinterpret_cast<volatile int*>(address) = 1;
    return 0;
}
