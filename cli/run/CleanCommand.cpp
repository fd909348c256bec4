#include "cli/run/CleanCommand.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "cli/report/FailedCallText.h"
#include "cli/report/PlanJson.h"
#include "cli/report/PlanTable.h"
#include "cli/report/TextTable.h"
#include "cli/run/TokenChoice.h"
#include "cli/system/CommandSystem.h"
#include "token/CkrNames.h"
#include "token/CleanUpRun.h"
#include "token/ObjectLabel.h"

namespace {

// Where the run's words go. With --json, stdout holds the document alone, written at the
// end; the words a person reads go to stderr instead.
class RunOutput {
public:
    RunOutput(const CommandSystem& system, bool json)
        : console(*system.console), modules(*system.modules), store(system.store.get()), json_(json) {}
    bool Json() const { return json_; }
    void Say(const std::string& text) const { console.Write(json_ ? Stream::kErr : Stream::kOut, text); }
    void SayLine(const Words& line) const { Say(line.Shown() + "\n"); }
    // In the user's language for them, in English for the programs that read the document.
    void Error(const Words& text) {
        console.Write(Stream::kErr, "velkor-clean: " + text.Shown() + "\n");
        if (!document.contains("error")) document["error"] = text.English();
    }
    // The exit status, after the document when one is asked for.
    int Finish(int status) {
        if (json_) {
            document["exit_status"] = status;
            console.Write(Stream::kOut, JsonText(document));
        }
        return status;
    }
    Console& console;
    ModuleHost& modules;
    WindowsStore* store;  // null where the system has none
    nlohmann::json document = nlohmann::json::object();

private:
    bool json_;
};

// The run's own verdict on the PIN: rejected or locked by C_Login (a missing PIN has no failed call).
bool IsPinRejected(int result, const FailedCall& failure) {
    return (result == kClearPinRejectedOrCancelled || result == kClearPinLocked) && failure.function != nullptr;
}

Words PinMeaning(CK_RV rv) {
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return Tr("the PIN is wrong");
    case CKR_PIN_LEN_RANGE:
        return Tr("the PIN is too short or too long");
    default:
        return Tr("the PIN is locked");
    }
}

// A step of the run that failed, in words: the Cryptoki call when one failed, else what the
// core or the loader knows. The exit status to end with.
int ReportFailure(RunOutput& out, int result, const CleanUpRun& run, TokenPlatform& platform, const Words& step) {
    const FailedCall& failure = run.Failure();
    Words why;
    if (failure.function != nullptr) {
        why = DescribeFailedCall(failure.function, failure.rv);
        if (IsPinRejected(result, failure)) why = Tr("%s: %s", {why, PinMeaning(failure.rv)});
    } else if (result == kClearOutOfMemory) {
        why = Tr("out of memory");
    } else if (result == kClearUnexplainedFailure) {
        why = Tr("the module's answers do not add up");
    } else {
        why = out.modules.LastErrorText(platform);
        if (why.Empty()) why = Tr("failed (%s)", {std::to_string(result)});
    }
    out.Error(Tr("%s: %s; nothing was changed", {step, why}));
    return IsPinRejected(result, failure) ? kExitPin : kExitFailure;
}


// The object as the table names it: its class, ID and label.
PlanRow ObjectRow(CleanUpRun& run, const TokenObjectEntry& entry) {
    PlanRow row;
    row.objectClass = entry.ulClass;
    if (entry.pId) row.id.assign(reinterpret_cast<const char*>(entry.pId.get()), entry.ulIdLen);
    row.label = ReadLabel(run.Module(), run.Session(), entry.hObject, row.objectClass);
    return row;
}

std::vector<PlanRow> RowsOf(CleanUpRun& run) {
    std::vector<PlanRow> rows;
    for (const TokenObjectEntry& entry : run.Plan()) {
        PlanRow row = ObjectRow(run, entry);
        if (IsDecodedCertificate(entry)) {
            const CertificateReading& reading = entry.reading;
            row.certificate = true;
            // The whole name in UTF-8 on every system; the name key is the dialog's, in the
            // ANSI code page on Windows and cut at a comma.
            if (reading.hasCommonName) {
                row.commonName.assign(reinterpret_cast<const char*>(reading.commonName.Data()), reading.commonName.Size());
            }
            row.notBefore = reading.notBefore;
            row.notAfter = reading.notAfter;
        }
        row.destroy = entry.bDestroy;
        row.dialogDestroy = entry.bDialogDestroy;
        row.reason = entry.eReason;
        row.certificateIndex = entry.nCertificate;
        rows.push_back(std::move(row));
    }
    return rows;
}

