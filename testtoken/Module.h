// The entry points AETPKSS1.dll exports, undecorated, and what the function list needs.
#pragma once
#include "../token/Cryptoki.h"

#if defined(_WIN32)
// extern "C" keeps C++ name mangling off, so a client can look the functions up by their plain
// names.
#define TESTTOKEN_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbols exported even in a build that hides all others.
#define TESTTOKEN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TESTTOKEN_EXPORT CK_RV CK_CALL C_Initialize(CK_VOID_PTR pInitArgs);
TESTTOKEN_EXPORT CK_RV CK_CALL C_Finalize(CK_VOID_PTR pReserved);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetInfo(CK_INFO* pInfo);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetFunctionList(CK_FUNCTION_LIST** ppFunctionList);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID* pSlotList, CK_ULONG* pulCount);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO* pInfo);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO* pInfo);
TESTTOKEN_EXPORT CK_RV CK_CALL C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                             CK_VOID_PTR notify, CK_SESSION_HANDLE* phSession);
TESTTOKEN_EXPORT CK_RV CK_CALL C_CloseSession(CK_SESSION_HANDLE hSession);
TESTTOKEN_EXPORT CK_RV CK_CALL C_CloseAllSessions(CK_SLOT_ID slotID);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO* pInfo);
TESTTOKEN_EXPORT CK_RV CK_CALL C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR* pPin,
                                       CK_ULONG ulPinLen);
TESTTOKEN_EXPORT CK_RV CK_CALL C_Logout(CK_SESSION_HANDLE hSession);
TESTTOKEN_EXPORT CK_RV CK_CALL C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount,
                                              CK_OBJECT_HANDLE* phObject);
TESTTOKEN_EXPORT CK_RV CK_CALL C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
TESTTOKEN_EXPORT CK_RV CK_CALL C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                                   CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);
TESTTOKEN_EXPORT CK_RV CK_CALL C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate,
                                                 CK_ULONG ulCount);
TESTTOKEN_EXPORT CK_RV CK_CALL C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE* phObject,
                                             CK_ULONG ulMaxObjectCount, CK_ULONG* pulObjectCount);
TESTTOKEN_EXPORT CK_RV CK_CALL C_FindObjectsFinal(CK_SESSION_HANDLE hSession);

namespace testtoken {

// What every function the token does not offer does: count, log, CKR_FUNCTION_NOT_SUPPORTED.
CK_RV Unsupported(const char* name);

// The list C_GetFunctionList hands out, with every entry filled.
CK_FUNCTION_LIST* FunctionList();

}  // namespace testtoken
