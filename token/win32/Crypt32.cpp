/*
 * Loads crypt32.dll on first demand and resolves its functions into one static table that later
 * calls share. The hash function is resolved separately, through the module handle that loading
 * the table leaves behind, so lacking it does not fail the table.
 */
#include "token/win32/Crypt32.h"

#include "base/win32/DllSearch.h"

namespace {

HMODULE g_library = nullptr;

template <typename Function>
bool Resolve(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

}  // namespace

const Crypt32Functions* Crypt32() {
    static Crypt32Functions functions;
    static bool loaded = false;
    if (!loaded) {
        HMODULE library = AfxLoadSystemLibrary("crypt32.dll");
        g_library = library;
        // Stops at the first failure, so GetLastError still describes that one. The table may then
        // be partly filled, but callers get null and the next call tries again.
        loaded = library != nullptr && Resolve(library, "CertCreateCertificateContext", functions.createContext) &&
                 Resolve(library, "CertFreeCertificateContext", functions.freeContext) &&
                 Resolve(library, "CertNameToStrA", functions.nameToStr) &&
                 Resolve(library, "CertNameToStrW", functions.nameToStrW) &&
                 Resolve(library, "CryptDecodeObjectEx", functions.decodeObject) &&
                 Resolve(library, "CertOpenStore", functions.openStore) &&
                 Resolve(library, "CertCloseStore", functions.closeStore) &&
                 Resolve(library, "CertEnumCertificatesInStore", functions.enumCertificates) &&
                 Resolve(library, "CertGetCertificateContextProperty", functions.getProperty) &&
                 Resolve(library, "CertDeleteCertificateFromStore", functions.deleteCertificate);
    }
    return loaded ? &functions : nullptr;
}

decltype(&CryptHashCertificate2) Crypt32HashCertificate2() {
    static decltype(&CryptHashCertificate2) hash = nullptr;
    // Crypt32() must come first, since it sets g_library. A failed lookup leaves hash null and is
    // repeated next time.
    if (hash == nullptr && Crypt32() != nullptr) Resolve(g_library, "CryptHashCertificate2", hash);
    return hash;
}
