// The order in which a plan is shown, to people and to scripts alike: each holder's
// certificates (one subject under one issuer), by job (key usage and extended key usage), by
// NotBefore, each followed by the keys that it claims; then the objects tied to no holder's
// certificate. What loses something comes first. The order is made of what the objects are,
// never of their handles, so that it stays the same from one run to the next.
#pragma once
#include <cstddef>
#include <vector>

#include "cli/record/RunRecord.h"

// An object as it is shown: under the certificate before it when it is one of its keys.
struct PlanEntry {
    std::size_t object = 0;  // into the record's objects
    bool underCertificate = false;
};

// A holder's certificates that do one job, with their keys.
struct JobGroup {
    std::size_t sample = 0;  // one of its certificates, whose usages name the job
    std::vector<PlanEntry> entries;
};

struct PlanSection {
    bool holder = true;      // false: the objects tied to no holder's certificate
    std::size_t sample = 0;  // a holder's: one of its certificates, whose names name the holder
    std::vector<JobGroup> jobs;  // the loose objects are one group without a job
    bool losesSomething = false;
};

std::vector<PlanSection> GroupPlan(const std::vector<ObjectRecord>& objects);

// Every object once, in the order shown.
std::vector<std::size_t> ShownOrder(const std::vector<PlanSection>& sections);
