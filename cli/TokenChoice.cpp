/*
 * Finds out which tokens a Cryptoki module sees, settles which one the options mean, and words the
 * result for the user. ReadTokens takes one snapshot of the tokens, and the rest works on that
 * without calling the module again. ChooseToken returns a position in the snapshot, not a copy, so
 * ChoiceError must get the same vector, in the same order, and the same options. A token that is
 * pulled out or changed afterwards goes unnoticed here.
 */
#include "cli/TokenChoice.h"

#include "cli/TextTable.h"

namespace {

// Far more than any reader or proxy offers.
constexpr CK_ULONG kMaxSlots = 1024;

// Narrows the candidates only when the user names no token; a named one is judged after the match,
// so that the error can say what is wrong with it.
bool Usable(const TokenSummary& token) {
    return (token.flags & CKF_TOKEN_INITIALIZED) != 0 && (token.flags & CKF_WRITE_PROTECTED) == 0;
}

std::string Notes(CK_FLAGS flags) {
    std::string notes;
    const auto add = [&notes](const char* note) { notes += (notes.empty() ? "" : ", ") + std::string(note); };
    if (flags & CKF_WRITE_PROTECTED) add("write-protected");
    if (flags & CKF_PROTECTED_AUTHENTICATION_PATH) add("PIN pad");
    if (flags & CKF_USER_PIN_LOCKED) add("PIN locked");
    return notes;
}

}  // namespace

// The field has a fixed width and no terminator, so its size has to come from the caller.
std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(field), size);
    // Blanks, as the standard pads; some modules end the text with NULs instead.
    const std::size_t end = text.find_last_not_of(std::string(" \0", 2));
    // A field of padding alone finds nothing and becomes "". Blanks in front or between words
    // stay, so they count when a label is compared.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// `failedFunction` is set before each stage, so that an early return already names the call to
// blame; it is null only on success. After a failure among the token reads, `tokens` still holds
// those read before it and should not be used.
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
        // Tested before the resize, so that a nonsensical count cannot turn into a huge
        // allocation. The caller sees it as a failure of C_GetSlotList.
        if (count > kMaxSlots) return CKR_GENERAL_ERROR;
        // No token now: the second call would be a length query, and a token plugged in
        // meanwhile would come back as slots that were never read.
        if (count == 0) break;
        slots.resize(count);
        rv = module.C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_BUFFER_TOO_SMALL) continue;
        if (rv != CKR_OK) return rv;
        // The list may have shrunk since it was measured. With room for 3 and 2 returned, the
        // leftover entry would be 0 and pass for a real slot.
        slots.resize(count);
        break;
    }
    // Three answers of "too small" in a row end the loop with that code still in `rv`, and it is
    // reported.
    if (rv != CKR_OK) return rv;

    failedFunction = "C_GetTokenInfo";
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        rv = module.C_GetTokenInfo(slot, &info);
        // A token pulled out since the list was made, or one that the module cannot read, is left
        // out; the others are still listed.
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

// Counts all matches but remembers the first, since one match is a choice and more are an
// ambiguity to report. `index` means something only for outcomes that settled on a single token.
TokenChoice ChooseToken(const std::vector<TokenSummary>& tokens, const Options& options) {
    TokenChoice choice;
    std::size_t matches = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // One criterion applies, in the order slot, label, URI; without any, each usable token is
        // a candidate. One usable token beside a write-protected one is therefore chosen without
        // being named.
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
    // Matters for named tokens, because Usable has already ruled out both conditions for the
    // others. A token that is both uninitialised and write-protected is reported as not
    // initialised.
    choice.outcome = (flags & CKF_TOKEN_INITIALIZED) == 0 ? ChoiceOutcome::kNotInitialized
                     : (flags & CKF_WRITE_PROTECTED) != 0  ? ChoiceOutcome::kWriteProtected
                                                           : ChoiceOutcome::kChosen;
    return choice;
}

std::string ChoiceError(const TokenChoice& choice, const std::vector<TokenSummary>& tokens, const Options& options) {
    // Falls back to the label when neither slot nor URI was given. With no criterion at all it is
    // just a pair of quotes, which the outcomes of that case do not use.
    const std::string named = options.bySlot  ? "slot " + std::to_string(options.slot)
                              : options.byUri ? "'" + Printable(options.uri) + "'"
                                              : "'" + Printable(options.label) + "'";
    switch (choice.outcome) {
    case ChoiceOutcome::kChosen:
        return "";
    case ChoiceOutcome::kNoToken:
        // Tells an empty reader from tokens that are there but were passed over as unusable.
        return tokens.empty() ? "no token is present" : "no initialised, writable token is present";
    case ChoiceOutcome::kSeveral:
        // Velkor.exe takes the last token the module lists; that rule's user may want the same.
        return "several tokens could be meant; name one with --token LABEL|URI or --slot ID" +
               (options.rule == PlanRule::kDialog ? "; Velkor.exe would take the last one listed, " +
                                                        DescribeToken(tokens.back())
                                                  : std::string());
    case ChoiceOutcome::kNoSuchLabel:
        return "no token is labelled " + named;
    case ChoiceOutcome::kNoSuchUri:
        return "no token matches " + named;
    case ChoiceOutcome::kNoSuchSlot:
        return "no token is present in " + named;
    case ChoiceOutcome::kLabelNotUnique:
        return "several tokens are labelled " + named + "; name one with --slot ID";
    case ChoiceOutcome::kUriNotUnique:
        return "several tokens match " + named + "; add serial= to the URI, or name one with --slot ID";
    case ChoiceOutcome::kNotInitialized:
        return "the token in slot " + std::to_string(tokens[choice.index].slot) + " is not initialised";
    case ChoiceOutcome::kWriteProtected:
        return "the token " + DescribeToken(tokens[choice.index]) +
               " is write-protected: nothing on it can be destroyed";
    }
    return "";
}

std::string FormatTokenList(const std::vector<TokenSummary>& tokens) {
    std::vector<TextRow> rows = {
        {"SLOT", "LABEL", "MANUFACTURER", "MODEL", "SERIAL", "INITIALISED", "LOGIN", "NOTES", "URI"}};
    for (const TokenSummary& token : tokens) {
        // Nine cells in the header's order. The URI is built from the raw fields and made
        // printable only as a whole, so its parts are not altered before they are encoded.
        rows.push_back({std::to_string(token.slot), Printable(token.label), Printable(token.manufacturer),
                        Printable(token.model), Printable(token.serial),
                        (token.flags & CKF_TOKEN_INITIALIZED) ? "yes" : "no",
                        (token.flags & CKF_LOGIN_REQUIRED) ? "yes" : "no", Notes(token.flags),
                        Printable(FormatTokenUri(UriFieldsOf(token)))});
    }
    return FormatColumns(rows);
}

std::string DescribeToken(const TokenSummary& token) {
    // Empty model and serial drop out together with their separators: "'work' (maker model, serial
    // 42) in slot 3" shrinks to "'work' (maker) in slot 3". The slot is always given, as it tells
    // apart tokens with equal labels.
    std::string text = "'" + Printable(token.label) + "' (" + Printable(token.manufacturer);
    if (!token.model.empty()) text += " " + Printable(token.model);
    if (!token.serial.empty()) text += ", serial " + Printable(token.serial);
    return text + ") in slot " + std::to_string(token.slot);
}
