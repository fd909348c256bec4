// The save before the destroys: every certificate and public key that the plan destroys, to a
// backup folder of their own (cli/backup/), before the first destroy.
#pragma once
#include "cli/args/Options.h"
#include "cli/record/RunRecord.h"
#include "cli/report/TextReport.h"
#include "token/CleanUpRun.h"

// Under the plan, what can be saved of what goes and what cannot.
void SayWhatCanBeSaved(TextReport& report, const RunRecord& record, const Options& options);

// Saves them, to --backup DIR or the user's default folder for the token, and says where.
// False, with the error told, when the backup could not be written whole: nothing may be destroyed then.
bool SaveBeforeDestroying(TextReport& report, RunRecord& record, const Options& options, CleanUpRun& cleanUp,
                          TokenPlatform& platform);
