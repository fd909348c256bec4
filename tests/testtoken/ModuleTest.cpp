// AETPKSS1.dll as a client sees it: loaded by path, driven through its function list,
// with its token file and call log in the temp folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "LoadedModule.h"
#include "testtoken/TokenFile.h"

using namespace testtoken;
using namespace testtoken_tests;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Bytes = std::vector<unsigned char>;
using Handles = std::vector<CK_OBJECT_HANDLE>;

// Both PINs have eight digits, the longest the token accepts, so the wrong one passes the length
// check and fails on comparison.
const char kPin[] = "73916482";
const char kWrongPin[] = "55550000";

// An absent class or id (nullopt) is kept apart from an empty one: the first makes the attribute
// unavailable, while the second is a value of length zero that a search can match.
Object MakeObject(CK_OBJECT_HANDLE handle, std::optional<CK_OBJECT_CLASS> objectClass, std::optional<Bytes> id,
                  CK_SLOT_ID slot = 0) {
    Object object;
    object.handle = handle;
    object.slot = slot;
    object.objectClass = objectClass;
    object.id = std::move(id);
    return object;
}

// Slot 0 holds a certificate with its key pair and a secret key; slot 3 a second token;
// slot 1 has no token and slot 2 one that is not recognised.
TokenFile StandardToken() {
    TokenFile file;
    Slot main;
    main.id = 0;
    main.label = "Orvan Bank Token";
    main.pin = kPin;
    Slot absent;
    absent.id = 1;
    absent.token = "absent";
    Slot unrecognized;
    unrecognized.id = 2;
    unrecognized.token = "unrecognized";
    Slot second;
    second.id = 3;
    second.label = "Second";
    second.pin = kPin;
    file.slots = {main, absent, unrecognized, second};

    // Handles 1 to 3 share the id 0x01 as a certificate and its key pair do. Handle 10 has that id
    // too but lies on slot 3, so a search that leaks across tokens shows up.
    Object certificate = MakeObject(1, CKO_CERTIFICATE, Bytes{0x01});
    certificate.label = "Alice Tester";
    // Five arbitrary bytes, enough for the length and copy tests; they do not form a complete
    // certificate.
    certificate.value = Bytes{0x30, 0x82, 0x01, 0x0A, 0x02};
    file.objects = {certificate,
                    MakeObject(2, CKO_PRIVATE_KEY, Bytes{0x01}),
                    MakeObject(3, CKO_PUBLIC_KEY, Bytes{0x01}),
                    MakeObject(4, CKO_SECRET_KEY, Bytes{0x02}),
                    MakeObject(5, std::nullopt, std::nullopt),
                    MakeObject(6, CKO_DATA, Bytes{}),
                    MakeObject(10, CKO_CERTIFICATE, Bytes{0x01}, 3)};
    // Index 4 is the object with handle 5, the one with neither class nor id. Inserting an object
    // before it would move the label to another one.
    file.objects[4].label = "no class";
    return file;
}

CK_ATTRIBUTE Attribute(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return {type, value, length}; }

// Gives each test its own token file, log and environment. A test normally calls Start, drives the
// module through f_, and compares the results with FileNow and Log. Load alone serves tests that
// need the module before C_Initialize, and Unload ends one load so that another can begin.
class TestToken : public ::testing::Test {
protected:
    // Writes the token file, loads the module and initialises it.
    void Start(const TokenFile& file) {
        // The file has to exist before the module is used: faults for C_GetFunctionList already
        // come from it, ahead of C_Initialize.
        ASSERT_TRUE(SaveTokenFile(token_.Get(), file));
        Load();
        ASSERT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    }

    void Load() {
        module_ = std::make_unique<LoadedModule>(BuiltModulePath());
        ASSERT_TRUE(module_->Loaded()) << BuiltModulePath();
        // The function list belongs to the loaded DLL, so f_ is valid only as long as module_
        // holds it.
        ASSERT_EQ(CKR_OK, module_->GetFunctionList(&f_));
    }

    void Unload() {
        // Releasing the DLL drops its state, sessions and initialisation included, so the next
        // Start begins afresh. The pointer is cleared because its table goes with the DLL.
        module_.reset();
        f_ = nullptr;
    }

    // By default a read-only session on slot 0. A refusal fails the test but does not stop it, and
    // the handle returned is then 0.
    CK_SESSION_HANDLE Open(CK_SLOT_ID slot = 0, CK_FLAGS flags = CKF_SERIAL_SESSION) {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(CKR_OK, f_->C_OpenSession(slot, flags, nullptr, nullptr, &session));
        return session;
    }

    CK_SESSION_HANDLE OpenReadWrite(CK_SLOT_ID slot = 0) { return Open(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION); }

    CK_RV Login(CK_SESSION_HANDLE session, const std::string& pin = kPin, CK_USER_TYPE user = CKU_USER) {
        // C_Login takes a pointer to non-const bytes, hence the copy. The length passed is that of
        // the digits, without a terminator.
        std::string copy = pin;
        return f_->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR*>(&copy[0]), copy.size());
    }

    CK_STATE State(CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info{};
        EXPECT_EQ(CKR_OK, f_->C_GetSessionInfo(session, &info));
        return info.state;
    }

    // Every handle a search returns, asking for `most` a time; stops after `limit` calls.
    Handles FindAll(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> search = {}, CK_ULONG most = 10) {
        // An empty template matches every visible object. The array below has ten places, so
        // `most` must not exceed 10.
        EXPECT_EQ(CKR_OK, f_->C_FindObjectsInit(session, search.data(), search.size()));
        Handles all;
        // The bound ends the loop even for a token with searchRepeat set, which never reports a
        // count of zero.
        for (int call = 0; call < 100; ++call) {
            CK_OBJECT_HANDLE found[10];
            CK_ULONG count = 0;
            EXPECT_EQ(CKR_OK, f_->C_FindObjects(session, found, most, &count));
            if (count == 0) break;
            all.insert(all.end(), found, found + count);
        }
        EXPECT_EQ(CKR_OK, f_->C_FindObjectsFinal(session));
        return all;
    }

    // Records how many handles each of a fixed number of calls returns, going on after a zero to
    // see what follows. The search is left open, so the caller must end it with C_FindObjectsFinal
    // before starting another in this session. `most` is limited to 10 here as well.
    std::vector<CK_ULONG> BatchSizes(CK_SESSION_HANDLE session, CK_ULONG most, int calls) {
        EXPECT_EQ(CKR_OK, f_->C_FindObjectsInit(session, nullptr, 0));
        std::vector<CK_ULONG> sizes;
        for (int i = 0; i < calls; ++i) {
            CK_OBJECT_HANDLE found[10];
            // Starts at an impossible count, so that a call which succeeds without setting it is
            // noticed.
            CK_ULONG count = 99;
            EXPECT_EQ(CKR_OK, f_->C_FindObjects(session, found, most, &count));
            sizes.push_back(count);
        }
        return sizes;
    }

    // Reads the file from disk again, so it shows what the module has saved rather than what it
    // holds in memory.
    TokenFile FileNow() {
        TokenFile file;
        std::string error;
        EXPECT_TRUE(LoadTokenFile(token_.Get(), file, error)) << error;
        return file;
    }

    std::vector<std::string> Log() { return ReadCallLog(log_.Get()); }

    // The order of these members matters. Destruction runs backwards: the module is unloaded while
    // its variables and log file still exist, then the variables are put back, and the files are
    // deleted last, when the DLL no longer uses them.
    TempPath token_{"token"};
    TempPath log_{"log"};
    ScopedEnvironment tokenVariable_{"AETPKSS1_TOKEN", token_.Get()};
    ScopedEnvironment logVariable_{"AETPKSS1_LOG", log_.Get()};
    std::unique_ptr<LoadedModule> module_;
    CK_FUNCTION_LIST* f_ = nullptr;
};

