/*
 * Takes one CleanUpRun from loading the module to destroying the marked objects; the first step
 * that fails ends it with that step's code, before any object is destroyed.
 */
#include "token/ClearExpiredCerts.h"

#include "token/CleanUpRun.h"

int ClearExpiredCerts(TokenPlatform& platform, PlanRule rule) {
    CleanUpRun run(platform);
    int result = run.LoadModule();
    if (result != kClearSuccess) return result;
    CK_SLOT_ID slot = 0;
    result = run.ChooseLastUsableSlot(slot);
    if (result != kClearSuccess) return result;
    result = run.OpenSession(slot);
    if (result != kClearSuccess) return result;
    result = run.LogInIfNeeded();
    if (result != kClearSuccess) return result;
    result = run.BuildPlan(rule);
    if (result != kClearSuccess) return result;
    // CarryOut returns nothing, so reaching this line already settles the result as kClearSuccess.
    run.CarryOut();
    return kClearSuccess;
}
