// The words of a backup and a restore: what the plan can save, where it went, what a restore
// finds and does.
#pragma once
#include <cstddef>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"

// Under the plan: which of the objects that go can be saved first, and which cannot ("Private
// keys cannot be saved: a destroyed key is gone for good."); with `noBackup`, that none is.
std::vector<Words> SaveableWords(const RunRecord& record, bool noBackup);
// "cert 14 'sign-2024'", of an object of a backup.
Words RestoredObjectWords(const RestoredObject& object);
// Each object of the backup, and whether it is on the token already.
std::vector<Words> RestorePlanWords(const RestoreRecord& restore);
// "2 put back, 0 failed; 1 was on the token already."
Words RestoredSummary(const RestoreRecord& restore);
