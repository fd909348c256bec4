// The words of what really went, and of a saved plan that the token no longer matches.
#pragma once
#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"

// "cert 01 'sign-2024' is gone", "... is still on the token ...", "... vanished ...";
// empty words for an object the search has nothing to say of.
Words AfterWords(const ObjectRecord& object);
// "added: cert 03 'sign-2029'", "removed: ...", "rewritten: ...".
Words ChangeWords(const PlanChange& change);
