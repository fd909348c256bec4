#include "cli/system/win32/SystemErrorText.h"

#include <string>

#include "base/win32/WideText.h"

Words SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = Utf8(text, static_cast<int>(length));
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    // In hex, as Windows' own tools and its documentation write the codes.
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(code));
    // The system's words are in the system's language already.
    return words.empty() ? Tr("(error %s)", {std::string(hex)}) : Tr("%s (error %s)", {words, std::string(hex)});
}
