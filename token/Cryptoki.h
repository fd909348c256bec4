// The Cryptoki (PKCS#11 v2.x) types, constants and function list that Velkor and its
// software token use, written from the public standard. Only what we use is named; the
// function list keeps every slot of the standard so that its layout matches any module.
#pragma once

#if defined(_WIN32)
// The standard's Win32 convention: structures packed to 1 byte, cdecl entry points.
#define CK_CALL __cdecl
#pragma pack(push, cryptoki, 1)
#else
#define CK_CALL
#endif

extern "C" {

typedef unsigned char CK_BYTE;
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
typedef CK_BYTE CK_BBOOL;
typedef unsigned long CK_ULONG;
typedef CK_ULONG CK_FLAGS;
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;
typedef CK_ULONG CK_NOTIFICATION;
typedef void* CK_VOID_PTR;

const CK_BBOOL CK_FALSE = 0;
const CK_BBOOL CK_TRUE = 1;
// All bits set at the width of CK_ULONG: 0xFFFFFFFF with 4 bytes. C_GetAttributeValue leaves it in
// ulValueLen for an attribute it cannot give, so test for it before using the length as a buffer
// size.
const CK_ULONG CK_UNAVAILABLE_INFORMATION = ~0UL;
// As a maximum session count, 0 means no practical limit, not that no session may be opened.
const CK_ULONG CK_EFFECTIVELY_INFINITE = 0;
// The standard gives no session or object the handle 0, so it can mark "none". Slot IDs have no
// such rule: 0 is an ordinary slot.
const CK_ULONG CK_INVALID_HANDLE = 0;

// The minor number counts hundredths: version 2.20 is major 2, minor 20.
struct CK_VERSION {
    CK_BYTE major;
    CK_BYTE minor;
};

struct CK_INFO {
    CK_VERSION cryptokiVersion;
    // Text fields in these structures are padded with blanks to their full width and have no
    // terminating null. Read them by array size; a string function would run on into the next
    // field.
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_UTF8CHAR libraryDescription[32];
    CK_VERSION libraryVersion;
};

// Describes the reader, not the token in it; CKF_TOKEN_PRESENT in flags tells whether there is
// one.
struct CK_SLOT_INFO {
    CK_UTF8CHAR slotDescription[64];
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
};

struct CK_TOKEN_INFO {
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturerID[32];
    CK_UTF8CHAR model[16];
    CK_CHAR serialNumber[16];
    CK_FLAGS flags;
    // A module may answer CK_UNAVAILABLE_INFORMATION for the session counts and memory sizes, so
    // compare with that before calculating. The maximum PIN length comes before the minimum; both
    // have the same type, so a swap would still compile.
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    CK_CHAR utcTime[16];
};

struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    CK_STATE state;
    CK_FLAGS flags;
    CK_ULONG ulDeviceError;
};

// Used both ways by C_GetAttributeValue. With pValue null, ulValueLen comes back as the size
// needed; otherwise it goes in as the buffer's size and comes back as the length written. The
// caller owns the buffer.
struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    CK_VOID_PTR pValue;
    CK_ULONG ulValueLen;
};

// Slot, token and session flags.
const CK_FLAGS CKF_TOKEN_PRESENT = 0x1;
const CK_FLAGS CKF_REMOVABLE_DEVICE = 0x2;
const CK_FLAGS CKF_HW_SLOT = 0x4;
// Flag values are only unique within one structure or call: 0x2 is a removable device in
// CK_SLOT_INFO, write protection in CK_TOKEN_INFO, read-write for C_OpenSession and OS locking for
// C_Initialize. Token flags start here.
const CK_FLAGS CKF_RNG = 0x1;
const CK_FLAGS CKF_WRITE_PROTECTED = 0x2;
const CK_FLAGS CKF_LOGIN_REQUIRED = 0x4;
const CK_FLAGS CKF_USER_PIN_INITIALIZED = 0x8;
// The token takes the PIN by its own means, such as a PIN pad; C_Login is then called with a null
// PIN pointer.
const CK_FLAGS CKF_PROTECTED_AUTHENTICATION_PATH = 0x100;
const CK_FLAGS CKF_TOKEN_INITIALIZED = 0x400;
const CK_FLAGS CKF_USER_PIN_COUNT_LOW = 0x10000;
const CK_FLAGS CKF_USER_PIN_FINAL_TRY = 0x20000;
const CK_FLAGS CKF_USER_PIN_LOCKED = 0x40000;
const CK_FLAGS CKF_USER_PIN_TO_BE_CHANGED = 0x80000;
const CK_FLAGS CKF_RW_SESSION = 0x2;
// C_OpenSession requires this bit and otherwise answers CKR_SESSION_PARALLEL_NOT_SUPPORTED. A
// read-only session passes 0x4, a read-write one 0x4 | 0x2 = 0x6.
const CK_FLAGS CKF_SERIAL_SESSION = 0x4;
const CK_FLAGS CKF_LIBRARY_CANT_CREATE_OS_THREADS = 0x1;
const CK_FLAGS CKF_OS_LOCKING_OK = 0x2;