// "#3 cert ID 01 'label'": the row, its class, its ID and label when it has them.
Words ObjectText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    Words text = Words(RowNumber(index) + " ") + ClassWords(row.objectClass);
    if (!row.id.empty()) text += Words(" ID " + HexBytes(row.id));
    if (!row.label.empty()) text += Tr(" '%s'", {Printable(row.label)});
    return text;
}

// Tells each destroy as it is made, and gives its result to the object's JSON entry.
class DestroyReport : public DestroyObserver {
public:
    DestroyReport(RunOutput& out, const std::vector<PlanRow>& rows, const CleanUpPlan& plan)
        : gone(rows.size(), false), out_(out), rows_(rows), plan_(plan) {}
    void Destroyed(const TokenObjectEntry& entry, CK_RV rv) override {
        const auto index = static_cast<std::size_t>(&entry - plan_.begin());
        if (rv == CKR_OK) {
            ++destroyed;
            gone[index] = true;
            out_.SayLine(Tr("destroyed %s", {ObjectText(rows_, index)}));
        } else {
            ++failed;
            out_.Error(Tr("%s not destroyed: %s", {ObjectText(rows_, index), DescribeFailedCall("C_DestroyObject", rv)}));
        }
        if (out_.Json()) out_.document["objects"][index]["result"] = rv == CKR_OK ? "destroyed" : DescribeRv(rv);
    }
    std::size_t destroyed = 0;
    std::size_t failed = 0;
    std::vector<bool> gone;  // by row: destroyed

private:
    RunOutput& out_;
    const std::vector<PlanRow>& rows_;
    const CleanUpPlan& plan_;
};

// The object whose reading ended the plan, by its row, class, ID and label.
Words FailedObjectText(CleanUpRun& run) {
    const PlanRow row = ObjectRow(run, run.Plan()[run.FailedObject()]);
    const Words id = row.id.empty() ? Tr("no ID") : Words("ID " + HexBytes(row.id));
    const Words label = row.label.empty() ? Tr("no label") : Tr("label '%s'", {Printable(row.label)});
    return Tr("object %s (%s, %s, %s)", {RowNumber(run.FailedObject()), ClassWords(row.objectClass), id, label});
}

int ReportPlanFailure(RunOutput& out, int result, CleanUpRun& run, TokenPlatform& platform) {
    if (run.FailedObject() >= run.Plan().Size()) {
        return ReportFailure(out, result, run, platform, Tr("reading the token's objects"));
    }
    const Words object = FailedObjectText(run);
    // Read whole, its value is no certificate the platform decodes.
    if (run.Failure().function == nullptr && run.Plan()[run.FailedObject()].ulClass == CKO_CERTIFICATE &&
        result != kClearOutOfMemory && result != kClearUnexplainedFailure) {
        out.Error(Tr("reading the token's objects: %s is a certificate that does not decode (%s); nothing was changed",
                     {object, out.modules.LastErrorText(platform)}));
        return kExitFailure;
    }
    return ReportFailure(out, result, run, platform, Tr("reading the token's objects, %s", {object}));
}

// The plan after the chosen rule: the Windows tool's own, or that rule made cautious.
int DecidePlan(RunOutput& out, CleanUpRun& run, TokenPlatform& platform, const Options& options) {
    const int result = run.BuildPlan(options.rule, true);
    return result == kClearSuccess ? kClearSuccess : ReportPlanFailure(out, result, run, platform);
}

void SayOutcome(RunOutput& out, const char* outcome, const Words& text) {
    out.document["outcome"] = outcome;
    out.SayLine(text);
}

// The question is answered on the terminal, so what a yes destroys shows there first,
// also when the plan went to a file or a pipe.
void ShowOnTheTerminal(RunOutput& out, const std::vector<PlanRow>& rows) {
    if (out.console.ShowsOnTerminal(out.Json() ? Stream::kErr : Stream::kOut)) return;
    std::string text = (out.Json() ? Tr("The plan went to standard error, which is no terminal. A yes destroys:")
                                   : Tr("The plan went to standard output, which is no terminal. A yes destroys:"))
                           .Shown() +
                       "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].destroy) text += "  " + ObjectText(rows, i).Shown() + "\n";
    }
    out.console.Tell(text);
}

