// aetsprov.dll for the tests: DllRegisterServer and DllUnregisterServer append one line to
// the file named by VELKOR_TEST_REGISTRATION_LOG, which the registering process inherits
// from whoever started it. Without that variable they record nothing and succeed.
//
// A line holds tab-separated fields:
//   register|unregister  pid=<process id>  tid=<thread id>  time=<FILETIME, 100 ns>  settings=present|absent
//   cwd=<current folder>  command=<command line>
// "settings" says whether HKCU\Software\A.E.T. Europe B.V. existed when the entry point ran.
// VELKOR_TEST_REGISTRATION_DELAY_MS makes the entry point wait first, so that a test can
// see whether its starter waited for it.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name) {
    char value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return (length > 0 && length < sizeof value) ? std::string(value, length) : std::string();
}

bool SettingsKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\A.E.T. Europe B.V.", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::string Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return std::to_string(ticks);
}

std::string CurrentFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    return (length > 0 && length < MAX_PATH) ? std::string(folder, length) : std::string();
}

void Record(const char* event) {
    const std::string logPath = Variable("VELKOR_TEST_REGISTRATION_LOG");
    if (logPath.empty()) return;
    const std::string delay = Variable("VELKOR_TEST_REGISTRATION_DELAY_MS");
    if (!delay.empty()) Sleep(static_cast<DWORD>(std::strtoul(delay.c_str(), nullptr, 10)));

    const std::string line = std::string(event) + "\tpid=" + std::to_string(GetCurrentProcessId()) +
                             "\ttid=" + std::to_string(GetCurrentThreadId()) + "\ttime=" + Now() +
                             "\tsettings=" + (SettingsKeyExists() ? "present" : "absent") +
                             "\tcwd=" + CurrentFolder() + "\tcommand=" + GetCommandLineA() + "\r\n";
    // Appended in one write, so that lines of processes running side by side never mix.
    HANDLE log = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
    Record("register");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
    Record("unregister");
    return S_OK;
}
