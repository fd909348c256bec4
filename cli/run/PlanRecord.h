// The plan as the record keeps it: each object of the run's plan with what the command line
// reads beside the decisions (labels, key types, each certificate's facts), its ref and its URI.
#pragma once
#include "cli/record/RunRecord.h"
#include "token/CleanUpRun.h"

// Fills record.objects (empty before) and record.time, from a plan read in one call per object
// (CleanUpRun::ReadEachObjectInOneCall). 0; kClearOutOfMemory; or, with the plan
// index of the certificate in `failed`, kDerMalformed or kClearUnexplainedFailure (token/
// CertificateFacts.h) for a certificate whose facts cannot be read.
int RecordPlan(CleanUpRun& run, TokenPlatform& platform, RunRecord& record, std::size_t& failed);

// A key to an object that stays the same between runs, whatever its handle: a certificate's
// "sha256:" and its fingerprint; any other object's class keyword, ID in hex and label
// percent-encoded as in a URI: "privkey/0a/SIGN%20key".
std::string ObjectRef(const ObjectRecord& object);
