// A whole backup folder: written object by object, each file made durable before the next, the
// manifest last, so that a folder with a manifest is a whole backup; read back with every file
// held to the manifest's SHA-256 before anything is put back.
#pragma once
#include <string>

#include "cli/backup/BackupFormat.h"
#include "cli/lang/Words.h"
#include "token/TokenPlatform.h"

// Writes the objects of `manifest` (their attributes; the files are named here) into `folder`,
// which is made, and must be empty where it is there already.
bool WriteBackup(const std::string& folder, BackupManifest& manifest, TokenPlatform& platform, Words& error);

// Reads the backup in `folder`: false with `error` for a folder that is no backup, or a file
// that is missing, damaged (its hash differs) or does not read.
bool ReadBackup(const std::string& folder, TokenPlatform& platform, BackupManifest& manifest, Words& error);

// A token's serial as a folder's name: letters, digits, '-', '_' and '.' stay, anything else
// becomes '_'; "no-serial" for none.
std::string SafeFolderName(const std::string& text);

// The default folder of a backup made at `time` (RFC 3339) of the token with `serial`:
// ROOT/<serial>/<time as 20270102T224000Z>, made empty here; a second backup in the same
// second gets "-2", and so on.
bool DefaultBackupFolder(const std::string& serial, const std::string& time, std::string& folder, Words& error);
