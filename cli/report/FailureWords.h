// What velkor-clean says when a step cannot go on, and the warnings before a login: the
// failed call and its CKR_ name, the PIN's refusals, the object that could not be read.
#pragma once
#include <cstddef>

#include "cli/lang/Words.h"
#include "cli/report/FailedCallText.h"
#include "cli/pin/PinEntry.h"
#include "token/CleanUpRun.h"

// Why a step of the run failed: the Cryptoki call that did, else what the core or the loader
// (`systemWords`) knows; and whether the token refused the PIN. A refused PIN that leaves the
// token's flags (`tokenFlags`, read after the login) locked says so.
struct FailedStep {
    Words why;
    bool pinRejected = false;
};
FailedStep DescribeFailedStep(int result, const FailedCall& failure, const Words& systemWords,
                              CK_FLAGS tokenFlags = 0);

// "cert 01 'x' (handle 7)": the object whose reading ended the plan.
Words FailedObjectWords(CleanUpRun& run, const TokenObjectEntry& entry);

// Why a PIN that was read is not tried.
Words PinRefusalWords(const PinRequest& request);

Words FinalTryFromPipeWords();
Words FinalTryWords();
Words PinCountLowWords();
Words PinPadWords();
Words NoOneToConfirmWords();
// "Removed 2 copies from the Windows store; 1 failed."
Words StoreCopiesRemoved(std::size_t removed, std::size_t failed);
