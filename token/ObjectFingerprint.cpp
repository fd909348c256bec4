#include "token/ObjectFingerprint.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "token/ClearResult.h"
#include "token/ObjectSearch.h"

namespace {

// Appends to a buffer sized beforehand; the encoding's fields never exceed it.
class Encoder {
public:
    explicit Encoder(std::size_t capacity) : bytes_(new (std::nothrow) unsigned char[capacity]) {}
    bool Ready() const { return bytes_ != nullptr; }
    void Byte(unsigned char byte) { bytes_[size_++] = byte; }
    void BigEndian(unsigned long long number, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) Byte(static_cast<unsigned char>(number >> shift));
    }
    void Bytes(const unsigned char* data, std::size_t size) {
        if (size > 0) std::memcpy(bytes_.get() + size_, data, size);
        size_ += size;
    }
    void Field(bool present, const unsigned char* data, std::size_t size) {
        Byte(present ? 1 : 0);
        if (!present) return;
        BigEndian(size, 4);
        Bytes(data, size);
    }
    const unsigned char* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

// An attribute the object lacks, or keeps secret, is absent.
bool TakeField(const ObjectAttributes& read, CK_ATTRIBUTE_TYPE type, bool& present, ByteString& bytes) {
    const BatchAttribute* attribute = read.Find(type);
    present = attribute != nullptr && attribute->Present();
    return !present || bytes.Assign(attribute->value.Data(), attribute->value.Size());
}

}  // namespace

int ReadObjectIdentity(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, TokenPlatform& platform,
                       CK_OBJECT_HANDLE object, ObjectIdentity& identity, FailedCall& failure) {
    ObjectAttributes read;
    CK_RV rv = CKR_OK;
    const int result =
        ReadObjectAttributes(module, session, object, kIdentityAttributes, kIdentityAttributeCount, read, rv);
    if (result != kClearSuccess) {
        if (rv != CKR_OK) failure = {"C_GetAttributeValue", rv};
        return result;
    }
    return IdentityFromRead(platform, object, read, identity);
}

int IdentityFromRead(TokenPlatform& platform, CK_OBJECT_HANDLE object, const ObjectAttributes& read,
                     ObjectIdentity& identity) {
    identity.handle = object;
    ByteString classBytes;
    if (!TakeField(read, CKA_CLASS, identity.hasClass, classBytes)) return kClearOutOfMemory;
    if (identity.hasClass && classBytes.Size() == sizeof(CK_OBJECT_CLASS)) {
        std::memcpy(&identity.objectClass, classBytes.Data(), sizeof(CK_OBJECT_CLASS));
    } else {
        identity.hasClass = false;  // no class a module could mean
    }
    if (!TakeField(read, CKA_ID, identity.hasId, identity.id) ||
        !TakeField(read, CKA_LABEL, identity.hasLabel, identity.label) ||
        !TakeField(read, CKA_VALUE, identity.hasValue, identity.value)) {
        return kClearOutOfMemory;
    }
    Encoder encoder(4 * 5 + 8 + identity.id.Size() + identity.label.Size() + identity.value.Size());
    if (!encoder.Ready()) return kClearOutOfMemory;
    encoder.Byte(identity.hasClass ? 1 : 0);
    if (identity.hasClass) {
        encoder.BigEndian(8, 4);
        encoder.BigEndian(identity.objectClass, 8);
    }
    encoder.Field(identity.hasId, identity.id.Data(), identity.id.Size());
    encoder.Field(identity.hasLabel, identity.label.Data(), identity.label.Size());
    encoder.Field(identity.hasValue, identity.value.Data(), identity.value.Size());
    return platform.Sha256(encoder.Data(), encoder.Size(), identity.digest) ? kClearSuccess
                                                                            : kClearUnexplainedFailure;
}

int ReadAllIdentities(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, TokenPlatform& platform, bool eachClass,
                      ObjectIdentities& identities, FailedCall& failure) {
    NothrowArray<FoundObject> objects;
    const int found = FindEveryObject(module, session, eachClass, objects, failure);
    if (found != kClearSuccess) return found;
    for (const FoundObject& object : objects) {
        ObjectIdentity identity;
        const int result = ReadObjectIdentity(module, session, platform, object.handle, identity, failure);
        if (result != kClearSuccess) return result;
        if (!identities.Append(std::move(identity))) return kClearOutOfMemory;
    }
    return kClearSuccess;
}

bool SetDigest(TokenPlatform& platform, const unsigned char* digests, std::size_t count,
               unsigned char (&digest)[kSha256Size]) {
    std::unique_ptr<std::size_t[]> order(new (std::nothrow) std::size_t[count + 1]);
    Encoder encoder(4 + count * kSha256Size);
    if (!order || !encoder.Ready()) return false;
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.get(), order.get() + count, [digests](std::size_t a, std::size_t b) {
        return std::memcmp(digests + a * kSha256Size, digests + b * kSha256Size, kSha256Size) < 0;
    });
    encoder.BigEndian(count, 4);
    for (std::size_t i = 0; i < count; ++i) encoder.Bytes(digests + order[i] * kSha256Size, kSha256Size);
    return platform.Sha256(encoder.Data(), encoder.Size(), digest);
}
