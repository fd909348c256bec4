// --restore DIR: a backup that velkor-clean wrote before its destroys, put back on the token it
// was made of. What the folder holds is read and checked before the token is opened; each of its
// objects that the token lacks is created after the same question as a clean-up's.
#pragma once
#include "cli/args/Options.h"
#include "cli/backup/BackupFormat.h"
#include "cli/record/RunRecord.h"
#include "cli/report/TextReport.h"
#include "cli/system/Console.h"
#include "token/CleanUpRun.h"

// The backup, read whole and held to the chosen token (record.token): kExitDone, or the exit
// status of a refusal that was told (a folder that is no backup, a damaged file, another token's).
int ReadBackupForToken(TextReport& report, RunRecord& record, const Options& options, TokenPlatform& platform,
                       BackupManifest& backup);

// In the logged-in session: what is on the token already, the question, then the creates.
int RestoreBackup(TextReport& report, Console& console, RunRecord& record, const Options& options,
                  CleanUpRun& cleanUp, const BackupManifest& backup);
