/*
 * Connects the tool to a POSIX terminal or pipe: messages, yes/no questions, the PIN's descriptors
 * and the token platform. The constructor decides once whether standard input is a terminal;
 * Input() and Output() then pick the descriptors that Tell, Confirm and MakePlatform share. Of the
 * writers, only Write goes through stdio.
 */
#include "cli/posix/PosixCommandSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "token/posix/PosixTokenPlatform.h"
#include "token/posix/TerminalInput.h"

PosixCommandSystem::PosixCommandSystem(std::string defaultModule)
    : defaultModule_(std::move(defaultModule)), interactive_(isatty(STDIN_FILENO) != 0) {
    // Tried only when standard input is a terminal; if it fails, the negative descriptor sends
    // Input() and Output() back to standard input and standard error.
    if (interactive_) terminal_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

PosixCommandSystem::~PosixCommandSystem() {
    if (terminal_ >= 0) close(terminal_);
}

int PosixCommandSystem::Input() const { return terminal_ >= 0 ? terminal_ : STDIN_FILENO; }

int PosixCommandSystem::Output() const { return terminal_ >= 0 ? terminal_ : STDERR_FILENO; }

// Each call flushes, so its text comes out before a later unbuffered write() by Tell or Confirm.
void PosixCommandSystem::Write(Stream stream, const std::string& text) {
    std::FILE* file = stream == Stream::kOut ? stdout : stderr;
    // Errors come after everything said before them.
    if (stream == Stream::kErr) std::fflush(stdout);
    std::fputs(text.c_str(), file);
    std::fflush(file);
}

void PosixCommandSystem::Tell(const std::string& text) {
    static_cast<void>(!write(Output(), text.data(), text.size()));
}

// A short or failed write, a failed read and any answer that IsYes rejects all count as no.
bool PosixCommandSystem::Confirm(const std::string& question) {
    // Nobody sees a question that cannot be written; its answer would be a guess.
    if (write(Output(), question.data(), question.size()) != static_cast<ssize_t>(question.size())) return false;
    char line[64];
    std::size_t length = 0;
    return ReadInputLine(Input(), line, sizeof line, length) && IsYes(line, length);
}

std::string PosixCommandSystem::DefaultModuleProblem() const {
    if (access(defaultModule_.c_str(), F_OK) == 0) return std::string();
    return "no --module given, and p11-kit's proxy module " + defaultModule_ +
           " is not installed (Debian package p11-kit-modules); name a PKCS#11 module with --module PATH";
}

// The platform gets descriptor numbers that the destructor closes, so it must not read a PIN after
// this object is gone.
std::unique_ptr<TokenPlatform> PosixCommandSystem::MakePlatform(const std::string& modulePath,
                                                                const std::string& pinPrompt) {
    // A PIN from a pipe needs no prompt, and one without the line that a terminal echoes
    // would run into the next message.
    return std::unique_ptr<TokenPlatform>(
        new PosixTokenPlatform(modulePath, PinSource{Input(), Output(), interactive_ ? pinPrompt : ""}));
}

// The cast is unchecked: passing a platform that MakePlatform did not make is undefined behaviour.
std::string PosixCommandSystem::LastErrorText(TokenPlatform& platform) const {
    // This system made the platform.
    return static_cast<PosixTokenPlatform&>(platform).LastErrorText();
}

std::unique_ptr<CommandSystem> MakeCommandSystem() {
    return std::unique_ptr<CommandSystem>(new PosixCommandSystem(VELKOR_DEFAULT_MODULE));
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
