#include "cli/run/CleanCommand.h"

#include <memory>
#include <vector>

#include "cli/backup/BackupFiles.h"
#include "cli/record/RunRecord.h"
#include "cli/report/CheckWords.h"
#include "cli/report/FailureWords.h"
#include "cli/report/JsonReport.h"
#include "cli/report/PlanGroups.h"
#include "cli/report/PlanWords.h"
#include "cli/report/SavedPlan.h"
#include "cli/report/TextReport.h"
#include "cli/run/AlsoDestroy.h"
#include "cli/run/ApplyPlan.h"
#include "cli/run/BackupStep.h"
#include "cli/run/ObjectCheck.h"
#include "cli/run/PlanRecord.h"
#include "cli/run/RestoreStep.h"
#include "cli/run/TokenChoice.h"
#include "cli/system/CommandSystem.h"
#include "cli/uri/ListedTokenUri.h"
#include "cli/uri/TokenUri.h"
#include "token/CleanUpRun.h"
#include "token/DerReader.h"
#include "token/TokenList.h"

namespace {

// One run: the record it fills, the report that tells it as it goes, and the system's seams.
struct Run {
    Console& console;
    ModuleHost& modules;
    WindowsStore* store;  // none on Linux
    const Options& options;
    TextReport& report;
    RunRecord record;
    const SavedPlan* saved = nullptr;  // --apply's
};

int Fail(Run& run, const Words& text, int status) {
    run.report.Error(run.record, text);
    return status;
}

// A step of the run that failed, in words, and the exit status to end with.
int ReportFailure(Run& run, int result, const CleanUpRun& cleanUp, TokenPlatform& platform, const Words& step) {
    const FailedStep failed =
        DescribeFailedStep(result, cleanUp.Failure(), run.modules.LastErrorText(platform), run.record.token.flags);
    return Fail(run, Tr("%s: %s; nothing was changed", {step, failed.why}), failed.pinRejected ? kExitPin : kExitFailure);
}

int ReportPlanFailure(Run& run, int result, CleanUpRun& cleanUp, TokenPlatform& platform) {
    if (cleanUp.FailedObject() >= cleanUp.Plan().Size()) {
        return ReportFailure(run, result, cleanUp, platform, Tr("reading the token's objects"));
    }
    const TokenObjectEntry& entry = cleanUp.Plan()[cleanUp.FailedObject()];
    const Words object = FailedObjectWords(cleanUp, entry);
    if (result == kClearHiddenObjectUnreadable) {
        return Fail(run,
                    Tr("reading the token's objects: the module left %s out of its search for every object, and the "
                       "search for its class gave %s, which does not read as one; nothing was changed",
                       {ClassWords(cleanUp.HiddenClass()), object}),
                    kExitFailure);
    }
    // Read whole, its value is no certificate the platform decodes.
    if (cleanUp.Failure().function == nullptr && entry.ulClass == CKO_CERTIFICATE && result != kClearOutOfMemory &&
        result != kClearUnexplainedFailure) {
        return Fail(run,
                    Tr("reading the token's objects: %s is a certificate that does not decode (%s); nothing was "
                       "changed",
                       {object, run.modules.LastErrorText(platform)}),
                    kExitFailure);
    }
    return ReportFailure(run, result, cleanUp, platform, Tr("reading the token's objects, %s", {object}));
}

// A certificate that the platform decoded, whose facts for the record could not be read.
int ReportRecordFailure(Run& run, int result, CleanUpRun& cleanUp, TokenPlatform& platform, std::size_t failed) {
    if (result == kClearOutOfMemory || failed >= cleanUp.Plan().Size()) {
        return ReportFailure(run, result, cleanUp, platform, Tr("reading the token's objects"));
    }
    const Words object = FailedObjectWords(cleanUp, cleanUp.Plan()[failed]);
    const Words why = result == kDerMalformed ? Tr("its DER does not read as a certificate")
                                              : Tr("the system computes no SHA-256");
    return Fail(run, Tr("reading the token's objects: %s: %s; nothing was changed", {object, why}), kExitFailure);
}

// The system store's copies of each certificate that the plan destroys. A store that cannot
// be read is told, and the token's work goes on without it.
bool LookForStoreCopies(Run& run, CleanUpRun& cleanUp) {
    if (run.store == nullptr) return true;
    for (std::size_t k = 0; k < run.record.objects.size(); ++k) {
        ObjectRecord& object = run.record.objects[k];
        const TokenObjectEntry& entry = cleanUp.Plan()[k];
        if (!object.destroy || !IsDecodedCertificate(entry)) continue;
        std::vector<StoreCopy> copies;
        Words error;
        if (!run.store->FindStoreCopies(entry.pCertContext.get(), copies, error)) {
            run.report.Error(run.record, Tr("%s; the copies of the token's certificates there are not known", {error}));
            return false;
        }
        object.storeSearched = true;
        for (StoreCopy& copy : copies) {
            StoreCopyRecord stored;
            stored.copy = std::move(copy);
            object.storeCopies.push_back(std::move(stored));
        }
    }
    return true;
}

// Without --store, the copies of the certificates that go (or would) are named as staying.
void SayStoreCopiesStay(Run& run, bool planned) {
    std::size_t copies = 0;
    for (const ObjectRecord& object : run.record.objects) {
        const bool gone = planned ? object.destroy : object.result == DestroyResult::kDestroyed;
        copies += gone ? object.storeCopies.size() : 0;
    }
    if (copies == 0) return;
    run.report.Say(TrPlural("%s copy of these certificates stays in the Windows store; add --store to remove it",
                            "%s copies of these certificates stay in the Windows store; add --store to remove them",
                            copies, {std::to_string(copies)}));
}

// With --store, the copies of each certificate that is gone from the token. A copy of one
// that stays, or whose destroy failed, stays too. False when a copy could not be removed.
bool RemoveStoreCopies(Run& run) {
    run.record.storeCleared = true;
    std::size_t removed = 0, failed = 0;
    for (ObjectRecord& object : run.record.objects) {
        if (object.result != DestroyResult::kDestroyed) continue;
        for (StoreCopyRecord& stored : object.storeCopies) {
            const Words name = Tr("the Windows store's copy %s of %s", {stored.copy.sha1, ObjectWords(object)});
            Words error;
            stored.tried = true;
            stored.removed = run.store->RemoveStoreCopy(stored.copy, error);
            if (stored.removed) {
                ++removed;
                run.report.Say(Tr("removed %s", {name}));
            } else {
                ++failed;
                stored.error = error.English();
                run.report.Error(run.record, Tr("%s not removed: %s", {name, error}));
            }
        }
    }
    if (removed + failed > 0) run.report.Say(StoreCopiesRemoved(removed, failed));
    return failed == 0;
}

// Tells each destroy as it is made, and keeps its result in the record.
class DestroyReport : public DestroyObserver {
public:
    DestroyReport(Run& run, const CleanUpPlan& plan) : run_(run), plan_(plan) {}
    void Destroyed(const TokenObjectEntry& entry, CK_RV rv) override {
        const auto index = static_cast<std::size_t>(&entry - plan_.begin());
        ObjectRecord& object = run_.record.objects[index];
        object.result = rv == CKR_OK ? DestroyResult::kDestroyed : DestroyResult::kFailed;
        object.rv = rv;
        run_.report.Destroyed(run_.record, index);
    }
    void HeldBack(const TokenObjectEntry& certificate, const TokenObjectEntry& stayed) override {
        const auto index = static_cast<std::size_t>(&certificate - plan_.begin());
        ObjectRecord& object = run_.record.objects[index];
        object.result = DestroyResult::kHeldBack;
        object.heldBy = static_cast<std::size_t>(&stayed - plan_.begin());
        run_.report.Destroyed(run_.record, index);
    }

private:
    Run& run_;
    const CleanUpPlan& plan_;
};

// The token searched again: each destroyed object gone, each kept one still there. False
// when one is not, or the search failed.
bool CheckWhatWent(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform) {
    FailedCall failure;
    const int result = CheckWhatWent(cleanUp, platform, run.record, failure);
    if (result != kClearSuccess) {
        const FailedStep failed = DescribeFailedStep(result, failure, run.modules.LastErrorText(platform));
        run.report.Error(run.record,
                         Tr("searching the token again after the destroys: %s; what went is not known", {failed.why}));
        return false;
    }
    for (const ObjectRecord& object : run.record.objects) {
        const Words said = AfterWords(object);
        if (said.Empty()) continue;
        if (object.after == AfterCheck::kGone) {
            run.report.Say(said);
        } else {
            run.report.Error(run.record, said);
        }
    }
    return run.record.CountAfter(AfterCheck::kStillThere) == 0 && run.record.CountAfter(AfterCheck::kVanished) == 0;
}

// From the first destroy until the record is written, an interrupt waits
// (RunCleanCommand releases it): the token's changes are never left untold.
int DestroyPlanned(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform) {
    DestroyReport report(run, cleanUp.Plan());
    run.console.HoldInterrupts();
    cleanUp.CarryOut(&report, DestroyOrder::kCertificatesLast);
    const bool checked = CheckWhatWent(run, cleanUp, platform);
    const bool failed = run.record.Failed() > 0 || !checked;
    run.record.outcome = failed ? RunOutcome::kDestroyFailed : RunOutcome::kDestroyed;
    run.report.Say(DestroyedSummary(run.record));
    bool storeDone = true;
    if (run.options.store) {
        storeDone = RemoveStoreCopies(run);
    } else {
        SayStoreCopiesStay(run, false);
    }
    return !failed && storeDone ? kExitDone : kExitFailure;
}

// Each wrong PIN brings the token nearer its lock: its last try is used only where a person
// was told so first, and a PIN that the token's range refuses is never sent.
int LogIn(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform, PinRequest& request) {
    if (cleanUp.UserLoggedIn()) return kExitDone;
    Console& console = run.console;
    const TokenSummary& token = run.record.token;
    if (token.flags & CKF_USER_PIN_FINAL_TRY) {
        if (!console.Interactive() && !run.options.finalTry) return Fail(run, FinalTryFromPipeWords(), kExitPin);
        console.Tell(FinalTryWords().Shown() + "\n");
    } else if ((token.flags & CKF_USER_PIN_COUNT_LOW) && console.Interactive()) {
        console.Tell(PinCountLowWords().Shown() + "\n");
    }
    const bool pinPad = (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    if (pinPad) console.Tell(PinPadWords().Shown() + "\n");
    request.minLength = token.minPinLength;
    request.maxLength = token.maxPinLength;
    // A wrong PIN that spent the last try has locked the token: the record and the error say so.
    const int result = cleanUp.LogIn(pinPad, &run.record.token.flags);
    if (result == kClearSuccess) return kExitDone;
    if (result == kClearPinRejectedOrCancelled && cleanUp.Failure().function == nullptr) {
        return Fail(run, Tr("%s; nothing was changed", {PinRefusalWords(request)}), kExitPin);
    }
    return ReportFailure(run, result, cleanUp, platform, Tr("logging in"));
}

// A read of the objects' fingerprints that failed, before anything was destroyed.
int ReportReadFailure(Run& run, int result, const FailedCall& failure, TokenPlatform& platform) {
    const FailedStep failed = DescribeFailedStep(result, failure, run.modules.LastErrorText(platform));
    return Fail(run, Tr("%s: %s; nothing was changed", {Tr("reading the token's objects"), failed.why}), kExitFailure);
}

// Refuses, naming each change, when the objects read now are not those the saved plan read.
bool SameAsPlanned(Run& run, const std::vector<SeenObject>& now) {
    std::vector<SeenObject> planned;
    for (const SavedObject& saved : run.saved->objects) planned.push_back(saved.seen);
    run.record.changes = CompareObjects(planned, now);
    if (run.record.changes.empty()) return true;
    run.record.outcome = RunOutcome::kPlanChanged;
    for (const PlanChange& change : run.record.changes) run.report.Say(ChangeWords(change));
    const std::size_t count = run.record.changes.size();
    run.report.Error(run.record, TrPlural("the token changed since the plan was made (%s object differs); "
                                          "nothing was destroyed",
                                          "the token changed since the plan was made (%s objects differ); "
                                          "nothing was destroyed",
                                          count, {std::to_string(count)}));
    return false;
}

// --apply: the plan's decisions in place of the rule's, once the token holds what it read.
bool ApplySavedDecisions(Run& run, CleanUpRun& cleanUp) {
    if (!SameAsPlanned(run, SeenObjects(run.record.objects))) return false;
    TakeSavedDecisions(*run.saved, run.record.objects);
    for (std::size_t k = 0; k < run.record.objects.size(); ++k) cleanUp.Decide(k, run.record.objects[k].destroy);
    run.record.applied = true;
    run.report.Say(Tr("The token holds what the plan %s read: its decisions stand.", {run.options.apply}));
    return true;
}

// Read once more after the question, which may have waited long.
bool StillAsPlanned(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform) {
    std::vector<SeenObject> now;
    FailedCall failure;
    const int result = ObjectsOnToken(cleanUp, platform, now, failure);
    if (result != kClearSuccess) {
        ReportReadFailure(run, result, failure, platform);
        return false;
    }
    return SameAsPlanned(run, now);
}

// The plan, then a dry run's end, or the question and the destroys.
int PlanAndDestroy(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform) {
    // Each object in one call: on a card every call is a round trip.
    cleanUp.ReadEachObjectInOneCall();
    int result = cleanUp.BuildPlan(run.record.rule, true);
    if (result != kClearSuccess) return ReportPlanFailure(run, result, cleanUp, platform);
    std::size_t failed = kNoCertificate;
    result = RecordPlan(cleanUp, platform, run.record, failed);
    if (result != kClearSuccess) return ReportRecordFailure(run, result, cleanUp, platform, failed);
    result = FingerprintPlan(cleanUp, platform, run.record);
    if (result != kClearSuccess) return ReportReadFailure(run, result, FailedCall(), platform);
    run.record.planned = true;
    if (!run.options.alsoDestroy.empty()) {
        const AlsoDestroyChoice choice = ChooseAlsoDestroyed(run.record, run.options.alsoDestroy);
        if (choice.refusal != AlsoDestroyRefusal::kNone) {
            return Fail(run, AlsoDestroyRefusalWords(run.record, choice), kExitUsage);
        }
        for (std::size_t index : choice.objects) {
            MarkNamedByUser(run.record.objects[index]);
            cleanUp.Decide(index, true);
        }
    }
    if (run.saved != nullptr && !ApplySavedDecisions(run, cleanUp)) return kExitFailure;
    // A store that --store was to clear and that cannot be read fails the run, after the token's work.
    const int storeStatus = LookForStoreCopies(run, cleanUp) || !run.options.store ? kExitDone : kExitFailure;
    const std::vector<PlanSection> sections = GroupPlan(run.record.objects);
    run.report.Plan(run.record, sections);
    SayWhatCanBeSaved(run.report, run.record, run.options);

    const std::size_t count = run.record.ToDestroy();
    if (run.options.dryRun) {
        run.record.outcome = RunOutcome::kDryRun;
        run.report.Say(Tr("Dry run: nothing was destroyed."));
        if (!run.options.store) SayStoreCopiesStay(run, true);
        return storeStatus;
    }
    if (count == 0) {
        run.record.outcome = RunOutcome::kNothingToDestroy;
        run.report.Say(Tr("Nothing to destroy."));
        return kExitDone;
    }
    if (!run.options.yes) {
        run.report.GoingOnTheTerminal(run.record, sections);
        if (!run.report.Ask(DestroyQuestion(run.record, sections))) {
            run.record.outcome = RunOutcome::kDeclined;
            run.report.Say(Tr("Nothing was destroyed."));
            return kExitDone;
        }
    }
    if (run.saved != nullptr && !StillAsPlanned(run, cleanUp, platform)) return kExitFailure;
    if (!SaveBeforeDestroying(run.report, run.record, run.options, cleanUp, platform)) return kExitFailure;
    const int status = DestroyPlanned(run, cleanUp, platform);
    return status != kExitDone ? status : storeStatus;
}

int CleanToken(Run& run, CleanUpRun& cleanUp, TokenPlatform& platform, PinRequest& request) {
    const TokenSummary& token = run.record.token;
    run.record.tokenUri = FormatTokenUri(UriFieldsOf(token));
    run.report.Say(Tr("Token %s", {DescribeToken(token)}));
    if (token.flags & CKF_USER_PIN_LOCKED) {
        return Fail(run, Tr("the token's user PIN is locked; nothing was changed"), kExitPin);
    }
    // A backup that cannot be put back on this token is refused before a PIN is asked for.
    const bool restoring = !run.options.restore.empty();
    BackupManifest backup;
    if (restoring) {
        const int status = ReadBackupForToken(run.report, run.record, run.options, platform, backup);
        if (status != kExitDone) return status;
    }
    // Before the PIN: a try of the PIN is not spent on a token the plan is not for.
    if (run.saved != nullptr && !SameToken(run.saved->token, token)) {
        return Fail(run, Tr("the plan %s is for token %s, not this one; nothing was changed",
                            {run.options.apply, DescribeToken(run.saved->token)}),
                    kExitFailure);
    }
    // A plan alone needs no right to write, and a read-only session cannot destroy by mistake.
    int result = cleanUp.OpenSession(token.slot, !run.options.dryRun);
    if (result != kClearSuccess) return ReportFailure(run, result, cleanUp, platform, Tr("opening a session"));

    // Private objects show only after a login, and a plan without a private certificate
    // would take the keys it claims for unclaimed: every token with a user PIN is logged in to.
    if (token.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED)) {
        result = LogIn(run, cleanUp, platform, request);
        if (result != kExitDone) return result;
    }
    if (restoring) return RestoreBackup(run.report, run.console, run.record, run.options, cleanUp, backup);
    return PlanAndDestroy(run, cleanUp, platform);
}

int RunOnModule(Run& run, const std::string& modulePath) {
    // Nobody could say yes: stop before a PIN is read, since each wrong one counts toward
    // locking the token.
    const Options& options = run.options;
    if (!options.listTokens && !options.dryRun && !options.yes && !run.console.Interactive()) {
        return Fail(run, NoOneToConfirmWords(), kExitUsage);
    }
    PinRequest request;
    const std::unique_ptr<TokenPlatform> owned = run.modules.MakePlatform(modulePath, run.console, request);
    TokenPlatform& platform = *owned;
    CleanUpRun cleanUp(platform);
    int result = cleanUp.LoadModule();
    if (result != kClearSuccess) {
        if (cleanUp.Failure().function != nullptr) {
            return ReportFailure(run, result, cleanUp, platform, Tr("module %s", {modulePath}));
        }
        return Fail(run,
                    Tr("cannot load the PKCS#11 module %s: %s",
                       {modulePath, run.modules.LastErrorText(platform)}),
                    kExitFailure);
    }

    std::vector<TokenSummary>& tokens = run.record.tokens;
    const char* failedFunction = nullptr;
    const CK_RV rv = ReadTokens(cleanUp.Module(), tokens, failedFunction);
    if (rv != CKR_OK) return Fail(run, Tr("listing the tokens: %s", {DescribeFailedCall(failedFunction, rv)}), kExitFailure);
    if (options.listTokens) {
        run.record.outcome = RunOutcome::kTokensListed;
        run.report.SayText(tokens.empty() ? Tr("No token is present.").Shown() + "\n" : FormatTokenList(tokens));
        return kExitDone;
    }
    const TokenChoice choice = ChooseToken(tokens, options);
    if (choice.outcome != ChoiceOutcome::kChosen) {
        run.report.Error(run.record, Tr("%s; nothing was changed", {ChoiceError(choice, tokens, options)}));
        if (!tokens.empty()) run.console.Write(Stream::kErr, FormatTokenList(tokens));
        return kExitUsage;
    }
    run.record.tokenChosen = true;
    run.record.token = tokens[choice.index];
    // The record lists the tokens only when it was asked to, or could not choose one.
    tokens.clear();
    return CleanToken(run, cleanUp, platform, request);
}

// An interrupt that waited for the destroys ends the run: said, and in the record with the
// status that the program ends with for it.
int EndForInterrupt(Run& run, int status) {
    const HeldInterrupt interrupt = run.console.TakeInterrupt();
    if (interrupt.name.empty()) return status;
    run.record.outcome = RunOutcome::kInterrupted;
    run.record.interrupt = interrupt.name;
    run.report.Error(run.record, run.options.restore.empty()
                                     ? Tr("interrupted by %s: every destroy was finished and told first", {interrupt.name})
                                     : Tr("interrupted by %s: every object put back was finished and told first",
                                          {interrupt.name}));
    return static_cast<int>(interrupt.exitStatus);
}

// The record as JSON once the module is released: everything the run did is in it, and the
// status that the program ends with, a lost stream's failure included.
int Finish(Run& run, int status) {
    status = EndForInterrupt(run, status);
    const Words lost = FailedWriteWords(run.console);
    if (!lost.Empty()) {
        if (run.record.error.empty()) run.record.error = lost.English();
        if (status == kExitDone) status = kExitFailure;
    }
    run.record.exitStatus = static_cast<unsigned long>(status);
    if (run.options.json) run.console.Write(Stream::kOut, JsonText(RecordJson(run.record, VELKOR_VERSION)));
    return TellFailedWrites(run.console, status);
}

}  // namespace

