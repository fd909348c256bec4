// A whole buffer to a file descriptor, a write at a time, through interruptions: the console's
// streams and the backup's files.
#pragma once
#include <string>

// All of `bytes`, or false with errno set.
bool WriteAll(int file, const std::string& bytes);
