// Resets the token middleware's per-user settings and starts the re-registration of its
// service provider. Shows nothing and reports nothing.
#pragma once
#include "repair/RegistryApi.h"

void RepairMiddleware(RegistryApi& registry = SystemRegistry());
