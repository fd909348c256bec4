#include <fstream>
#include <iterator>

#include "cli/system/TextFile.h"

bool ReadTextFile(const std::string& path, std::string& text) {
    text.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) text.clear();
    return !in.bad();
}