// --- Loading and initialisation -------------------------------------------------------

TEST_F(TestToken, ExportsItsEntryPointsUndecorated) {
    LoadedModule module(BuiltModulePath());
    ASSERT_TRUE(module.Loaded());
    for (const char* name : {"C_GetFunctionList", "C_Initialize", "C_Finalize", "C_GetInfo", "C_GetSlotList",
                             "C_GetSlotInfo", "C_GetTokenInfo", "C_OpenSession", "C_CloseSession",
                             "C_CloseAllSessions", "C_GetSessionInfo", "C_Login", "C_Logout", "C_CreateObject", "C_DestroyObject",
                             "C_GetAttributeValue", "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal"}) {
        EXPECT_NE(nullptr, module.Export(name)) << name;
    }
}

TEST_F(TestToken, FunctionListFillsEverySlotAndRefusesWhatItLacks) {
    Start(StandardToken());
    EXPECT_EQ(2, f_->version.major);
    // After the version the structure holds nothing but function pointers, so it can be walked as
    // an array of them. Packing puts them at unaligned offsets, which is why each is copied out
    // instead of being read through a pointer.
    const unsigned char* entries = reinterpret_cast<const unsigned char*>(f_) + sizeof(CK_VERSION);
    for (size_t i = 0; i < (sizeof(CK_FUNCTION_LIST) - sizeof(CK_VERSION)) / sizeof(void*); ++i) {
        void* entry = nullptr;
        std::memcpy(&entry, entries + i * sizeof(void*), sizeof entry);  // the list is packed
        EXPECT_NE(nullptr, entry) << "entry " << i;
    }
    // A function the module does not offer still has a callable entry. It answers
    // CKR_FUNCTION_NOT_SUPPORTED (0x54) and leaves a log line without arguments.
    EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, f_->C_SignInit());
    EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, f_->C_WaitForSlotEvent());
    EXPECT_THAT(Log(), Contains("C_SignInit -> 0x00000054"));
    EXPECT_THAT(Log(), Contains("C_WaitForSlotEvent -> 0x00000054"));
}

// Walks through the life of one load: calls before C_Initialize are refused, a second C_Initialize
// is refused, and C_Finalize returns the module to the first state, from which it can be
// initialised again.
TEST_F(TestToken, InitializeAndFinalizeGuardEveryCall) {
    ASSERT_TRUE(SaveTokenFile(token_.Get(), StandardToken()));
    Load();
    CK_ULONG count = 0;
    CK_INFO info{};
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f_->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f_->C_GetInfo(&info));
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f_->C_Finalize(nullptr));

    EXPECT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    EXPECT_EQ(CKR_CRYPTOKI_ALREADY_INITIALIZED, f_->C_Initialize(nullptr));
    EXPECT_EQ(CKR_OK, f_->C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_EQ(20, info.cryptokiVersion.minor);

    EXPECT_EQ(CKR_OK, f_->C_Finalize(nullptr));
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f_->C_GetSlotList(CK_FALSE, nullptr, &count));
    EXPECT_EQ(CKR_OK, f_->C_Initialize(nullptr));
}

CK_RV CK_CALL FakeCreateMutex(CK_VOID_PTR*) { return CKR_OK; }
CK_RV CK_CALL FakeMutex(CK_VOID_PTR) { return CKR_OK; }

TEST_F(TestToken, InitializeArguments) {
    int reserved = 0;
    struct Case {
        const char* what;
        CK_C_INITIALIZE_ARGS args;
        CK_RV expected;
    };
    // The four callbacks come together or not at all. With CKF_OS_LOCKING_OK the module may use
    // the system's locks and ignore them; without that flag it would have to use the caller's,
    // which it refuses with CKR_CANT_LOCK. A reserved pointer that is not null is a bad argument.
    const Case cases[] = {
        {"nothing set", {nullptr, nullptr, nullptr, nullptr, 0, nullptr}, CKR_OK},
        {"OS locking", {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr}, CKR_OK},
        {"no threads", {nullptr, nullptr, nullptr, nullptr, CKF_LIBRARY_CANT_CREATE_OS_THREADS, nullptr}, CKR_OK},
        {"mutexes and OS locking", {FakeCreateMutex, FakeMutex, FakeMutex, FakeMutex, CKF_OS_LOCKING_OK, nullptr},
         CKR_OK},
        {"only the caller's mutexes", {FakeCreateMutex, FakeMutex, FakeMutex, FakeMutex, 0, nullptr}, CKR_CANT_LOCK},
        {"some mutexes", {FakeCreateMutex, nullptr, FakeMutex, FakeMutex, CKF_OS_LOCKING_OK, nullptr},
         CKR_ARGUMENTS_BAD},
        {"reserved set", {nullptr, nullptr, nullptr, nullptr, 0, &reserved}, CKR_ARGUMENTS_BAD},
    };
    ASSERT_TRUE(SaveTokenFile(token_.Get(), StandardToken()));
    Load();
    for (const Case& c : cases) {
        // The case is const while C_Initialize takes a pointer to non-const arguments, so it gets
        // a copy.
        CK_C_INITIALIZE_ARGS args = c.args;
        EXPECT_EQ(c.expected, f_->C_Initialize(&args)) << c.what;
        // Finalised only after a success. Without this the next case would meet
        // CKR_CRYPTOKI_ALREADY_INITIALIZED, whereas after a refusal there is nothing to finalise.
        if (c.expected == CKR_OK) {
            EXPECT_EQ(CKR_OK, f_->C_Finalize(nullptr)) << c.what;
        }
    }
}

TEST_F(TestToken, AFileThatDoesNotParseFailsInitializeAndTheLogSaysWhy) {
    {
        // The inner scope closes the stream, so the text is on disk before the module reads it.
        // The unknown key stands on the third line, which is the number expected in the log.
        std::ofstream out(token_.Get(), std::ios::binary);
        out << "[slot 0]\nlabel = fine\ncolour = blue\n";
    }
    Load();
    EXPECT_EQ(CKR_GENERAL_ERROR, f_->C_Initialize(nullptr));
    EXPECT_THAT(Log(), Contains("error " + token_.Get() + ": line 3: unknown key \"colour\""));
    // A failed C_Initialize must leave the module uninitialised, not half ready.
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f_->C_GetSlotList(CK_FALSE, nullptr, &count));
}

