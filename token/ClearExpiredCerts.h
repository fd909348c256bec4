// The clean-up behind "删除过期证书": on the token, only the newest certificate of each
// common name stays, with the objects that share its identifier; superseded certificates
// and unclaimed keys are destroyed, data objects always stay. Returns a ClearResult.
#pragma once
#include "token/ClearResult.h"
#include "token/TokenObjectEntry.h"
#include "token/TokenPlatform.h"

// The Windows tool runs it with the dialog's rule; the cautious rule only keeps more.
int ClearExpiredCerts(TokenPlatform& platform, PlanRule rule = PlanRule::kDialog);
