// libFuzzer target: the name key of any rendered text, as GetCertNameKey hands it over
// (at most kSubjectRenderingSize bytes with the terminator).
#include <cstdint>
#include <cstring>

#include "token/CertNameKey.h"
#include "token/posix/PosixTokenPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixTokenPlatform platform("unused");
    char rendering[kSubjectRenderingSize];
    const std::size_t length = size < kSubjectRenderingSize - 1 ? size : kSubjectRenderingSize - 1;
    std::memcpy(rendering, data, length);
    rendering[length] = '\0';
    NameKey key = NameKeyFromRendering(rendering, platform);
    // The key is a terminated copy of part of the text, with at most the bar added.
    if (!key || std::strlen(key.get()) > length + 1) __builtin_trap();
    return 0;
}
