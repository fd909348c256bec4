// AETPKSS1.dll's entry points. Each one takes the module's lock, counts itself for the
// injected faults, hands the work to the TokenState and logs one line with its result.
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Module.h"
#include "ModuleFiles.h"
#include "TokenState.h"

using testtoken::AppendToCallLog;
using testtoken::Fault;
using testtoken::TokenState;

namespace {

// A thread of the module's own, as a card module starts one to watch its readers: it waits
// until it is ended, and takes the signals sent to the process that its starter blocks.
class ModuleThread {
public:
    ModuleThread() : thread_([this] { Wait(); }) {}
    ~ModuleThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    ModuleThread(const ModuleThread&) = delete;
    ModuleThread& operator=(const ModuleThread&) = delete;

private:
    void Wait() {
        testtoken::UnblockInterruptSignals();
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait(lock, [this] { return ended_; });
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    bool ended_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

std::mutex g_lock;                              // one call at a time, from any thread
std::unique_ptr<TokenState> g_token;            // from C_Initialize to C_Finalize
std::unique_ptr<ModuleThread> g_thread;         // the same, where the token file asks for it
std::map<std::string, unsigned long> g_calls;   // calls so far, by function name

std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

class Call {
public:
    // The count goes up before any check, so refused and faulted calls count too; the first call
    // is number 1.
    explicit Call(const char* name) : lock_(g_lock), name_(name), number_(++g_calls[name_]) {}

    Call& Arg(const char* name, unsigned long value) { return Text(name, std::to_string(value)); }
    Call& HexArg(const char* name, unsigned long value) { return Text(name, Hex(value)); }
    Call& Pointer(const char* name, const void* value) { return Text(name, value ? "set" : "null"); }

    // Logs the attribute types only, not their values: a template asking for CKA_CLASS and
    // CKA_VALUE gives "0x0,0x11".
    Call& Types(const char* name, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
        if (attributes == nullptr || count == 0) return Text(name, "none");
        std::string types;
        for (CK_ULONG i = 0; i < count; ++i) types += (i > 0 ? "," : "") + Hex(attributes[i].type);
        return Text(name, types);
    }

    // Each argument brings its own leading space, so Log can join name, arguments and result as
    // they are. Work passed to Run may still add arguments, which is how output values reach the
    // line.
    Call& Text(const char* name, const std::string& value) {
        args_ += std::string(" ") + name + "=" + value;
        return *this;
    }

    bool Faulted(const std::vector<Fault>& faults, CK_RV& rv) {
        for (const Fault& fault : faults) {
            if (fault.call != name_ || number_ <= fault.skip) continue;
            if (fault.times != 0 && number_ - fault.skip > fault.times) continue;
            if (fault.alsoDestroys != 0) {
                // A destroy that takes another object with it; the call goes on.
                alsoDestroys_ = fault.alsoDestroys;
                continue;
            }
            if (fault.signal != 0) {
                // An interrupt that arrives while the call runs; the call then goes on.
                testtoken::SendSignalToProcess(static_cast<int>(fault.signal));
                continue;
            }
            rv = fault.rv;
            return true;
        }
        return false;
    }

    // The usual course: an injected fault, else not initialised, else the token's work.
    template <typename Work>
    CK_RV Run(Work work) {
        CK_RV rv = CKR_OK;
        // The fault comes before the work, so a faulted call neither checks its arguments nor
        // changes the token. Without a token there is no fault list to ask.
        if (g_token && Faulted(g_token->Faults(), rv)) return rv;
        if (!g_token) return CKR_CRYPTOKI_NOT_INITIALIZED;
        return work(*g_token);
    }

    // The object that a fault makes this call remove besides its own work; 0 for none.
    CK_OBJECT_HANDLE AlsoDestroys() const { return alsoDestroys_; }

    // Hands rv back so that an entry point can log and return in one statement. In Log(Run(...))
    // the work has finished before the line is put together, so arguments it added are included.
    CK_RV Log(CK_RV rv) {
        char result[32];
        std::snprintf(result, sizeof result, " -> 0x%08lX", rv);
        AppendToCallLog(name_ + args_ + result);
        return rv;
    }

private:
    std::lock_guard<std::mutex> lock_;
    std::string name_;
    unsigned long number_;
    std::string args_;
    CK_OBJECT_HANDLE alsoDestroys_ = 0;
};

// Before C_Initialize only the file can say which faults apply.
std::vector<Fault> FaultsBeforeInitialize() {
    testtoken::TokenFile file;
    std::string error;
    // A file that does not load injects nothing here; C_Initialize is the call that reports the
    // error.
    if (!testtoken::LoadTokenFile(testtoken::TokenFilePath(), file, error)) return {};
    return file.faults;
}

// Counting starts again at C_Initialize, except for the two calls that come before it.
void RestartCallCounts() {
    // erase returns the next entry, which keeps the loop valid while it removes. The count of
    // C_Initialize must survive: with skip 0 and times 1 its first call fails and the second
    // passes, and a later one, after C_Finalize, is number 3 and passes too.
    for (auto entry = g_calls.begin(); entry != g_calls.end();) {
        bool beforeInitialize = entry->first == "C_GetFunctionList" || entry->first == "C_Initialize";
        entry = beforeInitialize ? std::next(entry) : g_calls.erase(entry);
    }
}

// Null arguments are fine. Otherwise the reserved pointer must be null and the four mutex
// functions must come all together or not at all, as PKCS#11 demands.
CK_RV CheckInitializeArgs(const CK_C_INITIALIZE_ARGS* args) {
    if (args == nullptr) return CKR_OK;
    if (args->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
    int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) + (args->LockMutex != nullptr) +
                (args->UnlockMutex != nullptr);
    if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
    // Our own lock serves every thread, but we do not call the application's mutexes.
    if (given == 4 && (args->flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
    return CKR_OK;
}

}  // namespace

CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST** ppFunctionList) {
    Call call("C_GetFunctionList");
    CK_RV rv = CKR_OK;
    // Does not use Run, which would answer CKR_CRYPTOKI_NOT_INITIALIZED: a client needs this list
    // before it can initialise.
    if (call.Faulted(g_token ? g_token->Faults() : FaultsBeforeInitialize(), rv)) return call.Log(rv);
    if (ppFunctionList == nullptr) return call.Log(CKR_ARGUMENTS_BAD);
    *ppFunctionList = testtoken::FunctionList();
    return call.Log(CKR_OK);
}

CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs) {
    Call call("C_Initialize");
    call.Pointer("args", pInitArgs);
    std::string path = testtoken::TokenFilePath(), error;
    testtoken::TokenFile file;
    bool loaded = !g_token && testtoken::LoadTokenFile(path, file, error);
    CK_RV rv = CKR_OK;
    if (call.Faulted(g_token ? g_token->Faults() : loaded ? file.faults : std::vector<Fault>(), rv)) {
        return call.Log(rv);
    }
    if (g_token) return call.Log(CKR_CRYPTOKI_ALREADY_INITIALIZED);
    rv = CheckInitializeArgs(static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs));
    if (rv != CKR_OK) return call.Log(rv);
    if (!loaded) {
        AppendToCallLog("error " + path + ": " + error);
        return call.Log(CKR_GENERAL_ERROR);
    }
    const bool startsThread = file.moduleThread;
    g_token = std::make_unique<TokenState>(std::move(file), path);
    if (startsThread) g_thread = std::make_unique<ModuleThread>();
    RestartCallCounts();
    return call.Log(CKR_OK);
}

CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved) {
    Call call("C_Finalize");
    call.Pointer("reserved", pReserved);
    return call.Log(call.Run([&](TokenState&) {
        if (pReserved != nullptr) return CKR_ARGUMENTS_BAD;
        g_thread.reset();
        g_token.reset();
        return CKR_OK;
    }));
}

