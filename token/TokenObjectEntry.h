// One token object as the clean-up reads and decides it.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include "token/CertNameKey.h"
#include "token/Cryptoki.h"
#include "token/PublicKeyParts.h"
#include "token/TokenPlatform.h"

// Class of an object whose class and identifier cannot be read; such an object always stays.
constexpr CK_OBJECT_CLASS kClassUnreadable = 0xFFFFFFFFUL;

// Why an object stays or goes. Data, not text: each front end says it in its own language.
enum class PlanReason {
    kUndecided,
    kNewestOfNameKey,        // kept: the newest certificate of its name key
    kClaimedByCertificate,   // kept: shares the identifier of kept certificate nCertificate
    kDataObject,             // kept: data objects always stay
    kUnreadable,             // kept: its class and identifier cannot be read
    kNameNotShown,           // kept: its name key lost characters the ANSI code page cannot show
    kSupersededBy,           // destroyed: certificate nCertificate is newer under the same name key,
                             // or (cautious rule) its proven successor
    kUnclaimed,              // destroyed: no certificate claims its identifier
    kWithCertificate,        // destroyed: it shares the identifier of nCertificate, a certificate that goes
    kSharesKey,              // kept: a certificate that shares the identifier of kept certificate nCertificate
    // Kept only by the cautious rule, each where the dialog's rule destroys:
    kAuthority,              // a certificate authority's certificate
    kNoCommonName,           // a certificate without a common name: nothing shows it superseded
    kCanDecrypt,             // its key may still decrypt; nCertificate is its successor, if it has one
    kNoSuccessor,            // no later certificate of its subject and issuer does the same job
    kSuccessorNotInForce,    // its successor, nCertificate, is valid only from a later time
    kSuccessorKeyMissing,    // its successor, nCertificate, has no private key on the token
    kNotX509,                // a certificate of another type than X.509
    kEmptyValue,             // a certificate object without a value
    kNoCertificateClaims,    // no certificate on the token has its identifier, or it has none
    kNotKeyPair,             // neither a private nor a public key (a secret key, a vendor's object)
                             // under the identifier of nCertificate, a certificate that goes
    kRenewedSameKey,         // destroyed: its proven successor, nCertificate, carries the same key pair,
                             // which stays with it
    kLaterFromAnotherIssuer,  // kept (cautious rule): nCertificate, of the same subject and job and later,
                              // is from another issuer
    kNamedByUser,            // destroyed: the user named it (velkor-clean --also-destroy)
};

// How the cautious rule found a key to be nCertificate's: by its CKA_ID, by the public key
// that both carry, or by both. kNone where the reason names no certificate, and under the
// dialog's rule, which pairs by CKA_ID alone.
enum class KeyPairing { kNone, kById, kByPublicKey, kByBoth };

// The rule a plan is decided by. The dialog's rule is the Windows tool's own; the cautious
// one keeps, in addition, whatever the dialog's rule cannot show to be spent.
enum class PlanRule { kDialog, kCautious };
// nCertificate of a reason that names no certificate.
constexpr std::size_t kNoCertificate = static_cast<std::size_t>(-1);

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
    CertificatePtr pCertContext;       // certificates that decoded only
    CertificateReading reading;        // of pCertContext
    PlanReason eReason = PlanReason::kUndecided;
    bool bDialogDestroy = true;        // the dialog's rule's decision, whatever rule decided bDestroy
    bool bCautiousDestroy = true;      // the cautious rule's, when the plan compared the rules
    CK_ULONG ulCertificateType = CKC_X_509;  // certificates whose kind was read
    std::size_t nCertificate = kNoCertificate;  // the plan index of the certificate the reason names
    bool bDestroyFailed = false;       // carried out: its destroy was tried and failed
    // Found only by the search for its class, which the search for every object left out;
    // kClassUnreadable when that search found it.
    CK_OBJECT_CLASS ulHiddenAs = kClassUnreadable;
    // Read for the cautious rule only: a certificate's public key, or a private or public
    // key's public parts where the module shows them.
    PublicKeyParts publicKey;
    bool bKeyOfSomeCertificate = false;         // a key whose public key a certificate carries
    KeyPairing ePairing = KeyPairing::kNone;    // how it is nCertificate's
    std::size_t nIdNames = kNoCertificate;      // paired by public key: another certificate its CKA_ID names
};

// The same CKA_ID, byte for byte: a certificate claims the objects that share its ID.
inline bool IdentifiersEqual(const TokenObjectEntry& a, const TokenObjectEntry& b) {
    return a.ulIdLen == b.ulIdLen && (a.ulIdLen == 0 || std::memcmp(a.pId.get(), b.pId.get(), a.ulIdLen) == 0);
}

inline bool IsDecodedCertificate(const TokenObjectEntry& entry) { return entry.pCertContext != nullptr; }

// The entry stays, for `reason`, which names `certificate` (a plan index) where it names one.
inline void Keep(TokenObjectEntry& entry, PlanReason reason, std::size_t certificate = kNoCertificate) {
    entry.bDestroy = false;
    entry.eReason = reason;
    entry.nCertificate = certificate;
}