// The fixture only reserves a file name, so without SaveTokenFile there is nothing to read.
// Loading and fetching the function list still succeed, and the failure comes from C_Initialize.
TEST_F(TestToken, AMissingFileFailsInitialize) {
    Load();
    EXPECT_EQ(CKR_GENERAL_ERROR, f_->C_Initialize(nullptr));
    EXPECT_THAT(Log(), Contains("error " + token_.Get() + ": cannot read the file"));
}

TEST_F(TestToken, WithoutTheVariableTheTokenFileBesideTheDllIsUsed) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string besideFolder = std::string(folder) + "velkor-beside-" + std::to_string(GetCurrentProcessId());
    // A folder left behind by an earlier run with the same process id is accepted.
    ASSERT_TRUE(CreateDirectoryA(besideFolder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    std::string dll = besideFolder + "\\AETPKSS1.dll", token = besideFolder + "\\AETPKSS1.token";
    ASSERT_TRUE(CopyFileA(BuiltModulePath().c_str(), dll.c_str(), FALSE));
    TokenFile file;
    file.slots.resize(2);
    // Both slots start with the same default id, so the second gets one of its own. The count of
    // two checked below shows that this file was read.
    file.slots[1].id = 7;
    ASSERT_TRUE(SaveTokenFile(token, file));
    {
        // An empty value clears the variable that the fixture has set. The module is declared
        // after it and so unloads first, with the variable still cleared. The scope must end
        // before the deletions below, because Windows does not delete a DLL that is loaded.
        ScopedEnvironment noTokenVariable("AETPKSS1_TOKEN", "");
        LoadedModule module(dll);
        CK_FUNCTION_LIST* f = nullptr;
        ASSERT_EQ(CKR_OK, module.GetFunctionList(&f));
        ASSERT_EQ(CKR_OK, f->C_Initialize(nullptr));
        CK_ULONG count = 0;
        EXPECT_EQ(CKR_OK, f->C_GetSlotList(CK_FALSE, nullptr, &count));
        EXPECT_EQ(2u, count);
        f->C_Finalize(nullptr);
    }
    DeleteFileA(dll.c_str());
    DeleteFileA(token.c_str());
    RemoveDirectoryA(besideFolder.c_str());
}

// --- Slots and tokens ---------------------------------------------------------------------

TEST_F(TestToken, SlotListLeavesOutOnlyAbsentTokensWhenAskedForPresentOnes) {
    Start(StandardToken());
    struct Case {
        CK_BBOOL tokenPresent;
        std::vector<CK_SLOT_ID> expected;
    };
    // Slot 2 stays in the shorter list: its token is not recognised, yet it is present. Slot 1,
    // with its absent token, is the one that drops out.
    for (const Case& c : {Case{CK_FALSE, {0, 1, 2, 3}}, Case{CK_TRUE, {0, 2, 3}}}) {
        CK_ULONG count = 0;
        // The usual two steps: a null buffer asks for the count, then a buffer of that size
        // receives the ids.
        ASSERT_EQ(CKR_OK, f_->C_GetSlotList(c.tokenPresent, nullptr, &count));
        ASSERT_EQ(c.expected.size(), count);
        std::vector<CK_SLOT_ID> slots(count);
        ASSERT_EQ(CKR_OK, f_->C_GetSlotList(c.tokenPresent, slots.data(), &count));
        EXPECT_EQ(c.expected, slots) << "token present: " << int(c.tokenPresent);
    }
}

TEST_F(TestToken, ATooSmallSlotListGetsTheNeededCountAndNoWrites) {
    Start(StandardToken());
    CK_SLOT_ID slots[4] = {77, 77, 77, 77};
    // Three slots hold a token but the caller claims room for two. The call reports 3 as the count
    // needed, and the third element keeps its marker 77, so nothing was written past the claimed
    // room.
    CK_ULONG count = 2;
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f_->C_GetSlotList(CK_TRUE, slots, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(77u, slots[2]);
    EXPECT_EQ(CKR_ARGUMENTS_BAD, f_->C_GetSlotList(CK_TRUE, slots, nullptr));
}

TEST_F(TestToken, SlotAndTokenInfoFollowTheTokenState) {
    Start(StandardToken());
    struct Case {
        CK_SLOT_ID slot;
        CK_RV tokenInfo;
        CK_FLAGS slotFlags;
    };
    // An empty slot is still a valid slot: C_GetSlotInfo succeeds without the present flag, while
    // C_GetTokenInfo has no token to describe. An unrecognised token sets the flag although its
    // details cannot be read.
    const Case cases[] = {
        {0, CKR_OK, CKF_TOKEN_PRESENT},
        {1, CKR_TOKEN_NOT_PRESENT, 0},
        {2, CKR_TOKEN_NOT_RECOGNIZED, CKF_TOKEN_PRESENT},
        {9, CKR_SLOT_ID_INVALID, 0},
    };
    for (const Case& c : cases) {
        CK_SLOT_INFO slotInfo{};
        CK_TOKEN_INFO tokenInfo{};
        EXPECT_EQ(c.tokenInfo, f_->C_GetTokenInfo(c.slot, &tokenInfo)) << "slot " << c.slot;
        // Slot 9 does not exist, so both calls refuse it and there are no flags to compare.
        if (c.slot == 9) {
            EXPECT_EQ(CKR_SLOT_ID_INVALID, f_->C_GetSlotInfo(c.slot, &slotInfo));
            continue;
        }
        ASSERT_EQ(CKR_OK, f_->C_GetSlotInfo(c.slot, &slotInfo)) << "slot " << c.slot;
        EXPECT_EQ(c.slotFlags, slotInfo.flags & CKF_TOKEN_PRESENT) << "slot " << c.slot;
    }
}

TEST_F(TestToken, TokenInfoCarriesTheLabelPinLimitsAndSessionCounts) {
    Start(StandardToken());
    // Two sessions on slot 0, one of them read-write, and one on slot 3. The counts expected for
    // slot 0 are 2 and 1, so the session on the other token must not be added.
    Open();
    OpenReadWrite();
    Open(3);
    CK_TOKEN_INFO info{};
    ASSERT_EQ(CKR_OK, f_->C_GetTokenInfo(0, &info));
    // The label is a fixed field of 32 characters padded with blanks and has no terminator, so it
    // is compared at its full length: 16 characters of text and 16 blanks.
    EXPECT_EQ("Orvan Bank Token                ", std::string(reinterpret_cast<char*>(info.label), 32));
    EXPECT_EQ(4u, info.ulMinPinLen);
    EXPECT_EQ(8u, info.ulMaxPinLen);
    EXPECT_EQ(2u, info.ulSessionCount);
    EXPECT_EQ(1u, info.ulRwSessionCount);
}

// Each case names the flags that must be set and those that must be clear. Flags in neither mask
// are left unchecked, as with the locked token, which has nothing in its clear mask.
TEST_F(TestToken, TokenFlagsFollowThePin) {
    struct Case {
        const char* pinState;
        unsigned long triesLeft;
        const char* pin;
        CK_FLAGS set;
        CK_FLAGS clear;
    };
    const CK_FLAGS always = CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
    const CK_FLAGS pinTrouble = CKF_USER_PIN_LOCKED | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY |
                                CKF_USER_PIN_TO_BE_CHANGED;
    // Three tries is the full count and raises no warning. Two sets the low-count flag, one adds
    // the final-try flag. A locked or expired PIN is taken from its state even with three tries
    // left, and an empty PIN counts as not initialised.
    const Case cases[] = {
        {"ok", 3, kPin, always | CKF_USER_PIN_INITIALIZED, pinTrouble},
        {"ok", 2, kPin, always | CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED},
        {"ok", 1, kPin, always | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED},
        {"locked", 3, kPin, always | CKF_USER_PIN_LOCKED, 0},
        {"expired", 3, kPin, always | CKF_USER_PIN_TO_BE_CHANGED, CKF_USER_PIN_LOCKED},
        {"ok", 3, "", always, CKF_USER_PIN_INITIALIZED},
    };
    for (const Case& c : cases) {
        TokenFile file = StandardToken();
        file.slots[0].pinState = c.pinState;
        file.slots[0].triesLeft = c.triesLeft;
        file.slots[0].pin = c.pin;
        Start(file);
        CK_TOKEN_INFO info{};
        ASSERT_EQ(CKR_OK, f_->C_GetTokenInfo(0, &info));
        EXPECT_EQ(c.set, info.flags & c.set) << c.pinState << " " << c.triesLeft;
        EXPECT_EQ(0u, info.flags & c.clear) << c.pinState << " " << c.triesLeft;
        // The next case starts with a newly loaded module, since C_Initialize would be refused on
        // one that is already initialised.
        Unload();
    }
}

// --- Sessions and login ---------------------------------------------------------------

TEST_F(TestToken, OpenSessionChecksTheSlotAndTheSerialFlag) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = 0;
    // A read-write flag alone is not enough: CKF_SERIAL_SESSION must be set in every request, and
    // the slot is a good one here so that the flag is the reason for the refusal.
    EXPECT_EQ(CKR_SESSION_PARALLEL_NOT_SUPPORTED, f_->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(CKR_TOKEN_NOT_PRESENT, f_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(CKR_TOKEN_NOT_RECOGNIZED, f_->C_OpenSession(2, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    EXPECT_EQ(CKR_SLOT_ID_INVALID, f_->C_OpenSession(9, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
}

TEST_F(TestToken, SessionHandlesAreUniqueAndNeverZero) {
    Start(StandardToken());
    Handles sessions = {Open(), OpenReadWrite(), Open(3)};
    // The closed handle stays in the list, so the session opened next fails the test if it gets
    // the same number again. After sorting, equal handles would stand side by side, where
    // adjacent_find sees them.
    EXPECT_EQ(CKR_OK, f_->C_CloseSession(sessions[1]));
    sessions.push_back(Open());
    EXPECT_THAT(sessions, Not(Contains(CK_SESSION_HANDLE{0})));
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions.end(), std::adjacent_find(sessions.begin(), sessions.end()));
}

// A closed handle is refused by queries, by a second close and by login alike, whether it was
// closed alone or with the others of its slot.
TEST_F(TestToken, ClosedSessionsAreInvalid) {
    Start(StandardToken());
    CK_SESSION_HANDLE first = Open(), second = Open();
    EXPECT_EQ(CKR_OK, f_->C_CloseSession(first));
    CK_SESSION_INFO info{};
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, f_->C_GetSessionInfo(first, &info));
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, f_->C_CloseSession(first));
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, Login(first));
    EXPECT_EQ(CKR_OK, f_->C_CloseAllSessions(0));
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, f_->C_GetSessionInfo(second, &info));
}

TEST_F(TestToken, SessionStateCombinesReadWriteAndLogin) {
    Start(StandardToken());
    CK_SESSION_HANDLE readOnly = Open(), readWrite = OpenReadWrite(), otherToken = Open(3);
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(readOnly));
    EXPECT_EQ(CKS_RW_PUBLIC_SESSION, State(readWrite));
    // Logging in through the read-only session also moves the read-write session on slot 0 to its
    // user state. The session on slot 3 stays public, since it belongs to another token.
    ASSERT_EQ(CKR_OK, Login(readOnly));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, State(readOnly));
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, State(readWrite)) << "the login is the token's, not the session's";
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(otherToken));

    CK_SESSION_INFO info{};
    ASSERT_EQ(CKR_OK, f_->C_GetSessionInfo(readWrite, &info));
    EXPECT_EQ(0u, info.slotID);
    // The flags come back as they were given to C_OpenSession.
    EXPECT_EQ(CKF_SERIAL_SESSION | CKF_RW_SESSION, info.flags);
}