// Users and session states.
const CK_USER_TYPE CKU_SO = 0;
const CK_USER_TYPE CKU_USER = 1;
// A logged-in user shows as state 1 or 3, depending on whether the session is read-only or
// read-write, so a login check has to accept both. The security officer has a read-write state
// only.
const CK_STATE CKS_RO_PUBLIC_SESSION = 0;
const CK_STATE CKS_RO_USER_FUNCTIONS = 1;
const CK_STATE CKS_RW_PUBLIC_SESSION = 2;
const CK_STATE CKS_RW_USER_FUNCTIONS = 3;
const CK_STATE CKS_RW_SO_FUNCTIONS = 4;

// Object classes.
const CK_OBJECT_CLASS CKO_DATA = 0;
const CK_OBJECT_CLASS CKO_CERTIFICATE = 1;
const CK_OBJECT_CLASS CKO_PUBLIC_KEY = 2;
const CK_OBJECT_CLASS CKO_PRIVATE_KEY = 3;
const CK_OBJECT_CLASS CKO_SECRET_KEY = 4;
// Start of a range, not one class: a module may use any value from here up.
const CK_OBJECT_CLASS CKO_VENDOR_DEFINED = 0x80000000UL;

// Certificate types, and the category of a certificate authority's certificate.
const CK_ULONG CKC_X_509 = 0;
const CK_ULONG CK_CERTIFICATE_CATEGORY_AUTHORITY = 2;

// Attributes.
const CK_ATTRIBUTE_TYPE CKA_CLASS = 0x0;
const CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x1;
const CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x2;
const CK_ATTRIBUTE_TYPE CKA_LABEL = 0x3;
const CK_ATTRIBUTE_TYPE CKA_VALUE = 0x11;
const CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_TYPE = 0x80;
const CK_ATTRIBUTE_TYPE CKA_ISSUER = 0x81;
const CK_ATTRIBUTE_TYPE CKA_SERIAL_NUMBER = 0x82;
const CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_CATEGORY = 0x87;
const CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
const CK_ATTRIBUTE_TYPE CKA_SUBJECT = 0x101;
const CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
const CK_ATTRIBUTE_TYPE CKA_ENCRYPT = 0x104;
const CK_ATTRIBUTE_TYPE CKA_WRAP = 0x106;
const CK_ATTRIBUTE_TYPE CKA_VERIFY = 0x10A;
const CK_ATTRIBUTE_TYPE CKA_VERIFY_RECOVER = 0x10B;
const CK_ATTRIBUTE_TYPE CKA_DERIVE = 0x10C;
const CK_ATTRIBUTE_TYPE CKA_MODULUS = 0x120;
const CK_ATTRIBUTE_TYPE CKA_PUBLIC_EXPONENT = 0x122;
const CK_ATTRIBUTE_TYPE CKA_PRIME = 0x130;
const CK_ATTRIBUTE_TYPE CKA_SUBPRIME = 0x131;
const CK_ATTRIBUTE_TYPE CKA_BASE = 0x132;
const CK_ATTRIBUTE_TYPE CKA_EC_PARAMS = 0x180;
const CK_ATTRIBUTE_TYPE CKA_EC_POINT = 0x181;

const CK_KEY_TYPE CKK_RSA = 0x0;
const CK_KEY_TYPE CKK_DSA = 0x1;
const CK_KEY_TYPE CKK_DH = 0x2;
const CK_KEY_TYPE CKK_EC = 0x3;
const CK_KEY_TYPE CKK_GENERIC_SECRET = 0x10;
const CK_KEY_TYPE CKK_DES3 = 0x15;
const CK_KEY_TYPE CKK_AES = 0x1F;
const CK_KEY_TYPE CKK_EC_EDWARDS = 0x40;
const CK_KEY_TYPE CKK_VENDOR_DEFINED = 0x80000000UL;

