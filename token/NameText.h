// An X.501 Name (DER) as text of our own making, the same bytes on every system: OpenSSL
// and CryptoAPI each quote, order and name attributes in ways of their own.
#pragma once
#include <cstddef>

#include "token/CertificateReading.h"

// The Name whose whole encoding is `der` as an RFC 4514 string in UTF-8: its relative names
// last to first, ',' between them and '+' between the values of one; CN, L, ST, O, OU, C,
// STREET, DC and UID by name, every other type dotted and its value as '#' and the hex of
// its encoding. A value of a named type is its text, escaped where RFC 4514 asks, when it is
// a string well-formed in its type: UTF8String, BMPString (UCS-2), UniversalString (UCS-4),
// TeletexString as Latin-1, and NumericString, PrintableString, IA5String and
// VisibleString in ASCII (their narrower alphabets are not held to); any other value is '#'
// and hex. 0, kClearOutOfMemory, or kDerMalformed (also for an arc of an identifier longer
// than 100 decimal digits).
int RenderNameRfc4514(const unsigned char* der, std::size_t size, ByteString& text);

// The value of the Name's first common name in UTF-8, unescaped, as RenderNameRfc4514 reads
// it (a value that is no well-formed string: '#' and hex); empty when the Name has none.
// 0, kClearOutOfMemory, or kDerMalformed.
int FirstCommonNameText(const unsigned char* der, std::size_t size, ByteString& text);
