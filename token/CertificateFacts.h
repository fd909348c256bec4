// What velkor-clean's record says about a certificate, beside its reading
// (token/CertificateReading.h): read from the certificate's own DER by our code, so that the
// record holds the same bytes on every system. The Windows tool never reads these.
#pragma once
#include "token/CertificateReading.h"
#include "token/TokenPlatform.h"

// Text in UTF-8, hex in lowercase digits; none of them terminated.
struct CertificateFacts {
    ByteString subject;           // RFC 4514 (token/NameText.h)
    ByteString issuer;            // RFC 4514
    ByteString issuerCommonName;  // the issuer's first common name; empty when it has none
    // The serial number INTEGER's content in hex, less a leading 00 that is there only for
    // the sign.
    ByteString serial;
    ByteString sha256;           // of the certificate's DER
    ByteString publicKeySha256;  // of the SubjectPublicKeyInfo's DER
    ByteString publicKeyInfo;    // the SubjectPublicKeyInfo's DER itself
};

// Fills `facts` (empty before) from a decoded certificate. 0; kClearOutOfMemory;
// kDerMalformed when the DER that the platform decoded does not walk to every fact (the
// facts are then partly filled); kClearUnexplainedFailure when the system computes no SHA-256.
int ReadCertificateFacts(TokenPlatform& platform, const PlatformCertificate* certificate, CertificateFacts& facts);
