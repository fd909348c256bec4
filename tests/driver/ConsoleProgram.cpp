#include "ConsoleProgram.h"

#include "base/win32/WideText.h"

namespace driver {
namespace {

// One argument as CommandLineToArgvW and the C runtime split it again: quoted when it
// holds a blank or a quote, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument is quoted too, or it would vanish from the command line and shift those
    // after it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote,
        // n of them become 2n + 1, the last escaping the quote, so one becomes three; before
        // anything else they stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
    // being read as an escaped one.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLine(const ConsoleCommand& command) {
    std::wstring line = Quoted(Wide(command.exePath));
    for (const std::string& argument : command.arguments) line += L" " + Quoted(Wide(argument));
    return line;
}

// Starts `command` with `startup`; the environment block in UTF-16, so that nothing
// depends on how the system would convert an ANSI one.
bool Create(const ConsoleCommand& command, STARTUPINFOW& startup, bool inheritHandles, DWORD flags,
            PROCESS_INFORMATION& info) {
    const std::string ansiBlock = EnvironmentBlock(command.environment);
    // The block arrives in the ANSI code page, unlike the paths and arguments, which are taken as
    // UTF-8.
    std::wstring block = Wide(ansiBlock, CP_ACP);
    // CreateProcessW may write into the command line it is given, so it gets a modifiable string
    // of its own.
    std::wstring line = CommandLine(command);
    return CreateProcessW(Wide(command.exePath).c_str(), &line[0], nullptr, nullptr, inheritHandles,
                          flags | CREATE_UNICODE_ENVIRONMENT, &block[0], Wide(command.workingFolder).c_str(), &startup,
                          &info) != FALSE;
}

// A file for one output stream that the child inherits; gone when the last handle closes.
HANDLE OutputFile() {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    // With 0 as its number, GetTempFileNameW creates the file to reserve a unique name, so
    // CREATE_ALWAYS then opens a file that already exists.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"vco", 0, path)) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The writing end of a pipe whose reading end is closed already: every write fails.
HANDLE PipeWithoutReader() {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inherited, 0)) return INVALID_HANDLE_VALUE;
    CloseHandle(reader);
    return writer;
}

std::string ReadWhole(HANDLE file) {
    std::string bytes;
    // The inherited handle shares its file position with this one, so after the child has written,
    // the position is at the end and must be taken back to the start.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

// Waits for the process within the timeout, else ends it; its exit code when it ended.
bool AwaitOrEnd(HANDLE process, DWORD timeoutMs, DWORD& exitCode) {
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &exitCode);
        return true;
    }
    // TerminateProcess only requests the end, hence the second, bounded wait. exitCode is left
    // untouched on this path.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kDefaultTimeoutMs);
    return false;
}

// The settings that a new console with this title takes (HKEY_CURRENT_USER\Console\<title>,
// which Windows and Wine both read): a window `columns` wide and 25 rows high, over a buffer
// twice as wide and 300 rows high.
bool WriteConsoleSettings(const std::wstring& key, SHORT columns) {
    HKEY settings = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &settings, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const auto size = [](DWORD width, DWORD height) { return (height << 16) | width; };
    const DWORD window = size(static_cast<DWORD>(columns), 25);
    const DWORD buffer = size(static_cast<DWORD>(columns) * 2, 300);
    const bool written =
        RegSetValueExW(settings, L"WindowSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&window), sizeof window) ==
            ERROR_SUCCESS &&
        RegSetValueExW(settings, L"ScreenBufferSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&buffer),
                       sizeof buffer) == ERROR_SUCCESS;
    RegCloseKey(settings);
    return written;
}

}  // namespace

RedirectedRun RunRedirected(const ConsoleCommand& command, const std::string& input, DWORD timeoutMs,
                            Unwritable unwritable) {
    RedirectedRun run;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE inputRead = nullptr, inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &inherited, 0)) return run;
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    const bool typed = input.empty() || (WriteFile(inputWrite, input.data(), static_cast<DWORD>(input.size()),
                                                   &written, nullptr) && written == input.size());
    // Closed before the child starts: after the input, it reads the pipe's end.
    CloseHandle(inputWrite);
    HANDLE out = unwritable == Unwritable::kOut ? PipeWithoutReader() : OutputFile();
    HANDLE err = unwritable == Unwritable::kErr ? PipeWithoutReader() : OutputFile();

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info = {};
    // A console of its own without a window, as a script's console would be: the program
    // must still see its redirected streams as redirected.
    if (typed && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        Create(command, startup, true, CREATE_NO_WINDOW, info)) {
        CloseHandle(info.hThread);
        run.started = true;
        run.ended = AwaitOrEnd(info.hProcess, timeoutMs, run.exitCode);
        CloseHandle(info.hProcess);
        if (unwritable != Unwritable::kOut) run.out = ReadWhole(out);
        if (unwritable != Unwritable::kErr) run.err = ReadWhole(err);
    }
    CloseHandle(inputRead);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return run;
}