// Uses two sessions on one token in turn: what one logs in, the other finds logged in and can log
// out. A second login or logout is refused with its own code rather than ignored.
TEST_F(TestToken, LoginAndLogoutApplyToAllTheTokensSessions) {
    Start(StandardToken());
    CK_SESSION_HANDLE first = Open(), second = Open();
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f_->C_Logout(second));
    ASSERT_EQ(CKR_OK, Login(first));
    EXPECT_EQ(CKR_USER_ALREADY_LOGGED_IN, Login(second));
    EXPECT_EQ(CKR_OK, f_->C_Logout(second));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(first));
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f_->C_Logout(first));
}

// Closing the session that logged in does not end the login while another is open. Closing the
// last one does, and so does C_CloseAllSessions, so a session opened afterwards is public again.
TEST_F(TestToken, TheLoginEndsWithTheLastSession) {
    Start(StandardToken());
    CK_SESSION_HANDLE first = Open(), second = Open();
    ASSERT_EQ(CKR_OK, Login(first));
    ASSERT_EQ(CKR_OK, f_->C_CloseSession(first));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, State(second));
    ASSERT_EQ(CKR_OK, f_->C_CloseSession(second));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(Open()));

    ASSERT_EQ(CKR_OK, Login(Open()));
    ASSERT_EQ(CKR_OK, f_->C_CloseAllSessions(0));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(Open()));
}

TEST_F(TestToken, LoginRefusals) {
    struct Case {
        const char* what;
        std::string pin;
        CK_USER_TYPE user;
        CK_RV expected;
    };
    // The user type is checked even with the right PIN, so neither of the first two cases logs in.
    // PINs of 3 and 9 digits fall outside the range of 4 to 8 and are refused by length. Seven
    // digits of the right PIN are within the range and count as a wrong PIN.
    const Case cases[] = {
        {"security officer", kPin, CKU_SO, CKR_USER_TYPE_INVALID},
        {"context specific user", kPin, 2, CKR_USER_TYPE_INVALID},
        {"wrong PIN", kWrongPin, CKU_USER, CKR_PIN_INCORRECT},
        {"PIN one short", "123", CKU_USER, CKR_PIN_LEN_RANGE},
        {"PIN one long", "123456789", CKU_USER, CKR_PIN_LEN_RANGE},
        {"right PIN one digit short", std::string(kPin).substr(0, 7), CKU_USER, CKR_PIN_INCORRECT},
    };
    Start(StandardToken());
    for (const Case& c : cases) {
        CK_SESSION_HANDLE session = Open();
        EXPECT_EQ(c.expected, Login(session, c.pin, c.user)) << c.what;
        EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(session)) << c.what;
    }
    // The token starts with three tries. The wrong PIN and the shortened one take one each, 3 - 2
    // = 1; the length and user type refusals take none.
    EXPECT_EQ(1u, FileNow().slots[0].triesLeft) << "only the two wrong PINs cost a try";
}

