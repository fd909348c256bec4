/*
 * Puts the plan in a run record into sentences for a person: names for objects and certificates,
 * reasons, marks for what the other rule decides, and the summary or question about what goes.
 * Objects refer to each other by index into record.objects, so the record has to be whole and in
 * its own order. A reason is built in two layers: BareReasonWords gives the cause and PairingWords
 * adds how a key was matched. The summary and the question share DestroySentence, which takes its
 * list from WhatGoes.
 */
#include "cli/report/PlanWords.h"

#include <cstdio>

#include "cli/report/Keywords.h"
#include "cli/report/TextTable.h"

namespace {

std::string Number(std::size_t count) { return std::to_string(count); }

// Both tests matter: an index past the end names nothing, and an object that is no certificate has
// no facts to name or date it by. The result points into record.objects.
const ObjectRecord* Named(const RunRecord& record, const ObjectRecord& object) {
    return object.named < record.objects.size() && record.objects[object.named].certificate
               ? &record.objects[object.named]
               : nullptr;
}

Words NamedWords(const RunRecord& record, const ObjectRecord& object) {
    return Named(record, object) != nullptr ? CertificateName(record, object.named) : Words("?");
}

// The holder's name: the common name, or the whole subject without one.
std::string HolderName(const CertificateRecord& facts) {
    return Printable(facts.hasCommonName ? facts.commonName : facts.subject);
}

std::string IssuerName(const CertificateRecord& facts) {
    return Printable(facts.issuerCommonName.empty() ? facts.issuer : facts.issuerCommonName);
}

// "and its key pair", "and its private key", ...: the keys that go with a certificate.
Words ItsKeys(const RunRecord& record, const std::vector<PlanEntry>& entries, std::size_t from) {
    std::size_t privateKeys = 0, publicKeys = 0, others = 0;
    // from is the entry after the certificate. The run of entries under it ends at the next one
    // that stands on its own, so another certificate's keys are not counted; keys that stay are
    // passed over.
    for (std::size_t k = from; k < entries.size() && entries[k].underCertificate; ++k) {
        const ObjectRecord& key = record.objects[entries[k].object];
        if (!key.destroy) continue;
        if (key.objectClass == CKO_PRIVATE_KEY) {
            ++privateKeys;
        } else if (key.objectClass == CKO_PUBLIC_KEY) {
            ++publicKeys;
        } else {
            ++others;
        }
    }
    const std::size_t all = privateKeys + publicKeys + others;
    if (all == 0) return Words();
    // One private and one public key make "its key pair"; two private keys, or a private and a
    // secret one, come out as "2 of its keys". The texts start with a space because WhatGoes
    // appends them to a certificate's item.
    if (privateKeys == 1 && publicKeys == 1 && others == 0) return Tr(" and its key pair");
    if (all == 1 && privateKeys == 1) return Tr(" and its private key");
    if (all == 1 && publicKeys == 1) return Tr(" and its public key");
    return Tr(" and %s of its keys", {Number(all)});
}

Words Joined(const std::vector<Words>& items) {
    Words joined;
    // Folds from the left: A, B, C become "A; B" and then "A; B; C". No items give empty Words.
    for (std::size_t k = 0; k < items.size(); ++k) joined = k == 0 ? items[k] : Tr("%s; %s", {joined, items[k]});
    return joined;
}

Words DestroySentence(const RunRecord& record, const std::vector<PlanSection>& sections, bool question) {
    const std::size_t count = record.ToDestroy();
    const std::size_t total = record.objects.size();
    const Words what = WhatGoes(record, sections);
    // Tested first, so the question reads the same in a dry run. It picks its plural by the number
    // that goes, the sentences below by the total: "Will destroy 1 of 5 objects" has one to
    // destroy but takes the plural.
    if (question) {
        const Words token = Tr("'%s'", {Printable(record.token.label)});
        return TrPlural("Destroy %s object on token %s (%s)? Any answer but y or yes keeps everything. [y/N] ",
                        "Destroy %s objects on token %s (%s)? Any answer but y or yes keeps everything. [y/N] ",
                        count, {Number(count), token, what});
    }
    if (count == 0 && record.dryRun) {
        return TrPlural("Would destroy none of the %s object.", "Would destroy none of the %s objects.", total,
                        {Number(total)});
    }
    if (count == 0) {
        return TrPlural("Will destroy none of the %s object.", "Will destroy none of the %s objects.", total,
                        {Number(total)});
    }
    if (record.dryRun) {
        return TrPlural("Would destroy %s of %s object: %s.", "Would destroy %s of %s objects: %s.", total,
                        {Number(count), Number(total), what});
    }
    return TrPlural("Will destroy %s of %s object: %s.", "Will destroy %s of %s objects: %s.", total,
                    {Number(count), Number(total), what});
}

}  // namespace

