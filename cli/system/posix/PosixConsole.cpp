#include "cli/system/posix/PosixConsole.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/Unicode.h"
#include "token/posix/PosixTokenPlatform.h"
#include "token/posix/TerminalInput.h"

namespace {

// Debian's convention: p11-kit's proxy stands for every module registered with p11-kit.
// Found as the loader finds libraries, so that it is wherever the system installed it.
const char kProxyModule[] = "p11-kit-proxy.so";

class FileSource : public ByteSource {
public:
    explicit FileSource(int file) : file_(file) {}
    bool Next(unsigned char& byte) override {
        for (;;) {
            const ssize_t got = read(file_, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            return got == 1;
        }
    }

private:
    int file_;
};

// The POSIX platform with velkor-clean's PIN prompt.
class CommandTokenPlatform : public PosixTokenPlatform {
public:
    CommandTokenPlatform(CommandSystem& system, std::string modulePath, PinRequest& request)
        : PosixTokenPlatform(std::move(modulePath)), system_(system), request_(request) {}
    std::unique_ptr<PinPrompt> CreatePinPrompt() override {
        return std::unique_ptr<PinPrompt>(new (std::nothrow) CommandPinPrompt(system_, request_));
    }

private:
    CommandSystem& system_;
    PinRequest& request_;
};

sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

}  // namespace

PosixCommandSystem::PosixCommandSystem(std::string defaultModule)
    : defaultModule_(std::move(defaultModule)), interactive_(isatty(STDIN_FILENO) != 0) {
    if (interactive_) terminal_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A reader that went away (| head, a dead tee) must not end a run in its destroys:
    // a failed write is all it costs.
    signal(SIGPIPE, SIG_IGN);
    sigemptyset(&heldFrom_);
}

PosixCommandSystem::~PosixCommandSystem() {
    ReleaseInterrupts();
    if (terminal_ >= 0) close(terminal_);
}

int PosixCommandSystem::Input() const { return terminal_ >= 0 ? terminal_ : STDIN_FILENO; }

int PosixCommandSystem::Output() const { return terminal_ >= 0 ? terminal_ : STDERR_FILENO; }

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

bool PosixCommandSystem::Confirm(const std::string& question) {
    // Nobody sees a question that cannot be written; its answer would be a guess.
    if (write(Output(), question.data(), question.size()) != static_cast<ssize_t>(question.size())) return false;
    char line[64];
    std::size_t length = 0;
    return ReadInputLine(Input(), line, sizeof line, length) && IsYes(line, length);
}

bool PosixCommandSystem::ShowsOnTerminal(Stream stream) const {
    return terminal_ >= 0 && isatty(stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

bool PosixCommandSystem::ReadPinLine(PinLine& line) {
    if (!interactive_) {
        Write(Stream::kErr, PipedPinPromptText());
        FileSource source(STDIN_FILENO);
        return ReadLineOfPin(source, false, line);
    }
    // Quiet before the prompt shows: a PIN typed ahead of it is not echoed either.
    EchoOff quiet(Input());
    Tell(PinPromptText());
    FileSource source(Input());
    const bool read = ReadLineOfPin(source, false, line);
    if (!read) Tell("\n");  // Ctrl-D, which the terminal does not echo
    return read;
}

bool PosixCommandSystem::EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                                   std::size_t& length) const {
    length = 0;
    for (std::size_t i = 0; i < count;) {
        char32_t c = 0;
        const std::size_t taken = DecodeUtf16(units, count, i, c);
        if (taken == 0 || length + 4 > capacity) return false;
        length += EncodeUtf8(c, out + length);
        i += taken;
    }
    return true;
}

void PosixCommandSystem::HoldInterrupts() {
    if (holding_) return;
    const sigset_t signals = InterruptSignals();
    holding_ = sigprocmask(SIG_BLOCK, &signals, &heldFrom_) == 0;
}

void PosixCommandSystem::ReleaseInterrupts() {
    if (!holding_) return;
    holding_ = false;
    // A signal that waited is delivered here, under the disposition it would have met.
    sigprocmask(SIG_SETMASK, &heldFrom_, nullptr);
}

Words PosixCommandSystem::DefaultModuleProblem() const {
    void* module = dlopen(defaultModule_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module != nullptr) {
        dlclose(module);
        return Words();
    }
    return Tr("no --module given, and p11-kit's proxy module %s is not installed where the system's loader finds "
              "it (Debian package p11-kit-modules); name a PKCS#11 module with --module PATH",
              {defaultModule_});
}

Words PosixCommandSystem::CertificateStoreProblem() const {
    return Tr("--store clears the copies in the Windows certificate store, which this system does not have; run "
              "velkor-clean.exe on Windows for it");
}

std::unique_ptr<TokenPlatform> PosixCommandSystem::MakePlatform(const std::string& modulePath, PinRequest& request) {
    return std::unique_ptr<TokenPlatform>(new CommandTokenPlatform(*this, modulePath, request));
}

Words PosixCommandSystem::LastErrorText(TokenPlatform& platform) const {
    // This system made the platform.
    return static_cast<PosixTokenPlatform&>(platform).LastErrorText();
}

std::unique_ptr<CommandSystem> MakeCommandSystem() {
    return std::unique_ptr<CommandSystem>(new PosixCommandSystem(kProxyModule));
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
