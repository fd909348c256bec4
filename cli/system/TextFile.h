// A whole file read as bytes, for --apply's saved plan: each system opens a UTF-8 path its own way.
#pragma once
#include <string>

// False when the file cannot be opened or read whole; `text` is then empty.
bool ReadTextFile(const std::string& path, std::string& text);
