/*
 * Replaces the PIN dialog and message box with a script and a recording. CreatePinPrompt hands out
 * prompts that take their answers from the shared list in turn and write what happens to them into
 * the platform's events, so the platform must outlive its prompts. Script resets answers and
 * records together and has to come before a run.
 */
#include "tests/support/ScriptedPlatform.h"

#include <algorithm>
#include <cstring>

#include "testtoken/TokenFile.h"

namespace testsupport {

class ScriptedPinPrompt : public PinPrompt {
public:
    explicit ScriptedPinPrompt(ScriptedPlatform& platform) : platform_(platform) {}
    ~ScriptedPinPrompt() override {
        // Checks the whole buffer, not just the PIN's length, so one leftover byte clears the flag
        // until the next Script.
        const bool wiped = std::all_of(pin_, pin_ + sizeof pin_, [](char c) { return c == 0; });
        if (!wiped) platform_.everyPinWiped = false;
        platform_.events.push_back("prompt destroyed");
    }
    bool Confirm() override {
        platform_.events.push_back("prompt shown");
        if (platform_.nextAnswer_ >= platform_.answers_.size()) return false;
        const PromptAnswer& answer = platform_.answers_[platform_.nextAnswer_++];
        // An answer longer than the 64-byte buffer is cut to fit. The PIN is not null-terminated
        // then, so readers must go by PinLength.
        length_ = std::min(answer.pin.size(), sizeof pin_);
        // The PIN is copied even when the answer is a cancel, so a cancelled prompt needs wiping
        // too.
        std::memcpy(pin_, answer.pin.data(), length_);
        return answer.confirm;
    }
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(length_); }
    void WipePin() override {
        std::memset(pin_, 0, sizeof pin_);
        platform_.events.push_back("pin wiped");
    }

private:
    ScriptedPlatform& platform_;
    char pin_[64] = {};
    std::size_t length_ = 0;
};

void ScriptedPlatform::Script(std::vector<PromptAnswer> answers) {
    answers_ = std::move(answers);
    nextAnswer_ = 0;
    events.clear();
    messages.clear();
    logTailAtMessage.clear();
    everyPinWiped = true;
}

std::unique_ptr<PinPrompt> ScriptedPlatform::CreatePinPrompt() { return std::make_unique<ScriptedPinPrompt>(*this); }

void ScriptedPlatform::ShowMessage(const char* text) {
    messages.push_back(text);
    events.push_back(std::string("message ") + text);
    const std::vector<std::string> log = testtoken::ReadCallLog(callLogPath);
    logTailAtMessage.push_back(log.empty() ? "" : log.back());
}

int ScriptedPlatform::PromptsShown() const {
    return static_cast<int>(std::count(events.begin(), events.end(), "prompt shown"));
}

}  // namespace testsupport
