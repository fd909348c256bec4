// One token object as the clean-up reads and decides it.
#pragma once
#include <memory>
#include "token/CertNameKey.h"
#include "token/Cryptoki.h"
#include "token/TokenPlatform.h"

// Class of an object whose class and identifier cannot be read; such an object always stays.
constexpr CK_OBJECT_CLASS kClassUnreadable = 0xFFFFFFFFUL;

struct CertificateRelease {
    TokenPlatform* platform = nullptr;
    void operator()(PlatformCertificate* certificate) const { platform->FreeCertificate(certificate); }
};
using CertificatePtr = std::unique_ptr<PlatformCertificate, CertificateRelease>;

// Made empty (the table grows without throwing), then filled as the object is read.
struct TokenObjectEntry {
    CK_OBJECT_HANDLE hObject = 0;
    bool bDestroy = true;
    CK_OBJECT_CLASS ulClass = kClassUnreadable;
    CK_ULONG ulIdLen = 0;
    std::unique_ptr<unsigned char[]> pId;
    NameKey pszNameKey;                // certificates only
    CertificatePtr pCertContext;       // certificates only
};
