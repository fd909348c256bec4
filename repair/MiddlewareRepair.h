// Resets the token middleware's per-user settings and starts the re-registration of its
// service provider. Shows nothing and reports nothing.
#pragma once
#include "framework/CString.h"
#include "repair/ProcessApi.h"
#include "repair/RegistryApi.h"

void RepairMiddleware(RegistryApi& registry = SystemRegistry(), ProcessApi& processes = SystemProcesses());

// The registration's command line: the system's own regsvr32 by its full path in
// `systemFolder`, or plainly "regsvr32 aetsprov.dll" when the system folder is unknown (null).
CString RegistrationCommandLine(const char* systemFolder);
