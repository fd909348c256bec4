// An object's label as a front end shows it beside the plan.
#pragma once
#include <string>

#include "token/Cryptoki.h"
#include "token/TokenObjectEntry.h"

// The label, and in the same call the class of an object whose class and ID the plan could
// not read together (a data object without an ID, say: `objectClass` is kClassUnreadable), so
// that a table can name it. "" when the object has no label, or it cannot be read.
std::string ReadLabel(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                      CK_OBJECT_CLASS& objectClass);
