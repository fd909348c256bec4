#include "FreedMemoryProbe.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its size in front, so that delete[] knows what to inspect.
constexpr std::size_t kHeader = 16;

char g_secret[64];
std::size_t g_secretLength = 0;
std::atomic<bool> g_watching{false};
std::atomic<int> g_dirtyFrees{0};

// Its second half is enough: a truncated text (a terminator written over its start) still
// leaves the rest in the buffer.
bool Holds(const char* block, std::size_t size) {
    const char* tail = g_secret + g_secretLength / 2;
    const std::size_t tailLength = g_secretLength - g_secretLength / 2;
    for (std::size_t i = 0; i + tailLength <= size; ++i) {
        if (std::memcmp(block + i, tail, tailLength) == 0) return true;
    }
    return false;
}

}  // namespace

namespace probe {

void StartWatching(const char* secret) {
    g_secretLength = std::strlen(secret);
    std::memcpy(g_secret, secret, g_secretLength);
    g_dirtyFrees = 0;
    g_watching = true;
}

int StopWatching() {
    g_watching = false;
    return g_dirtyFrees;
}

}  // namespace probe

void* operator new[](std::size_t size) {
    auto* base = static_cast<char*>(std::malloc(size + kHeader));
    if (!base) std::abort();  // a test program out of memory has nothing left to test
    std::memcpy(base, &size, sizeof(size));
    return base + kHeader;
}

void operator delete[](void* block) noexcept {
    if (!block) return;
    char* base = static_cast<char*>(block) - kHeader;
    std::size_t size;
    std::memcpy(&size, base, sizeof(size));
    if (g_watching && Holds(static_cast<char*>(block), size)) ++g_dirtyFrees;
    std::free(base);
}

void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }
