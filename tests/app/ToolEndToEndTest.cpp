// The built tool, Velkor.exe, run as a process of its own against the software token and
// worked from this test program through its windows, as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "WindowDriver.h"
#include "res/resource.h"
#include "tests/support/SoftToken.h"

using namespace testsupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Runs the built tool as a separate process and works it from outside through window handles, as
// its user would. A clean-up test first writes the software token's file, then starts the tool
// with an environment that points to that token, clicks, answers the prompt and the boxes in the
// order they come, and at last reads what the token still holds. The fixture carries the token,
// the process and the main window's handle through these steps. A fatal assertion in a helper
// returns only from that helper, so tests call such helpers inside ASSERT_NO_FATAL_FAILURE.
const std::string kBoxCaption = "Velkor";
// GBK bytes, two for each Chinese character, written as escapes so that the comparison does not
// depend on the encoding this source is compiled in.
const std::string kPinCaption = "\xd1\xe9\xd6\xa4\xc3\xdc\xc2\xeb";                                   // 验证密码
const std::string kAboutCaption = "\xb9\xd8\xd3\xda Velkor";                                            // 关于 Velkor
const std::string kOkText = "\xc8\xb7\xb6\xa8";                                                         // 确定
const std::string kPinIncorrect = "\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3!";                                  // 密码错误!
const std::string kNoDevice = "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xe8\xb1\xb8!";                      // 没有找到设备!
const std::string kSuccess = "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xb3\xc9\xb9\xa6!";        // 清除过期证书成功!
const std::string kFailure = "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xca\xa7\xb0\xdc!";        // 清除过期证书失败!

// Given in place of a box's text when none came. It differs from every expected text, so a
// comparison of the whole list shows after which box the sequence stopped.
const std::string kNoBox = "(no message box)";

// UTCTime form, YYMMDDhhmmssZ: the end of 2025 here and the end of 2030 below. The first must be
// the earlier, as the certificate that carries it is the one to be cleared.
const char kOlder[] = "251231235959Z";
const char kNewer[] = "301231235959Z";
const std::vector<unsigned char> kOldId = {0xA1};
const std::vector<unsigned char> kNewId = {0xB2};

// One holder's certificate renewed: the superseded one (1) with its key pair (2, 3) and
// the current one (4) with its own (5, 6).
testtoken::TokenFile RenewedToken(const std::string& tokenState = "present") {
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.slots.back().token = tokenState;
    // The leading numbers are the handles that the cases list as remaining: a successful clean-up
    // takes 1, 2 and 3 and leaves 4, 5 and 6.
    file.objects = {Certificate(1, "Alpha Tester", kOlder, kOldId), KeyObject(2, CKO_PRIVATE_KEY, kOldId),
                    KeyObject(3, CKO_PUBLIC_KEY, kOldId),           Certificate(4, "Alpha Tester", kNewer, kNewId),
                    KeyObject(5, CKO_PRIVATE_KEY, kNewId),          KeyObject(6, CKO_PUBLIC_KEY, kNewId)};
    return file;
}

class ToolTest : public testing::Test {
protected:
    void TearDown() override {
        if (tool.IsRunning()) driver::Click(driver::FindChild(mainWindow, IDCANCEL));
        tool.WaitForExit(5000);
    }

    // What the tool needs to find and use the software token, set in its own environment.
    driver::EnvironmentChanges TokenEnvironment() const {
        return {{"PATH", driver::PathWithFolderFirst(SoftTokenModuleFolder())},
                {"AETPKSS1_TOKEN", token.TokenPath()},
                {"AETPKSS1_LOG", token.LogPath()}};
    }

    void StartTool(const driver::EnvironmentChanges& environment) {
        ASSERT_TRUE(tool.Start(token.Folder(), environment)) << "cannot start " << tool.DefaultExePath();
        mainWindow = tool.WaitForMainWindow();
        ASSERT_NE(nullptr, mainWindow) << "no main window";
    }

