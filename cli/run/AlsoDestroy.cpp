/*
 * Decides whether the objects a user names beyond the plan may go, without changing the record
 * while it decides. Names are first resolved to record indexes; then each index is checked against
 * the plan and the other names together, and the first refusal ends the work. An accepted choice
 * holds the indexes that the caller then marks one by one, while a refused one holds what the
 * error text needs.
 */
#include "cli/run/AlsoDestroy.h"

#include <algorithm>

#include "cli/report/PlanWords.h"
#include "token/CertificateReading.h"

namespace {

bool Named(const std::vector<std::size_t>& named, std::size_t index) {
    return std::find(named.begin(), named.end(), index) != named.end();
}

// Goes, by the plan or by the user.
bool Goes(const RunRecord& record, const std::vector<std::size_t>& named, std::size_t index) {
    return record.objects[index].destroy || Named(named, index);
}

bool MayDecrypt(const CertificateRecord& facts) {
    return KeyUsageMayDecrypt(facts.extensionsReadable, facts.hasKeyUsage, facts.keyUsage);
}

// The keys that stay with certificate `index` in the plan.
std::vector<std::size_t> KeysOf(const RunRecord& record, std::size_t index) {
    std::vector<std::size_t> keys;
    for (std::size_t k = 0; k < record.objects.size(); ++k) {
        const ObjectRecord& object = record.objects[k];
        // A key counts only while the claim is still its reason, so one already marked as named by
        // the user is not found here.
        if (!object.certificate && object.named == index && object.reason == PlanReason::kClaimedByCertificate) {
            keys.push_back(k);
        }
    }
    return keys;
}

// Why `index`, named, may not go; kNone when it may.
AlsoDestroyRefusal CheckNamed(const RunRecord& record, const std::vector<std::size_t>& named, std::size_t index,
                              AlsoDestroyChoice& choice) {
    const ObjectRecord& object = record.objects[index];
    if (object.objectClass == CKO_DATA) return AlsoDestroyRefusal::kDataObject;
    // The bounds test must come before Goes, which indexes the record with the certificate. With
    // key 3 claimed by a kept certificate 1, naming 3 alone is refused with choice.certificate =
    // 1; naming 3 and 1 together passes this test.
    if (!object.certificate && object.reason == PlanReason::kClaimedByCertificate &&
        object.named < record.objects.size() && !Goes(record, named, object.named)) {
        choice.certificate = object.named;
        return AlsoDestroyRefusal::kKeyOfKeptCertificate;
    }
    if (object.certificate && MayDecrypt(object.facts)) {
        for (std::size_t key : KeysOf(record, index)) {
            // One key left behind is enough to refuse, and the first such key is the one the error
            // names.
            if (Goes(record, named, key)) continue;
            choice.key = key;
            return AlsoDestroyRefusal::kKeysMayDecrypt;
        }
    }
    return AlsoDestroyRefusal::kNone;
}

}  // namespace

void MarkNamedByUser(ObjectRecord& object) {
    object.destroy = true;
    object.reason = PlanReason::kNamedByUser;
    // The ties to a certificate are cleared along with the reason, so the record no longer shows
    // the object as kept or destroyed because of one.
    object.named = kNoCertificate;
    object.pairing = KeyPairing::kNone;
    object.idNames = kNoCertificate;
}

AlsoDestroyChoice ChooseAlsoDestroyed(const RunRecord& record, const std::vector<std::string>& names) {
    AlsoDestroyChoice choice;
    std::vector<std::size_t> named;
    for (const std::string& name : names) {
        std::size_t found = kNoCertificate, matches = 0;
        for (std::size_t k = 0; k < record.objects.size(); ++k) {
            // One test covers both spellings, so an object whose ref and URI both equal the name
            // counts as one match, not two.
            if (record.objects[k].ref != name && record.objects[k].uri != name) continue;
            found = k;
            ++matches;
        }
        if (matches != 1) {
            choice.refusal = matches == 0 ? AlsoDestroyRefusal::kNoMatch : AlsoDestroyRefusal::kSeveralMatch;
            choice.name = name;
            return choice;
        }
        // An object given once by ref and once by URI is kept once.
        if (!Named(named, found)) named.push_back(found);
    }
    // Each is checked with all the others named: a certificate and its keys may go together.
    for (std::size_t k = 0; k < named.size(); ++k) {
        choice.refusal = CheckNamed(record, named, named[k], choice);
        if (choice.refusal != AlsoDestroyRefusal::kNone) {
            choice.object = named[k];
            // Finds the spelling the user typed; if both the ref and the URI were given, the later
            // one is shown.
            for (const std::string& name : names) {
                if (record.objects[named[k]].ref == name || record.objects[named[k]].uri == name) choice.name = name;
            }
            return choice;
        }
    }
    for (std::size_t index : named) {
        // An object that the plan already destroys is accepted but left out, so the caller does
        // not overwrite its reason.
        if (!record.objects[index].destroy) choice.objects.push_back(index);
    }
    return choice;
}

Words AlsoDestroyRefusalWords(const RunRecord& record, const AlsoDestroyChoice& choice) {
    Words why;
    // Each case reads only the indexes that its refusal set. A name with no match or several
    // leaves choice.object at kNoCertificate, which must not index the record.
    switch (choice.refusal) {
    case AlsoDestroyRefusal::kNoMatch:
        why = Tr("no object has this ref or URI");
        break;
    case AlsoDestroyRefusal::kSeveralMatch:
        why = Tr("more than one object has this ref or URI; name it by another");
        break;
    case AlsoDestroyRefusal::kDataObject:
        why = Tr("%s is a data object, and data objects always stay", {ObjectWords(record.objects[choice.object])});
        break;
    case AlsoDestroyRefusal::kKeyOfKeptCertificate:
        why = Tr("%s is a key of %s, which stays", {ObjectWords(record.objects[choice.object]),
                                                    CertificateName(record, choice.certificate)});
        break;
    case AlsoDestroyRefusal::kKeysMayDecrypt:
        why = Tr("the keys of %s may decrypt: name %s too, or it stays",
                 {CertificateName(record, choice.object), ObjectWords(record.objects[choice.key])});
        break;
    case AlsoDestroyRefusal::kNone:
        break;
    }
    return Tr("--also-destroy '%s': %s; nothing was changed", {choice.name, why});
}
