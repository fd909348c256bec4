// Prints how many module calls the clean-up makes per token object, and how long a run
// takes, for tokens of 50 and 1,000 objects on the software token.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "tests/support/ScriptedPlatform.h"
#include "tests/support/SoftToken.h"
#include "token/ClearExpiredCerts.h"

using namespace testsupport;

namespace {

// Certificates with their key pairs, two generations per holder, so that a third of the
// certificates and keys are superseded; the rest is data objects.
testtoken::TokenFile TokenOf(std::size_t objectCount) {
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    CK_OBJECT_HANDLE handle = 1;
    for (std::size_t holder = 0; file.objects.size() + 6 <= objectCount; ++holder) {
        const std::string name = "Holder " + std::to_string(holder);
        for (const char* notAfter : {"251231235959Z", "301231235959Z"}) {
            const std::vector<unsigned char> id = {static_cast<unsigned char>(handle >> 8),
                                                   static_cast<unsigned char>(handle)};
            file.objects.push_back(Certificate(handle++, name, notAfter, id));
            file.objects.push_back(KeyObject(handle++, CKO_PRIVATE_KEY, id));
            file.objects.push_back(KeyObject(handle++, CKO_PUBLIC_KEY, id));
        }
    }
    while (file.objects.size() < objectCount) file.objects.push_back(DataObject(handle++));
    return file;
}

double RunMilliseconds(SoftToken& token, const testtoken::TokenFile& file, int& result) {
    token.Write(file);
    ScriptedPlatform platform;
    platform.Script({{true, "12345678"}});
    const auto start = std::chrono::steady_clock::now();
    result = ClearExpiredCerts(platform);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Measure(std::size_t objectCount) {
    const testtoken::TokenFile file = TokenOf(objectCount);
    SoftToken token;
    int result = 0;

    // Calls, counted from the module's log.
    RunMilliseconds(token, file, result);
    std::map<std::string, int> calls;
    int total = 0;
    for (const std::string& name : token.CalledFunctions()) {
        if (name.rfind("C_", 0) != 0) continue;
        ++calls[name];
        ++total;
    }
    const std::size_t destroyed = file.objects.size() - token.RemainingHandles().size();

    // Time, without the log's file writes; the best of five runs.
    SetEnvironmentVariableA("AETPKSS1_LOG", nullptr);
    double best = 1e300;
    for (int run = 0; run < 5; ++run) best = std::min(best, RunMilliseconds(token, file, result));

    std::printf("%zu objects: result %d, %zu destroyed, %d module calls (%.2f per object), best of 5 runs %.1f ms\n",
                objectCount, result, destroyed, total, static_cast<double>(total) / objectCount, best);
    for (const auto& [name, count] : calls) std::printf("    %-22s %6d\n", name.c_str(), count);
}

}  // namespace

int main() {
    Measure(50);
    Measure(1000);
    return 0;
}
