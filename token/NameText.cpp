#include "token/NameText.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "token/ClearResult.h"
#include "token/DerReader.h"

namespace {

// Counts the bytes of a text, or writes them into a buffer that counting sized.
class TextOut {
public:
    TextOut() = default;
    TextOut(unsigned char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(char c) {
        if (buffer_ != nullptr && size_ < capacity_) buffer_[size_] = static_cast<unsigned char>(c);
        ++size_;
    }
    void Put(const char* text) {
        while (*text != '\0') Put(*text++);
    }
    std::size_t Size() const { return size_; }

private:
    unsigned char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

const char kHexDigits[] = "0123456789abcdef";

void PutHexByte(unsigned char byte, TextOut& out) {
    out.Put(kHexDigits[byte >> 4]);
    out.Put(kHexDigits[byte & 0xF]);
}

// '#' and the hex of an element's whole encoding.
void PutHexValue(const DerElement& value, TextOut& out) {
    out.Put('#');
    for (std::size_t i = 0; i < value.encodingSize; ++i) PutHexByte(value.encoding[i], out);
}

void PutUtf8(std::uint32_t code, TextOut& out) {
    if (code < 0x80) {
        out.Put(static_cast<char>(code));
    } else if (code < 0x800) {
        out.Put(static_cast<char>(0xC0 | (code >> 6)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.Put(static_cast<char>(0xE0 | (code >> 12)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.Put(static_cast<char>(0xF0 | (code >> 18)));
        out.Put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// An identifier's arc in decimal, least significant digit first.
class DecimalArc {
public:
    // The arc times 128 plus `group`; false when it outgrows its digits.
    bool Append(unsigned group) {
        unsigned carry = group;
        for (std::size_t i = 0; i < count_; ++i) {
            const unsigned value = digits_[i] * 128u + carry;
            digits_[i] = static_cast<unsigned char>(value % 10);
            carry = value / 10;
        }
        for (; carry > 0; carry /= 10) {
            if (count_ == kMaxDigits) return false;
            digits_[count_++] = static_cast<unsigned char>(carry % 10);
        }
        return true;
    }
    // The value when it is below 100, else 100.
    unsigned Small() const {
        if (count_ > 2) return 100;
        return (count_ > 1 ? digits_[1] * 10u : 0u) + (count_ > 0 ? digits_[0] : 0u);
    }
    // Less 80: only for an arc of at least 80.
    void SubtractEighty() {
        unsigned borrow = 8;
        for (std::size_t i = 1; i < count_ && borrow > 0; ++i) {
            const unsigned taken = borrow;
            borrow = digits_[i] < taken ? 1 : 0;
            digits_[i] = static_cast<unsigned char>(digits_[i] + borrow * 10 - taken);
        }
        while (count_ > 0 && digits_[count_ - 1] == 0) --count_;
    }
    void Put(TextOut& out) const {
        if (count_ == 0) out.Put('0');
        for (std::size_t i = count_; i > 0; --i) out.Put(static_cast<char>('0' + digits_[i - 1]));
    }

private:
    static constexpr std::size_t kMaxDigits = 100;
    unsigned char digits_[kMaxDigits] = {};
    std::size_t count_ = 0;
};

// The arc that starts at `position`, which moves past it; false when it is not the shortest
// encoding, does not end within the identifier, or outgrows its digits.
bool ReadArc(const DerElement& oid, std::size_t& position, DecimalArc& arc) {
    if (oid.content[position] == 0x80) return false;
    for (; position < oid.contentSize; ++position) {
        const unsigned char octet = oid.content[position];
        if (!arc.Append(octet & 0x7F)) return false;
        if ((octet & 0x80) == 0) {
            ++position;
            return true;
        }
    }
    return false;
}

// The identifier in dotted form; false when it is malformed.
bool PutDotted(const DerElement& oid, TextOut& out) {
    if (oid.contentSize == 0) return false;
    std::size_t position = 0;
    DecimalArc first;
    if (!ReadArc(oid, position, first)) return false;
    // The first arc holds two: 40 times the first (0, 1 or 2) plus the second.
    const unsigned combined = first.Small();
    if (combined < 80) {
        out.Put(static_cast<char>('0' + combined / 40));
        out.Put('.');
        DecimalArc second;
        second.Append(combined % 40);
        second.Put(out);
    } else {
        out.Put("2.");
        first.SubtractEighty();
        first.Put(out);
    }
    while (position < oid.contentSize) {
        DecimalArc arc;
        if (!ReadArc(oid, position, arc)) return false;
        out.Put('.');
        arc.Put(out);
    }
    return true;
}

struct NamedType {
    const char* name;
    unsigned char content[10];
    std::size_t size;
};

// The types RFC 4514 names, by their identifiers' content octets.
const NamedType kNamedTypes[] = {
    {"CN", {0x55, 0x04, 0x03}, 3},
    {"L", {0x55, 0x04, 0x07}, 3},
    {"ST", {0x55, 0x04, 0x08}, 3},
    {"O", {0x55, 0x04, 0x0A}, 3},
    {"OU", {0x55, 0x04, 0x0B}, 3},
    {"C", {0x55, 0x04, 0x06}, 3},
    {"STREET", {0x55, 0x04, 0x09}, 3},
    {"DC", {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}, 10},
    {"UID", {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01}, 10},
};

const NamedType* NamedTypeOf(const DerElement& oid) {
    for (const NamedType& type : kNamedTypes) {
        if (oid.contentSize == type.size && std::memcmp(oid.content, type.content, type.size) == 0) return &type;
    }
    return nullptr;
}

bool IsCommonName(const DerElement& oid) { return NamedTypeOf(oid) == &kNamedTypes[0]; }

enum class Encoding { kNone, kAscii, kLatin1, kUtf8, kUcs2, kUcs4 };

Encoding EncodingOf(unsigned char tag) {
    switch (tag) {
    case 0x12:  // NumericString
    case 0x13:  // PrintableString
    case 0x16:  // IA5String
    case 0x1A:  // VisibleString
        return Encoding::kAscii;
    case 0x14:  // TeletexString
        return Encoding::kLatin1;
    case 0x0C:
        return Encoding::kUtf8;
    case 0x1E:  // BMPString
        return Encoding::kUcs2;
    case 0x1C:  // UniversalString
        return Encoding::kUcs4;
    default:
        return Encoding::kNone;
    }
}

bool IsSurrogate(std::uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// The characters of a string value, one by one.
class Characters {
public:
    Characters(Encoding encoding, const DerElement& value)
        : encoding_(encoding), cursor_(value.content), left_(value.contentSize) {}

    bool AtEnd() const { return left_ == 0; }
    // The next character; false at the end, or when the bytes left do not start with one of
    // the encoding.
    bool Next(std::uint32_t& code) {
        if (left_ == 0) return false;
        switch (encoding_) {
        case Encoding::kAscii:
            return Take(1, code) && code < 0x80;
        case Encoding::kLatin1:
            return Take(1, code);
        case Encoding::kUcs2:
            return Take(2, code) && !IsSurrogate(code);
        case Encoding::kUcs4:
            return Take(4, code) && code <= 0x10FFFF && !IsSurrogate(code);
        case Encoding::kUtf8:
            return NextUtf8(code);
        case Encoding::kNone:
            break;
        }
        return false;
    }

private:
    // `size` bytes, big-endian.
    bool Take(std::size_t size, std::uint32_t& code) {
        if (left_ < size) return false;
        code = 0;
        for (std::size_t i = 0; i < size; ++i) code = (code << 8) | cursor_[i];
        cursor_ += size;
        left_ -= size;
        return true;
    }

    // Only the shortest form of a scalar value (RFC 3629).
    bool NextUtf8(std::uint32_t& code) {
        const unsigned char lead = cursor_[0];
        std::size_t size = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            size = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            size = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            size = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            size = 4;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (left_ < size) return false;
        for (std::size_t i = 1; i < size; ++i) {
            if ((cursor_[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (cursor_[i] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || IsSurrogate(code)) return false;
        cursor_ += size;
        left_ -= size;
        return true;
    }

    Encoding encoding_;
    const unsigned char* cursor_;
    std::size_t left_;
};

bool IsWellFormed(Encoding encoding, const DerElement& value) {
    if (encoding == Encoding::kNone) return false;
    Characters characters(encoding, value);
    std::uint32_t code = 0;
    while (!characters.AtEnd()) {
        if (!characters.Next(code)) return false;
    }
    return true;
}

// The characters that RFC 4514 escapes with a backslash before them (NUL is escaped as hex).
bool NeedsBackslash(std::uint32_t code, bool first, bool last) {
    if (code == ' ') return first || last;
    if (code == '#') return first;
    return code != 0 && code < 0x80 && std::strchr("\"+,;<>\\", static_cast<int>(code)) != nullptr;
}

// A well-formed string's characters in UTF-8, with the escapes of RFC 4514 when `escaped`.
void PutCharacters(Encoding encoding, const DerElement& value, bool escaped, TextOut& out) {
    Characters characters(encoding, value);
    bool first = true;
    std::uint32_t code = 0;
    while (characters.Next(code)) {
        const bool last = characters.AtEnd();
        if (escaped && code == 0) {
            out.Put("\\00");
        } else {
            if (escaped && NeedsBackslash(code, first, last)) out.Put('\\');
            PutUtf8(code, out);
        }
        first = false;
    }
}

// The value as text when it is a well-formed string, else as '#' and hex.
void PutValue(const DerElement& value, bool escaped, TextOut& out) {
    const Encoding encoding = EncodingOf(value.tag);
    if (IsWellFormed(encoding, value)) {
        PutCharacters(encoding, value, escaped, out);
    } else {
        PutHexValue(value, out);
    }
}

struct Attribute {
    DerElement type;
    DerElement value;
};

// The next AttributeTypeAndValue of a relative name: an identifier and one value.
bool NextAttribute(DerReader& relativeName, Attribute& attribute) {
    DerElement sequence;
    if (!relativeName.Next(kDerSequence, sequence)) return false;
    DerReader parts(sequence);
    return parts.Next(kDerObjectIdentifier, attribute.type) && parts.Next(attribute.value) && parts.AtEnd();
}

bool PutAttribute(const Attribute& attribute, TextOut& out) {
    const NamedType* named = NamedTypeOf(attribute.type);
    if (named == nullptr) {
        if (!PutDotted(attribute.type, out)) return false;
        out.Put('=');
        PutHexValue(attribute.value, out);
        return true;
    }
    out.Put(named->name);
    out.Put('=');
    PutValue(attribute.value, true, out);
    return true;
}

// One relative name, its values in their order joined by '+'; false when it is malformed
// (also when it has no value).
bool PutRelativeName(const DerElement& set, TextOut& out) {
    DerReader values(set);
    if (values.AtEnd()) return false;
    for (bool first = true; !values.AtEnd(); first = false) {
        Attribute attribute;
        if (!NextAttribute(values, attribute)) return false;
        if (!first) out.Put('+');
        if (!PutAttribute(attribute, out)) return false;
    }
    return true;
}

bool MeasureRelativeName(const DerElement& set, std::size_t& size) {
    TextOut counter;
    if (!PutRelativeName(set, counter)) return false;
    size = counter.Size();
    return true;
}

// The Name that fills `der` exactly.
bool ReadName(const unsigned char* der, std::size_t size, DerElement& name) {
    DerReader reader(der, size);
    return reader.Next(kDerSequence, name) && reader.AtEnd();
}

// The size of the whole Name as text; false when it is malformed.
bool MeasureName(const DerElement& name, std::size_t& total) {
    total = 0;
    DerElement set;
    for (DerReader sets(name); !sets.AtEnd();) {
        std::size_t length = 0;
        if (!sets.Next(kDerSet, set) || !MeasureRelativeName(set, length)) return false;
        total += (total > 0 ? 1 : 0) + length;  // a relative name is never empty
    }
    return true;
}

int AssignOrOutOfMemory(ByteString& text, const void* data, std::size_t size) {
    return text.Assign(data, size) ? kClearSuccess : kClearOutOfMemory;
}

}  // namespace

int RenderNameRfc4514(const unsigned char* der, std::size_t size, ByteString& text) {
    DerElement name, set;
    std::size_t total = 0;
    if (!ReadName(der, size, name) || !MeasureName(name, total)) return kDerMalformed;
    if (total == 0) return AssignOrOutOfMemory(text, nullptr, 0);

    // The first relative name goes last: each is written before the one that came before it.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[total]);
    if (!buffer) return kClearOutOfMemory;
    std::size_t end = total;
    for (DerReader sets(name); sets.Next(set);) {
        std::size_t length = 0;
        MeasureRelativeName(set, length);
        if (end < total) buffer[--end] = ',';
        end -= length;
        TextOut out(buffer.get() + end, length);
        PutRelativeName(set, out);
    }
    return AssignOrOutOfMemory(text, buffer.get(), total);
}

int FirstCommonNameText(const unsigned char* der, std::size_t size, ByteString& text) {
    DerElement name, set;
    std::size_t total = 0;
    if (!ReadName(der, size, name) || !MeasureName(name, total)) return kDerMalformed;
    for (DerReader sets(name); sets.Next(set);) {
        DerReader values(set);
        Attribute attribute;
        while (NextAttribute(values, attribute)) {
            if (!IsCommonName(attribute.type)) continue;
            TextOut counter;
            PutValue(attribute.value, false, counter);
            std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[counter.Size() + 1]);
            if (!buffer) return kClearOutOfMemory;
            TextOut out(buffer.get(), counter.Size());
            PutValue(attribute.value, false, out);
            return AssignOrOutOfMemory(text, buffer.get(), counter.Size());
        }
    }
    return AssignOrOutOfMemory(text, nullptr, 0);
}
