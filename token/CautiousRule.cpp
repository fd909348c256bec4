#include "token/CautiousRule.h"

#include <cstring>

namespace {

constexpr unsigned kSigningUsages =
    kKeyUsageDigitalSignature | kKeyUsageNonRepudiation | kKeyUsageKeyCertSign | kKeyUsageCrlSign;

bool IsCertificate(const TokenObjectEntry& entry) { return entry.pCertContext != nullptr; }

bool HasCommonName(const TokenObjectEntry& entry) { return entry.pszNameKey && entry.pszNameKey[0] != '\0'; }

bool SameIssuer(TokenPlatform& platform, const TokenObjectEntry& a, const TokenObjectEntry& b) {
    const unsigned char* issuerA = nullptr;
    const unsigned char* issuerB = nullptr;
    unsigned long lengthA = 0;
    unsigned long lengthB = 0;
    platform.CertificateIssuer(a.pCertContext.get(), issuerA, lengthA);
    platform.CertificateIssuer(b.pCertContext.get(), issuerB, lengthB);
    return lengthA == lengthB && (lengthA == 0 || std::memcmp(issuerA, issuerB, lengthA) == 0);
}

// The whole common names: the name key ends at a comma inside the value, so that "Wang, Lei"
// and "Wang, Fang" share one. Equal names have equal keys, so the keys sort out the rest first.
bool SameCommonName(TokenPlatform& platform, const TokenObjectEntry& a, const TokenObjectEntry& b) {
    char nameA[kSubjectRenderingSize];
    char nameB[kSubjectRenderingSize];
    const bool hasA = platform.CertificateCommonName(a.pCertContext.get(), nameA, sizeof nameA);
    const bool hasB = platform.CertificateCommonName(b.pCertContext.get(), nameB, sizeof nameB);
    return hasA && hasB && std::strcmp(nameA, nameB) == 0;
}

// Same holder as far as a certificate shows it: the same common name from the same issuer.
bool SameGroup(TokenPlatform& platform, const TokenObjectEntry& a, const TokenObjectEntry& b) {
    return IsCertificate(a) && IsCertificate(b) && HasCommonName(a) && HasCommonName(b) &&
           std::strcmp(a.pszNameKey.get(), b.pszNameKey.get()) == 0 && SameIssuer(platform, a, b) &&
           SameCommonName(platform, a, b);
}

// The latest NotAfter of the certificate's group; on equal times the one found last, as the
// dialog's rule keeps it.
std::size_t NewestOfGroup(const CleanUpPlan& plan, TokenPlatform& platform, std::size_t member) {
    std::size_t newest = member;
    std::uint64_t newestNotAfter = platform.CertificateNotAfter(plan[member].pCertContext.get());
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        if (k == member || !SameGroup(platform, plan[k], plan[member])) continue;
        const std::uint64_t notAfter = platform.CertificateNotAfter(plan[k].pCertContext.get());
        if (notAfter > newestNotAfter || (notAfter == newestNotAfter && k > newest)) {
            newest = k;
            newestNotAfter = notAfter;
        }
    }
    return newest;
}

// A key that only signs holds nothing that its successor cannot sign anew. Without the
// extension, or with one that does not decode, the key may also decrypt.
bool OnlySigns(TokenPlatform& platform, const TokenObjectEntry& certificate) {
    unsigned usage = 0;
    if (!platform.CertificateKeyUsage(certificate.pCertContext.get(), usage)) return false;
    return (usage & kSigningUsages) != 0 && (usage & ~kSigningUsages) == 0;
}

void Keep(TokenObjectEntry& entry, PlanReason reason, std::size_t certificate) {
    entry.bDestroy = false;
    entry.eReason = reason;
    entry.nCertificate = certificate;
}

void KeepUnprovenCertificates(CleanUpPlan& plan, TokenPlatform& platform) {
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        TokenObjectEntry& entry = plan[k];
        if (!entry.bDestroy || !IsCertificate(entry)) continue;
        if (!HasCommonName(entry)) {
            Keep(entry, PlanReason::kNoCommonName, kNoCertificate);
            continue;
        }
        const std::size_t newest = NewestOfGroup(plan, platform, k);
        if (newest == k) {
            Keep(entry, PlanReason::kNewestOfNameAndIssuer, kNoCertificate);
        } else if (platform.CertificateNotAfter(entry.pCertContext.get()) ==
                   platform.CertificateNotAfter(plan[newest].pCertContext.get())) {
            Keep(entry, PlanReason::kIssuedWith, newest);
        } else if (!OnlySigns(platform, entry)) {
            Keep(entry, PlanReason::kCanDecrypt, newest);
        } else {
            // Still superseded, now by the newest of its own issuer.
            entry.nCertificate = newest;
        }
    }
}

void KeepWhatKeptCertificatesClaim(CleanUpPlan& plan) {
    for (std::size_t k = 0; k < plan.Size(); ++k) {
        const TokenObjectEntry& keeper = plan[k];
        if (!IsCertificate(keeper) || keeper.bDestroy) continue;
        for (TokenObjectEntry& entry : plan) {
            if (entry.bDestroy && IdentifiersEqual(keeper, entry)) Keep(entry, PlanReason::kClaimedByCertificate, k);
        }
    }
}

// An SSH key, an application's key or one waiting for its certificate: never enrolled, so
// nothing shows it left over.
void KeepWhatNoCertificateClaims(CleanUpPlan& plan) {
    for (TokenObjectEntry& entry : plan) {
        if (!entry.bDestroy || IsCertificate(entry)) continue;
        bool claimed = false;
        for (const TokenObjectEntry& certificate : plan) {
            if (IsCertificate(certificate) && IdentifiersEqual(certificate, entry)) claimed = true;
        }
        if (!claimed) Keep(entry, PlanReason::kNoCertificateClaims, kNoCertificate);
    }
}

}  // namespace

void ApplyCautiousRule(CleanUpPlan& plan, TokenPlatform& platform) {
    KeepUnprovenCertificates(plan, platform);
    KeepWhatKeptCertificatesClaim(plan);
    KeepWhatNoCertificateClaims(plan);
}
