#include "token/CautiousRule.h"

namespace {

bool SameNonEmptyId(const TokenObjectEntry& a, const TokenObjectEntry& b) {
    return a.ulIdLen > 0 && IdentifiersEqual(a, b);
}

bool PublicKeyKnown(const TokenObjectEntry& entry) { return entry.publicKey.kind != PublicKeyKind::kUnknown; }

bool IsKey(const TokenObjectEntry& entry) {
    return entry.ulClass == CKO_PRIVATE_KEY || entry.ulClass == CKO_PUBLIC_KEY;
}

// Whether `certificate` claims `object`, another object than a certificate. The public key
// decides: a key that one of the token's certificates carries belongs to those that carry
// it, and to any that shares its ID and whose own public key cannot be read (it may be the
// same). Anything else pairs by its ID, as the dialog's rule pairs; an empty ID claims nothing.
bool Claims(const TokenObjectEntry& certificate, const TokenObjectEntry& object) {
    if (object.bKeyOfSomeCertificate) {
        if (PublicKeyKnown(certificate)) return SamePublicKey(certificate.publicKey, object.publicKey);
    }
    return SameNonEmptyId(certificate, object);
}

// Two certificates on one key pair: the same public key, or where either cannot be read,
// the same ID.
bool ShareKeyPair(const TokenObjectEntry& a, const TokenObjectEntry& b) {
    if (PublicKeyKnown(a) && PublicKeyKnown(b)) return SamePublicKey(a.publicKey, b.publicKey);
    return SameNonEmptyId(a, b);
}

void MarkKeysOfCertificates(CleanUpPlan& plan) {
    for (TokenObjectEntry& key : plan) {
        key.bKeyOfSomeCertificate = false;
        if (!IsKey(key) || !PublicKeyKnown(key)) continue;
        for (const TokenObjectEntry& certificate : plan) {
            if (certificate.ulClass == CKO_CERTIFICATE && SamePublicKey(certificate.publicKey, key.publicKey)) {
                key.bKeyOfSomeCertificate = true;
            }
        }
    }
}

// The key counts even while it is marked itself: when its certificate is kept, the second pass
// keeps the key too.
bool PrivateKeyOnToken(const CleanUpPlan& plan, const TokenObjectEntry& certificate) {
    for (const TokenObjectEntry& entry : plan) {
        if (entry.ulClass == CKO_PRIVATE_KEY && Claims(certificate, entry)) return true;
    }
    return false;
}

// Could take over the job of `earlier`: the same names, the same job, and later.
bool LaterForTheSameJob(const CertificateReading& later, const CertificateReading& earlier) {
    // Expiry must be strictly later, so of two certificates with equal notAfter neither replaces
    // the other.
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

// The newest certificate of the same subject and job, and later, from another issuer: what a
// CA that changed its name issues. It proves nothing, but tells the user why the older stays.
std::size_t LaterFromAnotherIssuer(const CleanUpPlan& plan, std::size_t certificate) {
    const CertificateReading& earlier = plan[certificate].reading;
    std::size_t newest = kNoCertificate;
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        if (k == certificate || !IsDecodedCertificate(plan[k])) continue;
        const CertificateReading& later = plan[k].reading;
        if (later.subject == earlier.subject && later.issuer != earlier.issuer && SameJob(later, earlier) &&
            later.notAfter > earlier.notAfter && Newer(plan, k, newest)) {
            newest = k;
        }
    }
    return newest;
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
    if (successor.proven == kNoCertificate && successor.candidate == kNoCertificate) {
        successor.candidate = LaterFromAnotherIssuer(plan, certificate);
        if (successor.candidate != kNoCertificate) successor.why = PlanReason::kLaterFromAnotherIssuer;
    }
    return successor;
}

// Whether a certificate that the dialog's rule keeps has the key's ID and carries its public
// key, or may decrypt.
bool KeptByIdForGood(const CleanUpPlan& plan, const TokenObjectEntry& key) {
    for (const TokenObjectEntry& certificate : plan) {
        if (certificate.ulClass != CKO_CERTIFICATE || certificate.bDestroy || !SameNonEmptyId(certificate, key)) {
            continue;
        }
        if (SamePublicKey(certificate.publicKey, key.publicKey)) return true;
        if (IsDecodedCertificate(certificate) && MayDecrypt(certificate.reading)) return true;
    }
    return false;
}

// The dialog's rule keeps what shares a kept certificate's ID. Two of those the cautious
// rule decides again: a certificate that its successor may have renewed on the same key
// pair, and a key whose public key shows it to be another certificate's, unless a
// certificate of its ID may decrypt (a middleware may still decrypt with what that ID
// points to). The dialog's decisions are all taken before any is reopened.
void ReopenWhatOnlyAnIdKept(CleanUpPlan& plan) {
    for (TokenObjectEntry& entry : plan) {
        if (entry.bDestroy || !IsKey(entry) || !entry.bKeyOfSomeCertificate ||
            entry.eReason != PlanReason::kClaimedByCertificate || KeptByIdForGood(plan, entry)) {
            continue;
        }
        entry.eReason = PlanReason::kUndecided;  // still kept while the others are looked at
    }
    for (TokenObjectEntry& entry : plan) {
        const bool key = !entry.bDestroy && entry.eReason == PlanReason::kUndecided;
        const bool certificate = IsDecodedCertificate(entry) && entry.eReason == PlanReason::kSharesKey;
        if (!key && !certificate) continue;
        entry.bDestroy = true;
        entry.eReason = certificate ? PlanReason::kSupersededBy : PlanReason::kUndecided;
        entry.nCertificate = kNoCertificate;
    }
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

// A certificate that goes on a key pair that a kept certificate still uses, or under a kept
// certificate's ID, stays beside it, unless the kept one is its proven successor on the same
// key pair: a renewal, whose key pair stays with the successor. True when it kept it.
bool KeepIfOnAKeptKeyPair(CleanUpPlan& plan, std::size_t k) {
    TokenObjectEntry& entry = plan[k];
    if (!entry.bDestroy || entry.ulClass != CKO_CERTIFICATE) return false;
    const std::size_t successor = entry.eReason == PlanReason::kSupersededBy || entry.eReason == PlanReason::kRenewedSameKey
                                      ? entry.nCertificate
                                      : kNoCertificate;
    bool renewed = false;
    for (std::size_t j = 0; j < plan.Size(); ++j) {
        const TokenObjectEntry& keeper = plan[j];
        if (j == k || keeper.ulClass != CKO_CERTIFICATE || keeper.bDestroy) continue;
        const bool shared = ShareKeyPair(keeper, entry);
        if (!shared && !SameNonEmptyId(keeper, entry)) continue;
        if (!shared || j != successor) {
            Keep(entry, PlanReason::kSharesKey, j);
            return true;
        }
        renewed = true;
    }
    if (renewed) entry.eReason = PlanReason::kRenewedSameKey;
    return false;
}

// Until nothing changes: a certificate kept here keeps others on its key pair in turn.
void KeepCertificatesOnKeptKeyPairs(CleanUpPlan& plan) {
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < plan.Size(); ++k) {
            if (KeepIfOnAKeptKeyPair(plan, k)) changed = true;
        }
    }
}

