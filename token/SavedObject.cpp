#include "token/SavedObject.h"

#include "token/ClearResult.h"

namespace {

struct NamedAttribute {
    CK_ATTRIBUTE_TYPE type;
    const char* name;
    bool identifies;  // part of what makes two objects the same
};

const NamedAttribute kNamed[] = {
    {CKA_CLASS, "CKA_CLASS", true},
    {CKA_TOKEN, "CKA_TOKEN", false},
    {CKA_PRIVATE, "CKA_PRIVATE", false},
    {CKA_LABEL, "CKA_LABEL", true},
    {CKA_VALUE, "CKA_VALUE", true},
    {CKA_CERTIFICATE_TYPE, "CKA_CERTIFICATE_TYPE", false},
    {CKA_ISSUER, "CKA_ISSUER", false},
    {CKA_SERIAL_NUMBER, "CKA_SERIAL_NUMBER", false},
    {CKA_CERTIFICATE_CATEGORY, "CKA_CERTIFICATE_CATEGORY", false},
    {CKA_KEY_TYPE, "CKA_KEY_TYPE", false},
    {CKA_SUBJECT, "CKA_SUBJECT", false},
    {CKA_ID, "CKA_ID", true},
    {CKA_ENCRYPT, "CKA_ENCRYPT", false},
    {CKA_WRAP, "CKA_WRAP", false},
    {CKA_VERIFY, "CKA_VERIFY", false},
    {CKA_VERIFY_RECOVER, "CKA_VERIFY_RECOVER", false},
    {CKA_DERIVE, "CKA_DERIVE", false},
    {CKA_MODULUS, "CKA_MODULUS", true},
    {CKA_PUBLIC_EXPONENT, "CKA_PUBLIC_EXPONENT", true},
    {CKA_PRIME, "CKA_PRIME", true},
    {CKA_SUBPRIME, "CKA_SUBPRIME", true},
    {CKA_BASE, "CKA_BASE", true},
    {CKA_EC_PARAMS, "CKA_EC_PARAMS", true},
    {CKA_EC_POINT, "CKA_EC_POINT", true},
};

const NamedAttribute* Named(CK_ATTRIBUTE_TYPE type) {
    for (const NamedAttribute& named : kNamed) {
        if (named.type == type) return &named;
    }
    return nullptr;
}

CK_ATTRIBUTE AsAttribute(const SavedAttribute& saved) {
    // Modules take a template through a non-const pointer but only read a creating or searching one.
    return {saved.type, const_cast<char*>(saved.value.data()), static_cast<CK_ULONG>(saved.value.size())};
}

}  // namespace

std::vector<CK_ATTRIBUTE_TYPE> AttributesToSave(CK_OBJECT_CLASS objectClass, bool hasKeyType, CK_KEY_TYPE keyType) {
    if (objectClass == CKO_CERTIFICATE) {
        return {CKA_CLASS,   CKA_TOKEN,  CKA_PRIVATE,       CKA_CERTIFICATE_TYPE, CKA_ID,
                CKA_LABEL,   CKA_SUBJECT, CKA_ISSUER,       CKA_SERIAL_NUMBER,    CKA_VALUE,
                CKA_CERTIFICATE_CATEGORY};
    }
    if (objectClass != CKO_PUBLIC_KEY || !hasKeyType) return {};
    std::vector<CK_ATTRIBUTE_TYPE> types = {CKA_CLASS, CKA_TOKEN,   CKA_PRIVATE, CKA_KEY_TYPE,       CKA_ID,
                                            CKA_LABEL, CKA_SUBJECT, CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER,
                                            CKA_WRAP,  CKA_DERIVE};
    switch (keyType) {
        case CKK_RSA:
            types.insert(types.end(), {CKA_MODULUS, CKA_PUBLIC_EXPONENT});
            return types;
        case CKK_EC:
        case CKK_EC_EDWARDS:
            types.insert(types.end(), {CKA_EC_PARAMS, CKA_EC_POINT});
            return types;
        case CKK_DSA:
        case CKK_DH:
            types.insert(types.end(), {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE});
            return types;
        default:
            // A key whose numbers we do not know could not be made again.
            return {};
    }
}

const char* SavedAttributeName(CK_ATTRIBUTE_TYPE type) {
    const NamedAttribute* named = Named(type);
    return named != nullptr ? named->name : "";
}

int ReadSavedAttributes(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        const std::vector<CK_ATTRIBUTE_TYPE>& types, std::vector<SavedAttribute>& saved, CK_RV& rv) {
    saved.clear();
    ObjectAttributes read;
    const int result = ReadObjectAttributes(module, session, object, types.data(), types.size(), read, rv);
    if (result != kClearSuccess) return result;
    SavedFromRead(read, types, saved);
    return kClearSuccess;
}

bool SavedFromRead(const ObjectAttributes& read, const std::vector<CK_ATTRIBUTE_TYPE>& types,
                   std::vector<SavedAttribute>& saved) {
    saved.clear();
    for (CK_ATTRIBUTE_TYPE type : types) {
        const BatchAttribute* attribute = read.Find(type);
        if (attribute == nullptr) {
            saved.clear();
            return false;
        }
        if (!attribute->Present()) continue;
        saved.push_back({type, std::string(reinterpret_cast<const char*>(attribute->value.Data()),
                                           attribute->value.Size())});
    }
    return true;
}

const SavedAttribute* FindSavedAttribute(const std::vector<SavedAttribute>& saved, CK_ATTRIBUTE_TYPE type) {
    for (const SavedAttribute& attribute : saved) {
        if (attribute.type == type) return &attribute;
    }
    return nullptr;
}

CK_RV CreateSavedObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, const std::vector<SavedAttribute>& saved,
                        CK_OBJECT_HANDLE& created) {
    std::vector<CK_ATTRIBUTE> attributes;
    for (const SavedAttribute& attribute : saved) attributes.push_back(AsAttribute(attribute));
    return module.C_CreateObject(session, attributes.data(), static_cast<CK_ULONG>(attributes.size()), &created);
}

CK_RV FindSavedObject(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, const std::vector<SavedAttribute>& saved,
                      bool& found) {
    std::vector<CK_ATTRIBUTE> search;
    for (const SavedAttribute& attribute : saved) {
        const NamedAttribute* named = Named(attribute.type);
        if (named != nullptr && named->identifies) search.push_back(AsAttribute(attribute));
    }
    CK_RV rv = module.C_FindObjectsInit(session, search.data(), static_cast<CK_ULONG>(search.size()));
    if (rv != CKR_OK) return rv;
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    rv = module.C_FindObjects(session, &handle, 1, &count);
    const CK_RV finalRv = module.C_FindObjectsFinal(session);
    found = rv == CKR_OK && count > 0;
    return rv != CKR_OK ? rv : finalRv;
}
