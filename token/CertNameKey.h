// The certificate name key: the text of the first common name in a certificate's subject,
// followed by "|". Certificates whose keys are equal byte for byte supersede one another.
#pragma once
#include <memory>
#include "token/TokenPlatform.h"

// A zero-terminated byte string in the system ANSI code page; "" when the subject has no
// common name. Null only when memory ran out.
using NameKey = std::unique_ptr<char[]>;

// Size of the buffer the subject is rendered into; a longer rendering is cut.
constexpr unsigned long kSubjectRenderingSize = 1000;

NameKey GetCertNameKey(TokenPlatform& platform, const PlatformCertificate* certificate);

// The key of a rendered subject (at most kSubjectRenderingSize bytes with its terminator).
NameKey NameKeyFromRendering(const char* rendering, const TokenPlatform& platform);
