// The built tool, Velkor.exe, run as a process of its own: its "修复" button deletes the
// middleware's settings and starts the registration, showing nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Registration.h"
#include "RegistryTree.h"
#include "ToolProcess.h"
#include "WindowDriver.h"
#include "res/resource.h"

using namespace repairtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// An empty folder of its own for the tool to run in, removed afterwards.
class WorkingFolder {
public:
    WorkingFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        char file[MAX_PATH] = {};
        // With 0 as its number the call finds a free name by creating a file of that name, which
        // has to go before a folder can take it. If the folder cannot be created, path_ stays
        // empty and SetUp stops the test.
        GetTempFileNameA(temp, "vrw", 0, file);
        DeleteFileA(file);
        if (CreateDirectoryA(file, nullptr)) path_ = file;
    }
    ~WorkingFolder() {
        // Removes only an empty folder, so a file left in it would keep it there.
        if (!path_.empty()) RemoveDirectoryA(path_.c_str());
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class RepairToolTest : public testing::Test {
protected:
    void SetUp() override {
        // The members were constructed before SetUp and cannot report failure themselves, so their
        // results are checked here.
        ASSERT_TRUE(lock.Held()) << "another repair test kept the lock";
        ASSERT_TRUE(provider.Installed()) << "cannot copy aetsprov.dll into " << SystemFolder();
        ASSERT_FALSE(folder.Path().empty());
    }

    void TearDown() override {
        if (tool.IsRunning()) driver::Click(driver::FindChild(mainWindow, IDCANCEL));
        tool.WaitForExit(5000);
        // A process entry keeps its parent's id after the parent has ended, so the registrars are
        // still found once the tool has exited.
        RegistrarChildrenEnd(tool.ProcessId());  // no registrar outlives the test, even a failed one
    }

    // Members are destroyed in reverse order, and the order matters: the tool goes before its
    // working folder, the log waits for the registrars before the DLL is deleted, and the lock is
    // released last, after the settings key is restored.
    RepairTestLock lock;
    SavedSettingsKey savedKey;
    InstalledServiceProvider provider;
    RegistrationLog log;
    WorkingFolder folder;
    driver::ToolProcess tool;  // killed first, should a test leave it running
    HWND mainWindow = nullptr;
};

TEST_F(RepairToolTest, RepairButtonDeletesTheSettingsAndRegistersSilently) {
    const std::string settings = kSettingsKeyPath;
    // The lengths are given because a plain literal would end at its first null: 4 bytes for the
    // little-endian DWORD 3, and 5 for "A1B2" with its terminator.
    ASSERT_TRUE(CreateKeys({{settings, {{"Version", REG_DWORD, std::string("\x03\0\0\0", 4)}}},
                            {settings + "\\SafeSign\\Cache", {{"Serial", REG_SZ, std::string("A1B2\0", 5)}}},
                            {settings + "\\SafeSign\\Settings", {}}}));
    ASSERT_TRUE(tool.Start(folder.Path(), {{"VELKOR_TEST_REGISTRATION_LOG", log.Path()}}))
        << "cannot start " << tool.DefaultExePath();
    mainWindow = tool.WaitForMainWindow();
    ASSERT_NE(nullptr, mainWindow) << "no main window";
    // Taken once the window is up, so that anything written during the tool's start does not count
    // as a change made by the button.
    const std::vector<std::string> before = SoftwareSnapshot();

    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDC_BUTTON_REPAIR)));

    const std::vector<Registration> registrations = log.WaitFor(1);
    // WaitFor may come back empty at its timeout, so the size must be asserted before
    // registrations[0] is used.
    ASSERT_THAT(registrations, SizeIs(1)) << "no registration recorded in " << log.Path();
    EXPECT_EQ("\"" + SystemFolder() + "\\regsvr32.exe\" aetsprov.dll", registrations[0].commandLine);
    EXPECT_EQ(folder.Path(), registrations[0].currentFolder);
    EXPECT_FALSE(registrations[0].settingsKeyPresent) << "the registration ran before the delete";
    EXPECT_FALSE(KeyExists(kSettingsKeyPath));
    // Only the earlier snapshot is filtered: the settings key should be gone from the later one,
    // and any rest of it would show up as "+" lines.
    EXPECT_THAT(Changes(Without(before, kSettingsKeyPath), SoftwareSnapshot()), IsEmpty());
    EXPECT_TRUE(driver::IsEnabled(mainWindow)) << "a modal window is open";
    EXPECT_THAT(driver::VisibleWindowsOf(tool.ProcessId()), ElementsAre(mainWindow));

    EXPECT_TRUE(RegistrarChildrenEnd(tool.ProcessId()));
    // Read again after the registrars have ended, so that a second registration arriving after the
    // first wait would be counted.
    EXPECT_THAT(log.Read(), SizeIs(1)) << "one click, one registration";

    ASSERT_TRUE(driver::Click(driver::FindChild(mainWindow, IDCANCEL)));  // 退出
    EXPECT_TRUE(tool.WaitForExit());
}

}  // namespace