TEST_F(TestToken, WrongPinsCountDownAndLockTheTokenForGood) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // The count is read from the file after each attempt, so it must be saved at once and not
    // merely at C_Finalize.
    for (unsigned long left : {2ul, 1ul, 0ul}) {
        EXPECT_EQ(CKR_PIN_INCORRECT, Login(session, kWrongPin));
        EXPECT_EQ(left, FileNow().slots[0].triesLeft);
    }
    EXPECT_EQ("locked", FileNow().slots[0].pinState);
    // Once locked, the right PIN is refused too.
    EXPECT_EQ(CKR_PIN_LOCKED, Login(session));

    // Initialising again makes the module read its file anew, so the lock must come from what was
    // saved, not from memory.
    ASSERT_EQ(CKR_OK, f_->C_Finalize(nullptr));
    ASSERT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    CK_TOKEN_INFO info{};
    ASSERT_EQ(CKR_OK, f_->C_GetTokenInfo(0, &info));
    EXPECT_NE(0u, info.flags & CKF_USER_PIN_LOCKED);
    EXPECT_EQ(CKR_PIN_LOCKED, Login(Open()));
}

// One wrong PIN takes the tries from 3 to 2, and the login that follows puts them back to 3 in the
// file as well.
TEST_F(TestToken, ARightPinRestoresTheTries) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    ASSERT_EQ(CKR_PIN_INCORRECT, Login(session, kWrongPin));
    ASSERT_EQ(CKR_OK, Login(session));
    EXPECT_EQ(3u, FileNow().slots[0].triesLeft);
}

TEST_F(TestToken, AnExpiredPinLeavesTheUserLoggedOut) {
    TokenFile file = StandardToken();
    file.slots[0].pinState = "expired";
    Start(file);
    CK_SESSION_HANDLE session = Open();
    // The PIN is the right one, yet the answer is CKR_PIN_EXPIRED and no login takes place. The
    // checks after it confirm this three ways: a public state, nothing to log out, and the private
    // key with handle 2 still hidden.
    EXPECT_EQ(CKR_PIN_EXPIRED, Login(session));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, State(session));
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f_->C_Logout(session));
    EXPECT_THAT(FindAll(session), Not(Contains(CK_OBJECT_HANDLE{2})));
}

TEST_F(TestToken, AKeptLoginStartsEverySessionLoggedIn) {
    TokenFile file = StandardToken();
    // The token counts the user as logged in from the start, so sessions need no C_Login and
    // private objects are visible at once.
    file.userLoggedIn = true;
    Start(file);
    CK_SESSION_HANDLE session = Open();
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, State(session));
    EXPECT_EQ(CKR_USER_ALREADY_LOGGED_IN, Login(session));
    EXPECT_THAT(FindAll(session), Contains(CK_OBJECT_HANDLE{2}));
    ASSERT_EQ(CKR_OK, f_->C_Logout(session));
    // The session that logged out is still open here. The logout therefore lasts only until
    // another session is opened, which is logged in again.
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, State(Open())) << "the middleware logs the next session in again";
}

// --- Searching ------------------------------------------------------------------------

TEST_F(TestToken, PrivateObjectsAreFoundOnlyWhenLoggedIn) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // Handles 2 and 4, the private and the secret key, are missing before the login. Handle 5 is
    // listed although it has no class.
    EXPECT_THAT(FindAll(session), ElementsAre(1, 3, 5, 6));
    CK_ATTRIBUTE label = Attribute(CKA_LABEL, nullptr, 0);
    // Knowing the handle does not help: a hidden object is answered like one that does not exist.
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f_->C_GetAttributeValue(session, 2, &label, 1));
    ASSERT_EQ(CKR_OK, Login(session));
    EXPECT_THAT(FindAll(session), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(FindAll(Open(3)), ElementsAre(10)) << "each token shows its own objects";
}

TEST_F(TestToken, TemplatesMatchOnEqualAttributes) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    ASSERT_EQ(CKR_OK, Login(session));
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE, privateKey = CKO_PRIVATE_KEY;
    CK_BYTE id1[] = {0x01}, id2[] = {0x02}, id1Long[] = {0x01, 0x00};
    CK_BBOOL yes = CK_TRUE;
    CK_ULONG x509 = CKC_X_509;
    char alice[] = "Alice Tester";
    struct Case {
        const char* what;
        std::vector<CK_ATTRIBUTE> search;
        Handles expected;
    };
    // An object must match every attribute of the template, in length as well as in content: the
    // id 01 00 does not match 01. The empty id finds handle 6, which has an id of length zero, and
    // not handle 5, which has none. The label's length of 12 leaves out the terminator.
    const Case cases[] = {
        {"class", {Attribute(CKA_CLASS, &certificate, sizeof certificate)}, {1}},
        {"id", {Attribute(CKA_ID, id1, 1)}, {1, 2, 3}},
        {"class and id",
         {Attribute(CKA_CLASS, &privateKey, sizeof privateKey), Attribute(CKA_ID, id1, 1)},
         {2}},
        {"an id with a byte more", {Attribute(CKA_ID, id1Long, 2)}, {}},
        {"another id", {Attribute(CKA_ID, id2, 1)}, {4}},
        {"the empty id, not a missing one", {Attribute(CKA_ID, nullptr, 0)}, {6}},
        {"label", {Attribute(CKA_LABEL, alice, 12)}, {1}},
        {"private", {Attribute(CKA_PRIVATE, &yes, 1)}, {2, 4}},
        {"certificate type", {Attribute(CKA_CERTIFICATE_TYPE, &x509, sizeof x509)}, {1}},
        {"an attribute no object has", {Attribute(0x161, id1, 1)}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(FindAll(session, c.search), ElementsAreArray(c.expected)) << c.what;
    }
}

