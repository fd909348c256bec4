/*
 * Fingerprints the plan's objects and, after the destroys, searches the token again to settle what
 * became of each one. FingerprintPlan has to run first, because CheckWhatWent compares the
 * fingerprints stored in the record with those of the objects it finds. Recorded and found objects
 * are both brought to the SeenObject form and matched one to one, so two objects with equal
 * fingerprints need two finds. Steps that can fail return a ClearResult code, and the record may
 * then be only partly filled.
 */
#include "cli/run/ObjectCheck.h"

#include <algorithm>

#include "cli/report/Keywords.h"
#include "token/ClearResult.h"
#include "token/ObjectFingerprint.h"
#include "token/ObjectSearch.h"

namespace {

// The length is passed on because a digest may hold zero bytes, which would end a plain C string
// early.
std::string DigestHex(const unsigned char (&digest)[kSha256Size]) {
    return HexBytes(std::string(reinterpret_cast<const char*>(digest), kSha256Size));
}

SeenObject Seen(const ObjectIdentity& identity) {
    // An object without a readable class gets kClassUnreadable instead of whatever objectClass
    // holds. The field order must stay that of SeenOf, since both fill a SeenObject by position.
    return {DigestHex(identity.digest), identity.hasClass ? identity.objectClass : kClassUnreadable,
            RecordBytes(identity.id), RecordBytes(identity.label)};
}

}  // namespace

int FingerprintPlan(const CleanUpRun& run, TokenPlatform& platform, RunRecord& record) {
    std::string digests;
    for (std::size_t k = 0; k < record.objects.size(); ++k) {
        ObjectIdentity identity;
        // Index k has to mean the same object in the record and in the run's plan, so
        // record.objects must still be in the order RecordPlan gave it.
        const ObjectAttributes* read = run.ObjectRead(k);
        if (read == nullptr) return kClearUnexplainedFailure;
        const int result = IdentityFromRead(platform, record.objects[k].handle, *read, identity);
        if (result != kClearSuccess) return result;
        // The set's digest is made from the raw bytes, not from the hex text: three objects give
        // 96 bytes. SetDigest is told the number of objects, so each one must add exactly
        // kSha256Size bytes.
        digests.append(reinterpret_cast<const char*>(identity.digest), kSha256Size);
        record.objects[k].fingerprint = DigestHex(identity.digest);
    }
    unsigned char set[kSha256Size];
    if (!SetDigest(platform, reinterpret_cast<const unsigned char*>(digests.data()), record.objects.size(), set)) {
        return kClearUnexplainedFailure;
    }
    // Reached only when every object has its fingerprint. After an earlier return the objects
    // before the failing one keep theirs, and the record's own is left as it was.
    record.fingerprint = DigestHex(set);
    return kClearSuccess;
}

int ObjectsOnToken(CleanUpRun& run, TokenPlatform& platform, std::vector<SeenObject>& found, FailedCall& failure) {
    ObjectIdentities identities;
    const int result =
        ReadAllIdentities(run.Module(), run.Session(), platform, run.SearchesEachClass(), identities, failure);
    if (result != kClearSuccess) return result;
    // Cleared only after the read succeeded, so a failure leaves the caller's list untouched.
    found.clear();
    for (const ObjectIdentity& identity : identities) found.push_back(Seen(identity));
    return kClearSuccess;
}

SeenObject SeenOf(const ObjectRecord& object) {
    return {object.fingerprint, object.objectClass, object.id, object.label};
}

std::vector<SeenObject> SeenObjects(const std::vector<ObjectRecord>& objects) {
    std::vector<SeenObject> seen;
    for (const ObjectRecord& object : objects) seen.push_back(SeenOf(object));
    return seen;
}

std::vector<std::string> Fingerprints(const std::vector<SeenObject>& objects) {
    std::vector<std::string> fingerprints;
    for (const SeenObject& object : objects) fingerprints.push_back(object.fingerprint);
    return fingerprints;
}

bool TakeMatch(std::vector<std::string>& fingerprints, const std::string& fingerprint) {
    const auto match = std::find(fingerprints.begin(), fingerprints.end(), fingerprint);
    if (match == fingerprints.end()) return false;
    // Erases one entry, not all equal ones: from {a, a, b}, taking a leaves {a, b}, a second take
    // succeeds and a third returns false.
    fingerprints.erase(match);
    return true;
}

