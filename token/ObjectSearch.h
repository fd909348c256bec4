// The one search of a session's objects: every handle that C_FindObjects gives without a
// template, over as many calls as it takes.
#pragma once
#include "token/ClearResult.h"
#include "token/Cryptoki.h"
#include "token/NothrowArray.h"

// Appends the handles in search order. 0 or a ClearResult: a failed call (named in `failure`),
// kClearOutOfMemory, or kClearUnexplainedFailure for a search that does not end (a handle
// given twice, more objects than any token holds, more handles than were asked for).
int FindAllHandles(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, NothrowArray<CK_OBJECT_HANDLE>& handles,
                   FailedCall& failure);