TEST_F(TestToken, SearchesAreHandedOutInBatchesOverSeveralCalls) {
    TokenFile file = StandardToken();
    file.searchBatch = 3;
    Start(file);
    CK_SESSION_HANDLE session = Open();
    ASSERT_EQ(CKR_OK, Login(session));
    // The token hands out at most three handles a call, so six objects come as 3 and 3 although
    // ten were asked for. A finished search goes on answering zero.
    EXPECT_THAT(BatchSizes(session, 10, 4), ElementsAre(3, 3, 0, 0));
    ASSERT_EQ(CKR_OK, f_->C_FindObjectsFinal(session));
    // The smaller of the two limits wins: asking for two gives 2, 2 and 2 despite the batch of
    // three.
    EXPECT_THAT(BatchSizes(session, 2, 4), ElementsAre(2, 2, 2, 0)) << "never more than asked";
    ASSERT_EQ(CKR_OK, f_->C_FindObjectsFinal(session));
    // A client that keeps calling until it gets zero collects the full list in spite of the small
    // batches.
    EXPECT_THAT(FindAll(session, {}, 10), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(TestToken, ARepeatingSearchStartsOverWithTheSameHandles) {
    TokenFile file = StandardToken();
    file.searchRepeat = true;
    Start(file);
    CK_SESSION_HANDLE session = Open();
    // Four objects are visible without a login. Asking for three gives 3 and then the remaining 1,
    // after which the search begins again instead of answering zero.
    EXPECT_THAT(BatchSizes(session, 3, 4), ElementsAre(3, 1, 3, 1));
    ASSERT_EQ(CKR_OK, f_->C_FindObjectsFinal(session));
    CK_OBJECT_HANDLE found[10];
    CK_ULONG count = 0;
    ASSERT_EQ(CKR_OK, f_->C_FindObjectsInit(session, nullptr, 0));
    ASSERT_EQ(CKR_OK, f_->C_FindObjects(session, found, 10, &count));
    // The second call writes behind the first four handles, with the six places left as its limit.
    // The first pass was complete, so the same four come again.
    ASSERT_EQ(CKR_OK, f_->C_FindObjects(session, found + 4, 6, &count));
    EXPECT_THAT(Handles(found, found + 8), ElementsAre(1, 3, 5, 6, 1, 3, 5, 6));
}

// The search belongs to the session, not to the token: a second one is refused in the same session
// but accepted in another. Ending it clears it, so ending it twice is refused like never having
// started.
TEST_F(TestToken, OneSearchAtATimePerSession) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open(), other = Open();
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_OPERATION_NOT_INITIALIZED, f_->C_FindObjects(session, found, 4, &count));
    EXPECT_EQ(CKR_OPERATION_NOT_INITIALIZED, f_->C_FindObjectsFinal(session));
    ASSERT_EQ(CKR_OK, f_->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_EQ(CKR_OPERATION_ACTIVE, f_->C_FindObjectsInit(session, nullptr, 0));
    EXPECT_EQ(CKR_OK, f_->C_FindObjectsInit(other, nullptr, 0)) << "sessions search apart";
    EXPECT_EQ(CKR_OK, f_->C_FindObjectsFinal(session));
    EXPECT_EQ(CKR_OPERATION_NOT_INITIALIZED, f_->C_FindObjectsFinal(session));
}

// --- Attributes -----------------------------------------------------------------------

TEST_F(TestToken, AttributeLengthsThenValues) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // A null buffer asks for the length alone. The class is an integer of type CK_ULONG, and the
    // label's 12 bytes do not include a terminator.
    CK_ATTRIBUTE lengths[] = {Attribute(CKA_CLASS, nullptr, 0), Attribute(CKA_ID, nullptr, 0),
                              Attribute(CKA_LABEL, nullptr, 0), Attribute(CKA_VALUE, nullptr, 0)};
    ASSERT_EQ(CKR_OK, f_->C_GetAttributeValue(session, 1, lengths, 4));
    EXPECT_EQ(sizeof(CK_ULONG), lengths[0].ulValueLen);
    EXPECT_EQ(1u, lengths[1].ulValueLen);
    EXPECT_EQ(12u, lengths[2].ulValueLen);
    EXPECT_EQ(5u, lengths[3].ulValueLen);

    // The second step uses buffers of exactly the lengths reported above. The class and id start
    // with values they must not end with, so an unwritten buffer is noticed.
    CK_OBJECT_CLASS objectClass = 99;
    CK_BYTE id = 0;
    char label[12];
    CK_BYTE value[5];
    CK_ATTRIBUTE values[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass), Attribute(CKA_ID, &id, 1),
                             Attribute(CKA_LABEL, label, 12), Attribute(CKA_VALUE, value, 5)};
    ASSERT_EQ(CKR_OK, f_->C_GetAttributeValue(session, 1, values, 4));
    EXPECT_EQ(CKO_CERTIFICATE, objectClass);
    EXPECT_EQ(0x01, id);
    EXPECT_EQ("Alice Tester", std::string(label, 12));
    EXPECT_THAT(value, ElementsAre(0x30, 0x82, 0x01, 0x0A, 0x02));
}

TEST_F(TestToken, AMissingAttributeIsUnavailableWhileTheOthersAreRead) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    char label[8] = {};
    CK_OBJECT_CLASS objectClass = 0;
    CK_BYTE id[4];
    // Object 5 has a label but neither class nor id. The label stands between the two missing
    // attributes, so the call must carry on after the first failure and still fill it. The missing
    // ones get CK_UNAVAILABLE_INFORMATION as their length, and the result code reports the
    // failure.
    CK_ATTRIBUTE read[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass), Attribute(CKA_LABEL, label, 8),
                           Attribute(CKA_ID, id, 4)};
    EXPECT_EQ(CKR_ATTRIBUTE_TYPE_INVALID, f_->C_GetAttributeValue(session, 5, read, 3));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, read[0].ulValueLen);
    EXPECT_EQ(8u, read[1].ulValueLen);
    EXPECT_EQ("no class", std::string(label, 8));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, read[2].ulValueLen);
}

TEST_F(TestToken, ATooSmallBufferIsUnavailableWhileTheOthersAreRead) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // One byte short of the 12 that the label needs. It comes first in the request, so the id
    // behind it shows that reading continues after the failure.
    char label[11];
    CK_BYTE id = 0;
    CK_ATTRIBUTE read[] = {Attribute(CKA_LABEL, label, 11), Attribute(CKA_ID, &id, 1)};
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, f_->C_GetAttributeValue(session, 1, read, 2));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, read[0].ulValueLen);
    EXPECT_EQ(1u, read[1].ulValueLen);
    EXPECT_EQ(0x01, id);
}

