// A PKCS#11 module between the clean-up and a real one (VELKOR_REAL_MODULE) that forwards
// every call, with two changes:
// - The slot list leaves out uninitialised tokens. SoftHSM2 always offers one free,
//   uninitialised token in its last slot, which a USB token's middleware never does; the
//   clean-up takes the last slot, so without this it would only ever see that free token.
// - With VELKOR_SHIM_LOGIN set ("user:PIN" or "so:PIN"), C_Initialize also logs that user in
//   on a session of its own, as another application sharing the module would: SoftHSM2
//   keeps a login for every session of the process, so the clean-up's session starts in it.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "token/Cryptoki.h"

namespace {

struct RealModule {
    ~RealModule() {
        if (library != nullptr) dlclose(library);
    }
    void* library = nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    CK_FUNCTION_LIST filtered{};
};
RealModule real;

bool TokenInitialized(CK_SLOT_ID slot) {
    CK_TOKEN_INFO info;
    return real.functions->C_GetTokenInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0;
}

CK_RV FilteredGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* slots, CK_ULONG* count) {
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    CK_ULONG all = 0;
    CK_RV rv = real.functions->C_GetSlotList(tokenPresent, nullptr, &all);
    if (rv != CKR_OK) return rv;
    std::vector<CK_SLOT_ID> every(all + 1);
    rv = real.functions->C_GetSlotList(tokenPresent, every.data(), &all);
    if (rv != CKR_OK) return rv;
    std::vector<CK_SLOT_ID> kept;
    for (CK_ULONG i = 0; i < all; ++i) {
        if (TokenInitialized(every[i])) kept.push_back(every[i]);
    }
    const CK_ULONG capacity = *count;
    *count = kept.size();
    if (slots == nullptr) return CKR_OK;
    if (capacity < kept.size()) return CKR_BUFFER_TOO_SMALL;
    std::copy(kept.begin(), kept.end(), slots);
    return CKR_OK;
}

CK_RV LogInOnOwnSession(const std::string& login) {
    const std::size_t colon = login.find(':');
    const CK_USER_TYPE user = login.compare(0, colon, "so") == 0 ? CKU_SO : CKU_USER;
    std::string pin = login.substr(colon + 1);
    CK_SLOT_ID slots[10];
    CK_ULONG count = 10;
    CK_RV rv = FilteredGetSlotList(CK_TRUE, slots, &count);
    if (rv != CKR_OK) return rv;
    if (count == 0) return CKR_TOKEN_NOT_PRESENT;
    CK_SESSION_HANDLE session = 0;
    // Left open: C_Finalize closes it.
    rv = real.functions->C_OpenSession(slots[count - 1], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) return rv;
    return real.functions->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR*>(&pin[0]), pin.size());
}

CK_RV InitializeAndLogIn(CK_VOID_PTR arguments) {
    CK_RV rv = real.functions->C_Initialize(arguments);
    const char* login = std::getenv("VELKOR_SHIM_LOGIN");
    if (rv != CKR_OK || login == nullptr || std::strchr(login, ':') == nullptr) return rv;
    rv = LogInOnOwnSession(login);
    if (rv != CKR_OK) real.functions->C_Finalize(nullptr);
    return rv;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    if (real.functions == nullptr) {
        const char* path = std::getenv("VELKOR_REAL_MODULE");
        if (path == nullptr) return CKR_GENERAL_ERROR;
        if (real.library == nullptr) real.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (real.library == nullptr) return CKR_GENERAL_ERROR;
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(real.library, "C_GetFunctionList"));
        if (getList == nullptr || getList(&real.functions) != CKR_OK || real.functions == nullptr) {
            real.functions = nullptr;
            return CKR_GENERAL_ERROR;
        }
        real.filtered = *real.functions;
        real.filtered.C_GetSlotList = FilteredGetSlotList;
        real.filtered.C_Initialize = InitializeAndLogIn;
        real.filtered.C_GetFunctionList = C_GetFunctionList;
    }
    *list = &real.filtered;
    return CKR_OK;
}
