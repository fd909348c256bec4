// The software token's file: the slots, objects and injected faults that AETPKSS1.dll
// serves, as readable text. The module reads it at C_Initialize and writes it back after
// every change; tests use the same code to prepare a token and to inspect what is left.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../token/Cryptoki.h"

namespace testtoken {

struct Object {
    CK_OBJECT_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    std::optional<CK_OBJECT_CLASS> objectClass;                // no CKA_CLASS when empty
    std::optional<std::vector<unsigned char>> id;              // no CKA_ID when empty; may hold 0 bytes
    std::optional<std::string> label;                          // CKA_LABEL
    std::optional<std::vector<unsigned char>> value;           // CKA_VALUE (DER for certificates)
    std::optional<bool> isPrivate;                             // CKA_PRIVATE; default: true for private and secret keys
    std::optional<CK_ULONG> certificateType;                   // CKA_CERTIFICATE_TYPE; default: X.509 for certificates
    std::optional<CK_ULONG> certificateCategory;               // CKA_CERTIFICATE_CATEGORY; none: not reported
    std::map<CK_ATTRIBUTE_TYPE, CK_ULONG> reportedLengths;     // lengths the module reports instead of the real ones
    std::set<CK_ATTRIBUTE_TYPE> sensitive;                     // attributes it keeps secret (CKR_ATTRIBUTE_SENSITIVE)
    // Any other attribute, as C_CreateObject gave it: among them a key's CKA_KEY_TYPE and its
    // public parts (CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS, CKA_EC_POINT).
    std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>> attributes;
};

struct Slot {
    CK_SLOT_ID id = 0;
    std::string token = "present";     // present | absent | unrecognized
    std::string label;
    std::string pin;                   // the user PIN; empty: no user PIN set
    std::string pinState = "ok";       // ok | locked | expired
    unsigned long triesLeft = 3;       // wrong PINs before the PIN locks
    unsigned long maxTries = 3;        // what a correct PIN restores triesLeft to
    CK_ULONG minPin = 4, maxPin = 8;   // outside: CKR_PIN_LEN_RANGE
    bool pinPad = false;               // a reader with a PIN pad: a login without a PIN, typed right on the pad
};

struct Fault {
    std::string call;                  // e.g. "C_Login"
    unsigned long skip = 0;            // calls of that function that pass before the fault applies
    unsigned long times = 0;           // how many calls then fail; 0 = every later call
    CK_RV rv = 0;
    unsigned long signal = 0;          // not 0: the call sends its process this signal (kill), then does its work
    CK_OBJECT_HANDLE alsoDestroys = 0; // not 0: the call does its work, and a C_DestroyObject that
                                       // succeeds removes this object too
};

struct TokenFile {
    unsigned long searchBatch = 0;     // most handles one C_FindObjects returns; 0 = as many as asked
    std::optional<CK_OBJECT_CLASS> emptySearchHides;  // a search with an empty template leaves this class out
    bool searchRepeat = false;         // the search never ends: it starts over with the same handles
    bool userLoggedIn = false;         // sessions start with the user logged in (a middleware that keeps the login)
    bool moduleThread = false;         // C_Initialize starts a thread of the module's own, as a card reader's monitor
    bool staleSessions = false;        // a session keeps seeing the objects destroyed after it opened
    std::string batchAnswers = "standard";  // how a read of more than one attribute answers (README)
    std::vector<Slot> slots;
    std::vector<Object> objects;
    std::vector<Fault> faults;
};

bool ParseTokenFile(const std::string& text, TokenFile& out, std::string& error);  // error: "line N: what"
std::string FormatTokenFile(const TokenFile& file);
bool LoadTokenFile(const std::string& path, TokenFile& out, std::string& error);
bool SaveTokenFile(const std::string& path, const TokenFile& file);   // atomic replace
std::vector<std::string> ReadCallLog(const std::string& path);       // lines of the call log; empty if none
// The value after " name=" in a line of the call log, up to the next space; "" when it has none.
std::string CallArgument(const std::string& line, const std::string& name);

// CKA_PRIVATE as the module reports it: the file's value, else true for private and secret keys.
bool IsPrivate(const Object& object);

// A CK_ULONG attribute's bytes, as the module reports it (CKA_KEY_TYPE in `attributes`, say).
std::vector<unsigned char> UlongBytes(CK_ULONG value);

}  // namespace testtoken
