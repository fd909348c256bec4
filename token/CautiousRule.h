// The cautious rule: a second pass over a plan that the dialog's rule decided, keeping every
// object that the dialog's rule destroys without proof that it is spent. It only ever turns
// "destroy" into "keep", so the Windows tool's own decisions never depend on it.
#pragma once
#include "token/CleanUpRun.h"

// Certificates are grouped by common name and issuer, not by common name alone. A certificate
// without a common name, the newest of its group, one with the newest one's NotAfter (issued
// together) and one whose key may still decrypt stay, and so does whatever a staying
// certificate claims by its ID and whatever no certificate on the token claims.
void ApplyCautiousRule(CleanUpPlan& plan, TokenPlatform& platform);
