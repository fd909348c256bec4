/*
 * Derives a run's totals from its object list each time they are asked for, so no stored counter
 * can fall out of step with the objects. Whether the token was searched again (`checked`, and each
 * object's `after`) changes what they count.
 */
#include "cli/record/RunRecord.h"

#include <algorithm>

std::size_t RunRecord::ToDestroy() const {
    return static_cast<std::size_t>(
        std::count_if(objects.begin(), objects.end(), [](const ObjectRecord& object) { return object.destroy; }));
}

// Until that search `after` is kNotChecked, and the module's answer alone decides.
std::size_t RunRecord::Destroyed() const {
    return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), [](const ObjectRecord& object) {
        return object.result == DestroyResult::kDestroyed && object.after != AfterCheck::kStillThere;
    }));
}

std::size_t RunRecord::Failed() const {
    return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), [](const ObjectRecord& object) {
        return object.result == DestroyResult::kFailed || object.result == DestroyResult::kHeldBack ||
               object.after == AfterCheck::kStillThere;
    }));
}

// With 5 objects and 2 destroyed, an unchecked run has 3 remaining. Once checked, only kStillThere
// and kPresent count, so a kept object that vanished is left out.
std::size_t RunRecord::Remaining() const {
    if (!checked) return objects.size() - Destroyed();
    return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), [](const ObjectRecord& object) {
        return object.after == AfterCheck::kStillThere || object.after == AfterCheck::kPresent;
    }));
}

std::size_t RunRecord::CountAfter(AfterCheck after) const {
    return static_cast<std::size_t>(std::count_if(
        objects.begin(), objects.end(), [after](const ObjectRecord& object) { return object.after == after; }));
}

std::size_t RestoreRecord::Count(RestoreResult result) const {
    return static_cast<std::size_t>(std::count_if(
        objects.begin(), objects.end(), [result](const RestoredObject& object) { return object.result == result; }));
}