ConsoleProgram::~ConsoleProgram() {
    if (process_ != nullptr) {
        DWORD ignored = 0;
        AwaitOrEnd(process_, 0, ignored);
        CloseHandle(process_);
    }
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (!settingsKey_.empty()) RegDeleteKeyW(HKEY_CURRENT_USER, settingsKey_.c_str());
}

bool ConsoleProgram::Start(const ConsoleCommand& command, DWORD timeoutMs, SHORT columns) {
    if (process_ != nullptr) return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    // A title of this console's own, whose settings no other console takes.
    static LONG consoles = 0;
    std::wstring title;
    if (columns > 0) {
        title = L"velkor test console " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(InterlockedIncrement(&consoles));
        settingsKey_ = L"Console\\" + title;
        if (!WriteConsoleSettings(settingsKey_, columns)) return false;
        startup.lpTitle = &title[0];
    }
    PROCESS_INFORMATION info = {};
    if (!Create(command, startup, false, CREATE_NEW_CONSOLE, info)) return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;

    // The new console may take a moment to accept others.
    FreeConsole();
    const DWORD start = GetTickCount();
    while (!AttachConsole(info.dwProcessId)) {
        if (GetTickCount() - start > timeoutMs || WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return false;
    }
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    return input_ != INVALID_HANDLE_VALUE && output_ != INVALID_HANDLE_VALUE;
}

std::wstring ConsoleProgram::Screen() const {
    CONSOLE_SCREEN_BUFFER_INFO buffer = {};
    if (!GetConsoleScreenBufferInfo(output_, &buffer)) return std::wstring();
    // Covers the whole buffer and not just the visible part: 80 columns by 300 rows give 24000
    // characters. Rows follow each other without line breaks, so text that wraps at the right edge
    // is still found in one piece.
    std::wstring text(static_cast<std::size_t>(buffer.dwSize.X) * static_cast<std::size_t>(buffer.dwSize.Y), L' ');
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterW(output_, &text[0], static_cast<DWORD>(text.size()), COORD{0, 0}, &got)) {
        return std::wstring();
    }
    text.resize(got);
    return text;
}

std::vector<std::wstring> ConsoleProgram::ScreenRows() const {
    CONSOLE_SCREEN_BUFFER_INFO buffer = {};
    std::vector<std::wstring> rows;
    if (!GetConsoleScreenBufferInfo(output_, &buffer)) return rows;
    const std::wstring screen = Screen();
    const std::size_t width = static_cast<std::size_t>(buffer.dwSize.X);
    for (std::size_t start = 0; start < screen.size(); start += width) {
        std::wstring row = screen.substr(start, width);
        row.erase(row.find_last_not_of(L' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

SHORT ConsoleProgram::WindowColumns() const {
    CONSOLE_SCREEN_BUFFER_INFO buffer = {};
    if (!GetConsoleScreenBufferInfo(output_, &buffer)) return 0;
    return static_cast<SHORT>(buffer.srWindow.Right - buffer.srWindow.Left + 1);
}

bool ConsoleProgram::WaitForText(const std::wstring& text, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    for (;;) {
        // Read after the check, so that the last words of a program that ended are seen.
        const bool ended = WaitForExit(0);
        // The screen is searched before the time is checked, so even a timeout of 0 gets one look.
        if (Screen().find(text) != std::wstring::npos) return true;
        if (ended || GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
}

bool ConsoleProgram::Type(const std::wstring& keys) const {
    for (wchar_t c : keys) {
        INPUT_RECORD press[2] = {};
        // Each character is a key going down and then up, written as a pair.
        for (int i = 0; i < 2; ++i) {
            KEY_EVENT_RECORD& key = press[i].Event.KeyEvent;
            press[i].EventType = KEY_EVENT;
            key.bKeyDown = i == 0;
            key.wRepeatCount = 1;
            // Only the key code is kept from VkKeyScanW; its shift state is dropped, as the
            // character itself travels in UnicodeChar.
            key.wVirtualKeyCode = c == L'\r' ? VK_RETURN : LOBYTE(VkKeyScanW(c));
            key.uChar.UnicodeChar = c;
        }
        DWORD written = 0;
        if (!WriteConsoleInputW(input_, press, 2, &written) || written != 2) return false;
    }
    return true;
}

// The order matters: group 0 means every process on the console, this one included, so it must
// ignore Ctrl-C before the event is sent. The setting stays on until the destructor.
bool ConsoleProgram::PressCtrlC() const { return IgnoreCtrlC() && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

// This process shares the console.
bool ConsoleProgram::IgnoreCtrlC() const { return SetConsoleCtrlHandler(nullptr, TRUE) != 0; }

DWORD ConsoleProgram::InputMode() const {
    // A failed query leaves 0, which looks the same as a mode with no flags set.
    DWORD mode = 0;
    GetConsoleMode(input_, &mode);
    return mode;
}

bool ConsoleProgram::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
    // With a timeout of 0 this is a plain check for whether the program has ended. Before Start it
    // is false, and exitCode is written only when the result is true.
    if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
    if (exitCode) GetExitCodeProcess(process_, exitCode);
    return true;
}

}  // namespace driver
