/*
 * Compares a saved plan with the token as it reads now, and carries the plan's decisions over to
 * the present record. Objects are paired by fingerprint, one to one, so the two lists may stand in
 * different orders. The caller takes the decisions over only after the comparison came out empty,
 * since an object without its pair has no decision to take.
 */
#include "cli/run/ApplyPlan.h"

#include <algorithm>

#include "cli/run/AlsoDestroy.h"
#include "cli/run/ObjectCheck.h"

namespace {

PlanChange ChangeOf(ChangeKind kind, const SeenObject& object) {
    return {kind, object.objectClass, object.id, object.label};
}

// Those of `from` that no object of `against` matches by fingerprint, one match each.
std::vector<SeenObject> Unmatched(const std::vector<SeenObject>& from, const std::vector<SeenObject>& against) {
    // Matches are used up as they are taken, so duplicates count: two equal objects in `from`
    // against one in `against` leave one unmatched.
    std::vector<std::string> left = Fingerprints(against);
    std::vector<SeenObject> unmatched;
    for (const SeenObject& object : from) {
        if (!TakeMatch(left, object.fingerprint)) unmatched.push_back(object);
    }
    return unmatched;
}

}  // namespace

bool SameToken(const TokenSummary& planned, const TokenSummary& present) {
    return planned.label == present.label && planned.manufacturer == present.manufacturer &&
           planned.model == present.model && planned.serial == present.serial;
}

std::vector<PlanChange> CompareObjects(const std::vector<SeenObject>& planned, const std::vector<SeenObject>& now) {
    std::vector<SeenObject> removed = Unmatched(planned, now);
    std::vector<SeenObject> added = Unmatched(now, planned);
    std::vector<PlanChange> changes;
    // The same label first (its value changed), then the same class and ID alone.
    for (const bool sameLabel : {true, false}) {
        for (auto gone = removed.begin(); gone != removed.end();) {
            // The strict pass keeps a loose match from taking another object's partner. With A and
            // B removed and new values of B and C added, all of one class and ID, B pairs with B
            // first, and A is then left with C.
            const auto rewritten = std::find_if(added.begin(), added.end(), [&](const SeenObject& object) {
                return object.objectClass == gone->objectClass && object.id == gone->id &&
                       (!sameLabel || object.label == gone->label);
            });
            if (rewritten == added.end()) {
                ++gone;
                continue;
            }
            // Copied out before the erase, which invalidates `rewritten`.
            changes.push_back(ChangeOf(ChangeKind::kRewritten, *rewritten));
            added.erase(rewritten);
            gone = removed.erase(gone);
        }
    }
    for (const SeenObject& object : added) changes.push_back(ChangeOf(ChangeKind::kAdded, object));
    for (const SeenObject& object : removed) changes.push_back(ChangeOf(ChangeKind::kRemoved, object));
    return changes;
}

std::vector<std::size_t> MatchSavedObjects(const SavedPlan& plan, const std::vector<ObjectRecord>& objects) {
    std::vector<bool> taken(plan.objects.size(), false);
    std::vector<std::size_t> matches;
    for (const ObjectRecord& object : objects) {
        std::size_t match = kNoCertificate;
        for (std::size_t k = 0; k < plan.objects.size() && match == kNoCertificate; ++k) {
            // A saved object already taken is passed over, so two identical objects on the token
            // get two different saved ones.
            if (!taken[k] && plan.objects[k].seen.fingerprint == object.fingerprint) match = k;
        }
        if (match != kNoCertificate) taken[match] = true;
        matches.push_back(match);
    }
    return matches;
}

void TakeSavedDecisions(const SavedPlan& plan, std::vector<ObjectRecord>& objects) {
    const std::vector<std::size_t> matches = MatchSavedObjects(plan, objects);
    std::vector<std::size_t> recordIndex(plan.objects.size(), kNoCertificate);
    for (std::size_t k = 0; k < matches.size(); ++k) {
        // Turns the matches round: if record object 2 matched saved object 0, recordIndex[0] is 2.
        // The whole table is filled before the next loop, as an object may name a certificate that
        // comes later.
        if (matches[k] != kNoCertificate) recordIndex[matches[k]] = k;
    }
    for (std::size_t k = 0; k < objects.size(); ++k) {
        ObjectRecord& object = objects[k];
        // Unmatched only when the sets differ, which is refused first: then it stays.
        const SavedObject* saved = matches[k] != kNoCertificate ? &plan.objects[matches[k]] : nullptr;
        const bool destroy = saved != nullptr && saved->destroy;
        if (destroy == object.destroy) continue;
        if (destroy && saved->reason == PlanReason::kNamedByUser) {
            // Gives the object the same marks that --also-destroy gives in the run that names it.
            MarkNamedByUser(object);
            continue;
        }
        object.destroy = destroy;
        object.reason = saved != nullptr ? saved->reason : PlanReason::kUndecided;
        // saved->named is a place in the plan's list, so it is translated to a place in `objects`.
        object.named = saved != nullptr && saved->named != kNoCertificate ? recordIndex[saved->named] : kNoCertificate;
    }
}
