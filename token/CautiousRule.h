// The cautious rule: a second pass over a plan that the dialog's rule decided, keeping every
// object that the dialog's rule destroys without proof that it is spent. It only ever turns
// "destroy" into "keep", so the Windows tool's own decisions never depend on it.
#pragma once
#include <cstdint>

#include "token/CleanUpRun.h"

// A certificate goes only when a successor on the token provably does its job: the same
// subject and issuer (DER), the same key usage and extended key usage, valid from no earlier
// and until later, in force at `now` (ticks), and with a private key on the token under its
// identifier. A certificate authority's certificate, one without a common name and one whose
// key may decrypt stay. A key goes only when every certificate that claims it goes, and never
// when none does; only private and public keys go, never a secret key or another object.
// An empty identifier claims nothing and is claimed by nothing.
void ApplyCautiousRule(CleanUpPlan& plan, std::uint64_t now);