// Return values.
const CK_RV CKR_OK = 0x0;
const CK_RV CKR_HOST_MEMORY = 0x2;
const CK_RV CKR_SLOT_ID_INVALID = 0x3;
const CK_RV CKR_GENERAL_ERROR = 0x5;
const CK_RV CKR_FUNCTION_FAILED = 0x6;
const CK_RV CKR_ARGUMENTS_BAD = 0x7;
const CK_RV CKR_CANT_LOCK = 0xA;
const CK_RV CKR_ATTRIBUTE_SENSITIVE = 0x11;
const CK_RV CKR_ATTRIBUTE_TYPE_INVALID = 0x12;
const CK_RV CKR_ATTRIBUTE_VALUE_INVALID = 0x13;
const CK_RV CKR_DEVICE_ERROR = 0x30;
const CK_RV CKR_DEVICE_REMOVED = 0x32;
const CK_RV CKR_FUNCTION_NOT_SUPPORTED = 0x54;
const CK_RV CKR_OBJECT_HANDLE_INVALID = 0x82;
const CK_RV CKR_OPERATION_ACTIVE = 0x90;
const CK_RV CKR_OPERATION_NOT_INITIALIZED = 0x91;
const CK_RV CKR_PIN_INCORRECT = 0xA0;
const CK_RV CKR_PIN_INVALID = 0xA1;
const CK_RV CKR_PIN_LEN_RANGE = 0xA2;
const CK_RV CKR_PIN_EXPIRED = 0xA3;
const CK_RV CKR_PIN_LOCKED = 0xA4;
const CK_RV CKR_SESSION_CLOSED = 0xB0;
const CK_RV CKR_SESSION_HANDLE_INVALID = 0xB3;
const CK_RV CKR_SESSION_PARALLEL_NOT_SUPPORTED = 0xB4;
const CK_RV CKR_SESSION_READ_ONLY = 0xB5;
const CK_RV CKR_SESSION_READ_WRITE_SO_EXISTS = 0xB8;
const CK_RV CKR_TEMPLATE_INCOMPLETE = 0xD0;
const CK_RV CKR_TEMPLATE_INCONSISTENT = 0xD1;
const CK_RV CKR_TOKEN_NOT_PRESENT = 0xE0;
const CK_RV CKR_TOKEN_NOT_RECOGNIZED = 0xE1;
const CK_RV CKR_TOKEN_WRITE_PROTECTED = 0xE2;
// Login belongs to the application and token, not to one session: a login through another session
// of the same process is enough to bring this answer.
const CK_RV CKR_USER_ALREADY_LOGGED_IN = 0x100;
const CK_RV CKR_USER_NOT_LOGGED_IN = 0x101;
const CK_RV CKR_USER_PIN_NOT_INITIALIZED = 0x102;
const CK_RV CKR_USER_TYPE_INVALID = 0x103;
const CK_RV CKR_USER_ANOTHER_ALREADY_LOGGED_IN = 0x104;
const CK_RV CKR_BUFFER_TOO_SMALL = 0x150;
const CK_RV CKR_CRYPTOKI_NOT_INITIALIZED = 0x190;
// Someone else in the process has initialised the module already; a C_Finalize by the caller that
// gets this would end it for them too.
const CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;
const CK_RV CKR_VENDOR_DEFINED = 0x80000000UL;

// Declared ahead because the type of C_GetFunctionList points to the list, while the list holds an
// entry of that type.
struct CK_FUNCTION_LIST;

