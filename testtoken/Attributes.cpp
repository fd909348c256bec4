#include "Attributes.h"

#include <algorithm>
#include <cstring>

namespace testtoken {
namespace {

std::vector<unsigned char> BoolBytes(bool value) { return {value ? CK_TRUE : CK_FALSE}; }

// One attribute of the template; the first error stays the call's result.
CK_RV ReadAttribute(const Object& object, CK_ATTRIBUTE& attribute) {
    auto bytes = AttributeBytes(object, attribute.type);
    if (!bytes || object.sensitive.count(attribute.type) > 0) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return bytes ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
    }
    auto reported = object.reportedLengths.find(attribute.type);
    CK_ULONG length = reported != object.reportedLengths.end() ? reported->second : bytes->size();
    if (attribute.pValue == nullptr) {
        attribute.ulValueLen = length;
        return CKR_OK;
    }
    if (attribute.ulValueLen < length) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_BUFFER_TOO_SMALL;
    }
    // A reported length may be a lie either way: copy no more than the buffer or the value holds.
    CK_ULONG copied = std::min<CK_ULONG>(attribute.ulValueLen, bytes->size());
    // An empty value (an empty CKA_ID) has no bytes to copy from.
    if (copied > 0) std::memcpy(attribute.pValue, bytes->data(), copied);
    attribute.ulValueLen = copied;
    return CKR_OK;
}

}  // namespace

std::optional<std::vector<unsigned char>> AttributeBytes(const Object& object, CK_ATTRIBUTE_TYPE type) {
    switch (type) {
        case CKA_CLASS:
            if (object.objectClass) return UlongBytes(*object.objectClass);
            break;
        case CKA_TOKEN:
            return BoolBytes(true);  // every object lives on the token
        case CKA_PRIVATE:
            return BoolBytes(IsPrivate(object));
        case CKA_ID:
            return object.id;
        case CKA_LABEL:
            if (object.label) return std::vector<unsigned char>(object.label->begin(), object.label->end());
            break;
        case CKA_VALUE:
            return object.value;
        case CKA_CERTIFICATE_TYPE:
            if (object.certificateType) return UlongBytes(*object.certificateType);
            if (object.objectClass == CKO_CERTIFICATE) return UlongBytes(CKC_X_509);
            break;
        case CKA_CERTIFICATE_CATEGORY:
            if (object.certificateCategory) return UlongBytes(*object.certificateCategory);
            break;
        default: {
            auto other = object.attributes.find(type);
            if (other != object.attributes.end()) return other->second;
            break;
        }
    }
    return std::nullopt;
}

// An attribute the object lacks is a mismatch, not an error, and a template of zero attributes
// matches every object.
bool MatchesTemplate(const Object& object, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        auto bytes = AttributeBytes(object, attributes[i].type);
        if (!bytes || bytes->size() != attributes[i].ulValueLen) return false;
        if (!bytes->empty() && std::memcmp(bytes->data(), attributes[i].pValue, bytes->size()) != 0) return false;
    }
    return true;
}

CK_RV ObjectFromTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count, Object& object) {
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& attribute = attributes[i];
        if (attribute.pValue == nullptr && attribute.ulValueLen > 0) return CKR_ARGUMENTS_BAD;
        const auto* bytes = static_cast<const unsigned char*>(attribute.pValue);
        std::vector<unsigned char> value(bytes, bytes + (bytes == nullptr ? 0 : attribute.ulValueLen));
        const bool isUlong = value.size() == sizeof(CK_ULONG);
        CK_ULONG number = 0;
        if (isUlong) std::memcpy(&number, value.data(), sizeof number);
        switch (attribute.type) {
            case CKA_CLASS:
                if (!isUlong) return CKR_ATTRIBUTE_VALUE_INVALID;
                object.objectClass = number;
                break;
            case CKA_TOKEN:
                // The token keeps no session objects.
                if (value.size() != 1 || value[0] != CK_TRUE) return CKR_TEMPLATE_INCONSISTENT;
                break;
            case CKA_PRIVATE:
                if (value.size() != 1) return CKR_ATTRIBUTE_VALUE_INVALID;
                object.isPrivate = value[0] != CK_FALSE;
                break;
            case CKA_ID: object.id = value; break;
            case CKA_LABEL: object.label = std::string(value.begin(), value.end()); break;
            case CKA_VALUE: object.value = value; break;
            case CKA_CERTIFICATE_TYPE:
                if (!isUlong) return CKR_ATTRIBUTE_VALUE_INVALID;
                object.certificateType = number;
                break;
            case CKA_CERTIFICATE_CATEGORY:
                if (!isUlong) return CKR_ATTRIBUTE_VALUE_INVALID;
                object.certificateCategory = number;
                break;
            default: object.attributes[attribute.type] = value; break;
        }
    }
    return object.objectClass ? CKR_OK : CKR_TEMPLATE_INCOMPLETE;
}

CK_RV ReadAttributes(const Object& object, CK_ATTRIBUTE* attributes, CK_ULONG count, const std::string& batchAnswers) {
    const bool batch = count > 1;
    if (batch && batchAnswers == "strict") {
        // An older module fails the whole read on its first refusal and touches none of it.
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_ATTRIBUTE probe = attributes[i];
            std::vector<unsigned char> scratch(probe.ulValueLen == CK_UNAVAILABLE_INFORMATION ? 0 : probe.ulValueLen);
            if (probe.pValue != nullptr) probe.pValue = scratch.data();
            const CK_RV rv = ReadAttribute(object, probe);
            if (rv != CKR_OK) return rv;
        }
    }
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ULONG capacity = attributes[i].ulValueLen;
        CK_RV rv = ReadAttribute(object, attributes[i]);
        if (result == CKR_OK) result = rv;
        if (batch && rv == CKR_BUFFER_TOO_SMALL && batchAnswers == "too_small_length") {
            attributes[i].ulValueLen = static_cast<CK_ULONG>(AttributeBytes(object, attributes[i].type)->size());
        }
        if (batch && rv == CKR_BUFFER_TOO_SMALL && batchAnswers == "ok_long") {
            // Fills the buffer, reports the whole length, and says nothing of the cut.
            const auto bytes = AttributeBytes(object, attributes[i].type);
            if (capacity > 0) std::memcpy(attributes[i].pValue, bytes->data(), std::min<std::size_t>(capacity, bytes->size()));
            attributes[i].ulValueLen = static_cast<CK_ULONG>(bytes->size());
        }
    }
    // Rule-breaking modules: CKR_OK for a read that left attributes unavailable or cut.
    if (batch && (batchAnswers == "ok_unavailable" || batchAnswers == "ok_long")) return CKR_OK;
    return result;
}

}  // namespace testtoken