    // Reads the next message box over the main window, checks its frame and presses OK.
    std::string AnswerMessageBox() {
        HWND box = driver::WaitForMessageBox(tool.ProcessId(), mainWindow);
        if (!box) return kNoBox;
        const driver::MessageBoxContent content = driver::ReadMessageBox(box);
        // Only EXPECT checks here: GoogleTest's ASSERT macros need a function that returns void,
        // and a wrong frame should not keep the box from being answered.
        EXPECT_EQ(kBoxCaption, content.caption);
        EXPECT_THAT(content.buttonIds, ElementsAre(IDOK));
        EXPECT_NE(nullptr, content.icon);
        EXPECT_TRUE(driver::PressOk(box));
        // Without this wait the next call could find the same box again while it is closing.
        EXPECT_TRUE(driver::WaitForWindowGone(box));
        return content.text;
    }

    // Every message box up to the outcome, which ends the clean-up. (The main window is
    // briefly enabled between the PIN prompt and the next box, so that tells nothing.)
    std::vector<std::string> AnswerMessageBoxesUntilOutcome() {
        std::vector<std::string> texts;
        // Five rounds at most, so a tool that keeps showing other boxes cannot hold the test for
        // ever. A wrong PIN takes two: kPinIncorrect is no outcome, so the loop goes on to
        // kFailure and stops there.
        while (texts.size() < 5) {
            texts.push_back(AnswerMessageBox());
            if (IsOutcome(texts.back()) || texts.back() == kNoBox) break;
        }
        EXPECT_TRUE(driver::WaitUntil([&] { return driver::IsEnabled(mainWindow); }));
        // No further box or prompt may be left: the main window must be the process's one visible
        // window.
        EXPECT_THAT(driver::VisibleWindowsOf(tool.ProcessId()), ElementsAre(mainWindow));
        return texts;
    }

    static bool IsOutcome(const std::string& text) {
        return text == kNoDevice || text == kSuccess || text == kFailure;
    }

    // A modal window disables its owner, so a disabled main window shows that the click has led to
    // the PIN prompt or to a message box, whichever the case expects.
    void ClickClear() {
        ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDC_BUTTON_CLEAR)));
        // The click's handler runs before anything else happens in that window.
        ASSERT_TRUE(driver::WaitUntil([&] { return !driver::IsEnabled(mainWindow); }));
    }

    SoftToken token;
    driver::ToolProcess tool;
    HWND mainWindow = nullptr;
};

// The clean-up through the tool's windows: the PIN prompt, the boxes in order, the token after.
enum class PinAnswer { NotAsked, Typed, Cancelled };

// One run: the token before it, what is done at the prompt, the boxes expected in order (the PIN
// prompt not counted), and the handles expected afterwards. typedPin is read only for
// PinAnswer::Typed.
struct CleanUpCase {
    const char* name;
    testtoken::TokenFile file;
    PinAnswer answer;
    std::string typedPin;
    std::vector<std::string> messages;
    std::vector<CK_OBJECT_HANDLE> remaining;
};

void PrintTo(const CleanUpCase& c, std::ostream* out) { *out << c.name; }

class ToolCleanUp : public ToolTest, public testing::WithParamInterface<CleanUpCase> {
protected:
    void AnswerPinPrompt(const CleanUpCase& c) {
        HWND prompt = driver::WaitForWindow(kPinCaption, tool.ProcessId());
        ASSERT_NE(nullptr, prompt) << "no PIN prompt";
        if (c.answer == PinAnswer::Typed) {
            ASSERT_TRUE(driver::TypeChars(driver::FindChild(prompt, IDC_EDIT_PIN), c.typedPin));
            ASSERT_TRUE(driver::Click(driver::FindChild(prompt, IDOK)));
        } else {
            ASSERT_TRUE(driver::Click(driver::FindChild(prompt, IDCANCEL)));
        }
        ASSERT_TRUE(driver::WaitForWindowGone(prompt));
    }
};

