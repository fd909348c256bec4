// RepairMiddleware against Wine's registry and the system's regsvr32, with our aetsprov.dll
// in the system folder recording each registration; and through the registry seam for
// what Wine's registry cannot be made to do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "FakeRegistry.h"
#include "Registration.h"
#include "RegistryTree.h"
#include "WindowDriver.h"
#include "base/win32/DllSearch.h"
#include "repair/MiddlewareRepair.h"

using namespace repairtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

const REGSAM kReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE

// Sets an environment variable of this process for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) { SetEnvironmentVariableA(name, value); }
    ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// Members go in reverse order: the registrars end, the DLL goes, the settings key is
// restored, and only then may the next test of the tree take the lock.
class RepairTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock.Held()) << "another repair test kept the lock";
        ASSERT_TRUE(provider.Installed()) << "cannot copy aetsprov.dll into " << SystemFolder();
    }

    // Once every registrar started has ended, the log holds one registration per repair.
    void TearDown() override {
        EXPECT_TRUE(RegistrarChildrenEnd()) << "a registrar still runs";
        if (!HasFailure()) {
            EXPECT_THAT(log.Read(), SizeIs(expectedRegistrations_)) << "more registrations than repairs";
        }
    }

    // The system's own tool by its full path, run in this process's folder and environment
    // (the log's name came through it), after the settings key had gone.
    void ExpectRegistrationsAfterTheDelete(size_t count) {
        expectedRegistrations_ = count;
        const std::vector<Registration> registrations = log.WaitFor(count);
        ASSERT_THAT(registrations, SizeIs(count)) << "registrations recorded in " << log.Path();
        for (const Registration& registration : registrations) {
            EXPECT_EQ("register", registration.event);
            EXPECT_EQ("\"" + SystemFolder() + "\\regsvr32.exe\" aetsprov.dll", registration.commandLine);
            EXPECT_EQ(CurrentFolder(), registration.currentFolder);
            EXPECT_FALSE(registration.settingsKeyPresent) << "the registration ran before the delete";
        }
    }

    RepairTestLock lock;
    SavedSettingsKey savedKey;
    InstalledServiceProvider provider;
    RegistrationLog log;

private:
    size_t expectedRegistrations_ = 0;
};

TEST_F(RepairTest, WithoutSettingsKeyChangesNothingAndStillRegisters) {
    const std::vector<std::string> before = SoftwareSnapshot();
    ASSERT_THAT(before, testing::Not(IsEmpty()));

    RepairMiddleware();

    ExpectRegistrationsAfterTheDelete(1);
    EXPECT_THAT(Changes(before, SoftwareSnapshot()), IsEmpty());
}

struct TreeCase {
    const char* name;
    std::vector<KeyToCreate> keys;
};

const std::string kSettings = kSettingsKeyPath;

