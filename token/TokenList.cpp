#include "token/TokenList.h"

namespace {

// Far more than any reader or proxy offers.
constexpr CK_ULONG kMaxSlots = 1024;

}  // namespace

std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(field), size);
    // Blanks, as the standard pads; some modules end the text with NULs instead.
    const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

CK_RV ReadTokens(CK_FUNCTION_LIST& module, std::vector<TokenSummary>& tokens, const char*& failedFunction) {
    tokens.clear();
    failedFunction = "C_GetSlotList";
    std::vector<CK_SLOT_ID> slots;
    CK_RV rv = CKR_OK;
    // A reader plugged in between the two calls makes the list longer: ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CK_ULONG count = 0;
        rv = module.C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK) return rv;
        if (count > kMaxSlots) return CKR_GENERAL_ERROR;
        // No token now: the second call would be a length query, and a token plugged in
        // meanwhile would come back as slots that were never read.
        if (count == 0) break;
        slots.resize(count);
        rv = module.C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_BUFFER_TOO_SMALL) continue;
        if (rv != CKR_OK) return rv;
        slots.resize(count);
        break;
    }
    if (rv != CKR_OK) return rv;

    failedFunction = "C_GetTokenInfo";
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        rv = module.C_GetTokenInfo(slot, &info);
        if (rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_TOKEN_NOT_RECOGNIZED || rv == CKR_DEVICE_REMOVED) continue;
        if (rv != CKR_OK) return rv;
        TokenSummary token;
        token.slot = slot;
        token.label = TrimmedField(info.label, sizeof info.label);
        token.manufacturer = TrimmedField(info.manufacturerID, sizeof info.manufacturerID);
        token.model = TrimmedField(info.model, sizeof info.model);
        token.serial = TrimmedField(info.serialNumber, sizeof info.serialNumber);
        token.flags = info.flags;
        token.minPinLength = info.ulMinPinLen;
        token.maxPinLength = info.ulMaxPinLen;
        tokens.push_back(token);
    }
    failedFunction = nullptr;
    return CKR_OK;
}