TEST_F(TestToken, ReportedLengthsAreLiesThatNeverOverrunABuffer) {
    TokenFile file = StandardToken();
    Object& certificate = file.objects[0];  // label 12 bytes, value 5, id 1
    // The label claims more than its 12 bytes, the value fewer than its 5, and the id claims to be
    // unavailable although it exists. These lengths are what a client would use to size its
    // buffers.
    certificate.reportedLengths = {{CKA_LABEL, 20}, {CKA_VALUE, 2}, {CKA_ID, CK_UNAVAILABLE_INFORMATION}};
    Start(file);
    CK_SESSION_HANDLE session = Open();
    CK_ATTRIBUTE lengths[] = {Attribute(CKA_LABEL, nullptr, 0), Attribute(CKA_VALUE, nullptr, 0),
                              Attribute(CKA_ID, nullptr, 0)};
    // The result is CKR_OK even for the id, whose length says that it is unavailable, so a client
    // has to check the length as well as the result code.
    ASSERT_EQ(CKR_OK, f_->C_GetAttributeValue(session, 1, lengths, 3));
    EXPECT_EQ(20u, lengths[0].ulValueLen);
    EXPECT_EQ(2u, lengths[1].ulValueLen);
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, lengths[2].ulValueLen);

    // Each buffer is exactly the reported length, followed by guard bytes.
    std::vector<unsigned char> label(20 + 4, 0xEE), value(2 + 4, 0xEE);
    CK_ATTRIBUTE read[] = {Attribute(CKA_LABEL, label.data(), 20), Attribute(CKA_VALUE, value.data(), 2)};
    ASSERT_EQ(CKR_OK, f_->C_GetAttributeValue(session, 1, read, 2));
    // The second step copies no more than the real data and the buffer allow: 12 of the 20 bytes
    // offered for the label. The other 8 and the 4 guard bytes keep 0xEE.
    EXPECT_EQ(12u, read[0].ulValueLen) << "only the real label is copied";
    EXPECT_EQ("Alice Tester", std::string(label.begin(), label.begin() + 12));
    EXPECT_EQ(std::vector<unsigned char>(12, 0xEE), std::vector<unsigned char>(label.begin() + 12, label.end()));
    // The value really has five bytes. With its reported length of 2, a buffer of two is filled
    // and accepted, not refused as too small.
    EXPECT_EQ(2u, read[1].ulValueLen);
    EXPECT_THAT(value, ElementsAre(0x30, 0x82, 0xEE, 0xEE, 0xEE, 0xEE));
}

// --- Destroying -----------------------------------------------------------------------

TEST_F(TestToken, DestroyingNeedsAReadWriteSession) {
    Start(StandardToken());
    // The object is visible and needs no login, so the read-only session is the reason for the
    // refusal. The file still holds its seven objects.
    EXPECT_EQ(CKR_SESSION_READ_ONLY, f_->C_DestroyObject(Open(), 1));
    EXPECT_EQ(7u, FileNow().objects.size());
}

TEST_F(TestToken, ADestroyedObjectIsGoneFromTheSessionAndTheFile) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = OpenReadWrite();
    ASSERT_EQ(CKR_OK, f_->C_DestroyObject(session, 3));
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f_->C_DestroyObject(session, 3));
    EXPECT_THAT(FindAll(session), ElementsAre(1, 5, 6));
    // The session sees three objects because it is not logged in, but the file keeps the private
    // ones and the other token's object too. It is read before C_Finalize, so the deletion must be
    // saved at once.
    Handles left;
    for (const Object& object : FileNow().objects) left.push_back(object.handle);
    EXPECT_THAT(left, ElementsAre(1, 2, 4, 5, 6, 10));

    ASSERT_EQ(CKR_OK, f_->C_Finalize(nullptr));
    ASSERT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    EXPECT_THAT(FindAll(Open()), ElementsAre(1, 5, 6)) << "a new run reads what the last one left";
}

TEST_F(TestToken, ObjectsOutOfSightCannotBeDestroyed) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = OpenReadWrite();
    // Three different reasons give the same answer, so the caller cannot tell a hidden object from
    // one that does not exist. After the login, handle 2 becomes visible and can be destroyed.
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f_->C_DestroyObject(session, 2)) << "private, not logged in";
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f_->C_DestroyObject(session, 10)) << "on another token";
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, f_->C_DestroyObject(session, 999)) << "no such object";
    EXPECT_EQ(7u, FileNow().objects.size());
    ASSERT_EQ(CKR_OK, Login(session));
    EXPECT_EQ(CKR_OK, f_->C_DestroyObject(session, 2));
}

// --- Creating -------------------------------------------------------------------------

// A public key as a restore makes it: the file's own fields, and a key attribute that the file
// keeps as given; a search by its value finds it again after a new C_Initialize.
TEST_F(TestToken, ACreatedObjectIsKeptInTheFileWithEveryAttribute) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = OpenReadWrite();
    CK_OBJECT_CLASS objectClass = CKO_PUBLIC_KEY;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    unsigned char id[] = {0x07}, modulus[] = {0xC1, 0x00, 0x5A};
    char label[] = "restored";
    CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_TOKEN, &yes, 1},
                                 {CKA_PRIVATE, &no, 1},  {CKA_ID, id, sizeof id},
                                 {CKA_LABEL, label, 8}, {CKA_MODULUS, modulus, sizeof modulus}};
    CK_OBJECT_HANDLE created = 0;
    ASSERT_EQ(CKR_OK, f_->C_CreateObject(session, attributes, 6, &created));
    EXPECT_EQ(11u, created) << "after the highest handle the file holds";
    EXPECT_THAT(Log(), Contains(HasSubstr("C_CreateObject session=1 attributes=0x0,0x1,0x2,0x102,0x3,0x120 object=11 -> 0x00000000")));

    ASSERT_EQ(CKR_OK, f_->C_Finalize(nullptr));
    ASSERT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    CK_ATTRIBUTE byModulus[] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_MODULUS, modulus, sizeof modulus}};
    EXPECT_THAT(FindAll(Open(), {byModulus[0], byModulus[1]}), ElementsAre(11));
    const TokenFile file = FileNow();
    const Object& kept = file.objects.back();
    EXPECT_EQ(std::string("restored"), kept.label.value_or(""));
    EXPECT_THAT(kept.attributes.at(CKA_MODULUS), ElementsAre(0xC1, 0x00, 0x5A));
}

TEST_F(TestToken, CreatingRefusesWhatTheTokenCannotKeep) {
    Start(StandardToken());
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE, privateKey = CKO_PRIVATE_KEY;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE certificate[] = {{CKA_CLASS, &objectClass, sizeof objectClass}};
    CK_ATTRIBUTE sessionObject[] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_TOKEN, &no, 1}};
    char label[] = "no class";
    CK_ATTRIBUTE noClass[] = {{CKA_LABEL, label, 8}};
    CK_ATTRIBUTE key[] = {{CKA_CLASS, &privateKey, sizeof privateKey}};
    CK_OBJECT_HANDLE created = 0;
    EXPECT_EQ(CKR_SESSION_READ_ONLY, f_->C_CreateObject(Open(), certificate, 1, &created));
    const CK_SESSION_HANDLE session = OpenReadWrite();
    EXPECT_EQ(CKR_TEMPLATE_INCONSISTENT, f_->C_CreateObject(session, sessionObject, 2, &created));
    EXPECT_EQ(CKR_TEMPLATE_INCOMPLETE, f_->C_CreateObject(session, noClass, 1, &created));
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, f_->C_CreateObject(session, key, 1, &created)) << "private, not logged in";
    EXPECT_EQ(7u, FileNow().objects.size());
}

// --- Faults ---------------------------------------------------------------------------

Fault FaultOn(const std::string& call, CK_RV rv, unsigned long skip = 0, unsigned long times = 0) {
    // `skip` is the number of calls let through first and `times` the number that fail after them,
    // where 0 means that the failures never end.
    Fault fault;
    fault.call = call;
    fault.rv = rv;
    fault.skip = skip;
    fault.times = times;
    return fault;
}

