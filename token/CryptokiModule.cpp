/*
 * Binds the module for one run and turns each way that can fail into one int result. Load takes
 * the library, then its function list, then C_Initialize, and undoes what it took when a later
 * step fails. Unload goes the other way, finalising through the list before the library goes.
 */
#include "token/CryptokiModule.h"

#include "token/ClearResult.h"

namespace {
const char kModuleFileName[] = "AETPKSS1.dll";
const char kFunctionListEntry[] = "C_GetFunctionList";
}  // namespace

int ResultOfFailedCall(CK_RV rv) {
    // The sum is taken in 32 bits, so CKR_HOST_MEMORY (2) gives 1002, while 0xFFFFFC18 would wrap
    // to 0. A failed call must not come out as either of the two reserved results.
    const auto sum = static_cast<std::uint32_t>(rv) + 1000u;
    const auto result = static_cast<int>(sum);
    return (result == kClearSuccess || result == kClearNoDevice) ? kClearUnexplainedFailure : result;
}

int ResultOfSystemError(unsigned long code) {
    const auto result = static_cast<int>(code);
    return (result == kClearSuccess || result == kClearNoDevice) ? kClearUnexplainedFailure : result;
}

int CryptokiModule::Load(FailedCall& failure) {
    hLibrary = platform_.LoadModuleLibrary(kModuleFileName);
    if (hLibrary == nullptr) return kClearLibraryNotLoaded;

    auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(platform_.FindModuleSymbol(hLibrary, kFunctionListEntry));
    if (getFunctionList == nullptr) {
        // Read before the release, which may overwrite it.
        const unsigned long error = platform_.LastErrorCode();
        ReleaseLibrary();
        return ResultOfSystemError(error);
    }
    const char* function = "C_GetFunctionList";
    CK_RV rv = getFunctionList(&pFunctionList);
    if (rv == CKR_OK && pFunctionList == nullptr) rv = CKR_GENERAL_ERROR;
    if (rv == CKR_OK) {
        function = "C_Initialize";
        rv = pFunctionList->C_Initialize(nullptr);
    }
    if (rv != CKR_OK) {
        failure.function = function;
        failure.rv = rv;
        // Cleared before the release, so that the destructor's Unload does not call C_Finalize
        // through a list in an unloaded library.
        pFunctionList = nullptr;
        ReleaseLibrary();
        return ResultOfFailedCall(rv);
    }
    return 0;
}

void CryptokiModule::Unload() {
    if (pFunctionList != nullptr) pFunctionList->C_Finalize(nullptr);
    pFunctionList = nullptr;
    ReleaseLibrary();
}

void CryptokiModule::ReleaseLibrary() {
    if (hLibrary != nullptr) platform_.FreeModuleLibrary(hLibrary);
    hLibrary = nullptr;
}
