// The words of the JSON document that scripts test for: class, reason, key type and key usage
// keywords, hex and dates. The same in every language; never renamed once a script may rely on one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "token/Cryptoki.h"
#include "token/TokenObjectEntry.h"

// "cert", "privkey", "pubkey", "secretkey", "data", "?" (unreadable), or the class's number.
std::string ClassKeyword(CK_OBJECT_CLASS objectClass);
// "superseded", "with-certificate", "can-decrypt", ...
const char* ReasonKeyword(PlanReason reason);
// How a key was paired with its certificate: "id", "public-key", "both"; null for kNone.
const char* PairingKeyword(KeyPairing pairing);
// "rsa", "ec", "aes", ..., or the type's number.
std::string KeyTypeKeyword(CK_KEY_TYPE keyType);
// X.509's names of the bits set ("digitalSignature", "keyEncipherment", ...), in X.509's order.
std::vector<std::string> KeyUsageNames(unsigned keyUsage);
// A well-known extended key usage's name ("clientAuth"), or the dotted identifier itself.
std::string ExtendedKeyUsageName(const std::string& dotted);

std::string HexBytes(const std::string& bytes);
// A module's bytes (a label, an ID) as the record holds them.
std::string RecordBytes(const ByteString& bytes);
// The bytes of lowercase hex as HexBytes writes it; false for anything else.
bool ParseHex(const std::string& hex, std::string& bytes);
// YYYY-MM-DD, UTC; with withTime also " HH:MM:SS".
std::string DateOf(std::uint64_t ticks, bool withTime = false);
// RFC 3339 in UTC, as scripts parse it.
std::string Rfc3339(std::uint64_t ticks);
