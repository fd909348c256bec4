// A small reader of DER, for the parts of a certificate that the platforms do not give alike.
// It trusts no byte: every length is checked against what is left, and a read that does not
// fit fails without moving. Definite lengths only; a long form need not be the shortest.
#pragma once
#include <cstddef>

// The bytes are not the DER that was expected: a length past the end, an unexpected tag, a
// part missing. Beside the clean-up's results (token/ClearResult.h), none of which it equals.
constexpr int kDerMalformed = 400;

constexpr unsigned char kDerInteger = 0x02;
constexpr unsigned char kDerBitString = 0x03;
constexpr unsigned char kDerObjectIdentifier = 0x06;
constexpr unsigned char kDerSequence = 0x30;
constexpr unsigned char kDerSet = 0x31;

// One element: its identifier octet (for a tag number above 30, only the first one), its
// whole encoding, and its content within that encoding.
struct DerElement {
    unsigned char tag = 0;
    const unsigned char* encoding = nullptr;
    std::size_t encodingSize = 0;
    const unsigned char* content = nullptr;
    std::size_t contentSize = 0;
};

// Reads elements one after another from a run of bytes.
class DerReader {
public:
    DerReader(const unsigned char* data, std::size_t size) : cursor_(data), left_(size) {}
    // Reads the elements inside a constructed element's content.
    explicit DerReader(const DerElement& outer) : cursor_(outer.content), left_(outer.contentSize) {}

    bool AtEnd() const { return left_ == 0; }
    // The next element; false, and nothing read, when the bytes left do not start with a
    // whole one.
    bool Next(DerElement& element);
    // The next element only when its identifier is `tag`.
    bool Next(unsigned char tag, DerElement& element);
    // Whether the next element has identifier `tag` (false at the end).
    bool NextHasTag(unsigned char tag) const { return left_ > 0 && cursor_[0] == tag; }

private:
    const unsigned char* cursor_;
    std::size_t left_;
};

// Where a certificate's facts are in its DER.
struct CertificateParts {
    DerElement certificate;  // the whole certificate: what its fingerprint is taken of
    DerElement serialNumber;
    DerElement issuer;
    DerElement subject;
    DerElement subjectPublicKeyInfo;
};

// Walks a certificate from the start of `data` (whatever follows it is left alone) to the
// parts of its TBSCertificate; false when they are not where X.509 puts them.
bool FindCertificateParts(const unsigned char* data, std::size_t size, CertificateParts& parts);