// The system store's copies of each certificate that the plan destroys. A store that cannot
// be read is told, and the token's work goes on without it.
bool LookForStoreCopies(RunOutput& out, CleanUpRun& run, std::vector<PlanRow>& rows) {
    if (out.store == nullptr) return true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TokenObjectEntry& entry = run.Plan()[i];
        if (!rows[i].destroy || !IsDecodedCertificate(entry)) continue;
        Words error;
        if (!out.store->FindStoreCopies(entry.pCertContext.get(), rows[i].storeCopies, error)) {
            out.Error(Tr("%s; the copies of the token's certificates there are not known", {error}));
            return false;
        }
        rows[i].storeSearched = true;
    }
    return true;
}

// Without --store, the copies of the certificates that go (`gone`, by row) are named as staying.
void SayStoreCopiesStay(RunOutput& out, const std::vector<PlanRow>& rows, const std::vector<bool>& gone) {
    std::size_t copies = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) copies += gone[i] ? rows[i].storeCopies.size() : 0;
    if (copies == 0) return;
    out.SayLine(TrPlural("%s copy of these certificates stays in the Windows store; add --store to remove it",
                         "%s copies of these certificates stay in the Windows store; add --store to remove them",
                         copies, {std::to_string(copies)}));
}

// With --store, the copies of each certificate that is gone from the token. A copy of one
// that stays, or whose destroy failed, stays too. False when a copy could not be removed.
bool RemoveStoreCopies(RunOutput& out, const std::vector<PlanRow>& rows, const std::vector<bool>& gone) {
    std::size_t removed = 0, failed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t k = 0; gone[i] && k < rows[i].storeCopies.size(); ++k) {
            const StoreCopy& copy = rows[i].storeCopies[k];
            const Words name = Tr("the Windows store's copy %s of %s", {copy.sha1, RowNumber(i)});
            Words error;
            const bool done = out.store->RemoveStoreCopy(copy, error);
            if (done) {
                ++removed;
                out.SayLine(Tr("removed %s", {name}));
            } else {
                ++failed;
                out.Error(Tr("%s not removed: %s", {name, error}));
            }
            if (out.Json()) out.document["objects"][i]["store_copies"][k]["result"] = done ? "removed" : error.English();
        }
    }
    out.document["store_copies_removed"] = removed;
    out.document["store_copies_failed"] = failed;
    if (removed + failed > 0) {
        const Words text = failed == 0
                               ? TrPlural("Removed %s copy from the Windows store.",
                                          "Removed %s copies from the Windows store.", removed, {std::to_string(removed)})
                               : TrPlural("Removed %s copy from the Windows store; %s failed.",
                                          "Removed %s copies from the Windows store; %s failed.", removed,
                                          {std::to_string(removed), std::to_string(failed)});
        out.SayLine(text);
    }
    return failed == 0;
}

// From the first destroy until the record is written, an interrupt waits
// (RunCleanCommand releases it): the token's changes are never left untold.
int DestroyPlanned(RunOutput& out, CleanUpRun& run, const std::vector<PlanRow>& rows, const Options& options) {
    const std::size_t count = run.ObjectsToDestroy();
    DestroyReport report(out, rows, run.Plan());
    out.console.HoldInterrupts();
    run.CarryOut(&report);
    const std::string kept = std::to_string(rows.size() - count);
    const Words summary =
        report.failed == 0
            ? TrPlural("Destroyed %s object; %s kept.", "Destroyed %s objects; %s kept.", report.destroyed,
                       {std::to_string(report.destroyed), kept})
            : TrPlural("Destroyed %s of %s object; %s failed; %s kept.",
                       "Destroyed %s of %s objects; %s failed; %s kept.", count,
                       {std::to_string(report.destroyed), std::to_string(count), std::to_string(report.failed), kept});
    out.document["destroyed"] = report.destroyed;
    out.document["destroy_failed"] = report.failed;
    SayOutcome(out, report.failed == 0 ? "destroyed" : "destroy-failed", summary);
    bool storeDone = true;
    if (options.store) {
        storeDone = RemoveStoreCopies(out, rows, report.gone);
    } else {
        SayStoreCopiesStay(out, rows, report.gone);
    }
    return report.failed == 0 && storeDone ? kExitDone : kExitFailure;
}

