#include "cli/system/Console.h"

#include "cli/lang/Words.h"

std::string PinPromptText() { return Tr("User PIN: ").Shown(); }

std::string PipedPinPromptText() {
    return Tr("User PIN, one line of standard input (no terminal: what is typed may show):").Shown() + "\n";
}

bool IsYes(const char* answer, std::size_t length) {
    std::string word;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = answer[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
        word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The user's own language's yes too, which the question names beside y and yes.
    return word == "y" || word == "yes" || word == Tr("yes").Shown();
}
