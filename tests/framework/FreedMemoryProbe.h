// Watches the array deletes of this test program: counts blocks that are freed while still
// holding (part of) a given secret (the program's operator new[]/delete[] are replaced to see them).
#pragma once

namespace probe {

void StartWatching(const char* secret);
// The number of freed blocks that held the secret since StartWatching.
int StopWatching();

}  // namespace probe