Words ClassWords(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_CERTIFICATE:
        return Tr("cert");
    case CKO_PRIVATE_KEY:
        return Tr("privkey");
    case CKO_PUBLIC_KEY:
        return Tr("pubkey");
    case CKO_SECRET_KEY:
        return Tr("secretkey");
    case CKO_DATA:
        return Tr("data");
    default:
        break;
    }
    // A vendor's class is one of its own numbers, which the vendor's papers give in hex.
    if (objectClass >= CKO_VENDOR_DEFINED && objectClass != kClassUnreadable) {
        // "0x", the 16 digits of a 64-bit value and the closing null take 19 of the 24 bytes.
        // kClassUnreadable does not come here and is left to ClassKeyword below.
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%lX", static_cast<unsigned long>(objectClass));
        return Tr("vendor %s", {std::string(hex)});
    }
    return ClassKeyword(objectClass);
}

Words ObjectWords(const ObjectRecord& object) {
    Words text = ClassWords(object.objectClass);
    if (!object.id.empty()) text += Words(" " + HexBytes(object.id));
    if (!object.label.empty()) text += Tr(" '%s'", {Printable(object.label)});
    return text;
}

Words CertificateName(const RunRecord& record, std::size_t index) {
    const ObjectRecord& named = record.objects[index];
    // Looks for the first of label, ID and fingerprint that tells this certificate from the
    // others. An empty label or ID counts as shared from the start, so that it is not used as a
    // name. Two certificates labelled "sign" with IDs 01 and 02 are called "ID 01" and "ID 02"; if
    // the IDs are equal too, the fingerprint's first 12 characters are used. The index is not
    // checked here, so callers must.
    bool labelShared = named.label.empty(), idShared = named.id.empty();
    for (std::size_t k = 0; k < record.objects.size(); ++k) {
        const ObjectRecord& other = record.objects[k];
        // Keys are left out: one that carries its certificate's label or ID does not make the name
        // ambiguous.
        if (k == index || other.objectClass != CKO_CERTIFICATE) continue;
        labelShared |= other.label == named.label;
        idShared |= other.id == named.id;
    }
    if (!labelShared) return Words(Printable(named.label));
    if (!idShared) return Words("ID " + HexBytes(named.id));
    return Words("sha256:" + named.facts.sha256.substr(0, 12));
}

namespace {

// ", by public key; its ID names sign-2024": how a key was paired with its certificate.
Words PairingWords(const RunRecord& record, const ObjectRecord& object, Words reason) {
    // The pairing is wrapped round the finished reason, so "key of A" becomes "key of A, by id".
    // An object without a pairing keeps its reason as it is.
    switch (object.pairing) {
    case KeyPairing::kById:
        return Tr("%s, by id", {reason});
    case KeyPairing::kByBoth:
        return Tr("%s, by both", {reason});
    case KeyPairing::kByPublicKey:
        reason = Tr("%s, by public key", {reason});
        if (object.idNames < record.objects.size() && record.objects[object.idNames].certificate) {
            reason = Tr("%s; its ID names %s", {reason, CertificateName(record, object.idNames)});
        }
        return reason;
    case KeyPairing::kNone:
        break;
    }
    return reason;
}

Words BareReasonWords(const RunRecord& record, std::size_t index) {
    const ObjectRecord& object = record.objects[index];
    switch (object.reason) {
    case PlanReason::kRenewedSameKey:
        return Tr("renewed on the same key pair by %s", {NamedWords(record, object)});
    case PlanReason::kLaterFromAnotherIssuer:
        return Tr("a later certificate of the same holder (%s) is from another issuer", {NamedWords(record, object)});
    case PlanReason::kNamedByUser:
        return Tr("you named it");
    case PlanReason::kSupersededBy:
        return Tr("superseded by %s", {NamedWords(record, object)});
    case PlanReason::kWithCertificate:
        return Tr("goes with its certificate");
    case PlanReason::kClaimedByCertificate:
        return Tr("key of %s", {NamedWords(record, object)});
    case PlanReason::kSharesKey: {
        const ObjectRecord* keeper = Named(record, object);
        // Only two certificates have dates to compare, so a key gets the plain wording below, and
        // so does a certificate whose keeper ends at the same time or earlier.
        if (keeper != nullptr && object.certificate && keeper->facts.notAfter > object.facts.notAfter) {
            return Tr("shares its key with the newer %s", {NamedWords(record, object)});
        }
        return Tr("shares its key with %s", {NamedWords(record, object)});
    }
    case PlanReason::kCanDecrypt:
        // An expired one stays for what was encrypted to it; the date tells the user how old that is.
        if (object.certificate && object.facts.notAfter < record.time) {
            // Measured against the time in the record, not the clock; one that ends at exactly
            // that time does not count as expired.
            return Tr("can decrypt, expired %s", {DateOf(object.facts.notAfter)});
        }
        return Tr("can decrypt");
    case PlanReason::kAuthority:
        return Tr("CA certificate");
    case PlanReason::kNoCertificateClaims:
        return Tr("no certificate ever claimed it");
    case PlanReason::kNotKeyPair:
        return Tr("not a key pair");
    case PlanReason::kUnclaimed:
        return Tr("no certificate claims it");
    case PlanReason::kNewestOfNameKey:
        return Tr("newest of its name");
    case PlanReason::kNameNotShown:
        return Tr("its name does not show whole in the ANSI code page");
    case PlanReason::kNoCommonName:
        return Tr("no common name");
    case PlanReason::kNoSuccessor:
        return Tr("no successor for its job");
    case PlanReason::kSuccessorNotInForce: {
        const ObjectRecord* successor = Named(record, object);
        if (successor == nullptr) return Tr("its successor is valid only from later");
        return Tr("its successor %s is valid only from %s",
                  {NamedWords(record, object), DateOf(successor->facts.notBefore)});
    }
    case PlanReason::kSuccessorKeyMissing:
        return Tr("the key of its successor %s is not on the token", {NamedWords(record, object)});
    case PlanReason::kNotX509:
        return Tr("not an X.509 certificate");
    case PlanReason::kEmptyValue:
        return Tr("certificate without a value");
    case PlanReason::kDataObject:
        return Tr("data object");
    case PlanReason::kUnreadable:
        return Tr("class and ID not both readable");
    case PlanReason::kUndecided:
        break;
    }
    return object.destroy ? Tr("destroy") : Tr("keep");
}

}  // namespace

