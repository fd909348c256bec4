// What an object is, whatever its handle: its class, ID, label and value, as one SHA-256 per
// object and one over the whole set. velkor-clean compares them to see what really went after
// its destroys, and whether a token still holds what a saved plan read.
//
// The encoding, fixed (a saved plan carries its digests):
//   object = SHA-256 of four fields in the order class, ID, label, value; each field is one
//            byte 0 when the module gives no such attribute (or keeps it secret), else one
//            byte 1, its length as 4 bytes big-endian, then its bytes. The class's bytes are
//            its number as 8 bytes big-endian.
//   set    = SHA-256 of the number of objects as 4 bytes big-endian, then every object's
//            digest in ascending byte order: the module's search order does not count.
#pragma once
#include <cstddef>

#include "token/AttributeBatch.h"
#include "token/CertificateReading.h"
#include "token/ClearResult.h"
#include "token/Cryptoki.h"
#include "token/NothrowArray.h"
#include "token/TokenPlatform.h"

struct ObjectIdentity {
    CK_OBJECT_HANDLE handle = 0;
    bool hasClass = false;
    CK_OBJECT_CLASS objectClass = 0;
    bool hasId = false;
    ByteString id;
    bool hasLabel = false;
    ByteString label;
    bool hasValue = false;
    ByteString value;
    unsigned char digest[kSha256Size] = {};
};

using ObjectIdentities = NothrowArray<ObjectIdentity>;

// Reads one object's four attributes, in one call where the module allows (token/AttributeBatch.h), and its digest. 0; kClearOutOfMemory; kClearUnexplainedFailure
// when the platform computes no SHA-256; or the failed read's ClearResult, with the call in `failure`.
int ReadObjectIdentity(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, TokenPlatform& platform,
                       CK_OBJECT_HANDLE object, ObjectIdentity& identity, FailedCall& failure);

// The same from what a read of the object holds already: 0, kClearOutOfMemory, or
// kClearUnexplainedFailure when the platform computes no SHA-256.
int IdentityFromRead(TokenPlatform& platform, CK_OBJECT_HANDLE object, const ObjectAttributes& read,
                     ObjectIdentity& identity);

// Every object that the searches of the session find (token/ObjectSearch.h: with `eachClass`,
// a search for each class as well), read as above, in search order. 0 or a ClearResult, with
// the call that failed in `failure` where one did.
int ReadAllIdentities(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, TokenPlatform& platform, bool eachClass,
                      ObjectIdentities& identities, FailedCall& failure);

// The set's digest (above) of `count` object digests, one after another in `digests`. False
// when the platform computes no SHA-256 or memory ran out.
bool SetDigest(TokenPlatform& platform, const unsigned char* digests, std::size_t count,
               unsigned char (&digest)[kSha256Size]);