typedef CK_RV(CK_CALL* CK_CREATEMUTEX)(CK_VOID_PTR* ppMutex);
typedef CK_RV(CK_CALL* CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL* CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV(CK_CALL* CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

// C_Initialize's optional argument. CreateMutex is also a <windows.h> macro: include
// <windows.h> first wherever the member is named.
struct CK_C_INITIALIZE_ARGS {
    // The four callbacks are given together or all left null. All null with CKF_OS_LOCKING_OK lets
    // the module use the system's locks; all null without it promises that threads will not call
    // in at the same time.
    CK_CREATEMUTEX CreateMutex;
    CK_DESTROYMUTEX DestroyMutex;
    CK_LOCKMUTEX LockMutex;
    CK_UNLOCKMUTEX UnlockMutex;
    CK_FLAGS flags;
    // Must be null, or C_Initialize answers CKR_ARGUMENTS_BAD.
    CK_VOID_PTR pReserved;
};

typedef CK_RV(CK_CALL* CK_C_Initialize)(CK_VOID_PTR pInitArgs);
typedef CK_RV(CK_CALL* CK_C_Finalize)(CK_VOID_PTR pReserved);
typedef CK_RV(CK_CALL* CK_C_GetInfo)(CK_INFO* pInfo);
typedef CK_RV(CK_CALL* CK_C_GetFunctionList)(CK_FUNCTION_LIST** ppFunctionList);
typedef CK_RV(CK_CALL* CK_C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID* pSlotList, CK_ULONG* pulCount);
typedef CK_RV(CK_CALL* CK_C_GetSlotInfo)(CK_SLOT_ID slotID, CK_SLOT_INFO* pInfo);
typedef CK_RV(CK_CALL* CK_C_GetTokenInfo)(CK_SLOT_ID slotID, CK_TOKEN_INFO* pInfo);
typedef CK_RV(CK_CALL* CK_C_OpenSession)(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                         CK_VOID_PTR notify, CK_SESSION_HANDLE* phSession);
typedef CK_RV(CK_CALL* CK_C_CloseSession)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL* CK_C_CloseAllSessions)(CK_SLOT_ID slotID);
typedef CK_RV(CK_CALL* CK_C_GetSessionInfo)(CK_SESSION_HANDLE hSession, CK_SESSION_INFO* pInfo);
typedef CK_RV(CK_CALL* CK_C_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR* pPin,
                                   CK_ULONG ulPinLen);
typedef CK_RV(CK_CALL* CK_C_Logout)(CK_SESSION_HANDLE hSession);
typedef CK_RV(CK_CALL* CK_C_CreateObject)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount,
                                          CK_OBJECT_HANDLE* phObject);
typedef CK_RV(CK_CALL* CK_C_DestroyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
typedef CK_RV(CK_CALL* CK_C_GetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                               CK_ATTRIBUTE* pTemplate, CK_ULONG ulCount);
typedef CK_RV(CK_CALL* CK_C_FindObjectsInit)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE* pTemplate,
                                             CK_ULONG ulCount);
typedef CK_RV(CK_CALL* CK_C_FindObjects)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE* phObject,
                                         CK_ULONG ulMaxObjectCount, CK_ULONG* pulObjectCount);
typedef CK_RV(CK_CALL* CK_C_FindObjectsFinal)(CK_SESSION_HANDLE hSession);
// A slot that neither we nor our software token call; only its size matters here.
typedef CK_RV(CK_CALL* CK_C_Unused)();

