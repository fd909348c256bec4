// What velkor-clean shows of an object beside what the plan decides by: its label, a key's
// type, and the class of an object whose class and ID the plan could not read together (a
// data object without an ID, say). Read in one call; what a module does not give stays empty.
#pragma once
#include "token/AttributeBatch.h"
#include "token/CertificateReading.h"
#include "token/Cryptoki.h"

struct ObjectDetails {
    CK_OBJECT_CLASS objectClass = 0;  // as the plan read it; or, for kClassUnreadable, as read here
    ByteString label;
    bool hasKeyType = false;
    CK_KEY_TYPE keyType = 0;
};

// `details.objectClass` is the plan's class on the way in. False only when memory ran out.
bool ReadObjectDetails(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       ObjectDetails& details);

// The same details from what one call read of the object already (token/AttributeBatch.h). False
// only when memory ran out.
bool DetailsFromRead(const ObjectAttributes& read, ObjectDetails& details);
