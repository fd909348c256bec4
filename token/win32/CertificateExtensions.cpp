/*
 * Reads the key usages and the authority flag from a certificate's extensions through a decode
 * function that the caller supplies. The extensions are decoded one after another against one
 * shared state, and the reading is filled only when they all passed. A lack of memory ends the
 * call with an error, whereas a malformed or repeated extension is recorded in the reading and the
 * call succeeds.
 */
#include "token/win32/CertificateExtensions.h"

#include "token/ClearResult.h"

namespace {

// Besides those the reading uses, the extensions whose decoding both platforms check (the
// POSIX platform has the same list).
const char* const kCheckedExtensions[] = {szOID_AUTHORITY_KEY_IDENTIFIER2, szOID_SUBJECT_KEY_IDENTIFIER,
                                          szOID_SUBJECT_ALT_NAME2};

// Kept apart so that a passing lack of memory is not taken for a defect of the certificate.
struct ExtensionsState {
    bool readable = true;
    bool outOfMemory = false;
};

// The one extension of this OID, decoded; null when it is absent, occurs twice or does not
// decode, and then the state says which.
Decoded<void> DecodeExtension(const CERT_INFO& info, const char* oid, DecodeObjectFunction decode,
                              ExtensionsState& state) {
    const CERT_EXTENSION* found = nullptr;
    for (DWORD i = 0; i < info.cExtension; ++i) {
        if (lstrcmpA(info.rgExtension[i].pszObjId, oid) != 0) continue;
        if (found != nullptr) state.readable = false;
        found = &info.rgExtension[i];
    }
    // Also stops when an earlier extension already failed: the certificate counts as unreadable by
    // then, and further decoding could not change that.
    if (found == nullptr || !state.readable) return nullptr;
    Decoded<void> decoded = Decode<void>(decode, oid, found->Value);
    if (!decoded) {
        // Asks for the thread's last error, so it must run before another system call can replace
        // it.
        if (DecodeRanOutOfMemory()) state.outOfMemory = true;
        state.readable = false;
    }
    return decoded;
}

}  // namespace

// The last error may hold an HRESULT or a plain Win32 code, so both forms are compared.
bool DecodeRanOutOfMemory() {
    const DWORD error = GetLastError();
    return error == static_cast<DWORD>(E_OUTOFMEMORY) || error == ERROR_NOT_ENOUGH_MEMORY ||
           error == ERROR_OUTOFMEMORY;
}

int ReadCertificateExtensions(const CERT_INFO& info, DecodeObjectFunction decode, CertificateReading& reading) {
    ExtensionsState state;
    const Decoded<void> usage = DecodeExtension(info, szOID_KEY_USAGE, decode, state);
    const Decoded<void> extendedUsage = DecodeExtension(info, szOID_ENHANCED_KEY_USAGE, decode, state);
    const Decoded<void> basic = DecodeExtension(info, szOID_BASIC_CONSTRAINTS2, decode, state);
    for (const char* oid : kCheckedExtensions) DecodeExtension(info, oid, decode, state);
    // Comes before the first write to the reading, which therefore stays as it was passed in when
    // memory runs out.
    if (state.outOfMemory) return kClearOutOfMemory;
    reading.extensionsReadable = state.readable;
    if (!state.readable) return kClearSuccess;

    if (usage) {
        const auto* bits = static_cast<const CRYPT_BIT_BLOB*>(usage.get());
        reading.hasKeyUsage = true;
        if (bits->cbData > 0) reading.keyUsage = bits->pbData[0];
        // The second byte goes above the first, as on POSIX, so 06 80 gives 0x8006 on both
        // platforms.
        if (bits->cbData > 1) reading.keyUsage |= static_cast<unsigned>(bits->pbData[1]) << 8;
    }
    if (extendedUsage) {
        const auto* usages = static_cast<const CERT_ENHKEY_USAGE*>(extendedUsage.get());
        reading.hasExtendedKeyUsage = true;
        for (DWORD i = 0; i < usages->cUsageIdentifier; ++i) {
            const char* dotted = usages->rgpszUsageIdentifier[i];
            if (!AddExtendedKeyUsage(reading, dotted, static_cast<std::size_t>(lstrlenA(dotted)))) return kClearOutOfMemory;
        }
    }
    if (basic) reading.isAuthority = static_cast<const CERT_BASIC_CONSTRAINTS2_INFO*>(basic.get())->fCA != FALSE;
    return kClearSuccess;
}
