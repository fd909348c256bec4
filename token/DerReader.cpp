#include "token/DerReader.h"

namespace {

// The identifier's length in octets; 0 when a tag number above 30 does not end in time.
std::size_t IdentifierLength(const unsigned char* data, std::size_t size) {
    if ((data[0] & 0x1F) != 0x1F) return 1;
    for (std::size_t i = 1; i < size; ++i) {
        if ((data[i] & 0x80) == 0) return i + 1;
    }
    return 0;
}

// Reads the length octets at `data`; false for the indefinite form, a reserved first octet,
// or a length that no size_t holds.
bool ReadLength(const unsigned char* data, std::size_t size, std::size_t& octets, std::size_t& length) {
    if (size == 0) return false;
    if ((data[0] & 0x80) == 0) {
        octets = 1;
        length = data[0];
        return true;
    }
    const std::size_t count = data[0] & 0x7F;
    if (count == 0 || count == 0x7F || count > sizeof(std::size_t) || count >= size) return false;
    length = 0;
    for (std::size_t i = 1; i <= count; ++i) length = (length << 8) | data[i];
    octets = count + 1;
    return true;
}

}  // namespace

bool DerReader::Next(DerElement& element) {
    if (left_ == 0) return false;
    const std::size_t identifier = IdentifierLength(cursor_, left_);
    if (identifier == 0 || identifier >= left_) return false;
    std::size_t lengthOctets = 0, length = 0;
    if (!ReadLength(cursor_ + identifier, left_ - identifier, lengthOctets, length)) return false;
    const std::size_t header = identifier + lengthOctets;
    if (length > left_ - header) return false;
    element.tag = cursor_[0];
    element.encoding = cursor_;
    element.encodingSize = header + length;
    element.content = cursor_ + header;
    element.contentSize = length;
    cursor_ += element.encodingSize;
    left_ -= element.encodingSize;
    return true;
}

bool DerReader::Next(unsigned char tag, DerElement& element) { return NextHasTag(tag) && Next(element); }

bool FindCertificateParts(const unsigned char* data, std::size_t size, CertificateParts& parts) {
    constexpr unsigned char kExplicitVersion = 0xA0;
    DerElement tbs, skipped;
    DerReader outer(data, size);
    if (!outer.Next(kDerSequence, parts.certificate)) return false;
    DerReader certificate(parts.certificate);
    if (!certificate.Next(kDerSequence, tbs)) return false;
    DerReader fields(tbs);
    if (fields.NextHasTag(kExplicitVersion) && !fields.Next(skipped)) return false;
    return fields.Next(kDerInteger, parts.serialNumber) && parts.serialNumber.contentSize > 0 &&
           fields.Next(kDerSequence, skipped) &&  // the signature's algorithm
           fields.Next(kDerSequence, parts.issuer) &&
           fields.Next(kDerSequence, skipped) &&  // the validity
           fields.Next(kDerSequence, parts.subject) && fields.Next(kDerSequence, parts.subjectPublicKeyInfo);
}
