// libFuzzer target: any bytes as a token's certificate value, through the POSIX platform:
// decoded, read as the rules compare it, its subject rendered (also into small buffers) and
// its name key taken, then released.
#include <cstdint>
#include <cstring>

#include "token/CertNameKey.h"
#include "token/posix/PosixTokenPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixTokenPlatform platform("unused");
    PlatformCertificate* certificate = platform.DecodeCertificate(data, static_cast<unsigned long>(size));
    if (certificate == nullptr) {
        if (platform.LastErrorCode() == 0) __builtin_trap();
        return 0;
    }
    CertificateReading reading;
    if (platform.ReadCertificate(certificate, reading) != 0) __builtin_trap();
    // A sorted set: each usage once, in order.
    for (std::size_t i = 1; i < reading.extendedKeyUsage.Size(); ++i) {
        if (!(reading.extendedKeyUsage[i - 1] < reading.extendedKeyUsage[i])) __builtin_trap();
    }
    NameKey key = GetCertNameKey(platform, certificate);
    if (!key) __builtin_trap();
    // A cut rendering ends inside its buffer, whatever its size.
    const unsigned long small = 1 + size % 16;
    char buffer[17];
    std::memset(buffer, '@', sizeof buffer);
    platform.RenderSubject(certificate, buffer, small);
    if (std::memchr(buffer, '\0', small) == nullptr || buffer[small] != '@') __builtin_trap();
    platform.FreeCertificate(certificate);
    return 0;
}
