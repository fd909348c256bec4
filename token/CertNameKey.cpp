#include "token/CertNameKey.h"

#include <cstring>
#include <new>

namespace {

const char kCommonNameTag[] = "2.5.4.3=";
const std::size_t kCommonNameTagLength = sizeof(kCommonNameTag) - 1;

// The rendering and one appended comma, so that a common name standing last is ended too.
struct WorkingText {
    char bytes[kSubjectRenderingSize + 1];
    std::size_t length;
};

void MakeWorkingText(const char* rendering, WorkingText& text) {
    std::size_t length = 0;
    while (length < kSubjectRenderingSize - 1 && rendering[length] != '\0') ++length;
    std::memcpy(text.bytes, rendering, length);
    text.bytes[length] = ',';
    text.length = length + 1;
}

// Searches from a character boundary at `from`, stepping over double-byte characters
// whole, so that a trail byte is never taken for the start of a match. -1: not found.
long FindAtCharacterBoundary(const WorkingText& text, std::size_t from, const char* needle,
                             const TokenPlatform& platform) {
    const std::size_t needleLength = std::strlen(needle);
    std::size_t position = from;
    while (position < text.length) {
        if (text.length - position >= needleLength &&
            std::memcmp(text.bytes + position, needle, needleLength) == 0) {
            return static_cast<long>(position);
        }
        position += platform.IsLeadByte(static_cast<unsigned char>(text.bytes[position])) ? 2 : 1;
    }
    return -1;
}

NameKey CopyKey(const char* value, std::size_t length, bool withBar) {
    NameKey key(new (std::nothrow) char[length + (withBar ? 2 : 1)]);
    if (!key) return key;
    std::memcpy(key.get(), value, length);
    if (withBar) key[length++] = '|';
    key[length] = '\0';
    return key;
}

}  // namespace

NameKey NameKeyFromRendering(const char* rendering, const TokenPlatform& platform) {
    WorkingText text;
    MakeWorkingText(rendering, text);

    const long match = FindAtCharacterBoundary(text, 0, kCommonNameTag, platform);
    if (match < 0) return CopyKey("", 0, false);

    const std::size_t start = static_cast<std::size_t>(match) + kCommonNameTagLength;
    const long end = FindAtCharacterBoundary(text, start, ",", platform);
    // Without a comma (the text ended in half a double-byte character) the value is empty.
    const std::size_t valueLength = end < 0 ? 0 : static_cast<std::size_t>(end) - start;
    return CopyKey(text.bytes + start, valueLength, true);
}

NameKey GetCertNameKey(TokenPlatform& platform, const PlatformCertificate* certificate) {
    char rendering[kSubjectRenderingSize];
    rendering[0] = '\0';
    platform.RenderSubject(certificate, rendering, kSubjectRenderingSize);
    rendering[kSubjectRenderingSize - 1] = '\0';
    return NameKeyFromRendering(rendering, platform);
}
