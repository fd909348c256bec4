/*
 * Picks the descriptors for talking to the user once, at construction, and asks yes/no questions
 * through them. If /dev/tty cannot be opened, Input and Output fall back on the standard streams.
 */
#include "host/Terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "token/posix/TerminalInput.h"

Terminal::Terminal() : present_(isatty(STDIN_FILENO) != 0) {
    if (present_) device_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Terminal::~Terminal() {
    if (device_ >= 0) close(device_);
}

int Terminal::Input() const { return device_ >= 0 ? device_ : STDIN_FILENO; }

int Terminal::Output() const { return device_ >= 0 ? device_ : STDERR_FILENO; }

bool Terminal::Confirm(const std::string& question) const {
    // Nobody sees a question that cannot be written; its answer would be a guess.
    if (write(Output(), question.data(), question.size()) != static_cast<ssize_t>(question.size())) return false;
    char line[64];
    std::size_t length = 0;
    // A failed read counts as a no, so nothing is confirmed by accident.
    if (!ReadInputLine(Input(), line, sizeof line, length)) return false;
    std::string word;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Drops white space anywhere in the line, so " Y" still confirms.
        if (!std::isspace(c)) word += static_cast<char>(std::tolower(c));
    }
    return word == "y" || word == "yes";
}
