// The built tool, Velkor.exe, on a system whose ANSI code page cannot show its holders'
// names: code page 1252 with two Chinese holders, code page 936 with two Korean ones. The
// name key, rendered in that code page, would be the same "?" marks for both holders; each
// certificate must stay, with its keys. CTest runs this program under both locales (the 1252
// run through VELKOR_WINE_LOCALE); the tool's own texts then show wrongly, so its windows are
// found by their process and class, not by their captions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ToolProcess.h"
#include "WindowDriver.h"
#include "res/resource.h"
#include "tests/support/CertBuilder.h"
#include "tests/support/SoftToken.h"

using namespace testsupport;
using ::testing::ElementsAre;

namespace {

struct Holders {
    std::string older;  // UTF-8
    std::string newer;
};

// Two holders whose names the running code page renders as the same question marks.
bool HoldersTheCodePageCannotShow(Holders& holders) {
    switch (GetACP()) {
    case 1252:
        // Not 张伟: Wine's rendering quotes that name (its first character's low byte is a
        // blank's), which would keep the two keys apart by chance.
        holders = {"\xe7\x8e\x8b\xe8\x8a\xb3", "\xe6\x9d\x8e\xe5\xa8\x9c"};  // 王芳, 李娜
        return true;
    case 936:
        holders = {"\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80", "\xec\x9d\xb4\xec\x84\x9c\xec\x97\xb0"};  // 김민준, 이서연
        return true;
    default:
        return false;
    }
}

// A holder's certificate (UTF-8 names) with `organisation` beside the common name.
testtoken::Object HolderCertificate(CK_OBJECT_HANDLE handle, const std::string& holder,
                                    const std::string& organisation, const std::string& notAfter,
                                    const std::vector<unsigned char>& id) {
    testtoken::Object object = Certificate(handle, holder, notAfter, id);
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", organisation}, {"2.5.4.3", holder}});
    fields.notAfter = notAfter;
    fields.serial = static_cast<unsigned>(handle);
    object.value = BuildCertificate(fields);
    return object;
}

// An older and a newer certificate, each with its key pair, and a key no certificate claims.
testtoken::TokenFile Renewal(const Holders& holders, const std::string& organisation) {
    const std::vector<unsigned char> olderId = {0xA1}, newerId = {0xB2};
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.objects = {HolderCertificate(1, holders.older, organisation, "251231235959Z", olderId),
                    KeyObject(2, CKO_PRIVATE_KEY, olderId), KeyObject(3, CKO_PUBLIC_KEY, olderId),
                    HolderCertificate(4, holders.newer, organisation, "301231235959Z", newerId),
                    KeyObject(5, CKO_PRIVATE_KEY, newerId), KeyObject(6, CKO_PUBLIC_KEY, newerId),
                    KeyObject(7, CKO_PRIVATE_KEY, {0xC3})};
    return file;
}

// Velkor.exe's clean-up on the token, worked through its windows: the PIN, then the outcome.
void CleanWithTheTool(const SoftToken& token) {
    driver::ToolProcess tool;
    ASSERT_TRUE(tool.Start(token.Folder(), {{"PATH", driver::PathWithFolderFirst(SoftTokenModuleFolder())},
                                            {"AETPKSS1_TOKEN", token.TokenPath()},
                                            {"AETPKSS1_LOG", token.LogPath()}}));
    driver::WindowQuery ofTheTool;
    ofTheTool.processId = tool.ProcessId();
    const HWND mainWindow = driver::WaitForWindow(ofTheTool);
    ASSERT_NE(nullptr, mainWindow) << "no main window";
    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDC_BUTTON_CLEAR)));

    const HWND prompt = driver::WaitForMessageBox(tool.ProcessId(), mainWindow);
    ASSERT_NE(nullptr, prompt) << "no PIN prompt";
    ASSERT_TRUE(driver::TypeChars(driver::FindChild(prompt, IDC_EDIT_PIN), "12345678"));
    ASSERT_TRUE(driver::Click(driver::FindChild(prompt, IDOK)));
    ASSERT_TRUE(driver::WaitForWindowGone(prompt));
    // The outcome, whatever its text shows as in this code page.
    const HWND outcome = driver::WaitForMessageBox(tool.ProcessId(), mainWindow);
    ASSERT_NE(nullptr, outcome) << "no outcome";
    EXPECT_TRUE(driver::PressOk(outcome));
    EXPECT_TRUE(driver::WaitForWindowGone(outcome));
    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDCANCEL)));
    EXPECT_TRUE(tool.WaitForExit());
}

TEST(ToolCodePage, HoldersWhoseNamesTheCodePageCannotShowStayApart) {
    Holders holders;
    ASSERT_TRUE(HoldersTheCodePageCannotShow(holders)) << "run under code page 936 or 1252, not " << GetACP();
    SoftToken token;
    token.Write(Renewal(holders, "Orvan Bank"));
    ASSERT_NO_FATAL_FAILURE(CleanWithTheTool(token));
    // Only the key that no certificate claims goes, as ever.
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6));
}

// Where the code page shows the holder's name, a name elsewhere in the subject that it cannot
// show changes nothing: the older certificate and its keys go.
TEST(ToolCodePage, ANameTheCodePageShowsIsGroupedAsEver) {
    Holders unshown;
    ASSERT_TRUE(HoldersTheCodePageCannotShow(unshown)) << "run under code page 936 or 1252, not " << GetACP();
    const std::string holder = GetACP() == 936 ? "\xe6\x9d\x8e\xe5\xa8\x9c" /* 李娜 */ : "Alpha Tester";
    SoftToken token;
    token.Write(Renewal({holder, holder}, unshown.older));
    ASSERT_NO_FATAL_FAILURE(CleanWithTheTool(token));
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(4, 5, 6));
}

}  // namespace