// Every entry of the standard, in the standard's order.
struct CK_FUNCTION_LIST {
    CK_VERSION version;
    CK_C_Initialize C_Initialize;
    CK_C_Finalize C_Finalize;
    CK_C_GetInfo C_GetInfo;
    CK_C_GetFunctionList C_GetFunctionList;
    CK_C_GetSlotList C_GetSlotList;
    CK_C_GetSlotInfo C_GetSlotInfo;
    CK_C_GetTokenInfo C_GetTokenInfo;
    CK_C_Unused C_GetMechanismList;
    CK_C_Unused C_GetMechanismInfo;
    CK_C_Unused C_InitToken;
    CK_C_Unused C_InitPIN;
    CK_C_Unused C_SetPIN;
    CK_C_OpenSession C_OpenSession;
    CK_C_CloseSession C_CloseSession;
    CK_C_CloseAllSessions C_CloseAllSessions;
    CK_C_GetSessionInfo C_GetSessionInfo;
    CK_C_Unused C_GetOperationState;
    CK_C_Unused C_SetOperationState;
    CK_C_Login C_Login;
    CK_C_Logout C_Logout;
    CK_C_CreateObject C_CreateObject;
    CK_C_Unused C_CopyObject;
    CK_C_DestroyObject C_DestroyObject;
    CK_C_Unused C_GetObjectSize;
    CK_C_GetAttributeValue C_GetAttributeValue;
    CK_C_Unused C_SetAttributeValue;
    CK_C_FindObjectsInit C_FindObjectsInit;
    CK_C_FindObjects C_FindObjects;
    CK_C_FindObjectsFinal C_FindObjectsFinal;
    CK_C_Unused C_EncryptInit;
    CK_C_Unused C_Encrypt;
    CK_C_Unused C_EncryptUpdate;
    CK_C_Unused C_EncryptFinal;
    CK_C_Unused C_DecryptInit;
    CK_C_Unused C_Decrypt;
    CK_C_Unused C_DecryptUpdate;
    CK_C_Unused C_DecryptFinal;
    CK_C_Unused C_DigestInit;
    CK_C_Unused C_Digest;
    CK_C_Unused C_DigestUpdate;
    CK_C_Unused C_DigestKey;
    CK_C_Unused C_DigestFinal;
    CK_C_Unused C_SignInit;
    CK_C_Unused C_Sign;
    CK_C_Unused C_SignUpdate;
    CK_C_Unused C_SignFinal;
    CK_C_Unused C_SignRecoverInit;
    CK_C_Unused C_SignRecover;
    CK_C_Unused C_VerifyInit;
    CK_C_Unused C_Verify;
    CK_C_Unused C_VerifyUpdate;
    CK_C_Unused C_VerifyFinal;
    CK_C_Unused C_VerifyRecoverInit;
    CK_C_Unused C_VerifyRecover;
    CK_C_Unused C_DigestEncryptUpdate;
    CK_C_Unused C_DecryptDigestUpdate;
    CK_C_Unused C_SignEncryptUpdate;
    CK_C_Unused C_DecryptVerifyUpdate;
    CK_C_Unused C_GenerateKey;
    CK_C_Unused C_GenerateKeyPair;
    CK_C_Unused C_WrapKey;
    CK_C_Unused C_UnwrapKey;
    CK_C_Unused C_DeriveKey;
    CK_C_Unused C_SeedRandom;
    CK_C_Unused C_GenerateRandom;
    // This entry and C_CancelFunction are left over from parallel sessions, but still take up
    // indexes 65 and 66.
    CK_C_Unused C_GetFunctionStatus;
    CK_C_Unused C_CancelFunction;
    CK_C_Unused C_WaitForSlotEvent;
};

}  // extern "C"

#if defined(_WIN32)
#pragma pack(pop, cryptoki)

// The layout that every Win32 module is built with: a 4-byte CK_ULONG, no padding, and
// cdecl entry points. A module reads our structures at these offsets, whatever our compiler.
#include <cstddef>
#include <type_traits>

namespace cryptoki_abi {
constexpr std::size_t kPointer = sizeof(void*);
// Offset of the entry at a zero-based index. C_OpenSession, index 12, lies at 2 + 12 * 4 = 50 with
// 4-byte pointers and at 2 + 12 * 8 = 98 with 8-byte ones.
constexpr std::size_t FunctionOffset(std::size_t index) { return sizeof(CK_VERSION) + index * kPointer; }
}  // namespace cryptoki_abi

static_assert(sizeof(CK_ULONG) == 4 && sizeof(CK_BYTE) == 1, "Win32 Cryptoki scalars");
static_assert(sizeof(CK_VERSION) == 2, "CK_VERSION");
static_assert(sizeof(CK_INFO) == 72 && offsetof(CK_INFO, flags) == 34 &&
                  offsetof(CK_INFO, libraryDescription) == 38 && offsetof(CK_INFO, libraryVersion) == 70,
              "CK_INFO");
static_assert(sizeof(CK_SLOT_INFO) == 104 && offsetof(CK_SLOT_INFO, flags) == 96 &&
                  offsetof(CK_SLOT_INFO, firmwareVersion) == 102,
              "CK_SLOT_INFO");
static_assert(sizeof(CK_TOKEN_INFO) == 160 && offsetof(CK_TOKEN_INFO, serialNumber) == 80 &&
                  offsetof(CK_TOKEN_INFO, flags) == 96 && offsetof(CK_TOKEN_INFO, ulMaxSessionCount) == 100 &&
                  offsetof(CK_TOKEN_INFO, ulFreePrivateMemory) == 136 &&
                  offsetof(CK_TOKEN_INFO, hardwareVersion) == 140 && offsetof(CK_TOKEN_INFO, utcTime) == 144,
              "CK_TOKEN_INFO");
static_assert(sizeof(CK_SESSION_INFO) == 16 && offsetof(CK_SESSION_INFO, state) == 4 &&
                  offsetof(CK_SESSION_INFO, flags) == 8 && offsetof(CK_SESSION_INFO, ulDeviceError) == 12,
              "CK_SESSION_INFO");