// The entry points from here on share one shape: note the arguments, let Run choose between fault,
// missing token and the TokenState's work, then log and return the result.
CK_RV CK_CALL C_GetInfo(CK_INFO* pInfo) {
    Call call("C_GetInfo");
    return call.Log(call.Run([&](TokenState& token) { return token.GetInfo(pInfo); }));
}

CK_RV CK_CALL C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* pSlotList, CK_ULONG* pulCount) {
    Call call("C_GetSlotList");
    call.Arg("token_present", tokenPresent).Pointer("list", pSlotList);
    return call.Log(call.Run([&](TokenState& token) {
        CK_RV rv = token.GetSlotList(tokenPresent != CK_FALSE, pSlotList, pulCount);
        // Logged after the work and whatever the result, so the line shows the count as the caller
        // sees it.
        if (pulCount != nullptr) call.Arg("count", *pulCount);
        return rv;
    }));
}

CK_RV CK_CALL C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO* pInfo) {
    Call call("C_GetSlotInfo");
    call.Arg("slot", slotID);
    return call.Log(call.Run([&](TokenState& token) { return token.GetSlotInfo(slotID, pInfo); }));
}

CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO* pInfo) {
    Call call("C_GetTokenInfo");
    call.Arg("slot", slotID);
    return call.Log(call.Run([&](TokenState& token) { return token.GetTokenInfo(slotID, pInfo); }));
}

