/*
 * Turns failed steps, refused PINs and login warnings into the words a person reads.
 * DescribeFailedStep starts from the run's result and the Cryptoki call that failed, if there was
 * one, and adds what the code means for the PIN; FailedObjectWords goes back to the token for an
 * object's label. PinRefusalWords covers PINs stopped before a login, from the PinRequest that the
 * PIN checks fill. The rest are fixed sentences, and the count of removed store copies.
 */
#include "cli/report/FailureWords.h"

#include <string>

#include "cli/report/Keywords.h"
#include "cli/report/PlanWords.h"
#include "cli/report/TextTable.h"
#include "token/CkrNames.h"
#include "token/ObjectDetails.h"

namespace {

// The run's own verdict on the PIN: rejected or locked by C_Login (a missing PIN has no failed call).
bool IsPinRejected(int result, const FailedCall& failure) {
    return (result == kClearPinRejectedOrCancelled || result == kClearPinLocked) && failure.function != nullptr;
}

// The flags add what the return code does not say: CKR_PIN_INCORRECT with CKF_USER_PIN_LOCKED set
// is worded as wrong and now locked. They must be read after the failed login, or a lock that it
// caused is missed. CKR_PIN_LOCKED takes the default.
Words PinMeaning(CK_RV rv, CK_FLAGS tokenFlags) {
    const bool lockedNow = (tokenFlags & CKF_USER_PIN_LOCKED) != 0;
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return lockedNow ? Tr("the PIN is wrong, and the token is now locked") : Tr("the PIN is wrong");
    case CKR_PIN_LEN_RANGE:
        return lockedNow ? Tr("the PIN is too short or too long, and the token is now locked")
                         : Tr("the PIN is too short or too long");
    default:
        return Tr("the PIN is locked");
    }
}

}  // namespace

// The most exact cause wins: a failed call, then the two results with words of their own, then the
// system's words, and the bare result number last. pinRejected can be set only beside a failed
// call, so a PIN that was never given does not count as rejected.
FailedStep DescribeFailedStep(int result, const FailedCall& failure, const Words& systemWords, CK_FLAGS tokenFlags) {
    FailedStep step;
    if (failure.function != nullptr) {
        step.why = DescribeFailedCall(failure.function, failure.rv);
        step.pinRejected = IsPinRejected(result, failure);
        // Gives, for example, "C_Login failed: CKR_PIN_INCORRECT (0xA0): the PIN is wrong".
        if (step.pinRejected) step.why = Tr("%s: %s", {step.why, PinMeaning(failure.rv, tokenFlags)});
    } else if (result == kClearOutOfMemory) {
        step.why = Tr("out of memory");
    } else if (result == kClearUnexplainedFailure) {
        step.why = Tr("the module's answers do not add up");
    } else {
        step.why = systemWords.Empty() ? Tr("failed (%s)", {std::to_string(result)}) : systemWords;
    }
    return step;
}

Words FailedObjectWords(CleanUpRun& run, const TokenObjectEntry& entry) {
    ObjectDetails details;
    details.objectClass = entry.ulClass;
    // Uses the run's module and session, so it must come before they are closed. The class and ID
    // are known from the entry; if no label is read, they name the object without it.
    ReadObjectDetails(run.Module(), run.Session(), entry.hObject, details);
    ObjectRecord object;
    object.objectClass = details.objectClass;
    // The length is passed because an ID is raw bytes and may hold a zero.
    if (entry.pId) object.id.assign(reinterpret_cast<const char*>(entry.pId.get()), entry.ulIdLen);
    if (!details.label.Empty()) object.label.assign(reinterpret_cast<const char*>(details.label.Data()), details.label.Size());
    return Tr("%s (handle %s)", {ObjectWords(object), std::to_string(entry.hObject)});
}

Words PinRefusalWords(const PinRequest& request) {
    switch (request.refusal) {
    case PinRefusal::kNone:
    case PinRefusal::kNoPin:
        return Tr("no PIN was given");
    case PinRefusal::kTooShort:
    case PinRefusal::kTooLong: {
        // A cut line has no true length, so CheckPinLine sets one above kCapacity: 257 gives this
        // text, while 256 goes on to the token's bounds.
        if (request.length > PinLine::kCapacity) {
            return Tr("the PIN is longer than %s bytes; it was not tried", {std::to_string(PinLine::kCapacity)});
        }
        // Either bound may be unknown (CK_UNAVAILABLE_INFORMATION), the greatest also 0.
        const bool bounded = request.maxLength != 0 && request.maxLength != CK_UNAVAILABLE_INFORMATION;
        const bool leastKnown = request.minLength != 0 && request.minLength != CK_UNAVAILABLE_INFORMATION;
        const std::string length = std::to_string(request.length);
        const std::string least = std::to_string(leastKnown ? request.minLength : 0);
        const std::string most = std::to_string(request.maxLength);
        // An unknown bound is left out of the text. For 3 bytes with a least of 4 and no greatest
        // it says "at least 4"; for 9 bytes with only a greatest of 8, "at most 8"; with both
        // known, "4 to 8".
        if (!bounded) {
            return TrPlural("the PIN has %s byte, and this token takes at least %s; it was not tried",
                            "the PIN has %s bytes, and this token takes at least %s; it was not tried", request.length,
                            {length, least});
        }
        if (!leastKnown) {
            return TrPlural("the PIN has %s byte, and this token takes at most %s; it was not tried",
                            "the PIN has %s bytes, and this token takes at most %s; it was not tried", request.length,
                            {length, most});
        }
        return TrPlural("the PIN has %s byte, and this token takes %s to %s; it was not tried",
                        "the PIN has %s bytes, and this token takes %s to %s; it was not tried", request.length,
                        {length, least, most});
    }
    case PinRefusal::kNotEncodable:
        return Tr("the PIN holds a character that the system's code page cannot hold; it was not tried");
    case PinRefusal::kNotDecodable:
        return Tr("the PIN's line starts with a byte-order mark, but what follows is not in its encoding; it was not "
                  "tried");
    }
    return Tr("no PIN was given");
}

Words FinalTryFromPipeWords() {
    return Tr("one try left: a wrong PIN locks the token; the PIN would come from standard input, which is no "
              "terminal, so no login was tried (add --final-try to use that try); nothing was changed");
}

Words FinalTryWords() { return Tr("one try left: a wrong PIN locks the token"); }

Words PinCountLowWords() {
    return Tr("warning: a wrong PIN was given since the last right one; a few more lock the token");
}

Words PinPadWords() { return Tr("Enter the PIN on the reader's PIN pad."); }

Words NoOneToConfirmWords() {
    return Tr("standard input is no terminal to confirm on; run again with --dry-run to see the plan, or with --yes "
              "to destroy without a question. Nothing was read or changed.");
}

// The plural form follows `removed`, and `failed` is only a number in the text: 1 and 2 give
// "Removed 1 copy from the Windows store; 2 failed."
Words StoreCopiesRemoved(std::size_t removed, std::size_t failed) {
    if (failed == 0) {
        return TrPlural("Removed %s copy from the Windows store.", "Removed %s copies from the Windows store.", removed,
                        {std::to_string(removed)});
    }
    return TrPlural("Removed %s copy from the Windows store; %s failed.",
                    "Removed %s copies from the Windows store; %s failed.", removed,
                    {std::to_string(removed), std::to_string(failed)});
}