Words ReasonWords(const RunRecord& record, std::size_t index) {
    const ObjectRecord& object = record.objects[index];
    const Words reason = BareReasonWords(record, index);
    return PairingWords(record, object, reason);
}

namespace {

// Seen from the plan: kKeeps means that the other rule keeps what this plan destroys, kDestroys
// the reverse.
enum class OtherRule { kAgrees, kKeeps, kDestroys };

// What the rule the plan did not follow decides otherwise of `object`. What the user named
// goes by no rule.
OtherRule OtherRuleVerdict(const RunRecord& record, const ObjectRecord& object) {
    if (object.reason == PlanReason::kNamedByUser) return OtherRule::kAgrees;
    // Under the cautious rule the other one is the dialog rule. An object kept here with
    // dialogDestroy set gives kDestroys, and so the mark "dialog: destroy".
    const bool other = record.rule == PlanRule::kCautious ? object.dialogDestroy : object.safeDestroy;
    if (other == object.destroy) return OtherRule::kAgrees;
    return other ? OtherRule::kDestroys : OtherRule::kKeeps;
}

}  // namespace

Words OtherRuleMark(const RunRecord& record, std::size_t index) {
    // OtherRuleFootnote quotes these four marks in brackets, so a change of wording has to be made
    // in both places.
    const bool cautious = record.rule == PlanRule::kCautious;
    switch (OtherRuleVerdict(record, record.objects[index])) {
        case OtherRule::kDestroys:
            return cautious ? Tr("dialog: destroy") : Tr("safe: destroy");
        case OtherRule::kKeeps:
            return cautious ? Tr("dialog: keep") : Tr("safe: keep");
        case OtherRule::kAgrees:
            break;
    }
    return Words();
}

Words OtherRuleFootnote(const RunRecord& record) {
    // Collects which marks occur among the objects and then explains only those, so that a reader
    // finds no explanation for a mark that is not there.
    bool otherKeeps = false, otherDestroys = false;
    for (const ObjectRecord& object : record.objects) {
        const OtherRule verdict = OtherRuleVerdict(record, object);
        otherKeeps |= verdict == OtherRule::kKeeps;
        otherDestroys |= verdict == OtherRule::kDestroys;
    }
    Words keeps, destroys;
    if (record.rule == PlanRule::kCautious) {
        if (otherDestroys) {
            destroys = Tr("[dialog: destroy]: the Windows tool's rule (Velkor.exe, --rule dialog) destroys the "
                          "objects so marked.");
        }
        if (otherKeeps) {
            keeps = Tr("[dialog: keep]: the Windows tool's rule keeps the objects so marked, since it pairs keys "
                       "and certificates by their ID alone.");
        }
    } else {
        if (otherKeeps) keeps = Tr("[safe: keep]: the safe rule (the default, --rule safe) keeps the objects so marked.");
        if (otherDestroys) {
            destroys = Tr("[safe: destroy]: the safe rule destroys the objects so marked, which their public keys "
                          "prove spent.");
        }
    }
    // With no marks both are empty and empty Words come back, by which FormatPlan leaves the
    // footnote out. With both, what the other rule destroys comes first.
    if (keeps.Empty()) return destroys;
    return destroys.Empty() ? keeps : Tr("%s %s", {destroys, keeps});
}

