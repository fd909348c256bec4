// The Windows platform with a scripted PIN prompt and recorded messages, so that the
// clean-up runs against a real module without anybody at the keyboard.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "token/win32/Win32TokenPlatform.h"

namespace testsupport {

struct PromptAnswer {
    bool confirm = true;
    std::string pin;
};

class ScriptedPlatform : public Win32TokenPlatform {
public:
    // Starts a new run: the answers for its prompts in the order they are shown (none
    // left: cancel), and nothing recorded yet.
    void Script(std::vector<PromptAnswer> answers);

    // What happened, in order: "prompt shown", "pin wiped", "message <text>", "prompt destroyed".
    std::vector<std::string> events;
    std::vector<std::string> messages;
    // The last line of the module's call log when each message was shown.
    std::vector<std::string> logTailAtMessage;
    std::string callLogPath;
    // True while every prompt was wiped before it was destroyed.
    bool everyPinWiped = true;

    std::unique_ptr<PinPrompt> CreatePinPrompt() override;
    void ShowMessage(const char* text) override;
    int PromptsShown() const;

private:
    std::vector<PromptAnswer> answers_;
    std::size_t nextAnswer_ = 0;
    friend class ScriptedPinPrompt;
};

}  // namespace testsupport
