// The Windows tool's clean-up, as its "删除过期证书" button runs it, on the POSIX platform: the
// benchmark's figure for Velkor.exe's own core. Reads the PIN from standard input.
// Usage: velkor-core-run MODULE   (the module that stands for AETPKSS1.dll)
#include <cstdio>

#include "token/ClearExpiredCerts.h"
#include "token/posix/PosixTokenPlatform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkor-core-run MODULE\n");
        return 2;
    }
    PosixTokenPlatform platform(argv[1]);
    const int result = ClearExpiredCerts(platform, PlanRule::kDialog);
    std::printf("result %d\n", result);
    return result == kClearSuccess ? 0 : 1;
}
