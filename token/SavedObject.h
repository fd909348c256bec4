// An object as a backup keeps it: the attributes that create it again, read from the token
// before it is destroyed, given back to C_CreateObject by a restore, and matched against the
// objects on the token so that nothing is put back twice. Certificates and public keys only:
// a private or secret key's value never leaves a token.
#pragma once
#include <string>
#include <vector>

#include "token/AttributeBatch.h"
#include "token/Cryptoki.h"

struct SavedAttribute {
    CK_ATTRIBUTE_TYPE type = 0;
    std::string value;  // the attribute's bytes, as the token gave them
};

// The attributes that create an object of this class (a public key's by its key type) again;
// empty for an object that cannot be saved.
std::vector<CK_ATTRIBUTE_TYPE> AttributesToSave(CK_OBJECT_CLASS objectClass, bool hasKeyType, CK_KEY_TYPE keyType);

// The standard's name of a saved attribute ("CKA_MODULUS"); "" for one it does not name here.
const char* SavedAttributeName(CK_ATTRIBUTE_TYPE type);

// Reads each of `types` that the object has, in that order, in one call where the module allows
// (token/AttributeBatch.h; at most kMaxBatchAttributes). One that the object lacks or keeps
// sensitive is left out; any other refusal ends the read. 0 (kClearSuccess) or a ClearResult,
// with the module's answer in `rv`.
int ReadSavedAttributes(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        const std::vector<CK_ATTRIBUTE_TYPE>& types, std::vector<SavedAttribute>& saved, CK_RV& rv);

// The same from what a read of the object holds already; false, with nothing in `saved`, when
// that read did not ask for all of `types`.
bool SavedFromRead(const ObjectAttributes& read, const std::vector<CK_ATTRIBUTE_TYPE>& types,
                   std::vector<SavedAttribute>& saved);

// The saved attribute of `type`, or null.
const SavedAttribute* FindSavedAttribute(const std::vector<SavedAttribute>& saved, CK_ATTRIBUTE_TYPE type);

// C_CreateObject with every saved attribute.
CK_RV CreateSavedObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, const std::vector<SavedAttribute>& saved,
                        CK_OBJECT_HANDLE& created);

// Whether the token holds an object of the same class, ID, label and value (a public key's
// value being its key's numbers): a search for those of the saved attributes.
CK_RV FindSavedObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, const std::vector<SavedAttribute>& saved,
                      bool& found);
