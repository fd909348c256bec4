// The two files the module works with, both named by the environment so that a test or a
// demo can point the module at them: the token file and the call log.
#pragma once
#include <string>

namespace testtoken {

// AETPKSS1_TOKEN, else AETPKSS1.token beside the module.
std::string TokenFilePath();

// Appends one line to the file named by AETPKSS1_LOG; nothing when it is unset.
void AppendToCallLog(const std::string& line);

// What each system does its own way, one source file each (ModuleFilesWin32.cpp,
// ModuleFilesPosix.cpp), which also logs the module's loading and unloading:
// an environment variable's value ("" when unset);
std::string EnvironmentValue(const char* name);
// this module's own folder with its separator, whatever name the process loaded it by;
std::string ThisModuleFolder();
// `line` and the system's line end appended in one write, the file opened for it alone,
// so that the log is complete whenever the process stops and lines of two processes never mix.
void AppendLineToFile(const std::string& path, const std::string& line);
// a signal to this process, as a user or the system would send it: on POSIX with kill, which
// any thread that does not block it may take; on Windows, 2 (SIGINT) is Ctrl-C to the
// process's console and 21 (SIGBREAK) Ctrl-Break;
void SendSignalToProcess(int signal);
// on POSIX, the calling thread takes SIGINT, SIGTERM and SIGHUP whatever the thread that
// started it blocked, as a card module's own threads do; nothing on Windows, whose console
// events come on a thread of their own.
void UnblockInterruptSignals();

}  // namespace testtoken