// Two passes, because equal fingerprints compete for the same finds. Say a kept and a destroyed
// object share a fingerprint and one such object is found: the first pass gives it to the kept one
// (kPresent), and the destroyed one is left with none (kGone). A single pass meeting the destroyed
// one first would call it kStillThere and the kept one kVanished. Finds left over at the end are
// ignored. Each object's `after` is overwritten, so a later search may be matched again.
void MatchWhatWent(RunRecord& record, const std::vector<SeenObject>& objects) {
    std::vector<std::string> found = Fingerprints(objects);
    record.checked = true;
    for (ObjectRecord& object : record.objects) {
        if (object.result == DestroyResult::kDestroyed) continue;
        const bool there = TakeMatch(found, object.fingerprint);
        // A failed destroy whose object went anyway is gone; a kept object that went vanished.
        object.after = there ? AfterCheck::kPresent : object.destroy ? AfterCheck::kGone : AfterCheck::kVanished;
    }
    for (ObjectRecord& object : record.objects) {
        if (object.result != DestroyResult::kDestroyed) continue;
        object.after = TakeMatch(found, object.fingerprint) ? AfterCheck::kStillThere : AfterCheck::kGone;
    }
}

namespace {

// What the token holds after the destroys. In the plan's own session, only where it may have
// changed: a session keeps an object's handle for as long as both live, so a handle of an
// object that stayed, found again, is that object, as the plan read it; a handle whose object
// was destroyed, and one the plan never saw, are read. Another session may number the objects
// otherwise, so there (`planSession` false) every object is read.
int ObjectsAfterDestroys(CleanUpRun& run, TokenPlatform& platform, const RunRecord& record, bool planSession,
                         std::vector<SeenObject>& found, FailedCall& failure) {
    NothrowArray<FoundObject> objects;
    const int searched = FindEveryObject(run.Module(), run.Session(), run.SearchesEachClass(), objects, failure);
    if (searched != kClearSuccess) return searched;
    found.clear();
    for (const FoundObject& object : objects) {
        const CK_OBJECT_HANDLE handle = object.handle;
        const auto planned =
            planSession ? std::find_if(record.objects.begin(), record.objects.end(),
                                       [handle](const ObjectRecord& object) { return object.handle == handle; })
                        : record.objects.end();
        // The number of a destroyed object may since have been given to another one, so its
        // recorded fingerprint can't stand for what is found under it now.
        if (planned != record.objects.end() && planned->result != DestroyResult::kDestroyed) {
            found.push_back(SeenOf(*planned));
            continue;
        }
        ObjectIdentity identity;
        const int result = ReadObjectIdentity(run.Module(), run.Session(), platform, handle, identity, failure);
        // One failed read ends the search with `found` incomplete. Matching such a list would
        // report objects as gone that were merely not reached, so callers must check the result
        // first.
        if (result != kClearSuccess) return result;
        found.push_back(Seen(identity));
    }
    return kClearSuccess;
}

}  // namespace

int CheckWhatWent(CleanUpRun& run, TokenPlatform& platform, RunRecord& record, FailedCall& failure) {
    std::vector<SeenObject> found;
    int result = ObjectsAfterDestroys(run, platform, record, true, found, failure);
    // Returning before the match leaves record.checked and each object's `after` unchanged.
    if (result != kClearSuccess) return result;
    MatchWhatWent(record, found);
    if (record.CountAfter(AfterCheck::kStillThere) == 0) return kClearSuccess;
    result = run.RenewSession();
    if (result != kClearSuccess) {
        failure = run.Failure();
        return result;
    }
    // The recorded handles belong to the session before RenewSession, hence false here. If this
    // search fails, the results of the first match stay in the record beside the returned error.
    result = ObjectsAfterDestroys(run, platform, record, false, found, failure);
    if (result != kClearSuccess) return result;
    // Replaces the first match for all objects, not only for those that were still there.
    MatchWhatWent(record, found);
    return kClearSuccess;
}
