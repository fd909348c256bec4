// The extensions of a certificate that the reading takes (key usage, extended key usage, basic
// constraints) and those whose decoding it checks, each decoded once by CryptDecodeObjectEx's
// shape of function: the one crypt32 gives, or a test's.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include "token/CertificateReading.h"

using DecodeObjectFunction = decltype(&CryptDecodeObjectEx);

// What CryptDecodeObjectEx allocated (with LocalAlloc), freed with LocalFree.
struct LocalRelease {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <typename Structure>
using Decoded = std::unique_ptr<Structure, LocalRelease>;

// Whether a failed decode was the decoder's memory running out rather than bytes that are no `type`.
bool DecodeRanOutOfMemory();

// Null when the bytes do not decode as `type` (an OID names the structure of its extension).
template <typename Structure>
Decoded<Structure> Decode(DecodeObjectFunction decode, LPCSTR type, const CRYPT_DATA_BLOB& encoded) {
    void* decoded = nullptr;
    DWORD size = 0;
    if (!decode(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, encoded.pbData, encoded.cbData,
                CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
        return nullptr;
    }
    return Decoded<Structure>(static_cast<Structure*>(decoded));
}

// Fills the reading's key usage, extended key usage and CA flag, or marks its extensions
// unreadable (one that occurs twice or does not decode). kClearOutOfMemory when memory ran out,
// kClearSuccess otherwise.
int ReadCertificateExtensions(const CERT_INFO& info, DecodeObjectFunction decode, CertificateReading& reading);
