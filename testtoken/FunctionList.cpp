#include "Module.h"

// Each entry this token does not offer still gets a function of its own, so that the log
// and the fault counters name the call the client made.
#define TESTTOKEN_UNSUPPORTED_ENTRIES(X)                                                            \
    X(C_GetMechanismList) X(C_GetMechanismInfo) X(C_InitToken) X(C_InitPIN) X(C_SetPIN)             \
    X(C_GetOperationState) X(C_SetOperationState) X(C_CopyObject)                                   \
    X(C_GetObjectSize) X(C_SetAttributeValue) X(C_EncryptInit) X(C_Encrypt) X(C_EncryptUpdate)      \
    X(C_EncryptFinal) X(C_DecryptInit) X(C_Decrypt) X(C_DecryptUpdate) X(C_DecryptFinal)            \
    X(C_DigestInit) X(C_Digest) X(C_DigestUpdate) X(C_DigestKey) X(C_DigestFinal) X(C_SignInit)     \
    X(C_Sign) X(C_SignUpdate) X(C_SignFinal) X(C_SignRecoverInit) X(C_SignRecover) X(C_VerifyInit)  \
    X(C_Verify) X(C_VerifyUpdate) X(C_VerifyFinal) X(C_VerifyRecoverInit) X(C_VerifyRecover)        \
    X(C_DigestEncryptUpdate) X(C_DecryptDigestUpdate) X(C_SignEncryptUpdate)                        \
    X(C_DecryptVerifyUpdate) X(C_GenerateKey) X(C_GenerateKeyPair) X(C_WrapKey) X(C_UnwrapKey)      \
    X(C_DeriveKey) X(C_SeedRandom) X(C_GenerateRandom) X(C_GetFunctionStatus) X(C_CancelFunction)   \
    X(C_WaitForSlotEvent)

namespace testtoken {
namespace {
namespace unsupported {

// The # operator turns the entry's name into the string that is logged and counted: C_Sign becomes
// a function that returns Unsupported("C_Sign").
#define TESTTOKEN_DEFINE_UNSUPPORTED(name) \
    CK_RV CK_CALL name() { return Unsupported(#name); }
TESTTOKEN_UNSUPPORTED_ENTRIES(TESTTOKEN_DEFINE_UNSUPPORTED)
#undef TESTTOKEN_DEFINE_UNSUPPORTED

}  // namespace unsupported

CK_FUNCTION_LIST MakeFunctionList() {
    CK_FUNCTION_LIST list{};
    list.version = {2, 20};
    list.C_Initialize = C_Initialize;
    list.C_Finalize = C_Finalize;
    list.C_GetInfo = C_GetInfo;
    list.C_GetFunctionList = C_GetFunctionList;
    list.C_GetSlotList = C_GetSlotList;
    list.C_GetSlotInfo = C_GetSlotInfo;
    list.C_GetTokenInfo = C_GetTokenInfo;
    list.C_OpenSession = C_OpenSession;
    list.C_CloseSession = C_CloseSession;
    list.C_CloseAllSessions = C_CloseAllSessions;
    list.C_GetSessionInfo = C_GetSessionInfo;
    list.C_Login = C_Login;
    list.C_Logout = C_Logout;
    list.C_CreateObject = C_CreateObject;
    list.C_DestroyObject = C_DestroyObject;
    list.C_GetAttributeValue = C_GetAttributeValue;
    list.C_FindObjectsInit = C_FindObjectsInit;
    list.C_FindObjects = C_FindObjects;
    list.C_FindObjectsFinal = C_FindObjectsFinal;
#define TESTTOKEN_ASSIGN_UNSUPPORTED(name) list.name = unsupported::name;
    TESTTOKEN_UNSUPPORTED_ENTRIES(TESTTOKEN_ASSIGN_UNSUPPORTED)
#undef TESTTOKEN_ASSIGN_UNSUPPORTED
    return list;
}

}  // namespace

CK_FUNCTION_LIST* FunctionList() {
    // Built once, at the first call; every caller gets the same pointer, which belongs to the
    // module and must not be freed.
    static CK_FUNCTION_LIST list = MakeFunctionList();
    return &list;
}

}  // namespace testtoken