TEST_F(TestToken, FaultsSkipSomeCallsThenFailSome) {
    const CK_RV bad = CKR_DEVICE_ERROR, ok = CKR_OK;
    struct Case {
        unsigned long skip, times;
        std::vector<CK_RV> expected;
    };
    // Skipping 1 and failing 2 gives ok, bad, bad, ok over four calls. With times 0 the calls
    // after the skipped ones keep failing.
    const Case cases[] = {
        {0, 0, {bad, bad, bad, bad}},
        {0, 1, {bad, ok, ok, ok}},
        {1, 2, {ok, bad, bad, ok}},
        {2, 0, {ok, ok, bad, bad}},
    };
    for (const Case& c : cases) {
        TokenFile file = StandardToken();
        // A null buffer makes C_GetSlotList a harmless query that normally succeeds, so the
        // results show the fault's pattern alone.
        file.faults = {FaultOn("C_GetSlotList", bad, c.skip, c.times)};
        Start(file);
        std::vector<CK_RV> results;
        for (int i = 0; i < 4; ++i) {
            CK_ULONG count = 0;
            results.push_back(f_->C_GetSlotList(CK_TRUE, nullptr, &count));
        }
        EXPECT_EQ(c.expected, results) << "skip " << c.skip << ", times " << c.times;
        Unload();
    }
}

TEST_F(TestToken, AFaultedCallDoesNothing) {
    TokenFile file = StandardToken();
    // The faulted call returns the given code without doing its work, even when that code is
    // CKR_OK: the deletion reports success and the object stays. The faulted login reports a wrong
    // PIN without taking a try. Both faults apply once, so the last login goes through.
    file.faults = {FaultOn("C_DestroyObject", CKR_OK, 0, 1), FaultOn("C_Login", CKR_PIN_INCORRECT, 0, 1)};
    Start(file);
    CK_SESSION_HANDLE session = OpenReadWrite();
    EXPECT_EQ(CKR_OK, f_->C_DestroyObject(session, 1));
    EXPECT_EQ(7u, FileNow().objects.size());
    EXPECT_EQ(CKR_PIN_INCORRECT, Login(session));
    EXPECT_EQ(3u, FileNow().slots[0].triesLeft);
    EXPECT_EQ(CKS_RW_PUBLIC_SESSION, State(session));
    EXPECT_EQ(CKR_OK, Login(session));
}

TEST_F(TestToken, GetFunctionListAndInitializeCanFail) {
    TokenFile file = StandardToken();
    // The first fault hits the first C_GetFunctionList. The second lets one C_Initialize through
    // and fails the next. The count for C_Initialize therefore runs on from one run to the next,
    // as a count restarted by it would skip the second call as well.
    file.faults = {FaultOn("C_GetFunctionList", CKR_HOST_MEMORY, 0, 1),
                   FaultOn("C_Initialize", CKR_DEVICE_ERROR, 1, 1)};
    ASSERT_TRUE(SaveTokenFile(token_.Get(), file));
    LoadedModule module(BuiltModulePath());
    CK_FUNCTION_LIST* f = nullptr;
    EXPECT_EQ(CKR_HOST_MEMORY, module.GetFunctionList(&f));
    ASSERT_EQ(CKR_OK, module.GetFunctionList(&f));
    EXPECT_EQ(CKR_OK, f->C_Initialize(nullptr));
    EXPECT_EQ(CKR_OK, f->C_Finalize(nullptr));
    EXPECT_EQ(CKR_DEVICE_ERROR, f->C_Initialize(nullptr));
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_CRYPTOKI_NOT_INITIALIZED, f->C_GetSlotList(CK_FALSE, nullptr, &count));
    // The fault is used up after its one failure, so the module can still be initialised.
    EXPECT_EQ(CKR_OK, f->C_Initialize(nullptr));
}

TEST_F(TestToken, FaultCountsStartAgainAtInitialize) {
    TokenFile file = StandardToken();
    // The first session of a run opens and the second fails. If the count went on over
    // C_Initialize, the fault would be spent after the first run and the second call of run 1
    // would succeed.
    file.faults = {FaultOn("C_OpenSession", CKR_DEVICE_REMOVED, 1, 1)};
    Start(file);
    CK_SESSION_HANDLE session = 0;
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(CKR_OK, f_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session)) << run;
        EXPECT_EQ(CKR_DEVICE_REMOVED, f_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session)) << run;
        ASSERT_EQ(CKR_OK, f_->C_Finalize(nullptr));
        ASSERT_EQ(CKR_OK, f_->C_Initialize(nullptr));
    }
}

// --- The call log ---------------------------------------------------------------------

TEST_F(TestToken, TheCallLogHasEveryCallBetweenLoadAndUnload) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    Login(session);
    CK_OBJECT_HANDLE found[2];
    CK_ULONG count = 0;
    f_->C_FindObjectsInit(session, nullptr, 0);
    f_->C_FindObjects(session, found, 2, &count);
    f_->C_Finalize(nullptr);
    // The log is read after unloading, because its last line is written then.
    Unload();
    EXPECT_THAT(Log(), ElementsAre("load",
                                   "C_GetFunctionList -> 0x00000000",
                                   "C_Initialize args=null -> 0x00000000",
                                   "C_OpenSession slot=0 flags=0x4 session=1 -> 0x00000000",
                                   "C_Login session=1 user=1 pin_length=8 -> 0x00000000",
                                   "C_FindObjectsInit session=1 attributes=none -> 0x00000000",
                                   "C_FindObjects session=1 max=2 found=2 -> 0x00000000",
                                   "C_Finalize reserved=null -> 0x00000000",
                                   "unload"));
}

TEST_F(TestToken, TheLogNamesAttributesAndResultsInHex) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // Attributes are logged by number, 0x0 for the class and 0x102 for the id. Object 5 has
    // neither, which gives the result 0x12, CKR_ATTRIBUTE_TYPE_INVALID.
    CK_ATTRIBUTE read[] = {Attribute(CKA_CLASS, nullptr, 0), Attribute(CKA_ID, nullptr, 0)};
    f_->C_GetAttributeValue(session, 5, read, 2);
    EXPECT_THAT(Log(), Contains("C_GetAttributeValue session=1 object=5 attributes=0x0,0x102 -> 0x00000012"));
}

TEST_F(TestToken, ThePinIsNeverLogged) {
    Start(StandardToken());
    CK_SESSION_HANDLE session = Open();
    // Both outcomes are tried, as a refused and an accepted login could be logged differently.
    Login(session, kWrongPin);
    Login(session, kPin);
    std::vector<std::string> log = Log();
    // Makes sure that logins were logged at all. On an empty log the loop below would pass without
    // checking anything.
    ASSERT_THAT(log, Contains(HasSubstr("C_Login")));
    for (const std::string& line : log) {
        EXPECT_THAT(line, Not(HasSubstr(kPin)));
        EXPECT_THAT(line, Not(HasSubstr(kWrongPin)));
    }
}

}  // namespace
