#include "cli/run/TokenChoice.h"

#include "cli/report/TextTable.h"

namespace {

// Far more than any reader or proxy offers.
constexpr CK_ULONG kMaxSlots = 1024;

bool Usable(const TokenSummary& token) {
    return (token.flags & CKF_TOKEN_INITIALIZED) != 0 && (token.flags & CKF_WRITE_PROTECTED) == 0;
}

std::string Notes(CK_FLAGS flags) {
    std::string notes;
    const auto add = [&notes](const Words& note) { notes += (notes.empty() ? "" : ", ") + note.Shown(); };
    if (flags & CKF_WRITE_PROTECTED) add(Tr("write-protected"));
    if (flags & CKF_PROTECTED_AUTHENTICATION_PATH) add(Tr("PIN pad"));
    if (flags & CKF_USER_PIN_LOCKED) add(Tr("PIN locked"));
    return notes;
}

std::string YesOrNo(bool yes) { return yes ? Tr("yes").Shown() : Tr("no").Shown(); }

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

TokenUriFields UriFieldsOf(const TokenSummary& token) {
    return TokenUriFields{token.label, token.manufacturer, token.model, token.serial};
}

TokenChoice ChooseToken(const std::vector<TokenSummary>& tokens, const Options& options) {
    TokenChoice choice;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const bool named = options.bySlot    ? tokens[i].slot == options.slot
                           : options.byLabel ? tokens[i].label == options.label
                           : options.byUri   ? TokenUriMatches(options.uri, UriFieldsOf(tokens[i]))
                                             : Usable(tokens[i]);
        if (!named) continue;
        if (matches++ == 0) choice.index = i;
    }
    if (matches == 0) {
        choice.outcome = options.bySlot    ? ChoiceOutcome::kNoSuchSlot
                         : options.byLabel ? ChoiceOutcome::kNoSuchLabel
                         : options.byUri   ? ChoiceOutcome::kNoSuchUri
                                           : ChoiceOutcome::kNoToken;
        return choice;
    }
    if (matches > 1) {
        choice.outcome = options.byLabel ? ChoiceOutcome::kLabelNotUnique
                         : options.byUri ? ChoiceOutcome::kUriNotUnique
                                         : ChoiceOutcome::kSeveral;
        return choice;
    }
    const CK_FLAGS flags = tokens[choice.index].flags;
    choice.outcome = (flags & CKF_TOKEN_INITIALIZED) == 0 ? ChoiceOutcome::kNotInitialized
                     : (flags & CKF_WRITE_PROTECTED) != 0  ? ChoiceOutcome::kWriteProtected
                                                           : ChoiceOutcome::kChosen;
    return choice;
}

Words ChoiceError(const TokenChoice& choice, const std::vector<TokenSummary>& tokens, const Options& options) {
    const std::string named = options.bySlot ? std::to_string(options.slot)
                              : options.byUri ? Printable(options.uri)
                                              : Printable(options.label);
    switch (choice.outcome) {
    case ChoiceOutcome::kChosen:
        return Words();
    case ChoiceOutcome::kNoToken:
        return tokens.empty() ? Tr("no token is present") : Tr("no initialised, writable token is present");
    case ChoiceOutcome::kSeveral:
        // Velkor.exe takes the last token the module lists; that rule's user may want the same.
        if (options.rule == PlanRule::kDialog) {
            return Tr("several tokens could be meant; name one with --token LABEL|URI or --slot ID; Velkor.exe "
                      "would take the last one listed, %s",
                      {DescribeToken(tokens.back())});
        }
        return Tr("several tokens could be meant; name one with --token LABEL|URI or --slot ID");
    case ChoiceOutcome::kNoSuchLabel:
        return Tr("no token is labelled '%s'", {named});
    case ChoiceOutcome::kNoSuchUri:
        return Tr("no token matches '%s'", {named});
    case ChoiceOutcome::kNoSuchSlot:
        return Tr("no token is present in slot %s", {named});
    case ChoiceOutcome::kLabelNotUnique:
        return Tr("several tokens are labelled '%s'; name one with --slot ID", {named});
    case ChoiceOutcome::kUriNotUnique:
        return Tr("several tokens match '%s'; add serial= to the URI, or name one with --slot ID", {named});
    case ChoiceOutcome::kNotInitialized:
        return Tr("the token in slot %s is not initialised", {std::to_string(tokens[choice.index].slot)});
    case ChoiceOutcome::kWriteProtected:
        return Tr("the token %s is write-protected: nothing on it can be destroyed",
                  {DescribeToken(tokens[choice.index])});
    }
    return Words();
}

std::string FormatTokenList(const std::vector<TokenSummary>& tokens) {
    std::vector<TextRow> rows = {{Tr("SLOT").Shown(), Tr("LABEL").Shown(), Tr("MANUFACTURER").Shown(),
                                  Tr("MODEL").Shown(), Tr("SERIAL").Shown(), Tr("INITIALISED").Shown(),
                                  Tr("LOGIN").Shown(), Tr("NOTES").Shown(), "URI"}};
    for (const TokenSummary& token : tokens) {
        rows.push_back({std::to_string(token.slot), Printable(token.label), Printable(token.manufacturer),
                        Printable(token.model), Printable(token.serial),
                        YesOrNo(token.flags & CKF_TOKEN_INITIALIZED), YesOrNo(token.flags & CKF_LOGIN_REQUIRED),
                        Notes(token.flags),
                        Printable(FormatTokenUri(UriFieldsOf(token)))});
    }
    return FormatColumns(rows);
}

Words DescribeToken(const TokenSummary& token) {
    std::string maker = Printable(token.manufacturer);
    if (!token.model.empty()) maker += " " + Printable(token.model);
    const std::string slot = std::to_string(token.slot);
    if (token.serial.empty()) return Tr("'%s' (%s) in slot %s", {Printable(token.label), maker, slot});
    return Tr("'%s' (%s, serial %s) in slot %s", {Printable(token.label), maker, Printable(token.serial), slot});
}
