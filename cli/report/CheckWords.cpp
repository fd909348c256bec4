/*
 * Words what the search after the destroys found and how the token differs from a saved plan,
 * naming each object through ObjectWords.
 */
#include "cli/report/CheckWords.h"

#include "cli/report/PlanWords.h"

Words AfterWords(const ObjectRecord& object) {
    switch (object.after) {
    case AfterCheck::kGone:
        return Tr("%s is gone", {ObjectWords(object)});
    case AfterCheck::kStillThere:
        return Tr("%s is still on the token, though the module answered that it was destroyed", {ObjectWords(object)});
    case AfterCheck::kVanished:
        return Tr("%s was to stay and is no longer on the token", {ObjectWords(object)});
    // Not searched, or kept and still there: the caller gets empty Words and has no line to print.
    case AfterCheck::kNotChecked:
    case AfterCheck::kPresent:
        break;
    }
    return Words();
}

Words ChangeWords(const PlanChange& change) {
    ObjectRecord object;
    object.objectClass = change.objectClass;
    object.id = change.id;
    object.label = change.label;
    switch (change.kind) {
    case ChangeKind::kAdded:
        return Tr("added since the plan: %s", {ObjectWords(object)});
    case ChangeKind::kRemoved:
        return Tr("removed since the plan: %s", {ObjectWords(object)});
    // Leaves the switch for the last return, so that every path gives words.
    case ChangeKind::kRewritten:
        break;
    }
    return Tr("rewritten since the plan (its label or value): %s", {ObjectWords(object)});
}
