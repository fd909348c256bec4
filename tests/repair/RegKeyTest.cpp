// CRegKey's tree delete and single-key delete against the in-memory registry: the order of
// the deletes, the access and view of every call, where a failure stops the delete, and
// the one-time look-up of the extended delete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "FakeRegistry.h"
#include "repair/RegKey.h"

using namespace repairtest;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const REGSAM kReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE
const char kSettings[] = "A.E.T. Europe B.V.";

// Sub-keys are listed in name order: SafeSign before Tokens, Cache before Settings.
const std::vector<std::string> kSettingsTree = {
    "A.E.T. Europe B.V.\\SafeSign\\Cache\\Tokens",
    "A.E.T. Europe B.V.\\SafeSign\\Settings",
    "A.E.T. Europe B.V.\\Tokens",
    "Other",
};

std::vector<std::string> Paths(const std::vector<RegistryCall>& calls) {
    std::vector<std::string> paths;
    for (const RegistryCall& call : calls) paths.push_back(call.path);
    return paths;
}

std::vector<REGSAM> Accesses(const std::vector<RegistryCall>& calls) {
    std::vector<REGSAM> accesses;
    for (const RegistryCall& call : calls) accesses.push_back(call.access);
    return accesses;
}

// The keys of `registry` outside HKCU\Software's settings tree are untouched by every case.
std::vector<std::string> Remaining(const FakeRegistry& registry) {
    return {registry.keys.begin(), registry.keys.end()};
}

std::vector<std::string> WithUntouchedKeys(std::vector<std::string> settingsKeys) {
    for (const char* key : {"HKCU", "HKCU\\Software", "HKCU\\Software\\Other"}) settingsKeys.push_back(key);
    std::sort(settingsKeys.begin(), settingsKeys.end());
    return settingsKeys;
}

