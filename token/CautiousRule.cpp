#include "token/CautiousRule.h"

namespace {

// Claims in the cautious sense: the same identifier, and not an empty one.
bool Claims(const TokenObjectEntry& certificate, const TokenObjectEntry& object) {
    return certificate.ulIdLen > 0 && IdentifiersEqual(certificate, object);
}

bool PrivateKeyOnToken(const CleanUpPlan& plan, const TokenObjectEntry& certificate) {
    for (const TokenObjectEntry& entry : plan) {
        if (entry.ulClass == CKO_PRIVATE_KEY && Claims(certificate, entry)) return true;
    }
    return false;
}

// Could take over the job of `earlier`: the same names, the same job, and later.
bool LaterForTheSameJob(const CertificateReading& later, const CertificateReading& earlier) {
    return later.subject == earlier.subject && later.issuer == earlier.issuer && SameJob(later, earlier) &&
           later.notBefore >= earlier.notBefore && later.notAfter > earlier.notAfter;
}

// The later NotAfter, then the later NotBefore, then the one found later.
bool Newer(const CleanUpPlan& plan, std::size_t candidate, std::size_t than) {
    if (than == kNoCertificate) return true;
    const CertificateReading& a = plan[candidate].reading;
    const CertificateReading& b = plan[than].reading;
    if (a.notAfter != b.notAfter) return a.notAfter > b.notAfter;
    if (a.notBefore != b.notBefore) return a.notBefore > b.notBefore;
    return candidate > than;
}

struct Successor {
    std::size_t proven = kNoCertificate;     // the newest proven successor
    std::size_t candidate = kNoCertificate;  // without one: the newest that proves nothing
    PlanReason why = PlanReason::kNoSuccessor;
};

Successor FindSuccessor(const CleanUpPlan& plan, std::size_t certificate, std::uint64_t now) {
    Successor successor;
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        if (k == certificate || !IsDecodedCertificate(plan[k]) ||
            !LaterForTheSameJob(plan[k].reading, plan[certificate].reading)) {
            continue;
        }
        const bool proven = plan[k].reading.notBefore <= now && PrivateKeyOnToken(plan, plan[k]);
        std::size_t& newest = proven ? successor.proven : successor.candidate;
        if (Newer(plan, k, newest)) newest = k;
    }
    if (successor.proven == kNoCertificate && successor.candidate != kNoCertificate) {
        successor.why = plan[successor.candidate].reading.notBefore > now ? PlanReason::kSuccessorNotInForce
                                                                          : PlanReason::kSuccessorKeyMissing;
    }
    return successor;
}

void KeepUnprovenCertificates(CleanUpPlan& plan, std::uint64_t now) {
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        TokenObjectEntry& entry = plan[k];
        if (!IsDecodedCertificate(entry)) continue;
        const CertificateReading& reading = entry.reading;
        // One the dialog's rule keeps as the newest of its name is first of all an authority's.
        if (!entry.bDestroy && reading.isAuthority && entry.eReason == PlanReason::kNewestOfNameKey) {
            entry.eReason = PlanReason::kAuthority;
        }
        // The dialog's rule destroys only certificates that decoded.
        if (!entry.bDestroy) continue;
        if (entry.ulCertificateType != CKC_X_509) {
            Keep(entry, PlanReason::kNotX509);
            continue;
        }
        if (reading.isAuthority) {
            Keep(entry, PlanReason::kAuthority);
            continue;
        }
        if (!reading.hasCommonName) {
            Keep(entry, PlanReason::kNoCommonName);
            continue;
        }
        const Successor successor = FindSuccessor(plan, k, now);
        if (MayDecrypt(reading)) {
            Keep(entry, PlanReason::kCanDecrypt, successor.proven);
        } else if (successor.proven == kNoCertificate) {
            Keep(entry, successor.why, successor.candidate);
        } else {
            entry.eReason = PlanReason::kSupersededBy;
            entry.nCertificate = successor.proven;
        }
    }
}

void KeepWhatKeptCertificatesClaim(CleanUpPlan& plan) {
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        const TokenObjectEntry& keeper = plan[k];
        if (keeper.ulClass != CKO_CERTIFICATE || keeper.bDestroy) continue;
        for (TokenObjectEntry& entry : plan) {
            if (!entry.bDestroy || !Claims(keeper, entry)) continue;
            const bool certificate = entry.ulClass == CKO_CERTIFICATE;
            Keep(entry, certificate ? PlanReason::kSharesKey : PlanReason::kClaimedByCertificate, k);
        }
    }
}

// An SSH key, an application's key or one waiting for its certificate: never enrolled, so
// nothing shows it left over.
void KeepWhatNoCertificateClaims(CleanUpPlan& plan) {
    for (TokenObjectEntry& entry : plan) {
        if (!entry.bDestroy || entry.ulClass == CKO_CERTIFICATE) continue;
        bool claimed = false;
        for (const TokenObjectEntry& certificate : plan) {
            if (certificate.ulClass == CKO_CERTIFICATE && Claims(certificate, entry)) claimed = true;
        }
        if (!claimed) Keep(entry, PlanReason::kNoCertificateClaims);
    }
}

// A superseded certificate's key pair goes with it. A secret key or a vendor's object under
// its ID (a wrapping key, a middleware's container record) is no part of that pair; it stays,
// still named with the certificate whose ID it has.
void KeepWhatIsNoKeyPair(CleanUpPlan& plan) {
    for (TokenObjectEntry& entry : plan) {
        const CK_OBJECT_CLASS objectClass = entry.ulClass;
        if (!entry.bDestroy || objectClass == CKO_CERTIFICATE || objectClass == CKO_PRIVATE_KEY ||
            objectClass == CKO_PUBLIC_KEY) {
            continue;
        }
        Keep(entry, PlanReason::kNotKeyPair, entry.nCertificate);
    }
}

}  // namespace

void ApplyCautiousRule(CleanUpPlan& plan, std::uint64_t now) {
    KeepUnprovenCertificates(plan, now);
    KeepWhatKeptCertificatesClaim(plan);
    KeepWhatNoCertificateClaims(plan);
    KeepWhatIsNoKeyPair(plan);
}
