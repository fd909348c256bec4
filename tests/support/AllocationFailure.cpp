#include "tests/support/AllocationFailure.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Lock-free atomics, which never allocate: operator new reads them on every thread of the
// program (Wine's and the runtime's too), while the test arms and reads them on its own.
std::atomic<DWORD> g_thread{0};              // the armed thread, 0 when disarmed
std::atomic<unsigned long> g_countdown{0};   // allocations left before the one that fails
std::atomic<bool> g_happened{false};

// True when this allocation is the one to fail.
bool FailsNow() {
    if (g_thread == 0 || GetCurrentThreadId() != g_thread || g_happened) return false;
    if (--g_countdown > 0) return false;
    g_happened = true;
    return true;
}

void* Allocate(std::size_t size) {
    if (FailsNow()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

namespace testsupport {

AllocationFailure::AllocationFailure(unsigned long nth) {
    g_countdown = nth;
    g_happened = false;
    g_thread = nth > 0 ? GetCurrentThreadId() : 0;
}

AllocationFailure::~AllocationFailure() { g_thread = 0; }

bool AllocationFailure::Happened() const { return g_happened; }

}  // namespace testsupport

// Only the two basic forms are replaced: the standard library's array and nothrow forms
// all come down to them, so every allocation passes here (and a test program may still
// replace the array forms for its own ends).
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void operator delete(void* block) noexcept { std::free(block); }