const TreeCase kTrees[] = {
    {"SeveralLevelsWithValues",
     {{kSettings, {{"", REG_SZ, std::string("default\0", 8)}, {"Version", REG_DWORD, std::string("\x03\0\0\0", 4)}}},
      {kSettings + "\\SafeSign\\Cache\\Tokens\\0001", {{"Serial", REG_SZ, std::string("A1B2\0", 5)}}},
      {kSettings + "\\SafeSign\\Cache\\Tokens\\0002", {{"Serial", REG_SZ, std::string("C3D4\0", 5)}}},
      {kSettings + "\\SafeSign\\Settings", {{"Blob", REG_BINARY, std::string("\x01\x02\x00\xff", 4)}}},
      {kSettings + "\\SafeSign\\Settings\\Empty", {}},
      // Not ASCII: a name in code page 936, 设置
      {kSettings + "\\\xc9\xe8\xd6\xc3", {{"Path", REG_EXPAND_SZ, std::string("%TEMP%\0", 7)}}}}},
    {"KeyWithoutSubKeys", {{kSettings, {{"Language", REG_SZ, std::string("zh-CN\0", 6)}}}}},
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class RepairTreeTest : public RepairTest, public testing::WithParamInterface<TreeCase> {};

TEST_P(RepairTreeTest, DeletesTheWholeTreeAndNothingElseThenRegisters) {
    ASSERT_TRUE(CreateKeys(GetParam().keys));
    const std::vector<std::string> before = SoftwareSnapshot();

    RepairMiddleware();

    EXPECT_FALSE(KeyExists(kSettingsKeyPath));
    ExpectRegistrationsAfterTheDelete(1);
    EXPECT_THAT(Changes(Without(before, kSettingsKeyPath), SoftwareSnapshot()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Trees, RepairTreeTest, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST_F(RepairTest, EachOfTwoRunsDeletesAndRegisters) {
    const std::vector<KeyToCreate> tree = {
        {kSettings + "\\SafeSign\\Settings", {{"Level", REG_DWORD, std::string(4, '\0')}}}};
    ASSERT_TRUE(CreateKeys(tree));
    RepairMiddleware();
    EXPECT_FALSE(KeyExists(kSettingsKeyPath));
    ExpectRegistrationsAfterTheDelete(1);

    ASSERT_TRUE(CreateKeys(tree));
    RepairMiddleware();
    EXPECT_FALSE(KeyExists(kSettingsKeyPath));
    ExpectRegistrationsAfterTheDelete(2);
}

// The repair returns while the registration still runs, and keeps no handle of the child.
TEST_F(RepairTest, NeitherWaitsForTheRegistrationNorKeepsItsHandles) {
    ScopedVariable delay("VELKOR_TEST_REGISTRATION_DELAY_MS", "3000");

    RepairMiddleware();

    EXPECT_THAT(log.Read(), IsEmpty()) << "the repair waited for the registration";
    ExpectRegistrationsAfterTheDelete(1);
    ASSERT_TRUE(RegistrarChildrenEnd());
    EXPECT_TRUE(driver::WaitUntil([&] { return !log.EndedRegistrarStillHeld(); }, 5000))
        << "the ended registrar's process or thread is still held";
}

// Through the seam: "Software" under HKEY_CURRENT_USER, read-write; the tree deleted and
// "Software" closed before the registration starts.
TEST_F(RepairTest, DeletesAndClosesBeforeTheRegistrationStarts) {
    FakeRegistry registry(UnderSoftware({"A.E.T. Europe B.V.\\SafeSign\\Settings", "Other"}));
    std::vector<std::string> callsWhileRegistering;
    registry.onCall = [&](const RegistryCall& call) {
        if (RegistrarChildRuns()) callsWhileRegistering.push_back(call.path);
    };

    RepairMiddleware(registry);

    ASSERT_THAT(registry.calls, testing::Not(IsEmpty()));
    EXPECT_EQ(RegistryCall::kOpen, registry.calls.front().kind);
    EXPECT_EQ("HKCU\\Software", registry.calls.front().path);
    EXPECT_EQ(kReadWrite, registry.calls.front().access);
    EXPECT_THAT(registry.keys, ElementsAre("HKCU", "HKCU\\Software", "HKCU\\Software\\Other"));
    EXPECT_THAT(registry.OpenKeys(), IsEmpty());
    EXPECT_THAT(callsWhileRegistering, IsEmpty());
    ExpectRegistrationsAfterTheDelete(1);
}

// A "Software" that cannot be opened: nothing is deleted, the registration starts anyway.
TEST_F(RepairTest, SoftwareNotOpenableDeletesNothingAndStillRegisters) {
    FakeRegistry registry(UnderSoftware({"A.E.T. Europe B.V.\\SafeSign\\Settings"}));
    registry.openFailures["HKCU\\Software"] = ERROR_ACCESS_DENIED;
    const std::set<std::string> keysBefore = registry.keys;

    RepairMiddleware(registry);

    EXPECT_EQ(keysBefore, registry.keys);
    EXPECT_THAT(registry.CallsOf(RegistryCall::kDeleteEx), IsEmpty());
    EXPECT_THAT(registry.CallsOf(RegistryCall::kDelete), IsEmpty());
    EXPECT_THAT(registry.OpenKeys(), IsEmpty());
    ExpectRegistrationsAfterTheDelete(1);
}

}  // namespace

namespace {

// Records the process's DLL directory at the moment the child would start; starts nothing.
class RecordingProcesses : public ProcessApi {
public:
    BOOL StartProcess(char* commandLine, STARTUPINFOA*, PROCESS_INFORMATION*) override {
        char folder[MAX_PATH] = {};
        const DWORD length = GetDllDirectoryA(MAX_PATH, folder);
        dllDirectoryAtStart = std::string(folder, length < MAX_PATH ? length : 0);
        commandLines.push_back(commandLine);
        return FALSE;
    }

    std::string dllDirectoryAtStart = "(not started)";
    std::vector<std::string> commandLines;
};

std::string CurrentDllDirectory() {
    char folder[MAX_PATH] = {};
    const DWORD length = GetDllDirectoryA(MAX_PATH, folder);
    return std::string(folder, length < MAX_PATH ? length : 0);
}

// The process's DLL directory goes back to the default after each test, whether it passed
// or not: the tests after it in this program load DLLs too.
class RegistrationStart : public testing::Test {
protected:
    void TearDown() override { SetDllDirectoryA(nullptr); }
};

// The tool's start-up sets a DLL directory for the whole process; the registrar must start
// with the default search (it would inherit ours on Windows and miss an aetsprov.dll in the
// working folder), and the tool's own search must be back afterwards.
TEST_F(RegistrationStart, ChildStartsWithTheDefaultDllSearchAndOursIsRestored) {
    AfxExcludeWorkingFolderFromDllSearch();
    const std::string ours = CurrentDllDirectory();
    ASSERT_EQ(SystemFolder(), ours);
    FakeRegistry registry(UnderSoftware({"Other"}));
    RecordingProcesses processes;

    RepairMiddleware(registry, processes);

    EXPECT_THAT(processes.commandLines, ElementsAre("\"" + SystemFolder() + "\\regsvr32.exe\" aetsprov.dll"));
    EXPECT_EQ("", processes.dllDirectoryAtStart);
    EXPECT_EQ(ours, CurrentDllDirectory());
}

TEST_F(RegistrationStart, WithoutTheSystemFolderTheSearchFindsRegsvr32) {
    EXPECT_STREQ("regsvr32 aetsprov.dll", RegistrationCommandLine(nullptr));
    EXPECT_STREQ("\"C:\\windows\\system32\\regsvr32.exe\" aetsprov.dll", RegistrationCommandLine("C:\\windows\\system32"));
}

}  // namespace
