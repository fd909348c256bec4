// velkor-clean MODULE_PATH: the token clean-up on the console, against any PKCS#11 module.
#include <cstdio>

#include "token/ClearExpiredCerts.h"
#include "token/posix/PosixTokenPlatform.h"

namespace {

const char* ResultMessage(int result) {
    switch (result) {
    case kClearSuccess:
        return "清除过期证书成功!";
    case kClearNoDevice:
        return "没有找到设备!";
    default:
        return "清除过期证书失败!";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE_PATH\n", argv[0]);
        return 2;
    }
    PosixTokenPlatform platform(argv[1]);
    const int result = ClearExpiredCerts(platform);
    if (result == kClearLibraryNotLoaded) {
        std::fprintf(stderr, "velkor-clean: %s\n", platform.LastErrorText().c_str());
    }
    std::printf("%d %s\n", result, ResultMessage(result));
    return result == kClearSuccess ? 0 : 1;
}
