// The result codes of the token clean-up. The main window tells three cases apart:
// kClearNoDevice, kClearSuccess and every other value (a failure).
#pragma once
#include "token/Cryptoki.h"

constexpr int kClearSuccess = 0;
constexpr int kClearLibraryNotLoaded = 101;
constexpr int kClearNoDevice = 102;
constexpr int kClearLoginFailed = 201;
constexpr int kClearPinLocked = 221;
constexpr int kClearPinRejectedOrCancelled = 300;
// The module misbehaved or the system failed without a code of its own: as if the module
// had answered CKR_GENERAL_ERROR.
constexpr int kClearUnexplainedFailure = 1000 + static_cast<int>(CKR_GENERAL_ERROR);
// The cautious rule's class searches found an object that the search for every object left
// out, and it does not read as an object of the class that found it (CleanUpRun::HiddenClass).
constexpr int kClearHiddenObjectUnreadable = 410;
// An attribute buffer could not be allocated.
constexpr int kClearOutOfMemory = 1000 + static_cast<int>(CKR_HOST_MEMORY);

// The Cryptoki call whose failure ended a run, for a front end that names it.
struct FailedCall {
    const char* function = nullptr;  // null while no call failed
    CK_RV rv = CKR_OK;
};

// A failing Cryptoki call: its return value plus 1000, in unsigned 32-bit arithmetic.
// A sum that would read as success or "no device" becomes kClearUnexplainedFailure.
int ResultOfFailedCall(CK_RV rv);

// A system error code, passed through unless it would read as success or "no device".
int ResultOfSystemError(unsigned long code);