void KeepWhatKeptCertificatesClaim(CleanUpPlan& plan) {
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        const TokenObjectEntry& keeper = plan[k];
        if (keeper.ulClass != CKO_CERTIFICATE || keeper.bDestroy) continue;
        for (TokenObjectEntry& entry : plan) {
            if (!entry.bDestroy || entry.ulClass == CKO_CERTIFICATE || !Claims(keeper, entry)) continue;
            Keep(entry, PlanReason::kClaimedByCertificate, k);
        }
    }
}

// An SSH key, an application's key or one waiting for its certificate: never enrolled, so
// nothing shows it left over.
void KeepWhatNoCertificateClaims(CleanUpPlan& plan) {
    // After the second pass, an object still marked can be claimed only by certificates that go,
    // so a single claim is enough to leave it marked.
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

// The newest certificate that claims `object` among those that go (`going`) or stay.
std::size_t NewestClaimer(const CleanUpPlan& plan, const TokenObjectEntry& object, bool going) {
    std::size_t newest = kNoCertificate;
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        const TokenObjectEntry& certificate = plan[k];
        if (!IsDecodedCertificate(certificate) || certificate.bDestroy != going || !Claims(certificate, object)) {
            continue;
        }
        if (newest == kNoCertificate || certificate.reading.notAfter > plan[newest].reading.notAfter) newest = k;
    }
    return newest;
}

// A key that goes, goes with the newest certificate that claims it; one that a kept
// certificate claims is named with the newest of those. Each says how it was paired, and a
// key paired by its public key alone names the certificate its ID points to, if any.
void NameEachKeysCertificate(CleanUpPlan& plan) {
    for (TokenObjectEntry& entry : plan) {
        if (!IsKey(entry)) continue;
        if (entry.bDestroy || entry.eReason == PlanReason::kClaimedByCertificate) {
            const std::size_t owner = NewestClaimer(plan, entry, entry.bDestroy);
            if (owner != kNoCertificate) {
                entry.nCertificate = owner;
                if (entry.bDestroy) entry.eReason = PlanReason::kWithCertificate;
            }
        }
        const bool paired =
            entry.eReason == PlanReason::kWithCertificate || entry.eReason == PlanReason::kClaimedByCertificate;
        if (!paired || entry.nCertificate >= plan.Size()) continue;
        const TokenObjectEntry& certificate = plan[entry.nCertificate];
        const bool byId = SameNonEmptyId(certificate, entry);
        const bool byKey = entry.bKeyOfSomeCertificate && SamePublicKey(certificate.publicKey, entry.publicKey);
        entry.ePairing = byId && byKey ? KeyPairing::kByBoth : byKey ? KeyPairing::kByPublicKey : KeyPairing::kById;
        if (byId) continue;
        for (std::size_t k = 0; k < plan.Size(); ++k) {
            if (plan[k].ulClass == CKO_CERTIFICATE && SameNonEmptyId(plan[k], entry)) entry.nIdNames = k;
        }
    }
}

}  // namespace

void ApplyCautiousRule(CleanUpPlan& plan, std::uint64_t now) {
    MarkKeysOfCertificates(plan);
    ReopenWhatOnlyAnIdKept(plan);
    KeepUnprovenCertificates(plan, now);
    KeepCertificatesOnKeptKeyPairs(plan);
    KeepWhatKeptCertificatesClaim(plan);
    KeepWhatNoCertificateClaims(plan);
    KeepWhatIsNoKeyPair(plan);
    NameEachKeysCertificate(plan);
}