Words PinRefusalText(const PinRequest& request) {
    switch (request.refusal) {
    case PinRefusal::kNone:
    case PinRefusal::kNoPin:
        return Tr("no PIN was given");
    case PinRefusal::kTooShort:
    case PinRefusal::kTooLong: {
        if (request.length > PinLine::kCapacity) {
            return Tr("the PIN is longer than %s bytes; it was not tried", {std::to_string(PinLine::kCapacity)});
        }
        const bool bounded = request.maxLength != 0 && request.maxLength != CK_UNAVAILABLE_INFORMATION;
        const std::string length = std::to_string(request.length);
        const std::string least = std::to_string(request.minLength);
        if (!bounded) {
            return TrPlural("the PIN has %s byte, and this token takes at least %s; it was not tried",
                            "the PIN has %s bytes, and this token takes at least %s; it was not tried", request.length,
                            {length, least});
        }
        return TrPlural("the PIN has %s byte, and this token takes %s to %s; it was not tried",
                        "the PIN has %s bytes, and this token takes %s to %s; it was not tried", request.length,
                        {length, least, std::to_string(request.maxLength)});
    }
    case PinRefusal::kNotEncodable:
        return Tr("the PIN holds a character that the system's code page cannot hold; it was not tried");
    case PinRefusal::kNotDecodable:
        return Tr("the PIN's line starts with a byte-order mark, but what follows is not in its encoding; it was not "
                  "tried");
    }
    return Tr("no PIN was given");
}

// Each wrong PIN brings the token nearer its lock: its last try is used only where a person
// was told so first, and a PIN that the token's range refuses is never sent.
int LogIn(RunOutput& out, CleanUpRun& run, TokenPlatform& platform, const TokenSummary& token,
          const Options& options, PinRequest& request) {
    if (run.UserLoggedIn()) return kExitDone;
    if (token.flags & CKF_USER_PIN_FINAL_TRY) {
        if (!out.console.Interactive() && !options.finalTry) {
            out.Error(Tr("one try left: a wrong PIN locks the token; the PIN would come from standard input, which is "
                         "no terminal, so no login was tried (add --final-try to use that try); nothing was changed"));
            return kExitPin;
        }
        out.console.Tell(Tr("one try left: a wrong PIN locks the token").Shown() + "\n");
    } else if ((token.flags & CKF_USER_PIN_COUNT_LOW) && out.console.Interactive()) {
        out.console.Tell(Tr("warning: a wrong PIN was given since the last right one; a few more lock the token").Shown() +
                        "\n");
    }
    const bool pinPad = (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    if (pinPad) out.console.Tell(Tr("Enter the PIN on the reader's PIN pad.").Shown() + "\n");
    request.minLength = token.minPinLength;
    request.maxLength = token.maxPinLength;
    const int result = run.LogIn(pinPad);
    if (result == kClearSuccess) return kExitDone;
    if (result == kClearPinRejectedOrCancelled && run.Failure().function == nullptr) {
        out.Error(Tr("%s; nothing was changed", {PinRefusalText(request)}));
        return kExitPin;
    }
    return ReportFailure(out, result, run, platform, Tr("logging in"));
}

int CleanToken(RunOutput& out, CleanUpRun& run, TokenPlatform& platform, const TokenSummary& token,
               const Options& options, PinRequest& request) {
    out.document["token"] = TokenJson(token);
    out.document["rule"] = options.rule == PlanRule::kCautious ? "safe" : "dialog";
    out.SayLine(Tr("Token %s", {DescribeToken(token)}));
    if (token.flags & CKF_USER_PIN_LOCKED) {
        out.Error(Tr("the token's user PIN is locked; nothing was changed"));
        return kExitPin;
    }
    // A plan alone needs no right to write, and a read-only session cannot destroy by mistake.
    int result = run.OpenSession(token.slot, !options.dryRun);
    if (result != kClearSuccess) return ReportFailure(out, result, run, platform, Tr("opening a session"));

    // Private objects show only after a login, and a plan without a private certificate
    // would take the keys it claims for unclaimed: every token with a user PIN is logged in to.
    if (token.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED)) {
        result = LogIn(out, run, platform, token, options, request);
        if (result != kExitDone) return result;
    }

    result = DecidePlan(out, run, platform, options);
    if (result != kClearSuccess) return result;
    std::vector<PlanRow> rows = RowsOf(run);
    // A store that --store was to clear and that cannot be read fails the run, after the token's work.
    const int storeStatus = LookForStoreCopies(out, run, rows) || !options.store ? kExitDone : kExitFailure;
    const std::size_t count = run.ObjectsToDestroy();
    out.document["objects"] = PlanObjectsJson(rows);
    out.document["to_destroy"] = count;
    out.document["to_keep"] = rows.size() - count;
    out.Say(FormatPlanTable(rows) + FormatPlanSummary(rows).Shown() + "\n");

    if (options.dryRun) {
        SayOutcome(out, "dry-run", Tr("Dry run: nothing was destroyed."));
        std::vector<bool> planned;
        for (const PlanRow& row : rows) planned.push_back(row.destroy);
        if (!options.store) SayStoreCopiesStay(out, rows, planned);
        return storeStatus;
    }
    if (count == 0) {
        SayOutcome(out, "nothing-to-destroy", Tr("Nothing to destroy."));
        return kExitDone;
    }
    if (!options.yes) ShowOnTheTerminal(out, rows);
    // The answer is y or yes in every language: the question says so.
    if (!options.yes && !out.console.Confirm(TrPlural("Destroy %s object? [y/N] ", "Destroy %s objects? [y/N] ", count,
                                                     {std::to_string(count)})
                                                .Shown())) {
        SayOutcome(out, "declined", Tr("Nothing was destroyed."));
        return kExitDone;
    }
    const int status = DestroyPlanned(out, run, rows, options);
    return status != kExitDone ? status : storeStatus;
}

