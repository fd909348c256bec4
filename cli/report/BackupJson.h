// What the record says of a backup and of a restore, in the --json document.
#pragma once
#include <nlohmann/json.hpp>

#include "cli/record/RunRecord.h"

// "backup": where it went, whether it was written, what it holds and what could not be saved.
nlohmann::json BackupJson(const RunRecord& record);
// "restore": the folder, the token it was made of, and each of its objects.
nlohmann::json RestoreJson(const RestoreRecord& restore);
