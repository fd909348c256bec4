// --apply: a saved plan held to the token it is applied to. The token must be the one the
// plan names and hold the very objects the plan read; then the plan's own decisions stand.
#pragma once
#include <cstddef>
#include <vector>

#include "cli/record/RunRecord.h"
#include "cli/report/SavedPlan.h"

// The same label, manufacturer, model and serial.
bool SameToken(const TokenSummary& planned, const TokenSummary& present);

// What differs between the objects a plan read and those read now, matched by fingerprint:
// a removed and an added object of the same class and ID are one rewritten object (named as
// it reads now). Empty when the two sets are the same.
std::vector<PlanChange> CompareObjects(const std::vector<SeenObject>& planned, const std::vector<SeenObject>& now);

// The index in plan.objects of each of `objects` (read now, the same set), matched by
// fingerprint; kNoCertificate for one without a match.
std::vector<std::size_t> MatchSavedObjects(const SavedPlan& plan, const std::vector<ObjectRecord>& objects);

// The plan's decision for each of `objects` (the same set). Where it differs from the rule's
// now, the object also takes the plan's reason and the certificate it names.
void TakeSavedDecisions(const SavedPlan& plan, std::vector<ObjectRecord>& objects);