TEST_P(ToolCleanUp, ShowsTheOutcomeAndChangesTheTokenAsTold) {
    const CleanUpCase& c = GetParam();
    // The token must be written before the tool starts and read only after the outcome box, which
    // marks the end of the clean-up.
    token.Write(c.file);
    ASSERT_NO_FATAL_FAILURE(StartTool(TokenEnvironment()));
    ASSERT_NO_FATAL_FAILURE(ClickClear());
    if (c.answer != PinAnswer::NotAsked) {
        ASSERT_NO_FATAL_FAILURE(AnswerPinPrompt(c));
    }

    EXPECT_THAT(AnswerMessageBoxesUntilOutcome(), ElementsAreArray(c.messages));
    EXPECT_THAT(token.RemainingHandles(), ElementsAreArray(c.remaining));
    EXPECT_TRUE(tool.IsRunning()) << "the tool must stay open after a clean-up";
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ToolCleanUp,
    testing::Values(
        CleanUpCase{"RightPinClearsSupersededCertificateAndKeys", RenewedToken(), PinAnswer::Typed, "12345678",
                    {kSuccess}, {4, 5, 6}},
        CleanUpCase{"AbsentTokenMeansNoDevice", RenewedToken("absent"), PinAnswer::NotAsked, "", {kNoDevice},
                    {1, 2, 3, 4, 5, 6}},
        CleanUpCase{"WrongPinThenFailure", RenewedToken(), PinAnswer::Typed, "87654321", {kPinIncorrect, kFailure},
                    {1, 2, 3, 4, 5, 6}},
        CleanUpCase{"CancelledPromptFailsWithoutFurtherBox", RenewedToken(), PinAnswer::Cancelled, "", {kFailure},
                    {1, 2, 3, 4, 5, 6}}),
    [](const testing::TestParamInfo<CleanUpCase>& info) { return std::string(info.param.name); });

TEST_F(ToolTest, ModulePlantedInTheWorkingFolderIsNotLoaded) {
    // The working folder (the token's folder) holds the module; neither PATH nor the
    // tool's own folder does.
    const std::string planted = token.Folder() + "\\AETPKSS1.dll";
    ASSERT_TRUE(CopyFileA((SoftTokenModuleFolder() + "\\AETPKSS1.dll").c_str(), planted.c_str(), FALSE));
    // A copy in the tool's own folder could be loaded from there, and the test would then say
    // nothing about the working folder.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((driver::BuildTreeFolder() + "\\AETPKSS1.dll").c_str()));
    token.HideModule();
    token.Write(RenewedToken());
    // No PATH entry this time, so the module cannot be found that way. The log path stays, so that
    // a call into the planted copy would show in CallLog().
    ASSERT_NO_FATAL_FAILURE(StartTool({{"AETPKSS1_TOKEN", token.TokenPath()}, {"AETPKSS1_LOG", token.LogPath()}}));
    ASSERT_NO_FATAL_FAILURE(ClickClear());

    EXPECT_THAT(AnswerMessageBoxesUntilOutcome(), ElementsAre(kFailure));
    EXPECT_THAT(token.CallLog(), IsEmpty());
    // Windows does not delete a DLL's file while a process has it loaded, so the tool must have
    // ended before the deletion below.
    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDCANCEL)));
    ASSERT_TRUE(tool.WaitForExit());
    EXPECT_TRUE(DeleteFileA(planted.c_str())) << "the tool still holds the planted module";
}

TEST_F(ToolTest, AboutBoxFromTheWindowMenuClosesWithOk) {
    ASSERT_NO_FATAL_FAILURE(StartTool(TokenEnvironment()));
    // Posted, not sent: SendMessageA would not return until the modal About box had closed, and
    // this test is what closes it.
    ASSERT_TRUE(PostMessageA(mainWindow, WM_SYSCOMMAND, IDM_ABOUTBOX, 0));
    HWND about = driver::WaitForWindow(kAboutCaption, tool.ProcessId());
    ASSERT_NE(nullptr, about);
    EXPECT_FALSE(driver::IsEnabled(mainWindow)) << "the About box is modal";
    HWND ok = driver::FindChild(about, IDOK);
    EXPECT_EQ(kOkText, driver::GetText(ok));

    ASSERT_TRUE(driver::Click(ok));
    EXPECT_TRUE(driver::WaitForWindowGone(about));
    EXPECT_TRUE(driver::WaitUntil([&] { return driver::IsEnabled(mainWindow); }));
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(tool.IsRunning());
}