// The application pointer and the callback are unnamed because they are ignored.
CK_RV CK_CALL C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_VOID_PTR,
                            CK_SESSION_HANDLE* phSession) {
    Call call("C_OpenSession");
    call.Arg("slot", slotID).HexArg("flags", flags);
    return call.Log(call.Run([&](TokenState& token) {
        CK_RV rv = token.OpenSession(slotID, flags, phSession);
        // The handle is read on success only, since a failed call may have been given a null
        // pointer.
        if (rv == CKR_OK) call.Arg("session", *phSession);
        return rv;
    }));
}

CK_RV CK_CALL C_CloseSession(CK_SESSION_HANDLE hSession) {
    Call call("C_CloseSession");
    call.Arg("session", hSession);
    return call.Log(call.Run([&](TokenState& token) { return token.CloseSession(hSession); }));
}

CK_RV CK_CALL C_CloseAllSessions(CK_SLOT_ID slotID) {
    Call call("C_CloseAllSessions");
    call.Arg("slot", slotID);
    return call.Log(call.Run([&](TokenState& token) { return token.CloseAllSessions(slotID); }));
}

CK_RV CK_CALL C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO* pInfo) {
    Call call("C_GetSessionInfo");
    call.Arg("session", hSession);
    return call.Log(call.Run([&](TokenState& token) { return token.GetSessionInfo(hSession, pInfo); }));
}

// The PIN's length is logged, never the PIN.
CK_RV CK_CALL C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR* pPin, CK_ULONG ulPinLen) {
    Call call("C_Login");
    call.Arg("session", hSession).Arg("user", userType).Arg("pin_length", ulPinLen);
    return call.Log(call.Run([&](TokenState& token) { return token.Login(hSession, userType, pPin, ulPinLen); }));
}

CK_RV CK_CALL C_Logout(CK_SESSION_HANDLE hSession) {
    Call call("C_Logout");
    call.Arg("session", hSession);
    return call.Log(call.Run([&](TokenState& token) { return token.Logout(hSession); }));
}

CK_RV CK_CALL C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount,
                             CK_OBJECT_HANDLE* phObject) {
    Call call("C_CreateObject");
    call.Arg("session", hSession).Types("attributes", pTemplate, ulCount);
    return call.Log(call.Run([&](TokenState& token) {
        CK_RV rv = token.CreateObject(hSession, pTemplate, ulCount, phObject);
        if (rv == CKR_OK) call.Arg("object", *phObject);
        return rv;
    }));
}

CK_RV CK_CALL C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
    Call call("C_DestroyObject");
    call.Arg("session", hSession).Arg("object", hObject);
    return call.Log(call.Run([&](TokenState& token) {
        const CK_RV rv = token.DestroyObject(hSession, hObject);
        return rv == CKR_OK && call.AlsoDestroys() != 0 ? token.RemoveObject(call.AlsoDestroys()) : rv;
    }));
}

CK_RV CK_CALL C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE* pTemplate,
                                  CK_ULONG ulCount) {
    Call call("C_GetAttributeValue");
    // The types are noted before Run, so the line lists them even when the call is refused.
    call.Arg("session", hSession).Arg("object", hObject).Types("attributes", pTemplate, ulCount);
    return call.Log(call.Run(
        [&](TokenState& token) { return token.GetAttributeValue(hSession, hObject, pTemplate, ulCount); }));
}

CK_RV CK_CALL C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount) {
    Call call("C_FindObjectsInit");
    call.Arg("session", hSession).Types("attributes", pTemplate, ulCount);
    return call.Log(call.Run([&](TokenState& token) { return token.FindObjectsInit(hSession, pTemplate, ulCount); }));
}

CK_RV CK_CALL C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE* phObject, CK_ULONG ulMaxObjectCount,
                            CK_ULONG* pulObjectCount) {
    Call call("C_FindObjects");
    call.Arg("session", hSession).Arg("max", ulMaxObjectCount);
    return call.Log(call.Run([&](TokenState& token) {
        CK_RV rv = token.FindObjects(hSession, phObject, ulMaxObjectCount, pulObjectCount);
        // As in C_OpenSession, the output is read only after success.
        if (rv == CKR_OK) call.Arg("found", *pulObjectCount);
        return rv;
    }));
}

CK_RV CK_CALL C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    Call call("C_FindObjectsFinal");
    call.Arg("session", hSession);
    return call.Log(call.Run([&](TokenState& token) { return token.FindObjectsFinal(hSession); }));
}

// Goes through Run like an offered function, so faults can be injected here too, and before
// C_Initialize the answer is CKR_CRYPTOKI_NOT_INITIALIZED instead.
CK_RV testtoken::Unsupported(const char* name) {
    Call call(name);
    return call.Log(call.Run([](TokenState&) { return CKR_FUNCTION_NOT_SUPPORTED; }));
}
