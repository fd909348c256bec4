#include "cli/system/posix/PosixConsole.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/Unicode.h"
#include "token/posix/TerminalInput.h"

namespace {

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

sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    return signals;
}

int StreamFile(Stream stream) { return stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

PosixConsole::PosixConsole() : interactive_(isatty(STDIN_FILENO) != 0) {
    if (interactive_) terminal_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A reader that went away (| head, a dead tee) must not end a run in its destroys:
    // a failed write is all it costs.
    signal(SIGPIPE, SIG_IGN);
    sigemptyset(&heldFrom_);
}

PosixConsole::~PosixConsole() {
    ReleaseInterrupts();
    if (terminal_ >= 0) close(terminal_);
}

int PosixConsole::Input() const { return terminal_ >= 0 ? terminal_ : STDIN_FILENO; }

int PosixConsole::Output() const { return terminal_ >= 0 ? terminal_ : STDERR_FILENO; }

void PosixConsole::Write(Stream stream, const std::string& text) {
    std::FILE* file = stream == Stream::kOut ? stdout : stderr;
    // Errors come after everything said before them.
    if (stream == Stream::kErr) std::fflush(stdout);
    std::fputs(text.c_str(), file);
    std::fflush(file);
}

void PosixConsole::Tell(const std::string& text) {
    static_cast<void>(!write(Output(), text.data(), text.size()));
}

bool PosixConsole::Confirm(const std::string& question) {
    // Nobody sees a question that cannot be written; its answer would be a guess.
    if (write(Output(), question.data(), question.size()) != static_cast<ssize_t>(question.size())) return false;
    char line[64];
    std::size_t length = 0;
    return ReadInputLine(Input(), line, sizeof line, length) && IsYes(line, length);
}

bool PosixConsole::ShowsOnTerminal(Stream stream) const { return terminal_ >= 0 && isatty(StreamFile(stream)) != 0; }

std::size_t PosixConsole::TerminalWidth(Stream stream) const {
    const int file = StreamFile(stream);
    if (isatty(file) == 0) return 0;
    // A serial line, or a terminal whose size nobody set, tells 0 columns: a terminal still.
    winsize size{};
    return ioctl(file, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

bool PosixConsole::EnableColour(Stream stream) { return isatty(StreamFile(stream)) != 0; }

bool PosixConsole::ReadPinLine(PinLine& line) {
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

bool PosixConsole::EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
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

void PosixConsole::HoldInterrupts() {
    if (holding_) return;
    const sigset_t signals = InterruptSignals();
    holding_ = sigprocmask(SIG_BLOCK, &signals, &heldFrom_) == 0;
}

void PosixConsole::ReleaseInterrupts() {
    if (!holding_) return;
    holding_ = false;
    // A signal that waited is delivered here, under the disposition it would have met.
    sigprocmask(SIG_SETMASK, &heldFrom_, nullptr);
}