int RunOnModule(RunOutput& out, const Options& options, const std::string& modulePath) {
    // Nobody could say yes: stop before a PIN is read, since each wrong one counts toward
    // locking the token.
    if (!options.listTokens && !options.dryRun && !options.yes && !out.console.Interactive()) {
        out.Error(Tr("standard input is no terminal to confirm on; run again with --dry-run to see the plan, or "
                     "with --yes to destroy without a question. Nothing was read or changed."));
        return kExitUsage;
    }
    PinRequest request;
    const std::unique_ptr<TokenPlatform> owned = out.modules.MakePlatform(modulePath, out.console, request);
    TokenPlatform& platform = *owned;
    CleanUpRun run(platform);
    int result = run.LoadModule();
    if (result != kClearSuccess) {
        if (run.Failure().function != nullptr) {
            return ReportFailure(out, result, run, platform, Tr("module %s", {modulePath}));
        }
        out.Error(Tr("cannot load the PKCS#11 module %s: %s", {modulePath, out.modules.LastErrorText(platform)}));
        return kExitFailure;
    }

    std::vector<TokenSummary> tokens;
    const char* failedFunction = nullptr;
    const CK_RV rv = ReadTokens(run.Module(), tokens, failedFunction);
    if (rv != CKR_OK) {
        out.Error(Tr("listing the tokens: %s", {DescribeFailedCall(failedFunction, rv)}));
        return kExitFailure;
    }
    if (options.listTokens) {
        out.document["tokens"] = TokenListJson(tokens);
        out.Say(tokens.empty() ? Tr("No token is present.").Shown() + "\n" : FormatTokenList(tokens));
        return kExitDone;
    }
    const TokenChoice choice = ChooseToken(tokens, options);
    if (choice.outcome != ChoiceOutcome::kChosen) {
        out.Error(Tr("%s; nothing was changed", {ChoiceError(choice, tokens, options)}));
        out.document["tokens"] = TokenListJson(tokens);
        if (!tokens.empty()) out.console.Write(Stream::kErr, FormatTokenList(tokens));
        return kExitUsage;
    }
    return CleanToken(out, run, platform, tokens[choice.index], options, request);
}

}  // namespace

int RunCleanCommand(const Options& options, const CommandSystem& system) {
    RunOutput out(system, options.json);
    if (options.store && out.store == nullptr) {
        out.Error(NoWindowsStoreText());
        return out.Finish(kExitUsage);
    }
    std::string modulePath = options.module;
    if (modulePath.empty()) {
        const Words problem = out.modules.DefaultModuleProblem();
        if (!problem.Empty()) {
            out.Error(problem);
            return out.Finish(kExitUsage);
        }
        modulePath = out.modules.DefaultModule();
    }
    // The document is written once the module is released: everything the run did is in it.
    const int status = out.Finish(RunOnModule(out, options, modulePath));
    out.console.ReleaseInterrupts();
    return status;
}
