#include "tests/host/OnATerminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace hosttest {

namespace {

// In the session's leader, after forkpty: only calls that are safe after a fork.
int RunAsForegroundJob(const char* command, int report) {
    const pid_t tool = fork();
    if (tool == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(STDIN_FILENO) != getpid()) usleep(1000);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(tool, tool);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, tool);
    if (write(report, &tool, sizeof tool) != sizeof tool) return 125;
    close(report);
    int status = 0;
    while (waitpid(tool, &status, 0) != tool) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

OnATerminal::OnATerminal(const std::string& command, unsigned short columns) {
    int report[2];
    if (pipe(report) != 0) return;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    leader_ = forkpty(&master_, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (leader_ == 0) {
        close(report[0]);
        _exit(RunAsForegroundJob(command.c_str(), report[1]));
    }
    close(report[1]);
    if (leader_ > 0 && read(report[0], &tool_, sizeof tool_) != sizeof tool_) tool_ = -1;
    close(report[0]);
}

OnATerminal::~OnATerminal() {
    if (tool_ > 0) kill(tool_, SIGKILL);
    if (leader_ > 0 && !reaped_) waitpid(leader_, nullptr, 0);
    if (master_ >= 0) close(master_);
}

bool OnATerminal::ReadScreen(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return false;
    char buffer[256];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool OnATerminal::WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        ReadScreen(100);
    }
    return true;
}

void OnATerminal::Type(const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(master_, text.data(), text.size()));
}

bool OnATerminal::Echoes() const {
    termios settings{};
    return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

bool OnATerminal::ReachesState(char state) const {
    for (int i = 0; i < 3000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(tool_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == state) return true;
        usleep(10000);
    }
    return false;
}

// The screen is read while the command runs: one that fills the terminal's buffer would
// otherwise wait for a reader for ever.
int OnATerminal::Status() {
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(leader_, &status, WNOHANG);
        if (ended == leader_) break;
        if (ended < 0) return -1;
        ReadScreen(100);
    }
    reaped_ = true;
    tool_ = -1;
    while (ReadScreen(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hosttest
