// Runs the demo's clean-up headless: starts Velkor.exe on the demo token, presses
// "删除过期证书", types the PIN and confirms the outcome, as a user would.
// Before each step worth a picture it prints "shot NAME LEFT TOP WIDTH HEIGHT" and waits
// for a line on its input, so that the calling script can take the screenshot.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ToolProcess.h"
#include "WindowDriver.h"
#include "res/resource.h"

namespace {

const char kPinCaption[] = "\xd1\xe9\xd6\xa4\xc3\xdc\xc2\xeb";  // 验证密码
constexpr int kMargin = 12;

RECT Union(HWND a, HWND b) {
    const RECT first = driver::GetRect(a), second = driver::GetRect(b);
    RECT both;
    UnionRect(&both, &first, &second);
    return both;
}

// Asks for a screenshot of `area` and waits until it has been taken.
void Shot(const char* name, RECT area) {
    InflateRect(&area, kMargin, kMargin);
    area.left = area.left < 0 ? 0 : area.left;
    area.top = area.top < 0 ? 0 : area.top;
    std::printf("shot %s %ld %ld %ld %ld\n", name, area.left, area.top, area.right - area.left,
                area.bottom - area.top);
    std::fflush(stdout);
    char answer[16];
    std::fgets(answer, sizeof answer, stdin);
}

// The terminal reads UTF-8; the tool's texts are code page 936.
std::string Utf8(const std::string& ansi) {
    wchar_t wide[256] = {};
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 256);
    char text[768] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text, sizeof text, nullptr, nullptr);
    return text;
}

int Fail(const char* what) {
    std::printf("note demo failed: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: DemoDriver TOKEN_FILE CALL_LOG PIN\n");
        return 2;
    }
    const std::string tokenFile = argv[1], callLog = argv[2], pin = argv[3];
    const std::string workingFolder = tokenFile.substr(0, tokenFile.find_last_of('\\'));

    driver::ToolProcess tool;
    const driver::EnvironmentChanges environment = {
        {"PATH", driver::PathWithFolderFirst(driver::BuildTreeFolder() + "\\testtoken")},
        {"AETPKSS1_TOKEN", tokenFile},
        {"AETPKSS1_LOG", callLog}};
    if (!tool.Start(workingFolder, environment)) return Fail("cannot start Velkor.exe");
    HWND main = tool.WaitForMainWindow();
    if (!main) return Fail("no main window");
    Shot("main", driver::GetRect(main));

    driver::Click(driver::FindChild(main, IDC_BUTTON_CLEAR));
    HWND prompt = driver::WaitForWindow(kPinCaption, tool.ProcessId());
    if (!prompt) return Fail("no PIN prompt");
    driver::TypeChars(driver::FindChild(prompt, IDC_EDIT_PIN), pin);
    Shot("pin", Union(main, prompt));
    driver::Click(driver::FindChild(prompt, IDOK));
    driver::WaitForWindowGone(prompt);

    HWND box = driver::WaitForMessageBox(tool.ProcessId(), main);
    if (!box) return Fail("no outcome message");
    const std::string outcome = driver::ReadMessageBox(box).text;
    std::printf("note Velkor says: %s\n", Utf8(outcome).c_str());
    Shot("outcome", Union(main, box));
    driver::PressOk(box);
    driver::WaitForWindowGone(box);

    driver::Click(driver::FindChild(main, IDCANCEL));
    if (!tool.WaitForExit()) return Fail("Velkor did not close");
    std::fflush(stdout);
    return 0;
}
