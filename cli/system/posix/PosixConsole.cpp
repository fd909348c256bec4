#include "cli/system/posix/PosixConsole.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Unicode.h"
#include "cli/system/posix/WriteAll.h"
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

// The signals that end a program, held from the first destroy until the record is written.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kHeldCount = sizeof kHeldSignals / sizeof kHeldSignals[0];

sigset_t HeldSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kHeldSignals) sigaddset(&signals, signal);
    return signals;
}

// What the hold's handler may touch: the first held signal that came, in whichever thread.
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only a lock-free atomic");

extern "C" void NoteHeldSignal(int signal) {
    int none = 0;
    heldSignal.compare_exchange_strong(none, signal);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "SIG?";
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

void PosixConsole::NoteWrite(Stream stream, bool written) {
    int& error = writeErrors_[stream == Stream::kOut ? 0 : 1];
    if (!written && error == 0) error = errno != 0 ? errno : EIO;
}

void PosixConsole::Write(Stream stream, const std::string& text) {
    std::FILE* file = stream == Stream::kOut ? stdout : stderr;
    errno = 0;
    // Errors come after everything said before them.
    if (stream == Stream::kErr) NoteWrite(Stream::kOut, std::fflush(stdout) == 0);
    NoteWrite(stream, std::fputs(text.c_str(), file) >= 0 && std::fflush(file) == 0);
}

Words PosixConsole::WriteFailure(Stream stream) const {
    const int error = writeErrors_[stream == Stream::kOut ? 0 : 1];
    return error == 0 ? Words() : Words(std::strerror(error));
}

void PosixConsole::Tell(const std::string& text) {
    errno = 0;
    const bool written = WriteAll(Output(), text);
    if (terminal_ < 0) NoteWrite(Stream::kErr, written);
}

bool PosixConsole::Confirm(const std::string& question) {
    // Nobody sees a question that cannot be written; its answer would be a guess.
    if (!WriteAll(Output(), question)) return false;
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
    heldSignal = 0;
    taken_ = false;
    takenSignal_ = 0;
    // This thread's calls into the module are never cut short: here they wait, as before any
    // handler. A thread of the module's own that takes one only notes it, process-wide; a
    // signal that the program ignores stays ignored.
    struct sigaction noting;
    std::memset(&noting, 0, sizeof noting);
    noting.sa_handler = NoteHeldSignal;
    noting.sa_mask = HeldSignals();
    noting.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        sigaction(kHeldSignals[i], nullptr, &actionsBefore_[i]);
        noted_[i] = (actionsBefore_[i].sa_flags & SA_SIGINFO) != 0 || actionsBefore_[i].sa_handler != SIG_IGN;
        if (noted_[i]) sigaction(kHeldSignals[i], &noting, nullptr);
    }
    const sigset_t signals = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &heldFrom_);
    holding_ = true;
}

HeldInterrupt PosixConsole::TakeInterrupt() {
    if (holding_ && !taken_) {
        taken_ = true;
        takenSignal_ = heldSignal.load();
        // One that no thread took waits in this one's mask.
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        for (std::size_t i = 0; i < kHeldCount && takenSignal_ == 0; ++i) {
            if (noted_[i] && sigismember(&pending, kHeldSignals[i])) takenSignal_ = kHeldSignals[i];
        }
    }
    if (takenSignal_ == 0) return HeldInterrupt();
    return HeldInterrupt{SignalName(takenSignal_), 128ul + static_cast<unsigned long>(takenSignal_)};
}

void PosixConsole::ReleaseInterrupts() {
    if (!holding_) return;
    TakeInterrupt();
    holding_ = false;
    // What waited in this thread's mask meets the hold's handler, which decides nothing now.
    pthread_sigmask(SIG_SETMASK, &heldFrom_, nullptr);
    for (std::size_t i = 0; i < kHeldCount; ++i) {
        if (noted_[i]) sigaction(kHeldSignals[i], &actionsBefore_[i], nullptr);
    }
    if (takenSignal_ == 0) return;
    // As the signal would have ended the program, under the disposition it had before.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, takenSignal_);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    raise(takenSignal_);
}
