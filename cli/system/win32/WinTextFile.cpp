#include <windows.h>

#include <cstdio>
#include <memory>

#include "base/win32/WideText.h"
#include "cli/system/TextFile.h"

namespace {
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

bool ReadTextFile(const std::string& path, std::string& text) {
    text.clear();
    // The path is UTF-8; the narrow fopen would read it in the ANSI code page.
    const std::unique_ptr<std::FILE, FileClose> file(_wfopen(Wide(path).c_str(), L"rb"));
    if (!file) return false;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, read);
    if (std::ferror(file.get())) {
        text.clear();
        return false;
    }
    return true;
}
