#include "cli/system/win32/CertificateStore.h"

#include <wincrypt.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/win32/WideText.h"
#include "cli/system/win32/SystemErrorText.h"
#include "token/win32/Crypt32.h"

namespace {

const wchar_t kStoreName[] = L"My";
const wchar_t kTokenProviderImage[] = L"aetsprov.dll";
const wchar_t kProviders[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

struct StoreClose {
    void operator()(void* store) const { Crypt32()->closeStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer<HKEY>::type, KeyClose>;

// The current user's "My" store, read-only unless it is to change: its registry part, where
// the copies are kept (and where Wine's whole system store, a collection, loses a delete).
// Never made by a look: `missing` when the user has none (a profile or a Wine prefix that
// never held a certificate).
StorePtr OpenStore(bool writable, bool& missing, Words& error) {
    missing = false;
    if (Crypt32() == nullptr) {
        error = Tr("cannot load crypt32.dll: %s", {SystemErrorText(GetLastError())});
        return StorePtr();
    }
    const DWORD flags = CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_OPEN_EXISTING_FLAG |
                        (writable ? 0 : CERT_STORE_READONLY_FLAG);
    StorePtr store(Crypt32()->openStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, flags, kStoreName));
    if (!store) {
        const DWORD code = GetLastError();
        missing = code == ERROR_FILE_NOT_FOUND;
        error = Tr("cannot open the current user's certificate store \"My\": %s", {SystemErrorText(code)});
    }
    return store;
}

// A property's bytes, or none when the copy does not have it.
std::vector<unsigned char> Property(const CERT_CONTEXT* certificate, DWORD property) {
    DWORD size = 0;
    if (!Crypt32()->getProperty(certificate, property, nullptr, &size) || size == 0) return {};
    std::vector<unsigned char> value(size);
    if (!Crypt32()->getProperty(certificate, property, value.data(), &size)) return {};
    value.resize(size);
    return value;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// The copy as this tool names it, when its key is on the token: a CSP (a key storage
// provider has no type) registered with the vendor's image.
bool TokenCopy(const CERT_CONTEXT* certificate, StoreCopy& copy) {
    const std::vector<unsigned char> value = Property(certificate, CERT_KEY_PROV_INFO_PROP_ID);
    if (value.size() < sizeof(CRYPT_KEY_PROV_INFO)) return false;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(value.data());
    if (info->dwProvType == 0 || info->pwszProvName == nullptr || !IsTokenProvider(info->pwszProvName)) return false;
    copy.sha1 = Hex(Property(certificate, CERT_SHA1_HASH_PROP_ID));
    copy.provider = Utf8(info->pwszProvName, lstrlenW(info->pwszProvName));
    copy.container = info->pwszContainerName ? Utf8(info->pwszContainerName, lstrlenW(info->pwszContainerName)) : "";
    return !copy.sha1.empty();
}

bool SameBytes(const CERT_CONTEXT* certificate, const unsigned char* encoded, unsigned long length) {
    return certificate->cbCertEncoded == length && std::memcmp(certificate->pbCertEncoded, encoded, length) == 0;
}

}  // namespace

bool IsTokenProvider(const wchar_t* providerName) {
    HKEY opened = nullptr;
    const std::wstring path = std::wstring(kProviders) + providerName;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    KeyPtr key(opened);
    wchar_t image[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof image - sizeof(wchar_t);  // room for a terminator the value may lack
    if (RegQueryValueExW(key.get(), L"Image Path", nullptr, &type, reinterpret_cast<BYTE*>(image), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    // By file name: the path may be in the system folder, with or without %SystemRoot%.
    const wchar_t* name = image;
    for (const wchar_t* c = image; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/') name = c + 1;
    }
    return lstrcmpiW(name, kTokenProviderImage) == 0;
}

bool FindTokenCopies(const unsigned char* encoded, unsigned long length, std::vector<StoreCopy>& copies,
                     Words& error) {
    copies.clear();
    bool missing = false;
    StorePtr store = OpenStore(false, missing, error);
    if (!store) {
        // A store that was never made holds no copies.
        if (missing) error = Words();
        return missing;
    }
    // Compared by their encoded bytes: the same certificate, whatever else the copy carries.
    for (const CERT_CONTEXT* certificate = Crypt32()->enumCertificates(store.get(), nullptr); certificate != nullptr;
         certificate = Crypt32()->enumCertificates(store.get(), certificate)) {
        StoreCopy copy;
        if (SameBytes(certificate, encoded, length) && TokenCopy(certificate, copy)) copies.push_back(copy);
    }
    return true;
}

bool RemoveTokenCopy(const StoreCopy& copy, Words& error) {
    bool missing = false;
    StorePtr store = OpenStore(true, missing, error);
    if (!store) return false;
    // The copy found before, if it still is that copy: the same hash, provider and container.
    for (const CERT_CONTEXT* certificate = Crypt32()->enumCertificates(store.get(), nullptr); certificate != nullptr;
         certificate = Crypt32()->enumCertificates(store.get(), certificate)) {
        StoreCopy now;
        if (!TokenCopy(certificate, now) || now.sha1 != copy.sha1 || now.provider != copy.provider ||
            now.container != copy.container) {
            continue;
        }
        // The delete frees the context, whatever its result; the enumeration ends here.
        if (Crypt32()->deleteCertificate(certificate)) return true;
        error = SystemErrorText(GetLastError());
        return false;
    }
    error = Tr("the copy is no longer in the store as it was found");
    return false;
}

bool CertificateStore::FindStoreCopies(const PlatformCertificate* certificate, std::vector<StoreCopy>& copies,
                                       Words& error) {
    // This system's platform decodes a certificate into a CERT_CONTEXT.
    const auto* context = reinterpret_cast<const CERT_CONTEXT*>(certificate);
    return FindTokenCopies(context->pbCertEncoded, context->cbCertEncoded, copies, error);
}

bool CertificateStore::RemoveStoreCopy(const StoreCopy& copy, Words& error) { return RemoveTokenCopy(copy, error); }
