// The files of a backup folder, as each system writes them so that they survive a crash: a file
// goes to a temporary name, is flushed to the disk, renamed, and the folder is synced. One home
// per system: cli/backup/posix/BackupFiles.cpp, cli/backup/win32/BackupFiles.cpp. Paths are UTF-8.
#pragma once
#include <string>

#include "cli/lang/Words.h"

// The folder, with every folder above it that is missing; false when it holds anything
// already (a backup is never written over another) or cannot be made.
bool MakeEmptyFolder(const std::string& folder, Words& error);
// Whether anything, a file or a folder, is at `path`.
bool PathExists(const std::string& path);
// Makes `folder`, whose parent is there, as one step that another process cannot share:
// false with `taken` when something is at that name already, or with `error`.
bool ClaimNewFolder(const std::string& folder, bool& taken, Words& error);
// `bytes` as `name` in `folder`: written to a temporary name, flushed, then renamed.
bool WriteFileDurably(const std::string& folder, const std::string& name, const std::string& bytes, Words& error);
// The folder's own entries to the disk, where the system has a way to ask for it.
bool SyncFolder(const std::string& folder, Words& error);
bool ReadWholeFile(const std::string& path, std::string& bytes, Words& error);
std::string JoinPath(const std::string& folder, const std::string& name);
// Where the backups of this user go by default: $XDG_STATE_HOME/velkor-clean (else
// ~/.local/state/velkor-clean) on Linux, %LOCALAPPDATA%\Velkor\backups on Windows.
bool DefaultBackupRoot(std::string& root, Words& error);
