// velkor-clean's system on Linux and other POSIX systems: the terminal (/dev/tty, as ssh
// and getpass use it) for the PIN and the question, stdout and stderr as they are, and
// p11-kit's proxy, wherever the system's loader finds it, as the module when none is named.
#pragma once
#include <signal.h>

#include <string>

#include "cli/system/CommandSystem.h"

class PosixCommandSystem : public CommandSystem {
public:
    // `defaultModule`: a path, or a file name that the loader looks for.
    explicit PosixCommandSystem(std::string defaultModule);
    ~PosixCommandSystem() override;
    PosixCommandSystem(const PosixCommandSystem&) = delete;
    PosixCommandSystem& operator=(const PosixCommandSystem&) = delete;

    bool Interactive() const override { return interactive_; }
    void Write(Stream stream, const std::string& text) override;
    void Tell(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    bool ShowsOnTerminal(Stream stream) const override;
    bool ReadPinLine(PinLine& line) override;
    bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                   std::size_t& length) const override;
    void HoldInterrupts() override;
    void ReleaseInterrupts() override;
    std::string DefaultModule() const override { return defaultModule_; }
    Words DefaultModuleProblem() const override;
    std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, PinRequest& request) override;
    Words LastErrorText(TokenPlatform& platform) const override;
    // No certificate store beside the token: certificates live in applications' own stores.
    Words CertificateStoreProblem() const override;
    bool FindStoreCopies(const PlatformCertificate*, std::vector<StoreCopy>& copies, Words&) override {
        copies.clear();
        return true;
    }
    bool RemoveStoreCopy(const StoreCopy&, Words& error) override {
        error = CertificateStoreProblem();
        return false;
    }

private:
    // Where the PIN and answers are read and prompts written: the terminal, or else
    // standard input and standard error.
    int Input() const;
    int Output() const;

    std::string defaultModule_;
    bool interactive_ = false;
    int terminal_ = -1;  // /dev/tty, when standard input is a terminal and it opened
    bool holding_ = false;
    sigset_t heldFrom_;  // the signal mask before HoldInterrupts
};
