// The clean-up's two rules over random tokens. Each token is generated as a description,
// served by our software token (testtoken/) and cleaned by the real run; what is left on
// the token is then compared with an oracle written here from the rule table. The oracle
// knows each certificate's subject, issuer, validity, key usage, extended key usage and
// authority from the description, never from the clean-up's own decision code.
//
// Each token is also read as velkor-clean reads it, one call per object, from a module that
// answers such reads by the rules, as a strict older module, or breaking the rules: the plan
// must not change.
//
// RapidCheck shrinks a failing token to the smallest one that still fails; every such
// token is kept below as a fixed case.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testtoken/TokenFile.h"
#include "tests/host/PipedInput.h"
#include "tests/support/CertBuilder.h"
#include "token/CleanUpRun.h"
#include "token/ClearExpiredCerts.h"
#include "token/posix/PosixTokenPlatform.h"

// RapidCheck looks showValue up by its argument's namespace: the rule's, the global one.
void showValue(PlanRule rule, std::ostream& os) { os << (rule == PlanRule::kDialog ? "dialog" : "cautious"); }

namespace {

using Bytes = std::vector<unsigned char>;
using Handles = std::set<CK_OBJECT_HANDLE>;

const char kPin[] = "12345678";
const CK_OBJECT_CLASS kVendorClass = CKO_VENDOR_DEFINED | 1;

// Small pools, so that names, dates and identifiers collide within a token. One name is a
// prefix of another, one is rendered in quotes ("Li+Na"), and two share the text before a
// comma, where the Windows tool's name key ends.
const std::vector<std::string> kCommonNames = {"Zhang Wei", "\xe5\xbc\xa0\xe4\xbc\x9f" /* 张伟 */, "Li", "Li Na",
                                               "Li+Na", "Wang, Lei", "Wang, Fang"};
// In time order: comparing two indexes compares the dates. Two are a second apart.
const char* const kNotAfters[] = {"231231235959Z", "250630120000Z", "250630120001Z", "491231235959Z"};
// Also in time order; the last one lies ahead: a certificate valid from then is not in force.
const char* const kNotBefores[] = {"200101000000Z", "240101000000Z", "20990101000000Z"};
const int kFutureNotBefore = 2;
const char kClientAuth[] = "1.3.6.1.5.5.7.3.2";
const char kEmailProtection[] = "1.3.6.1.5.5.7.3.4";
const int kIssuers = 2;
// Empty, with NUL bytes, and prefixes of one another.
const std::vector<Bytes> kIds = {{}, {0x00}, {0x00, 0x00}, {0x01}, {0x01, 0x00}, {0x01, 0x02}, {0x02}};

// Few public keys, so that certificates share them and keys carry them.
const unsigned kPublicKeys = 3;

const unsigned kSigningUsages =
    kKeyUsageDigitalSignature | kKeyUsageNonRepudiation | kKeyUsageKeyCertSign | kKeyUsageCrlSign;

// ---------------------------------------------------------------------------------------
// The token as the generator describes it.

// kNotX509: a certificate of another type (its value no X.509 certificate either).
enum class CertValue { kDecodes, kGarbage, kMissing, kEmpty, kNotX509 };
enum class SubjectLayout { kCountryOrganisationName, kNameOnly, kNameThenUnit };

struct CertShape {
    std::optional<std::string> commonName;  // none: the subject has no common name
    SubjectLayout layout = SubjectLayout::kCountryOrganisationName;
    int issuer = 0;                    // 0: the test CA; 1: a second CA
    int notBefore = 0;                 // into kNotBefores
    int notAfter = 0;                  // into kNotAfters
    std::optional<unsigned> keyUsage;  // kKeyUsage... bits; none: no key-usage extension
    std::optional<std::vector<std::string>> extendedKeyUsage;  // sorted; none: no extension
    bool authority = false;            // basicConstraints with cA
    std::optional<CK_ULONG> category;  // CKA_CERTIFICATE_CATEGORY; none: not reported
    unsigned serial = 1;
    CertValue value = CertValue::kDecodes;
    unsigned key = 0;  // its public key: the RSA modulus TestRsaModulus(key)
};

struct ObjectShape {
    std::optional<CK_OBJECT_CLASS> objectClass;  // none: no CKA_CLASS
    std::optional<Bytes> id;                     // none: no CKA_ID
    CertShape certificate;                        // its CKA_VALUE when the class is certificate
    // A key's public key (TestRsaModulus's number), as CKA_MODULUS and CKA_PUBLIC_EXPONENT
    // show it; none: the module shows no public parts.
    std::optional<unsigned> publicKey;
};

enum class HandleOrder { kAscending, kDescending, kScattered };

// How the run reads the objects, and how the module answers a read of several attributes.
struct Reading {
    bool oneCall;              // velkor-clean's reading; else the Windows tool's
    const char* batchAnswers;  // the token file's batch_answers
};
const Reading kReadings[] = {{false, "standard"},      {true, "standard"}, {true, "too_small_length"},
                             {true, "strict"},         {true, "ok_unavailable"}, {true, "ok_long"}};

struct TokenShape {
    std::vector<ObjectShape> objects;  // in search order
    unsigned long searchBatch = 0;
    HandleOrder handleOrder = HandleOrder::kAscending;
    bool userLoggedIn = false;
    int reading = 0;  // into kReadings
    // A class that the module leaves out of its search for every object (never certificates,
    // whose search order the rules' ties go by); the cautious rule's class searches find them.
    std::optional<CK_OBJECT_CLASS> hides;
};

CK_OBJECT_HANDLE HandleOf(const TokenShape& token, std::size_t index) {
    switch (token.handleOrder) {
    case HandleOrder::kDescending:
        return token.objects.size() - index;
    case HandleOrder::kScattered:
        return index * 37 % 101 + 1;  // distinct for up to 101 objects, and out of search order
    case HandleOrder::kAscending:
        break;
    }
    return index + 1;
}

std::string Hex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

void showValue(const CertShape& cert, std::ostream& os) {
    os << "{cn=" << (cert.commonName ? *cert.commonName : "(none)")
       << " layout=" << static_cast<int>(cert.layout) << " issuer=" << cert.issuer
       << " notBefore=" << kNotBefores[cert.notBefore] << " notAfter=" << kNotAfters[cert.notAfter] << " ku=";
    if (cert.keyUsage) {
        os << "0x" << std::hex << *cert.keyUsage << std::dec;
    } else {
        os << "(none)";
    }
    os << " eku=";
    if (cert.extendedKeyUsage) {
        for (const std::string& usage : *cert.extendedKeyUsage) os << usage << ";";
    } else {
        os << "(none)";
    }
    if (cert.authority) os << " ca";
    if (cert.category) os << " category=" << *cert.category;
    os << " serial=" << cert.serial << " key=" << cert.key;
    const char* const values[] = {"", " value=garbage", " value=missing", " value=empty", " type=not-x509"};
    os << values[static_cast<int>(cert.value)] << "}";
}

void showValue(const TokenShape& token, std::ostream& os) {
    os << "search_batch=" << token.searchBatch << " handles=" << static_cast<int>(token.handleOrder)
       << " user_logged_in=" << token.userLoggedIn << " one_call=" << kReadings[token.reading].oneCall
       << " batch_answers=" << kReadings[token.reading].batchAnswers
       << " hides=" << (token.hides ? std::to_string(*token.hides) : "-") << " objects=" << token.objects.size() << "\n";
    for (std::size_t i = 0; i < token.objects.size(); ++i) {
        const ObjectShape& object = token.objects[i];
        os << "  [" << i << "] handle=" << HandleOf(token, i) << " class=";
        if (object.objectClass) {
            os << "0x" << std::hex << *object.objectClass << std::dec;
        } else {
            os << "(none)";
        }
        os << " id=" << (object.id ? "'" + Hex(*object.id) + "'" : "(none)");
        if (object.publicKey) os << " public_key=" << *object.publicKey;
        if (object.objectClass == CKO_CERTIFICATE) {
            os << " ";
            showValue(object.certificate, os);
        }
        os << "\n";
    }
}

// ---------------------------------------------------------------------------------------
// Generators. Every choice shrinks towards the first of its options, and a token shrinks by
// losing objects, so that a failure comes out as the smallest, plainest token.

// Any of [min, max), whatever the size of the case (RapidCheck's inRange narrows the range
// for small sizes).
template <typename T>
rc::Gen<T> Uniform(T min, T max) {
    return rc::gen::resize(100, rc::gen::inRange(min, max));
}

// One of `choices`, each as often as its weight says.
template <typename T>
rc::Gen<T> Pick(const std::vector<std::pair<std::size_t, T>>& choices) {
    std::vector<T> table;
    for (const auto& [weight, value] : choices) table.insert(table.end(), weight, value);
    return rc::gen::map(Uniform<std::size_t>(0, table.size()), [table](std::size_t i) { return table[i]; });
}

// Mostly limited to signing, so that superseded certificates can go at all, and mostly one
// of two common signing usages, so that two certificates often do the same job; every
// combination of the nine bits, and no extension, often enough.
rc::Gen<std::optional<unsigned>> GenKeyUsage() {
    enum Kind { kCommonSigning, kSigningOnly, kAnyBits, kNoExtension };
    return rc::gen::apply(
        [](Kind kind, unsigned n) -> std::optional<unsigned> {
            if (kind == kNoExtension) return std::nullopt;
            if (kind == kAnyBits) return (n & 0xFF) | ((n & 0x100) != 0 ? kKeyUsageDecipherOnly : 0);
            if (kind == kCommonSigning) {
                return n % 2 == 0 ? kKeyUsageDigitalSignature : kKeyUsageDigitalSignature | kKeyUsageNonRepudiation;
            }
            const unsigned signing[] = {kKeyUsageDigitalSignature, kKeyUsageNonRepudiation, kKeyUsageKeyCertSign,
                                        kKeyUsageCrlSign};
            unsigned usage = 0;
            for (int b = 0; b < 4; ++b) {
                if (((n % 15 + 1) >> b) & 1) usage |= signing[b];
            }
            return usage;
        },
        Pick<Kind>({{5, kCommonSigning}, {2, kSigningOnly}, {2, kAnyBits}, {2, kNoExtension}}), Uniform(0u, 512u));
}

rc::Gen<std::optional<std::vector<std::string>>> GenExtendedKeyUsage() {
    using Usages = std::optional<std::vector<std::string>>;
    return Pick<Usages>({{4, std::nullopt},
                         {2, std::vector<std::string>{kClientAuth}},
                         {2, std::vector<std::string>{kEmailProtection}},
                         {1, std::vector<std::string>{kClientAuth, kEmailProtection}}});
}

rc::Gen<std::optional<std::string>> GenCommonName() {
    std::vector<std::pair<std::size_t, std::optional<std::string>>> names;
    for (const std::string& name : kCommonNames) names.push_back({3, name});
    names.push_back({2, std::nullopt});
    return Pick(names);
}

rc::Gen<CertShape> GenCertificate() {
    using namespace rc;
    return gen::build<CertShape>(
        gen::set(&CertShape::commonName, GenCommonName()),
        gen::set(&CertShape::layout, Pick<SubjectLayout>({{1, SubjectLayout::kCountryOrganisationName},
                                                         {1, SubjectLayout::kNameOnly},
                                                         {1, SubjectLayout::kNameThenUnit}})),
        gen::set(&CertShape::issuer, Uniform(0, kIssuers)),
        gen::set(&CertShape::notBefore, Pick<int>({{3, 0}, {3, 1}, {1, kFutureNotBefore}})),
        gen::set(&CertShape::notAfter, Uniform(0, 4)),
        gen::set(&CertShape::keyUsage, GenKeyUsage()),
        gen::set(&CertShape::extendedKeyUsage, GenExtendedKeyUsage()),
        gen::set(&CertShape::authority, Pick<bool>({{12, false}, {1, true}})),
        gen::set(&CertShape::category,
                 Pick<std::optional<CK_ULONG>>({{12, std::nullopt}, {1, CK_ULONG{1}}, {1, CK_ULONG{2}}})),
        gen::set(&CertShape::serial, Uniform(1u, 1000u)),
        gen::set(&CertShape::key, Uniform(0u, kPublicKeys)),
        gen::set(&CertShape::value, Pick<CertValue>({{100, CertValue::kDecodes},
                                                     {1, CertValue::kGarbage},
                                                     {1, CertValue::kMissing},
                                                     {1, CertValue::kEmpty},
                                                     {1, CertValue::kNotX509}})));
}

// Often none, as with the software token's keys before; otherwise one of the certificates'.
rc::Gen<std::optional<unsigned>> GenPublicKey() {
    std::vector<std::pair<std::size_t, std::optional<unsigned>>> keys = {{3, std::nullopt}};
    for (unsigned n = 0; n < kPublicKeys; ++n) keys.push_back({1, n});
    return Pick(keys);
}

rc::Gen<ObjectShape> GenObject() {
    using namespace rc;
    std::vector<std::pair<std::size_t, std::optional<Bytes>>> ids;
    for (const Bytes& id : kIds) ids.push_back({3, id});
    ids.push_back({1, std::nullopt});
    return gen::build<ObjectShape>(gen::set(&ObjectShape::objectClass, Pick<std::optional<CK_OBJECT_CLASS>>({
                                                                         {4, CKO_PRIVATE_KEY},
                                                                         {8, CKO_CERTIFICATE},
                                                                         {3, CKO_PUBLIC_KEY},
                                                                         {1, CKO_SECRET_KEY},
                                                                         {1, CKO_DATA},
                                                                         {1, kVendorClass},
                                                                         {1, std::nullopt},
                                                                     })),
                                  gen::set(&ObjectShape::id, Pick(ids)),
                                  gen::set(&ObjectShape::certificate, GenCertificate()),
                                  gen::set(&ObjectShape::publicKey, GenPublicKey()));
}

// Mostly a dozen objects or fewer, sometimes more than one search batch of 50. The count
// grows with its shrinkable number, so that a large token can shrink to a small one.
rc::Gen<std::vector<ObjectShape>> GenObjects() {
    using namespace rc;
    const auto count = gen::map(Uniform(0, 117), [](int u) { return u < 104 ? u / 8 : 51 + (u - 104); });
    const auto objects =
        gen::mapcat(count, [](int n) { return gen::container<std::vector<ObjectShape>>(n, GenObject()); });
    return gen::shrink(objects, [](const std::vector<ObjectShape>& all) { return shrink::removeChunks(all); });
}

rc::Gen<TokenShape> GenToken() {
    using namespace rc;
    return gen::build<TokenShape>(
        gen::set(&TokenShape::objects, GenObjects()),
        gen::set(&TokenShape::searchBatch, Pick<unsigned long>({{1, 0}, {1, 1}, {1, 2}, {1, 3}})),
        gen::set(&TokenShape::handleOrder, Pick<HandleOrder>({{1, HandleOrder::kAscending},
                                                             {1, HandleOrder::kDescending},
                                                             {1, HandleOrder::kScattered}})),
        gen::set(&TokenShape::userLoggedIn, Pick<bool>({{4, false}, {1, true}})),
        gen::set(&TokenShape::reading, Pick<int>({{5, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}})),
        gen::set(&TokenShape::hides, Pick<std::optional<CK_OBJECT_CLASS>>({{8, std::nullopt},
                                                                           {1, CKO_PRIVATE_KEY},
                                                                           {1, CKO_PUBLIC_KEY},
                                                                           {1, CKO_SECRET_KEY},
                                                                           {1, CKO_DATA}})));
}

// ---------------------------------------------------------------------------------------
// The token file the software token serves.

Bytes CertificateValue(const CertShape& cert) {
    using testsupport::Subject;
    std::vector<std::pair<std::string, std::string>> names;
    if (cert.layout != SubjectLayout::kNameOnly) names = {{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}};
    if (cert.commonName) names.push_back({"2.5.4.3", *cert.commonName});
    if (cert.layout == SubjectLayout::kNameThenUnit) names.push_back({"2.5.4.11", "Retail"});

    testsupport::CertificateFields fields;
    fields.subject = Subject(names);
    if (cert.issuer == 1) {
        fields.issuer = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Orvan Test CA 2"}});
    }
    fields.notBefore = kNotBefores[cert.notBefore];
    fields.notAfter = kNotAfters[cert.notAfter];
    fields.serial = cert.serial;
    if (cert.keyUsage) fields.keyUsage = testsupport::KeyUsageExtension{*cert.keyUsage, true};
    fields.extendedKeyUsage = cert.extendedKeyUsage;
    if (cert.authority) fields.authority = true;
    fields.publicKeyInfo = testsupport::RsaPublicKeyInfo(testsupport::TestRsaModulus(cert.key));
    return testsupport::BuildCertificate(fields);
}

testtoken::TokenFile TokenFileOf(const TokenShape& token) {
    testtoken::TokenFile file;
    file.searchBatch = token.searchBatch;
    file.userLoggedIn = token.userLoggedIn;
    file.batchAnswers = kReadings[token.reading].batchAnswers;
    file.emptySearchHides = token.hides;
    testtoken::Slot slot;
    slot.id = 0;
    slot.label = "Property";
    slot.pin = kPin;
    file.slots.push_back(slot);
    for (std::size_t i = 0; i < token.objects.size(); ++i) {
        const ObjectShape& shape = token.objects[i];
        testtoken::Object object;
        object.handle = HandleOf(token, i);
        object.objectClass = shape.objectClass;
        object.id = shape.id;
        object.label = "object " + std::to_string(i);
        const bool key = shape.objectClass == CKO_PRIVATE_KEY || shape.objectClass == CKO_PUBLIC_KEY;
        if (key && shape.publicKey) {
            object.attributes[CKA_KEY_TYPE] = testtoken::UlongBytes(CKK_RSA);
            // Half of them with the leading zero that a module may pad a modulus with.
            Bytes modulus = testsupport::TestRsaModulus(*shape.publicKey);
            if (i % 2 == 1) modulus.insert(modulus.begin(), 0x00);
            object.attributes[CKA_MODULUS] = modulus;
            object.attributes[CKA_PUBLIC_EXPONENT] = {0x01, 0x00, 0x01};
        }
        if (shape.objectClass == CKO_CERTIFICATE) {
            object.certificateCategory = shape.certificate.category;
            switch (shape.certificate.value) {
            case CertValue::kDecodes:
                object.value = CertificateValue(shape.certificate);
                break;
            case CertValue::kNotX509:
                object.certificateType = 1;  // WTLS
                object.value = Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
                break;
            case CertValue::kGarbage:
                object.value = Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
                break;
            case CertValue::kEmpty:
                object.value = Bytes{};
                break;
            case CertValue::kMissing:
                break;
            }
        }
        file.objects.push_back(object);
    }
    return file;
}

// ---------------------------------------------------------------------------------------
// The oracle: the rule table, read off the description.

struct Verdict {
    bool destroy = false;
    std::string why;  // the table's row
};

struct Expectation {
    bool runFails = false;  // a certificate that cannot be read ends the run before any destroy
    std::vector<Verdict> objects;
};

bool Readable(const ObjectShape& object) { return object.objectClass && object.id; }
bool IsCertificate(const ObjectShape& object) { return Readable(object) && *object.objectClass == CKO_CERTIFICATE; }
bool Decodes(const ObjectShape& object) { return IsCertificate(object) && object.certificate.value == CertValue::kDecodes; }

// A certificate of another type, or without a value: the cautious rule keeps it as it stands,
// where the dialog's rule ends the run on it.
bool KeptAsItStands(const ObjectShape& object, PlanRule rule) {
    return rule == PlanRule::kCautious && IsCertificate(object) &&
           (object.certificate.value == CertValue::kEmpty || object.certificate.value == CertValue::kNotX509);
}

bool RunFails(const TokenShape& token, PlanRule rule) {
    return std::any_of(token.objects.begin(), token.objects.end(), [rule](const ObjectShape& object) {
        return IsCertificate(object) && !Decodes(object) && !KeptAsItStands(object, rule);
    });
}

// What the Windows tool groups by: the common name as the subject's text shows it (in
// quotes when it holds a separator), up to its first comma.
std::optional<std::string> DialogName(const std::optional<std::string>& commonName) {
    if (!commonName) return std::nullopt;
    const std::string& name = *commonName;
    const bool quoted = name.find_first_of(",+=\"<>;#") != std::string::npos;
    const std::string shown = quoted ? "\"" + name + "\"" : name;
    return shown.substr(0, shown.find(','));
}

// The dialog's rule groups certificates by that name alone (all those without one form a
// group of their own); the latest NotAfter stays, and of equal ones the one found last.
bool NewestOfItsName(const TokenShape& token, std::size_t i) {
    const CertShape& cert = token.objects[i].certificate;
    for (std::size_t j = 0; j < token.objects.size(); ++j) {
        if (j == i || !Decodes(token.objects[j])) continue;
        const CertShape& other = token.objects[j].certificate;
        if (DialogName(other.commonName) != DialogName(cert.commonName)) continue;
        if (other.notAfter > cert.notAfter || (other.notAfter == cert.notAfter && j > i)) return false;
    }
    return true;
}

bool HasId(const std::vector<Bytes>& ids, const Bytes& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The dialog's rule; under the cautious rule's reading, which keeps some certificates as they
// stand, also the first pass of that rule.
Expectation DialogRule(const TokenShape& token, PlanRule reading = PlanRule::kDialog) {
    Expectation expected;
    expected.runFails = RunFails(token, reading);
    const std::size_t n = token.objects.size();
    std::vector<bool> kept(n, false);
    std::vector<Bytes> keptIds;
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectShape& object = token.objects[i];
        if (KeptAsItStands(object, reading) || (Decodes(object) && NewestOfItsName(token, i))) {
            kept[i] = true;
            keptIds.push_back(*object.id);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectShape& object = token.objects[i];
        Verdict verdict;
        if (!Readable(object)) {
            verdict.why = "class or ID unreadable";
        } else if (*object.objectClass == CKO_DATA) {
            verdict.why = "data object";
        } else if (kept[i]) {
            verdict.why = Decodes(object) ? "newest of its common name" : "a certificate kept as it stands";
        } else if (HasId(keptIds, *object.id)) {
            verdict.why = "shares its ID with a newest certificate";
        } else {
            verdict.destroy = true;
            verdict.why = IsCertificate(object) ? "superseded" : "claimed by no newest certificate";
        }
        expected.objects.push_back(verdict);
    }
    return expected;
}

bool MayDecrypt(const CertShape& cert) {
    return !cert.keyUsage || (*cert.keyUsage & kSigningUsages) == 0 || (*cert.keyUsage & ~kSigningUsages) != 0;
}

bool IsKey(const ObjectShape& object) {
    return Readable(object) && (*object.objectClass == CKO_PRIVATE_KEY || *object.objectClass == CKO_PUBLIC_KEY);
}

bool SameNonEmptyId(const ObjectShape& a, const ObjectShape& b) { return !a.id->empty() && *a.id == *b.id; }

// A key that shows the public key of a certificate that decodes.
bool KeyOfSomeCertificate(const TokenShape& token, const ObjectShape& key) {
    return IsKey(key) && key.publicKey &&
           std::any_of(token.objects.begin(), token.objects.end(), [&key](const ObjectShape& object) {
               return Decodes(object) && object.certificate.key == *key.publicKey;
           });
}

// Certificate `certificate` claims `object` (no certificate): by the public key where the key
// carries a certificate's, else by a non-empty ID; a certificate whose public key is not
// known (one that does not decode) claims by its ID.
bool Claims(const TokenShape& token, const ObjectShape& certificate, const ObjectShape& object) {
    if (KeyOfSomeCertificate(token, object) && Decodes(certificate)) return certificate.certificate.key == *object.publicKey;
    return SameNonEmptyId(certificate, object);
}

// Two certificates on one key pair: the same public key, or where either does not decode,
// the same ID.
bool ShareKeyPair(const ObjectShape& a, const ObjectShape& b) {
    if (Decodes(a) && Decodes(b)) return a.certificate.key == b.certificate.key;
    return SameNonEmptyId(a, b);
}

bool PrivateKeyOnToken(const TokenShape& token, const ObjectShape& certificate) {
    return std::any_of(token.objects.begin(), token.objects.end(), [&](const ObjectShape& object) {
        return Readable(object) && *object.objectClass == CKO_PRIVATE_KEY && Claims(token, certificate, object);
    });
}

// Certificate j takes over the job of certificate i: the same subject and issuer, the same
// key usage and extended key usage, valid from no earlier and until later, in force, and
// with its private key on the token.
bool ProvenSuccessor(const TokenShape& token, std::size_t i, std::size_t j) {
    if (j == i || !Decodes(token.objects[j])) return false;
    const CertShape& old = token.objects[i].certificate;
    const CertShape& next = token.objects[j].certificate;
    return next.layout == old.layout && next.commonName == old.commonName && next.issuer == old.issuer &&
           next.keyUsage == old.keyUsage && next.extendedKeyUsage == old.extendedKeyUsage &&
           next.notBefore >= old.notBefore && next.notAfter > old.notAfter && next.notBefore != kFutureNotBefore &&
           PrivateKeyOnToken(token, token.objects[j]);
}

// The newest of certificate i's proven successors: the latest NotAfter, then NotBefore, then
// the one found last; npos when it has none.
std::size_t NewestProvenSuccessor(const TokenShape& token, std::size_t i) {
    std::size_t newest = std::string::npos;
    for (std::size_t j = 0; j < token.objects.size(); ++j) {
        if (!ProvenSuccessor(token, i, j)) continue;
        const CertShape& cert = token.objects[j].certificate;
        if (newest == std::string::npos) {
            newest = j;
            continue;
        }
        const CertShape& best = token.objects[newest].certificate;
        if (std::make_tuple(cert.notAfter, cert.notBefore, j) > std::make_tuple(best.notAfter, best.notBefore, newest)) {
            newest = j;
        }
    }
    return newest;
}

// Why the cautious rule keeps a certificate that the dialog's rule destroys; "" when it
// does not.
std::string CautiousCertificateKeep(const TokenShape& token, std::size_t i) {
    const CertShape& cert = token.objects[i].certificate;
    if (cert.authority || cert.category == CK_ULONG{2}) return "a certification authority's";
    if (!cert.commonName) return "no common name";
    if (MayDecrypt(cert)) return "key usage not limited to signing";
    return NewestProvenSuccessor(token, i) == std::string::npos ? "no proven successor" : "";
}

const char kRenewed[] = "renewed on the same key pair";
const char kPairedByPublicKey[] = "its public key is a certificate's that goes";

// A key that the dialog's rule keeps for a kept certificate's ID, whose public key is another
// certificate's, and no certificate of its ID (as the dialog's rule keeps them) carries its
// key or may decrypt.
bool ReopenedKey(const TokenShape& token, const Expectation& dialog, std::size_t i) {
    const ObjectShape& key = token.objects[i];
    if (!KeyOfSomeCertificate(token, key) || dialog.objects[i].why != "shares its ID with a newest certificate") {
        return false;
    }
    for (std::size_t j = 0; j < token.objects.size(); ++j) {
        const ObjectShape& certificate = token.objects[j];
        if (!IsCertificate(certificate) || dialog.objects[j].destroy || !SameNonEmptyId(certificate, key)) continue;
        if (Decodes(certificate) && (certificate.certificate.key == *key.publicKey || MayDecrypt(certificate.certificate))) {
            return false;
        }
    }
    return true;
}

// An empty ID claims nothing and is claimed by nothing; of what certificates claim, only
// private and public keys go. A key belongs to the certificates whose public key it carries.
Expectation CautiousRule(const TokenShape& token) {
    const Expectation dialog = DialogRule(token, PlanRule::kCautious);
    Expectation expected = dialog;
    const std::size_t n = token.objects.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectShape& object = token.objects[i];
        Verdict& verdict = expected.objects[i];
        if (Decodes(object) && verdict.why == "shares its ID with a newest certificate") verdict = Verdict{true, "reopened"};
        if (ReopenedKey(token, dialog, i)) verdict = Verdict{true, kPairedByPublicKey};
        if (!IsCertificate(object) || !verdict.destroy) continue;
        const std::string why = CautiousCertificateKeep(token, i);
        if (!why.empty()) verdict = Verdict{false, why};
    }
    // Certificates on a kept one's key pair or ID stay, but for a renewal by the successor;
    // each one kept so keeps others in turn.
    std::vector<bool> renewed(n, false);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const ObjectShape& object = token.objects[i];
            if (!IsCertificate(object) || !expected.objects[i].destroy) continue;
            const std::size_t successor = NewestProvenSuccessor(token, i);
            for (std::size_t j = 0; j < n && expected.objects[i].destroy; ++j) {
                const ObjectShape& keeper = token.objects[j];
                if (j == i || !IsCertificate(keeper) || expected.objects[j].destroy) continue;
                const bool shared = ShareKeyPair(keeper, object);
                if (!shared && !SameNonEmptyId(keeper, object)) continue;
                if (shared && j == successor) {
                    renewed[i] = true;
                } else {
                    expected.objects[i] = Verdict{false, "shares its key pair or ID with a kept certificate"};
                    changed = true;
                }
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (expected.objects[i].destroy && renewed[i]) expected.objects[i].why = kRenewed;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectShape& object = token.objects[i];
        Verdict& verdict = expected.objects[i];
        if (!verdict.destroy || IsCertificate(object)) continue;
        bool claimedByKept = false, claimed = false;
        for (std::size_t j = 0; j < n; ++j) {
            if (!IsCertificate(token.objects[j]) || !Claims(token, token.objects[j], object)) continue;
            claimed = true;
            claimedByKept |= !expected.objects[j].destroy;
        }
        if (claimedByKept) {
            verdict = Verdict{false, "claimed by a kept certificate"};
        } else if (!claimed) {
            verdict = Verdict{false, "no certificate claims it"};
        } else if (!IsKey(object)) {
            verdict = Verdict{false, "not a key pair's"};
        }
    }
    return expected;
}

// What only the cautious rule destroys: what the dialog's rule keeps for an ID alone.
bool OnlyTheCautiousRuleDestroys(const Verdict& verdict) {
    return verdict.destroy && (verdict.why == kRenewed || verdict.why == kPairedByPublicKey);
}

Expectation OracleFor(const TokenShape& token, PlanRule rule) {
    return rule == PlanRule::kDialog ? DialogRule(token) : CautiousRule(token);
}

// ---------------------------------------------------------------------------------------
// Runs against the software token.

struct RunResult {
    int result = -1;
    std::string before;               // the token file as the run found it
    std::string after;                // and as it left it
    Handles left;                     // the objects still on the token
    std::vector<std::string> calls;   // the module's call log
};

// ClearExpiredCerts as velkor-clean reads the token: each object in one call, both rules compared.
int ClearInOneCallPerObject(TokenPlatform& platform, PlanRule rule) {
    CleanUpRun run(platform);
    int result = run.LoadModule();
    CK_SLOT_ID slot = 0;
    if (result == kClearSuccess) result = run.ChooseLastUsableSlot(slot);
    if (result == kClearSuccess) result = run.OpenSession(slot);
    if (result == kClearSuccess) result = run.LogInIfNeeded();
    if (result != kClearSuccess) return result;
    run.ReadEachObjectInOneCall();
    result = run.BuildPlan(rule, true);
    if (result == kClearSuccess) run.CarryOut();
    return result;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the run's own for the token file and the call log, which the module finds
// through its environment variables.
class Workspace {
public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkor-props-XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr) folder_ = pattern;
        tokenPath_ = folder_ + "/token";
        logPath_ = folder_ + "/calls.log";
        setenv("AETPKSS1_TOKEN", tokenPath_.c_str(), 1);
        setenv("AETPKSS1_LOG", logPath_.c_str(), 1);
    }
    ~Workspace() {
        unsetenv("AETPKSS1_TOKEN");
        unsetenv("AETPKSS1_LOG");
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    RunResult Run(const testtoken::TokenFile& file, PlanRule rule, bool oneCall = false) {
        RunResult run;
        if (folder_.empty() || !testtoken::SaveTokenFile(tokenPath_, file)) return run;
        std::error_code ignored;
        std::filesystem::remove(logPath_, ignored);
        run.before = ReadText(tokenPath_);
        {
            hosttest::PipedInput pin(std::string(kPin) + "\n");
            PosixTokenPlatform platform(VELKOR_TESTTOKEN, PinSource{pin.fd(), STDERR_FILENO, ""});
            run.result = oneCall ? ClearInOneCallPerObject(platform, rule) : ClearExpiredCerts(platform, rule);
        }
        run.after = ReadText(tokenPath_);
        testtoken::TokenFile left;
        std::string error;
        if (testtoken::LoadTokenFile(tokenPath_, left, error)) {
            for (const testtoken::Object& object : left.objects) run.left.insert(object.handle);
        }
        run.calls = testtoken::ReadCallLog(logPath_);
        return run;
    }

private:
    std::string folder_;
    std::string tokenPath_;
    std::string logPath_;
};

std::string CallName(const std::string& line) { return line.substr(0, line.find(' ')); }

bool Succeeded(const std::string& line) {
    const std::string ok = "-> 0x00000000";
    return line.size() >= ok.size() && line.compare(line.size() - ok.size(), ok.size(), ok) == 0;
}

// The number after " name=" in a log line.
unsigned long Argument(const std::string& line, const std::string& name) {
    const std::string value = testtoken::CallArgument(line, name);
    return value.empty() ? 0 : std::stoul(value);
}

// What a run still held when it ended, from its call log: "" when every session was closed,
// the module finalised and the library unloaded.
std::string HeldAtEnd(const std::vector<std::string>& calls) {
    int loaded = 0;
    bool initialised = false;
    std::set<unsigned long> sessions;
    for (const std::string& line : calls) {
        const std::string name = CallName(line);
        if (line == "load") ++loaded;
        if (line == "unload") --loaded;
        if (name == "C_Initialize" && Succeeded(line)) initialised = true;
        if (name == "C_Finalize") initialised = false;
        if (name == "C_OpenSession" && Succeeded(line)) sessions.insert(Argument(line, "session"));
        if (name == "C_CloseSession") sessions.erase(Argument(line, "session"));
    }
    std::string held;
    if (!sessions.empty()) held += "an open session; ";
    if (initialised) held += "the module not finalised; ";
    if (loaded != 0) held += "the library not unloaded; ";
    return held;
}

bool DestroyedAnything(const RunResult& run) {
    return std::any_of(run.calls.begin(), run.calls.end(),
                       [](const std::string& line) { return CallName(line) == "C_DestroyObject"; });
}

// Where a run and the oracle disagree; "" when they agree.
std::string Disagreements(const TokenShape& token, const Expectation& expected, const RunResult& run) {
    std::ostringstream out;
    if (expected.runFails) {
        if (run.result == kClearSuccess) out << "the run succeeded though a certificate cannot be read\n";
        if (run.after != run.before) out << "the run failed but changed the token\n";
    } else {
        if (run.result != kClearSuccess) out << "the run failed with " << run.result << "\n";
        for (std::size_t i = 0; i < token.objects.size(); ++i) {
            const bool destroyed = run.left.count(HandleOf(token, i)) == 0;
            const Verdict& verdict = expected.objects[i];
            if (destroyed == verdict.destroy) continue;
            out << "object [" << i << "] " << (destroyed ? "destroyed" : "kept") << ", the table "
                << (verdict.destroy ? "destroys" : "keeps") << " it (" << verdict.why << ")\n";
        }
    }
    const std::string held = HeldAtEnd(run.calls);
    if (!held.empty()) out << "still held at the end: " << held << "\n";
    return out.str();
}

std::string Describe(const TokenShape& token) {
    std::ostringstream out;
    showValue(token, out);
    return out.str();
}

// ---------------------------------------------------------------------------------------
// The properties.

RC_GTEST_PROP(CleanUpProperty, DialogRuleDestroysWhatTheTableDestroys, ()) {
    TokenShape token = *GenToken();
    // The Windows tool searches once, for every object: the table is of what that search gives.
    token.hides.reset();
    Workspace workspace;
    const RunResult run = workspace.Run(TokenFileOf(token), PlanRule::kDialog, kReadings[token.reading].oneCall);
    const std::string wrong = Disagreements(token, DialogRule(token), run);
    if (!wrong.empty()) RC_FAIL(wrong);
}

// Beyond what the dialog's rule destroys, only a renewal on the same key pair and a key
// that its public key gives to a certificate that goes.
RC_GTEST_PROP(CleanUpProperty, CautiousRuleDestroysOnlyWhatTheDialogRuleDestroysAndTheTableAllows, ()) {
    const TokenShape token = *GenToken();
    Workspace workspace;
    const testtoken::TokenFile file = TokenFileOf(token);
    const bool oneCall = kReadings[token.reading].oneCall;
    const RunResult dialog = workspace.Run(file, PlanRule::kDialog, oneCall);
    const RunResult cautious = workspace.Run(file, PlanRule::kCautious, oneCall);
    const Expectation expected = CautiousRule(token);
    std::string wrong = Disagreements(token, expected, cautious);
    for (std::size_t i = 0; i < token.objects.size(); ++i) {
        const CK_OBJECT_HANDLE handle = HandleOf(token, i);
        // The dialog's rule never sees what the module hides from the search for every object.
        const bool hidden = token.hides && token.objects[i].objectClass == token.hides;
        if (expected.runFails || hidden || OnlyTheCautiousRuleDestroys(expected.objects[i])) continue;
        if (cautious.left.count(handle) == 0 && dialog.left.count(handle) != 0) {
            wrong += "object [" + std::to_string(i) + "] destroyed by the cautious rule, kept by the dialog's\n";
        }
    }
    if (!wrong.empty()) RC_FAIL(wrong);
}

RC_GTEST_PROP(CleanUpProperty, ASecondRunDestroysNothing, ()) {
    const TokenShape token = *GenToken();
    const PlanRule rule = *Pick<PlanRule>({{1, PlanRule::kDialog}, {1, PlanRule::kCautious}});
    Workspace workspace;
    const bool oneCall = kReadings[token.reading].oneCall;
    const RunResult first = workspace.Run(TokenFileOf(token), rule, oneCall);
    testtoken::TokenFile cleaned;
    std::string error;
    RC_ASSERT(testtoken::ParseTokenFile(first.after, cleaned, error));
    const RunResult second = workspace.Run(cleaned, rule, oneCall);
    RC_ASSERT(second.result == first.result);
    RC_ASSERT(!DestroyedAnything(second));
    RC_ASSERT(second.after == second.before);
}

// Calls whose failure the run passes over: the session's state is only a hint, a logout
// before a second login changes nothing that the login's own result does not tell, and
// what is being given back is given back either way.
bool ResultIgnored(const std::string& call) {
    return call == "C_GetSessionInfo" || call == "C_Logout" || call == "C_CloseSession" || call == "C_Finalize";
}

// One module call of a clean run fails: either the run fails with the token untouched and
// everything given back, or (a call whose result is ignored) the outcome is the clean run's,
// or (a destroy) only that object survives.
RC_GTEST_PROP(CleanUpProperty, AFailedCallDestroysNothingOrOnlySparesItsObject, ()) {
    const TokenShape token = *GenToken();
    const PlanRule rule = *Pick<PlanRule>({{1, PlanRule::kDialog}, {1, PlanRule::kCautious}});
    // A module that cannot tell the session's state: the run logs in anyway, and on a token
    // already logged in it logs out first, so that C_Logout is among the calls too.
    const bool sessionInfoFails = *Pick<bool>({{3, false}, {1, true}});
    testtoken::TokenFile file = TokenFileOf(token);
    if (sessionInfoFails) file.faults.push_back({"C_GetSessionInfo", 0, 0, CKR_DEVICE_ERROR});

    Workspace workspace;
    const bool oneCall = kReadings[token.reading].oneCall;
    const RunResult clean = workspace.Run(file, rule, oneCall);
    RC_ASSERT(HeldAtEnd(clean.calls).empty());
    // Every function the run calls may fail, at any of its calls.
    // A destroy is the one failure after which the run goes on: more of those.
    std::vector<std::pair<std::size_t, std::string>> functions;
    for (const std::string& line : clean.calls) {
        const std::string name = CallName(line);
        const auto known = std::find_if(functions.begin(), functions.end(),
                                        [&name](const auto& function) { return function.second == name; });
        if (name.rfind("C_", 0) == 0 && known == functions.end()) {
            functions.push_back({name == "C_DestroyObject" ? 4 : 1, name});
        }
    }
    const std::string call = *Pick(functions);
    std::vector<std::size_t> lines;
    for (std::size_t k = 0; k < clean.calls.size(); ++k) {
        if (CallName(clean.calls[k]) == call) lines.push_back(k);
    }
    const unsigned long earlier = *Uniform<unsigned long>(0, lines.size());
    const std::size_t line = lines[earlier];
    const CK_RV rv = *Pick<CK_RV>({{1, CKR_GENERAL_ERROR},
                                   {1, CKR_FUNCTION_FAILED},
                                   {1, CKR_DEVICE_ERROR},
                                   {1, CKR_DEVICE_REMOVED},
                                   {1, CKR_SESSION_HANDLE_INVALID},
                                   {1, CKR_VENDOR_DEFINED | 7}});
    RC_TAG(call);
    file.faults.insert(file.faults.begin(), testtoken::Fault{call, earlier, 1, rv});
    const RunResult faulted = workspace.Run(file, rule, oneCall);

    RC_ASSERT(HeldAtEnd(faulted.calls).empty());
    if (ResultIgnored(call)) {
        RC_ASSERT(faulted.result == clean.result);
        RC_ASSERT(faulted.left == clean.left);
    } else if (call == "C_DestroyObject") {
        Handles expected = clean.left;
        expected.insert(Argument(clean.calls[line], "object"));
        RC_ASSERT(faulted.result == clean.result);
        RC_ASSERT(faulted.left == expected);
    } else {
        RC_ASSERT(faulted.result != kClearSuccess);
        RC_ASSERT(!DestroyedAnything(faulted));
        RC_ASSERT(faulted.after == faulted.before);
    }
}

// ---------------------------------------------------------------------------------------
// Tokens that the properties shrank to, checked on every run.

ObjectShape Certificate(std::string commonName, int issuer, int notAfter, unsigned keyUsage, Bytes id) {
    ObjectShape object;
    object.objectClass = CKO_CERTIFICATE;
    object.id = std::move(id);
    object.certificate.commonName = std::move(commonName);
    object.certificate.issuer = issuer;
    object.certificate.notAfter = notAfter;
    object.certificate.keyUsage = keyUsage;
    return object;
}

ObjectShape Object(CK_OBJECT_CLASS objectClass, Bytes id) {
    ObjectShape object;
    object.objectClass = objectClass;
    object.id = std::move(id);
    return object;
}

TokenShape Token(std::vector<ObjectShape> objects) {
    TokenShape token;
    token.objects = std::move(objects);
    return token;
}

struct FixedCase {
    const char* name;
    PlanRule rule;
    TokenShape token;
};

void PrintTo(const FixedCase& fixed, std::ostream* os) { *os << fixed.name; }

std::vector<FixedCase> FixedCases() {
    // An empty CKA_ID is read (the module once copied it from a null pointer) and claims
    // only what has an empty CKA_ID too.
    const TokenShape emptyIds = Token({Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {}),
                                      Object(CKO_PRIVATE_KEY, {}),
                                      Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x00}),
                                      Object(CKO_PRIVATE_KEY, {0x00})});
    // A wrapping key and a vendor's object under a superseded certificate's ID: the dialog's
    // rule destroys them with its key pair, the cautious rule only the key pair.
    const TokenShape notKeyPairs = Token({Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}),
                                         Object(CKO_PRIVATE_KEY, {0x01}), Object(CKO_SECRET_KEY, {0x01}),
                                         Object(kVendorClass, {0x01}),
                                         Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x02}),
                                         Object(CKO_PRIVATE_KEY, {0x02})});
    // A data object without an ID (data objects have none) that the module leaves out of its
    // search for every object: found by the search for data, it is read for its class alone.
    TokenShape hiddenData = Token({Object(CKO_DATA, {})});
    hiddenData.objects[0].id.reset();
    hiddenData.hides = CKO_DATA;
    return {{"HiddenDataWithoutIdCautious", PlanRule::kCautious, hiddenData},
            {"EmptyIdsDialog", PlanRule::kDialog, emptyIds},
            {"EmptyIdsCautious", PlanRule::kCautious, emptyIds},
            {"NotKeyPairsDialog", PlanRule::kDialog, notKeyPairs},
            {"NotKeyPairsCautious", PlanRule::kCautious, notKeyPairs}};
}

class FixedCaseTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedCaseTest, RunMatchesTheTableInEveryReading) {
    const FixedCase& fixed = GetParam();
    Workspace workspace;
    for (int reading = 0; reading < static_cast<int>(std::size(kReadings)); ++reading) {
        TokenShape token = fixed.token;
        token.reading = reading;
        const RunResult run = workspace.Run(TokenFileOf(token), fixed.rule, kReadings[reading].oneCall);
        EXPECT_EQ("", Disagreements(token, OracleFor(token, fixed.rule), run)) << Describe(token);
    }
}

INSTANTIATE_TEST_SUITE_P(Shrunk, FixedCaseTest, ::testing::ValuesIn(FixedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

ObjectShape OnKey(ObjectShape object, unsigned key) {
    if (object.objectClass == CKO_CERTIFICATE) {
        object.certificate.key = key;
    } else {
        object.publicKey = key;
    }
    return object;
}

// The public key decides, on tokens small enough to read: which objects the cautious rule
// destroys, the dialog's rule's own beside it, and the oracle agreeing with both.
TEST(CautiousRuleTest, PairsKeysByTheirPublicKeyAndLetsGoOfARenewalOnTheSameKeyPair) {
    const struct {
        const char* name;
        TokenShape token;
        std::set<std::size_t> cautiousDestroys;
        std::set<std::size_t> dialogDestroys;
    } cases[] = {
        {"a renewal on the same key pair: the older certificate goes, the key pair stays",
         Token({OnKey(Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}), 0),
                OnKey(Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x01}), 0),
                OnKey(Object(CKO_PRIVATE_KEY, {0x01}), 0)}),
         {0},
         {}},
        {"a superseded certificate's key pair under another ID goes with it",
         Token({OnKey(Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}), 1),
                OnKey(Object(CKO_PRIVATE_KEY, {0x02}), 1), OnKey(Object(CKO_PUBLIC_KEY, {0x02}), 1),
                OnKey(Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x03}), 2),
                OnKey(Object(CKO_PRIVATE_KEY, {0x03}), 2)}),
         {0, 1, 2},
         {0, 1, 2}},
        {"a successor whose key is only under another ID is proven by its public key",
         Token({OnKey(Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}), 1),
                OnKey(Object(CKO_PRIVATE_KEY, {0x01}), 1),
                OnKey(Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x02}), 2),
                OnKey(Object(CKO_PRIVATE_KEY, {0x05}), 2)}),
         {0, 1},
         {0, 1, 3}},
        {"a key under a kept certificate's ID whose public key is a certificate's that goes",
         Token({OnKey(Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}), 1),
                OnKey(Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x02}), 2),
                OnKey(Object(CKO_PRIVATE_KEY, {0x02}), 1), OnKey(Object(CKO_PRIVATE_KEY, {0x02}), 2)}),
         {0, 2},
         {0}},
        {"the same key pair with no certificate of its own and no match by public key stays",
         Token({OnKey(Certificate("Li", 0, 0, kKeyUsageDigitalSignature, {0x01}), 1),
                OnKey(Object(CKO_PRIVATE_KEY, {0x01}), 1),
                OnKey(Certificate("Li", 0, 3, kKeyUsageDigitalSignature, {0x02}), 2),
                OnKey(Object(CKO_PRIVATE_KEY, {0x02}), 2), OnKey(Object(CKO_PRIVATE_KEY, {0x07}), 0)}),
         {0, 1},
         {0, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        for (const PlanRule rule : {PlanRule::kCautious, PlanRule::kDialog}) {
            const RunResult run = workspace.Run(TokenFileOf(c.token), rule);
            std::set<std::size_t> destroyed;
            for (std::size_t i = 0; i < c.token.objects.size(); ++i) {
                if (run.left.count(HandleOf(c.token, i)) == 0) destroyed.insert(i);
            }
            EXPECT_EQ(rule == PlanRule::kCautious ? c.cautiousDestroys : c.dialogDestroys, destroyed);
            EXPECT_EQ("", Disagreements(c.token, OracleFor(c.token, rule), run)) << Describe(c.token);
        }
    }
}

// Two holders whose common names share the text before a comma, from one issuer, as the
// cautious property shrank them: the name key ends at that comma ("\"Wang|" for both), and
// a rule that grouped by it destroyed the first holder's certificate as superseded by the
// second's.
TEST(CautiousRuleTest, KeepsHoldersWhoseCommonNamesDifferAfterAComma) {
    const TokenShape token = Token({Certificate("Wang, Lei", 0, 0, kKeyUsageDigitalSignature, {}),
                                   Certificate("Wang, Fang", 0, 1, kKeyUsageDigitalSignature, {0x00})});
    Workspace workspace;
    const RunResult run = workspace.Run(TokenFileOf(token), PlanRule::kCautious);
    EXPECT_EQ("", Disagreements(token, CautiousRule(token), run)) << Describe(token);
}

}  // namespace
