// A plan that an earlier dry run saved as its --json document, read back for --apply: the
// token it names, its rule, its fingerprint and each object's with the decision taken.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"
#include "token/TokenList.h"

struct SavedObject {
    SeenObject seen;
    bool destroy = false;
    PlanReason reason = PlanReason::kUndecided;
    std::size_t named = kNoCertificate;  // the index in SavedPlan::objects of the certificate the reason names
};

struct SavedPlan {
    PlanRule rule = PlanRule::kCautious;
    TokenSummary token;        // label, manufacturer, model and serial
    std::string fingerprint;   // hex, the set's
    std::vector<SavedObject> objects;
};

// False, with why in `why`, for a text that is no JSON, a document of another format_version,
// one that is no dry run's plan (or lacks what identifies the token and its objects), or one
// whose rule this program does not know.
bool ReadSavedPlan(const std::string& text, SavedPlan& plan, Words& why);
