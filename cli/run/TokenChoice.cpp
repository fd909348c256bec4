#include "cli/run/TokenChoice.h"

#include "cli/report/TextTable.h"

namespace {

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