int RunCleanCommand(const Options& options, const CommandSystem& system) {
    TextReport report(*system.console, options);
    Run run{*system.console, *system.modules, system.store.get(), options, report, RunRecord()};
    run.record.rule = options.rule;
    run.record.dryRun = options.dryRun;
    if (options.store && run.store == nullptr) return Finish(run, Fail(run, NoWindowsStoreText(), kExitUsage));
    SavedPlan saved;
    if (!options.apply.empty()) {
        std::string text;
        Words why = Tr("it cannot be read");
        Words readError;  // the plan's own words say it well enough
        if (!ReadWholeFile(options.apply, text, readError) || !ReadSavedPlan(text, saved, why)) {
            return Finish(run, Fail(run, Tr("the plan %s is refused: %s", {options.apply, why}), kExitUsage));
        }
        run.saved = &saved;
        run.record.rule = saved.rule;
        run.record.planFile = options.apply;
        run.record.planFingerprint = saved.fingerprint;
    }
    std::string modulePath = options.module;
    if (modulePath.empty()) {
        const Words problem = run.modules.DefaultModuleProblem();
        if (!problem.Empty()) return Finish(run, Fail(run, problem, kExitUsage));
        modulePath = run.modules.DefaultModule();
    }
    const int status = Finish(run, RunOnModule(run, modulePath));
    run.console.ReleaseInterrupts();
    return status;
}