struct ViewCase {
    const char* name;
    REGSAM view;
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class RecurseDeleteView : public testing::TestWithParam<ViewCase> {};

// The whole tree goes, deepest keys first; every key is opened read-write in the view of
// the wrapper, every name buffer offered whole, every handle closed again.
TEST_P(RecurseDeleteView, DeletesTheTreeDepthFirstInTheWrappersView) {
    const REGSAM view = GetParam().view;
    FakeRegistry registry(UnderSoftware(kSettingsTree));
    CRegKey software(registry);
    ASSERT_EQ(ERROR_SUCCESS, software.Open(HKEY_CURRENT_USER, "Software", kReadWrite | view));
    registry.calls.clear();

    EXPECT_EQ(ERROR_SUCCESS, software.RecurseDeleteKey(kSettings));

    EXPECT_THAT(Remaining(registry), ElementsAreArray(WithUntouchedKeys({})));
    EXPECT_THAT(Paths(registry.CallsOf(RegistryCall::kDeleteEx)),
                ElementsAreArray(UnderSoftware({
                    "A.E.T. Europe B.V.\\SafeSign\\Cache\\Tokens",
                    "A.E.T. Europe B.V.\\SafeSign\\Cache",
                    "A.E.T. Europe B.V.\\SafeSign\\Settings",
                    "A.E.T. Europe B.V.\\SafeSign",
                    "A.E.T. Europe B.V.\\Tokens",
                    "A.E.T. Europe B.V.",
                })));
    EXPECT_THAT(Accesses(registry.CallsOf(RegistryCall::kDeleteEx)), Each(view));
    EXPECT_THAT(Accesses(registry.CallsOf(RegistryCall::kOpen)), Each(kReadWrite | view));
    EXPECT_EQ(6u, registry.CallsOf(RegistryCall::kOpen).size());
    for (const RegistryCall& enumeration : registry.CallsOf(RegistryCall::kEnum)) {
        EXPECT_EQ(256u, enumeration.nameSize) << "enumerating " << enumeration.path;
    }
    EXPECT_THAT(registry.OpenKeys(), ElementsAre("HKCU\\Software"));
}

INSTANTIATE_TEST_SUITE_P(Views, RecurseDeleteView,
                         testing::Values(ViewCase{"NoView", 0}, ViewCase{"View32", KEY_WOW64_32KEY},
                                         ViewCase{"View64", KEY_WOW64_64KEY}),
                         [](const testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

// A failure stops the delete where it happens and its code comes back; what was deleted
// before stays deleted, and the failing key and the path up to the top stay. Each code
// differs from the ERROR_ACCESS_DENIED that deleting a key with sub-keys gives, so a walk
// that went on after the failure would show.
struct FailureCase {
    const char* name;
    enum { kOpen, kEnum, kDelete } where;
    const char* key;  // under HKCU\Software
    LONG code;
    LONG expected;
    std::vector<std::string> remaining;  // of the settings tree, under HKCU\Software
};

const FailureCase kFailures[] = {
    {"SettingsKeyNotOpenable", FailureCase::kOpen, "A.E.T. Europe B.V.", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
     {"A.E.T. Europe B.V.", "A.E.T. Europe B.V.\\SafeSign", "A.E.T. Europe B.V.\\SafeSign\\Cache",
      "A.E.T. Europe B.V.\\SafeSign\\Cache\\Tokens", "A.E.T. Europe B.V.\\SafeSign\\Settings",
      "A.E.T. Europe B.V.\\Tokens"}},
    {"SubKeyNotOpenable", FailureCase::kOpen, "A.E.T. Europe B.V.\\SafeSign\\Settings", ERROR_BADKEY, ERROR_BADKEY,
     {"A.E.T. Europe B.V.", "A.E.T. Europe B.V.\\SafeSign", "A.E.T. Europe B.V.\\SafeSign\\Settings",
      "A.E.T. Europe B.V.\\Tokens"}},
    {"SubKeyDeleteFails", FailureCase::kDelete, "A.E.T. Europe B.V.\\SafeSign\\Cache", ERROR_KEY_DELETED,
     ERROR_KEY_DELETED,
     {"A.E.T. Europe B.V.", "A.E.T. Europe B.V.\\SafeSign", "A.E.T. Europe B.V.\\SafeSign\\Cache",
      "A.E.T. Europe B.V.\\SafeSign\\Settings", "A.E.T. Europe B.V.\\Tokens"}},
    {"SettingsKeyDeleteFails", FailureCase::kDelete, "A.E.T. Europe B.V.", ERROR_WRITE_PROTECT, ERROR_WRITE_PROTECT,
     {"A.E.T. Europe B.V."}},
    // The loop ends as if there were no more sub-keys; the delete is tried and the
    // system's refusal to delete a key with sub-keys comes back.
    {"EnumerationFailsWithSubKeysLeft", FailureCase::kEnum, "A.E.T. Europe B.V.\\SafeSign", ERROR_MORE_DATA,
     ERROR_ACCESS_DENIED,
     {"A.E.T. Europe B.V.", "A.E.T. Europe B.V.\\SafeSign", "A.E.T. Europe B.V.\\SafeSign\\Cache",
      "A.E.T. Europe B.V.\\SafeSign\\Cache\\Tokens", "A.E.T. Europe B.V.\\SafeSign\\Settings",
      "A.E.T. Europe B.V.\\Tokens"}},
    {"EnumerationFailsWithoutSubKeys", FailureCase::kEnum, "A.E.T. Europe B.V.\\Tokens", ERROR_INVALID_PARAMETER,
     ERROR_SUCCESS, {}},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RecurseDeleteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RecurseDeleteFailure, StopsAtTheFailureWithItsCode) {
    const FailureCase& failure = GetParam();
    FakeRegistry registry(UnderSoftware(kSettingsTree));
    const std::string failingKey = "HKCU\\Software\\" + std::string(failure.key);
    auto& failures = failure.where == FailureCase::kOpen   ? registry.openFailures
                     : failure.where == FailureCase::kEnum ? registry.enumFailures
                                                           : registry.deleteFailures;
    failures[failingKey] = failure.code;
    CRegKey software(registry);
    ASSERT_EQ(ERROR_SUCCESS, software.Open(HKEY_CURRENT_USER, "Software", kReadWrite));

    EXPECT_EQ(failure.expected, software.RecurseDeleteKey(kSettings));

    EXPECT_THAT(Remaining(registry), ElementsAreArray(WithUntouchedKeys(UnderSoftware(failure.remaining))));
    EXPECT_THAT(registry.OpenKeys(), ElementsAre("HKCU\\Software"));
}

INSTANTIATE_TEST_SUITE_P(Failures, RecurseDeleteFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A closed wrapper, as a "Software" that could not be opened leaves it, opens with a null
// parent, fails and deletes nothing.
TEST(RecurseDelete, ClosedWrapperDeletesNothing) {
    FakeRegistry registry(UnderSoftware(kSettingsTree));
    registry.openFailures["HKCU\\Software"] = ERROR_ACCESS_DENIED;
    CRegKey software(registry);
    ASSERT_EQ(ERROR_ACCESS_DENIED, software.Open(HKEY_CURRENT_USER, "Software", kReadWrite));
    EXPECT_EQ(nullptr, software.m_hKey);

    EXPECT_EQ(ERROR_INVALID_HANDLE, software.RecurseDeleteKey(kSettings));

    EXPECT_THAT(Paths(registry.CallsOf(RegistryCall::kOpen)),
                ElementsAre("HKCU\\Software", "<invalid>\\A.E.T. Europe B.V."));
    EXPECT_THAT(registry.CallsOf(RegistryCall::kDeleteEx), IsEmpty());
    EXPECT_THAT(registry.CallsOf(RegistryCall::kDelete), IsEmpty());
    EXPECT_EQ(FakeRegistry(UnderSoftware(kSettingsTree)).keys, registry.keys);
}

// The extended delete is looked up once, at the first single-key delete, whether the system
// has it or not, and then used by every delete of every wrapper, or never.
struct LookUpCase {
    const char* name;
    bool systemHasExtendedDelete;
};

void PrintTo(const LookUpCase& c, std::ostream* out) { *out << c.name; }

class ExtendedDeleteLookUp : public testing::TestWithParam<LookUpCase> {};

TEST_P(ExtendedDeleteLookUp, HappensOnceAndDecidesEveryDelete) {
    const bool extended = GetParam().systemHasExtendedDelete;
    FakeRegistry registry(UnderSoftware(kSettingsTree), extended);
    {
        CRegKey software(registry);
        ASSERT_EQ(ERROR_SUCCESS, software.Open(HKEY_CURRENT_USER, "Software", kReadWrite));
        EXPECT_EQ(0, registry.lookUps) << "looked up before the first delete";
        EXPECT_EQ(ERROR_SUCCESS, software.RecurseDeleteKey(kSettings));
    }
    CRegKey another(registry);
    ASSERT_EQ(ERROR_SUCCESS, another.Open(HKEY_CURRENT_USER, "Software", kReadWrite));
    EXPECT_EQ(ERROR_SUCCESS, another.DeleteSubKey("Other"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, another.DeleteSubKey("Other"));

    EXPECT_EQ(1, registry.lookUps);
    EXPECT_THAT(Remaining(registry), ElementsAre("HKCU", "HKCU\\Software"));
    EXPECT_EQ(extended ? 8u : 0u, registry.CallsOf(RegistryCall::kDeleteEx).size());
    EXPECT_EQ(extended ? 0u : 8u, registry.CallsOf(RegistryCall::kDelete).size());
}

INSTANTIATE_TEST_SUITE_P(Systems, ExtendedDeleteLookUp,
                         testing::Values(LookUpCase{"WithRegDeleteKeyExA", true},
                                         LookUpCase{"WithoutRegDeleteKeyExA", false}),
                         [](const testing::TestParamInfo<LookUpCase>& info) { return info.param.name; });

}  // namespace
