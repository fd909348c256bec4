// The one home of the searches of a session's objects: the search with an empty template, and,
// where a module may leave a class out of that one, a search for each class after it.
#pragma once
#include "token/ClearResult.h"
#include "token/Cryptoki.h"
#include "token/NothrowArray.h"
#include "token/TokenObjectEntry.h"

// One object that a search gave.
struct FoundObject {
    CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
    // The class whose search gave it when the search for every object left it out;
    // kClassUnreadable when that search gave it.
    CK_OBJECT_CLASS hiddenAs = kClassUnreadable;
};

// Appends the handles of the search with an empty template, in search order; with
// `eachClass`, then those that only a search for one class gives. 0 or a ClearResult: a failed
// call (named in `failure`), kClearOutOfMemory, or kClearUnexplainedFailure for a search that
// does not end (a handle given twice, more objects than any token holds, more handles than
// were asked for).
int FindEveryObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, bool eachClass,
                    NothrowArray<FoundObject>& found, FailedCall& failure);
