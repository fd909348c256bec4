#include "cli/report/Keywords.h"

#include <cstdio>

#include "token/CertificateReading.h"
#include "token/CivilTime.h"

std::string ClassKeyword(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_CERTIFICATE:
        return "cert";
    case CKO_PRIVATE_KEY:
        return "privkey";
    case CKO_PUBLIC_KEY:
        return "pubkey";
    case CKO_SECRET_KEY:
        return "secretkey";
    case CKO_DATA:
        return "data";
    case kClassUnreadable:
        return "?";
    default:
        return std::to_string(objectClass);
    }
}

const char* ReasonKeyword(PlanReason reason) {
    switch (reason) {
    case PlanReason::kUndecided:
        return "undecided";
    case PlanReason::kNewestOfNameKey:
        return "newest-of-name";
    case PlanReason::kClaimedByCertificate:
        return "claimed";
    case PlanReason::kDataObject:
        return "data-object";
    case PlanReason::kUnreadable:
        return "unreadable";
    case PlanReason::kSupersededBy:
        return "superseded";
    case PlanReason::kUnclaimed:
        return "unclaimed";
    case PlanReason::kWithCertificate:
        return "with-certificate";
    case PlanReason::kSharesKey:
        return "shares-key";
    case PlanReason::kNameNotShown:
        return "name-not-shown";
    case PlanReason::kAuthority:
        return "authority";
    case PlanReason::kNoCommonName:
        return "no-common-name";
    case PlanReason::kCanDecrypt:
        return "can-decrypt";
    case PlanReason::kNoSuccessor:
        return "no-successor";
    case PlanReason::kSuccessorNotInForce:
        return "successor-not-in-force";
    case PlanReason::kSuccessorKeyMissing:
        return "successor-key-missing";
    case PlanReason::kNotX509:
        return "not-x509";
    case PlanReason::kEmptyValue:
        return "empty-value";
    case PlanReason::kNoCertificateClaims:
        return "no-certificate-claims";
    case PlanReason::kNotKeyPair:
        return "not-key-pair";
    case PlanReason::kRenewedSameKey:
        return "renewed-same-key";
    case PlanReason::kLaterFromAnotherIssuer:
        return "later-from-another-issuer";
    case PlanReason::kNamedByUser:
        return "named";
    }
    return "undecided";
}

const char* PairingKeyword(KeyPairing pairing) {
    switch (pairing) {
    case KeyPairing::kById:
        return "id";
    case KeyPairing::kByPublicKey:
        return "public-key";
    case KeyPairing::kByBoth:
        return "both";
    case KeyPairing::kNone:
        break;
    }
    return nullptr;
}

std::string KeyTypeKeyword(CK_KEY_TYPE keyType) {
    switch (keyType) {
    case CKK_RSA:
        return "rsa";
    case CKK_DSA:
        return "dsa";
    case CKK_DH:
        return "dh";
    case CKK_EC:
        return "ec";
    case CKK_GENERIC_SECRET:
        return "generic-secret";
    case CKK_DES3:
        return "des3";
    case CKK_AES:
        return "aes";
    case CKK_EC_EDWARDS:
        return "ec-edwards";
    default:
        return std::to_string(keyType);
    }
}

std::vector<std::string> KeyUsageNames(unsigned keyUsage) {
    static const struct {
        unsigned bit;
        const char* name;
    } kNames[] = {
        {kKeyUsageDigitalSignature, "digitalSignature"}, {kKeyUsageNonRepudiation, "nonRepudiation"},
        {kKeyUsageKeyEncipherment, "keyEncipherment"},   {kKeyUsageDataEncipherment, "dataEncipherment"},
        {kKeyUsageKeyAgreement, "keyAgreement"},         {kKeyUsageKeyCertSign, "keyCertSign"},
        {kKeyUsageCrlSign, "cRLSign"},                   {kKeyUsageEncipherOnly, "encipherOnly"},
        {kKeyUsageDecipherOnly, "decipherOnly"},
    };
    std::vector<std::string> names;
    for (const auto& named : kNames) {
        if (keyUsage & named.bit) names.push_back(named.name);
    }
    return names;
}

std::string ExtendedKeyUsageName(const std::string& dotted) {
    static const struct {
        const char* oid;
        const char* name;
    } kNames[] = {
        {"1.3.6.1.5.5.7.3.1", "serverAuth"},   {"1.3.6.1.5.5.7.3.2", "clientAuth"},
        {"1.3.6.1.5.5.7.3.3", "codeSigning"},  {"1.3.6.1.5.5.7.3.4", "emailProtection"},
        {"1.3.6.1.5.5.7.3.8", "timeStamping"}, {"1.3.6.1.5.5.7.3.9", "OCSPSigning"},
        {"1.3.6.1.4.1.311.20.2.2", "smartcardLogon"}, {"1.3.6.1.4.1.311.10.3.12", "documentSigning"},
        {"2.5.29.37.0", "anyExtendedKeyUsage"},
    };
    for (const auto& named : kNames) {
        if (dotted == named.oid) return named.name;
    }
    return dotted;
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string RecordBytes(const ByteString& bytes) {
    return bytes.Empty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}

bool ParseHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        for (std::size_t k = at; k < at + 2; ++k) {
            const char c = hex[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

std::string DateOf(std::uint64_t ticks, bool withTime) {
    const CivilTime time = CivilFromTicks(ticks);
    char text[40];
    if (withTime) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(time.year),
                      time.month, time.day, time.hour, time.minute, time.second);
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(time.year), time.month, time.day);
    }
    return text;
}

std::string Rfc3339(std::uint64_t ticks) {
    std::string text = DateOf(ticks, true);
    text[10] = 'T';
    return text + "Z";
}
