/*
 * Holds the byte string and the comparisons by which two certificates' purposes are matched.
 * AddExtendedKeyUsage keeps each reading's list sorted and free of duplicates through ByteString's
 * ordering, and SameJob relies on that to compare lists place by place.
 */
#include "token/CertificateReading.h"

#include <algorithm>
#include <cstring>
#include <new>

bool ByteString::Assign(const void* data, std::size_t size) {
    // The old bytes are freed before the copy, so data must not point into this string. The size
    // is set last, which leaves a failed call empty.
    bytes_.reset();
    size_ = 0;
    if (size == 0) return true;
    bytes_.reset(new (std::nothrow) unsigned char[size]);
    if (!bytes_) return false;
    std::memcpy(bytes_.get(), data, size);
    size_ = size;
    return true;
}

bool ByteString::operator==(const ByteString& other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(bytes_.get(), other.bytes_.get(), size_) == 0);
}

bool ByteString::operator<(const ByteString& other) const {
    // The common length can be 0 with a null pointer on either side, so memcmp is skipped then.
    // "1.2" sorts before "1.2.3" by the size test.
    const std::size_t common = std::min(size_, other.size_);
    const int order = common == 0 ? 0 : std::memcmp(bytes_.get(), other.bytes_.get(), common);
    return order < 0 || (order == 0 && size_ < other.size_);
}

bool AddExtendedKeyUsage(CertificateReading& reading, const char* dotted, std::size_t length) {
    ByteString usage;
    if (!usage.Assign(dotted, length)) return false;
    NothrowArray<ByteString>& usages = reading.extendedKeyUsage;
    const ByteString* place = std::lower_bound(usages.begin(), usages.end(), usage);
    // A repeated usage counts as success and leaves the list as it was.
    if (place != usages.end() && *place == usage) return true;
    return usages.Insert(static_cast<std::size_t>(place - usages.begin()), std::move(usage));
}

namespace {

bool SameUsages(const NothrowArray<ByteString>& a, const NothrowArray<ByteString>& b) {
    return a.Size() == b.Size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool SameJob(const CertificateReading& a, const CertificateReading& b) {
    // Unreadable extensions match nothing, not even another unreadable reading.
    if (!a.extensionsReadable || !b.extensionsReadable) return false;
    if (a.hasKeyUsage != b.hasKeyUsage || (a.hasKeyUsage && a.keyUsage != b.keyUsage)) return false;
    return a.hasExtendedKeyUsage == b.hasExtendedKeyUsage && SameUsages(a.extendedKeyUsage, b.extendedKeyUsage);
}

bool MayDecrypt(const CertificateReading& reading) {
    return KeyUsageMayDecrypt(reading.extensionsReadable, reading.hasKeyUsage, reading.keyUsage);
}

bool KeyUsageMayDecrypt(bool extensionsReadable, bool hasKeyUsage, unsigned keyUsage) {
    constexpr unsigned kSigningUsages =
        kKeyUsageDigitalSignature | kKeyUsageNonRepudiation | kKeyUsageKeyCertSign | kKeyUsageCrlSign;
    if (!extensionsReadable || !hasKeyUsage) return true;
    // A usage of 0xC0 only signs, giving false; 0xA0 leaves 0x20 outside the signing bits, giving
    // true. With no signing bit at all, even 0, the answer is true.
    return (keyUsage & kSigningUsages) == 0 || (keyUsage & ~kSigningUsages) != 0;
}

std::uint64_t WholeSecond(std::uint64_t ticks) {
    constexpr std::uint64_t kTicksPerSecond = 10000000;
    // For example, 25000007 ticks become 20000000.
    return ticks - ticks % kTicksPerSecond;
}
