// What the token holds, compared with the record: each planned object's fingerprint and the
// set's (token/ObjectFingerprint.h), and after the destroys a search again for what really went.
#pragma once
#include <string>
#include <vector>

#include "cli/record/RunRecord.h"
#include "token/CleanUpRun.h"

// Fills each record object's fingerprint and the record's, from what the plan's one call per
// object read (CleanUpRun::ReadEachObjectInOneCall). 0 or a ClearResult.
int FingerprintPlan(const CleanUpRun& run, TokenPlatform& platform, RunRecord& record);

// Every object that a search of the run's session finds now, with its fingerprint.
// 0 or a ClearResult, with the call that failed in `failure` where one did.
int ObjectsOnToken(CleanUpRun& run, TokenPlatform& platform, std::vector<SeenObject>& found, FailedCall& failure);

// The record's objects as their fingerprints name them.
SeenObject SeenOf(const ObjectRecord& object);
std::vector<SeenObject> SeenObjects(const std::vector<ObjectRecord>& objects);

// Matching by fingerprint, each one found matching one object at most: the fingerprints of
// `objects`, and one `fingerprint` taken out of them (false when none is left).
std::vector<std::string> Fingerprints(const std::vector<SeenObject>& objects);
bool TakeMatch(std::vector<std::string>& fingerprints, const std::string& fingerprint);

// Each object's `after` from the objects found, each found one matching one object by its
// fingerprint: an object that stays, or whose destroy failed, takes its match first; a
// destroyed object with a match left over is still on the token. Sets record.checked.
void MatchWhatWent(RunRecord& record, const std::vector<SeenObject>& found);

// The search after the destroys; in the plan's session only the handles that a destroy should
// have ended, and any the plan did not have, are read again. A destroyed object still listed is
// looked for once more in a new session, where every object is read, before it is called still
// there. 0 or a ClearResult (with `failure`).
int CheckWhatWent(CleanUpRun& run, TokenPlatform& platform, RunRecord& record, FailedCall& failure);