Words HolderWords(const RunRecord& record, const PlanSection& section) {
    const CertificateRecord& facts = record.objects[section.sample].facts;
    return Tr("%s, issuer %s", {HolderName(facts), IssuerName(facts)});
}

Words JobWords(const RunRecord& record, const JobGroup& job) {
    const CertificateRecord& facts = record.objects[job.sample].facts;
    // Comes before the usage tests, since extensions that could not be read might else pass for
    // missing ones and show as "job: any".
    if (!facts.extensionsReadable) return Tr("job: not readable");
    std::string usages;
    for (const std::string& name : KeyUsageNames(facts.keyUsage)) usages += (usages.empty() ? "" : ",") + name;
    std::string extended;
    for (const std::string& usage : facts.extendedKeyUsage) {
        extended += (extended.empty() ? "" : ",") + ExtendedKeyUsageName(usage);
    }
    // Without either extension nothing limits the use, hence "any". With both, usages a and b and
    // an extended usage c give "job: a,b; c".
    if (!facts.hasKeyUsage && !facts.hasExtendedKeyUsage) return Tr("job: any (no key usage)");
    if (!facts.hasExtendedKeyUsage) return Tr("job: %s", {usages});
    if (!facts.hasKeyUsage) return Tr("job: %s", {extended});
    return Tr("job: %s; %s", {usages, extended});
}

Words HiddenObjectsWords(const RunRecord& record) {
    const std::size_t count = record.hiddenObjects;
    return TrPlural("%s object came only from the search for its class (%s): the module leaves it out of its search "
                    "for every object.",
                    "%s objects came only from the searches for their classes (%s first): the module leaves them out "
                    "of its search for every object.",
                    count, {Number(count), ClassWords(record.hiddenClass)});
}

Words LooseWords() { return Tr("Tied to no holder's certificate"); }

Words WhatGoes(const RunRecord& record, const std::vector<PlanSection>& sections) {
    // Names at most three certificates, each with the keys that go with it, and counts the rest.
    // Five certificates to destroy, each with a key pair, are 15 objects: three items cover 9 of
    // them, and the 2 certificates and 4 keys left make "6 other objects".
    constexpr std::size_t kNamed = 3;
    std::vector<Words> items;
    std::size_t certificates = 0, unnamed = 0;
    for (const PlanSection& section : sections) {
        for (const JobGroup& job : section.jobs) {
            bool keysNamed = false;  // the certificate above is named with the keys that go with it
            for (std::size_t k = 0; k < job.entries.size(); ++k) {
                const PlanEntry& entry = job.entries[k];
                const ObjectRecord& object = record.objects[entry.object];
                // An entry that stands on its own ends the named certificate's run, so keys under
                // a certificate that stays or was not named are counted one by one.
                if (!entry.underCertificate) keysNamed = false;
                if (!object.destroy || (entry.underCertificate && keysNamed)) continue;
                // The order of the tests matters: certificates is raised only for a certificate
                // that goes and stands on its own, so keys and loose objects use up none of the
                // three places.
                if (!object.certificate || entry.underCertificate || ++certificates > kNamed) {
                    ++unnamed;
                    continue;
                }
                items.push_back(Tr("certificate %s (%s, until %s)",
                                   {CertificateName(record, entry.object), HolderName(object.facts),
                                    DateOf(object.facts.notAfter)}) +
                                ItsKeys(record, job.entries, k + 1));
                // ItsKeys has spoken for the keys that follow; without this they would be counted
                // a second time among the others.
                keysNamed = true;
            }
        }
    }
    if (unnamed > 0) {
        items.push_back(items.empty() ? TrPlural("%s object", "%s objects", unnamed, {Number(unnamed)})
                                      : TrPlural("%s other object", "%s other objects", unnamed, {Number(unnamed)}));
    }
    return Joined(items);
}

Words PlanSummary(const RunRecord& record, const std::vector<PlanSection>& sections) {
    return DestroySentence(record, sections, false);
}

Words DestroyQuestion(const RunRecord& record, const std::vector<PlanSection>& sections) {
    return DestroySentence(record, sections, true);
}

Words DestroyedSummary(const RunRecord& record) {
    const std::size_t remaining = record.Remaining();
    // The plural goes by what remains, since the verb agrees with it: 3 destroyed, 0 failed and 1
    // left end in "1 remains".
    return TrPlural("%s destroyed, %s failed; %s remains.", "%s destroyed, %s failed; %s remain.", remaining,
                    {Number(record.Destroyed()), Number(record.Failed()), Number(remaining)});
}
