// Which of the tokens a module offers velkor-clean works on. A tool that destroys does not
// guess: without a name it takes a token only when exactly one could be meant.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/args/Options.h"
#include "cli/lang/Words.h"
#include "cli/uri/ListedTokenUri.h"
#include "token/Cryptoki.h"
#include "token/TokenList.h"

enum class ChoiceOutcome {
    kChosen,
    kNoToken,          // nothing that could be cleaned, nothing named
    kSeveral,          // more than one could be meant
    kNoSuchLabel,
    kNoSuchUri,
    kNoSuchSlot,
    kLabelNotUnique,   // --token names more than one
    kUriNotUnique,
    kNotInitialized,   // named, but nothing is on it
    kWriteProtected,   // named, but nothing on it can be destroyed
};

struct TokenChoice {
    ChoiceOutcome outcome = ChoiceOutcome::kNoToken;
    std::size_t index = 0;  // into the tokens, when chosen
};

// By --token (label or URI) or --slot; else the one initialised token that is not write-protected.
TokenChoice ChooseToken(const std::vector<TokenSummary>& tokens, const Options& options);

// Why nothing was chosen, in one line for stderr.
Words ChoiceError(const TokenChoice& choice, const std::vector<TokenSummary>& tokens, const Options& options);

// The --list-tokens table: slot, label, manufacturer, model, serial, initialised, login,
// what else keeps a token from being chosen or changes the login, and its URI.
std::string FormatTokenList(const std::vector<TokenSummary>& tokens);

// "'velkor' (SoftHSM project SoftHSM v2, serial 1a2b) in slot 7", for the run's heading.
Words DescribeToken(const TokenSummary& token);