// The three ways to close the main window all end the process.
enum class CloseBy { ExitButton, EscapeKey, CloseCommand };

class ToolClose : public ToolTest, public testing::WithParamInterface<CloseBy> {};

TEST_P(ToolClose, EndsTheProcess) {
    ASSERT_NO_FATAL_FAILURE(StartTool(TokenEnvironment()));
    switch (GetParam()) {
    case CloseBy::ExitButton:
        ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDCANCEL)));
        break;
    case CloseBy::EscapeKey:
        ASSERT_TRUE(driver::PressKeyInFocus(mainWindow, VK_ESCAPE));
        break;
    case CloseBy::CloseCommand:
        ASSERT_TRUE(driver::PressCloseBox(mainWindow));
        break;
    }
    EXPECT_TRUE(tool.WaitForExit());
}

std::string CloseName(const testing::TestParamInfo<CloseBy>& info) {
    switch (info.param) {
    case CloseBy::ExitButton: return "ExitButton";
    case CloseBy::EscapeKey: return "EscapeKey";
    case CloseBy::CloseCommand: break;
    }
    return "CloseCommand";
}

void PrintTo(CloseBy way, std::ostream* out) { *out << CloseName(testing::TestParamInfo<CloseBy>(way, 0)); }

INSTANTIATE_TEST_SUITE_P(Ways, ToolClose,
                         testing::Values(CloseBy::ExitButton, CloseBy::EscapeKey, CloseBy::CloseCommand), CloseName);

// Every key and value under a registry key, as "path\name" -> type and data.
void Snapshot(HKEY key, const std::string& path, std::map<std::string, std::string>& out) {
    char name[16384];
    BYTE data[65536];
    for (DWORD i = 0;; ++i) {
        // Both lengths go in as buffer sizes and come back as the lengths found, so they are set
        // anew for each value.
        DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // Built from the counted lengths, so zero bytes inside the data are kept. A REG_DWORD,
        // type 4, becomes "4:" and its four bytes.
        out[path + "\\" + std::string(name, nameLength)] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataLength);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::string child = path + "\\" + std::string(name, nameLength);
        // The trailing backslash marks a key itself, so a new key without values shows up too, as
        // does one that cannot be opened below.
        out[child + "\\"] = "key";
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        Snapshot(sub, child, out);
        RegCloseKey(sub);
    }
}

// Wine keeps its own settings there too: a Wine process of another test, started under another
// code page (the English UI's runs), rewrites HKCU\Software\Wine\Fonts at any time. That is
// Wine's, never the tool's, and is left out.
std::map<std::string, std::string> UserSoftwareSnapshot() {
    std::map<std::string, std::string> entries;
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS) return entries;
    Snapshot(software, "HKCU\\Software", entries);
    RegCloseKey(software);
    // With its closing backslash the prefix matches the Wine key's own entry and all below it, but
    // not a key whose name merely begins with Wine.
    const std::string wine = "HKCU\\Software\\Wine\\";
    for (auto entry = entries.begin(); entry != entries.end();) {
        // erase() returns the entry after the removed one, so the loop must not advance by itself.
        entry = entry->first.compare(0, wine.size(), wine) == 0 ? entries.erase(entry) : std::next(entry);
    }
    return entries;
}

TEST_F(ToolTest, StartAndExitWriteNothingToTheRegistry) {
    const auto before = UserSoftwareSnapshot();
    ASSERT_FALSE(before.empty());
    ASSERT_NO_FATAL_FAILURE(StartTool(TokenEnvironment()));
    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDCANCEL)));
    // The process must be gone before the second snapshot, so that what it writes while closing
    // counts as well.
    ASSERT_TRUE(tool.WaitForExit());

    const auto after = UserSoftwareSnapshot();
    for (const auto& [entry, value] : after) {
        const auto old = before.find(entry);
        EXPECT_TRUE(old != before.end() && old->second == value) << "written: " << entry;
    }
    for (const auto& [entry, value] : before) EXPECT_EQ(1u, after.count(entry)) << "removed: " << entry;
}

}  // namespace