static_assert(sizeof(CK_ATTRIBUTE) == 8 + cryptoki_abi::kPointer && offsetof(CK_ATTRIBUTE, pValue) == 4 &&
                  offsetof(CK_ATTRIBUTE, ulValueLen) == 4 + cryptoki_abi::kPointer,
              "CK_ATTRIBUTE");
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 5 * cryptoki_abi::kPointer + 4 &&
                  offsetof(CK_C_INITIALIZE_ARGS, flags) == 4 * cryptoki_abi::kPointer &&
                  offsetof(CK_C_INITIALIZE_ARGS, pReserved) == 4 * cryptoki_abi::kPointer + 4,
              "CK_C_INITIALIZE_ARGS");
// The function list: 68 entries after the version, each where the standard's order puts it.
static_assert(sizeof(CK_FUNCTION_LIST) == cryptoki_abi::FunctionOffset(68), "CK_FUNCTION_LIST size");
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == cryptoki_abi::FunctionOffset(0) &&
                  offsetof(CK_FUNCTION_LIST, C_Finalize) == cryptoki_abi::FunctionOffset(1) &&
                  offsetof(CK_FUNCTION_LIST, C_GetInfo) == cryptoki_abi::FunctionOffset(2) &&
                  offsetof(CK_FUNCTION_LIST, C_GetFunctionList) == cryptoki_abi::FunctionOffset(3) &&
                  offsetof(CK_FUNCTION_LIST, C_GetSlotList) == cryptoki_abi::FunctionOffset(4) &&
                  offsetof(CK_FUNCTION_LIST, C_GetSlotInfo) == cryptoki_abi::FunctionOffset(5) &&
                  offsetof(CK_FUNCTION_LIST, C_GetTokenInfo) == cryptoki_abi::FunctionOffset(6) &&
                  offsetof(CK_FUNCTION_LIST, C_OpenSession) == cryptoki_abi::FunctionOffset(12) &&
                  offsetof(CK_FUNCTION_LIST, C_CloseSession) == cryptoki_abi::FunctionOffset(13) &&
                  offsetof(CK_FUNCTION_LIST, C_CloseAllSessions) == cryptoki_abi::FunctionOffset(14) &&
                  offsetof(CK_FUNCTION_LIST, C_GetSessionInfo) == cryptoki_abi::FunctionOffset(15) &&
                  offsetof(CK_FUNCTION_LIST, C_Login) == cryptoki_abi::FunctionOffset(18) &&
                  offsetof(CK_FUNCTION_LIST, C_Logout) == cryptoki_abi::FunctionOffset(19) &&
                  offsetof(CK_FUNCTION_LIST, C_CreateObject) == cryptoki_abi::FunctionOffset(20) &&
                  offsetof(CK_FUNCTION_LIST, C_DestroyObject) == cryptoki_abi::FunctionOffset(22) &&
                  offsetof(CK_FUNCTION_LIST, C_GetAttributeValue) == cryptoki_abi::FunctionOffset(24) &&
                  offsetof(CK_FUNCTION_LIST, C_FindObjectsInit) == cryptoki_abi::FunctionOffset(26) &&
                  offsetof(CK_FUNCTION_LIST, C_FindObjects) == cryptoki_abi::FunctionOffset(27) &&
                  offsetof(CK_FUNCTION_LIST, C_FindObjectsFinal) == cryptoki_abi::FunctionOffset(28) &&
                  offsetof(CK_FUNCTION_LIST, C_EncryptInit) == cryptoki_abi::FunctionOffset(29) &&
                  offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent) == cryptoki_abi::FunctionOffset(67),
              "CK_FUNCTION_LIST offsets");
// cdecl, not the stdcall of the Win32 API: on i686 the two pop their arguments differently.
static_assert(std::is_same<CK_C_GetFunctionList, CK_RV(__cdecl*)(CK_FUNCTION_LIST**)>::value &&
                  std::is_same<CK_C_Login, CK_RV(__cdecl*)(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR*,
                                                           CK_ULONG)>::value &&
                  std::is_same<CK_C_FindObjects, CK_RV(__cdecl*)(CK_SESSION_HANDLE, CK_OBJECT_HANDLE*, CK_ULONG,
                                                                 CK_ULONG*)>::value,
              "Cryptoki calling convention");
#endif
