// Text that a test types into the PIN prompt: the read end of a pipe that already holds it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace hosttest {

class PipedInput {
public:
    explicit PipedInput(const std::string& input) {
        int ends[2];
        if (pipe(ends) != 0) return;
        if (write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
        close(ends[1]);
        fd_ = ends[0];
    }
    ~PipedInput() {
        if (fd_ >= 0) close(fd_);
    }
    PipedInput(const PipedInput&) = delete;
    PipedInput& operator=(const PipedInput&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace hosttest
