#include "host/CleanCommand.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "host/CkrNames.h"
#include "host/PlanTable.h"
#include "host/TextTable.h"
#include "host/TokenChoice.h"
#include "token/CleanUpRun.h"
#include "token/posix/PosixPinPrompt.h"
#include "token/posix/PosixTokenPlatform.h"

namespace {

// Longer labels exist only in theory; such a label is shown empty.
constexpr CK_ULONG kMaxLabelLength = 4096;

void Error(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "velkor-clean: %s\n", text.c_str());
}

void Say(const std::string& text) { std::fputs(text.c_str(), stdout); }

// The POSIX platform as the command line needs it: an English PIN prompt, and none of the
// Windows tool's own messages, since every failure is told here in words of its own.
class CommandLinePlatform : public PosixTokenPlatform {
public:
    using PosixTokenPlatform::PosixTokenPlatform;
    // Set before the session opens, which is when the prompt is made.
    void SetPinPrompt(std::string text) { pinPrompt_ = std::move(text); }
    std::unique_ptr<PinPrompt> CreatePinPrompt() override {
        return std::unique_ptr<PinPrompt>(new (std::nothrow) PosixPinPrompt(STDIN_FILENO, stderr, pinPrompt_.c_str()));
    }
    void ShowMessage(const char*) override {}

private:
    std::string pinPrompt_ = "PIN: ";
};

// The run's own verdict on the PIN: rejected or locked by C_Login (a missing PIN has no failed call).
bool IsPinRejected(int result, const FailedCall& failure) {
    return (result == kClearPinRejectedOrCancelled || result == kClearPinLocked) && failure.function != nullptr;
}

const char* PinMeaning(CK_RV rv) {
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return "the PIN is wrong";
    case CKR_PIN_LEN_RANGE:
        return "the PIN is too short or too long";
    default:
        return "the PIN is locked";
    }
}

// A step of the run that failed, in words: the Cryptoki call when one failed, else what the
// core or the loader knows. The exit status to end with.
int ReportFailure(int result, const CleanUpRun& run, const PosixTokenPlatform& platform, const std::string& step) {
    const FailedCall& failure = run.Failure();
    std::string text = step + ": ";
    if (failure.function != nullptr) {
        text += DescribeFailedCall(failure.function, failure.rv);
        if (IsPinRejected(result, failure)) text += std::string(": ") + PinMeaning(failure.rv);
    } else if (result == kClearOutOfMemory) {
        text += "out of memory";
    } else if (result == kClearUnexplainedFailure) {
        text += "the module's answers do not add up";
    } else if (!platform.LastErrorText().empty()) {
        text += platform.LastErrorText();
    } else {
        text += "failed (" + std::to_string(result) + ")";
    }
    Error(text + "; nothing was changed");
    return IsPinRejected(result, failure) ? kExitPin : kExitFailure;
}

// The label, and in the same call the class of an object whose class and ID the plan could
// not read together (a data object without an ID, say), so that the table can name it.
std::string ReadLabel(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                      CK_OBJECT_CLASS& objectClass) {
    char buffer[256];
    CK_OBJECT_CLASS classValue = 0;
    CK_ATTRIBUTE attributes[2] = {{CKA_LABEL, buffer, sizeof buffer}, {CKA_CLASS, &classValue, sizeof classValue}};
    const CK_ULONG count = objectClass == kClassUnreadable ? 2 : 1;
    const CK_RV rv = module.C_GetAttributeValue(session, object, attributes, count);
    // Each attribute answers for itself: one that is missing or too long does not spoil the other.
    if (count == 2 && (rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL) &&
        attributes[1].ulValueLen == sizeof classValue) {
        objectClass = classValue;
    }
    CK_ATTRIBUTE& label = attributes[0];
    if (rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID) {
        return label.ulValueLen <= sizeof buffer ? std::string(buffer, label.ulValueLen) : "";
    }
    if (rv != CKR_BUFFER_TOO_SMALL) return "";
    // Only a label longer than the buffer costs two more calls: its length, then its bytes.
    label = {CKA_LABEL, nullptr, 0};
    if (module.C_GetAttributeValue(session, object, &label, 1) != CKR_OK || label.ulValueLen > kMaxLabelLength) {
        return "";
    }
    std::string value(label.ulValueLen, '\0');
    label.pValue = &value[0];
    if (module.C_GetAttributeValue(session, object, &label, 1) != CKR_OK || label.ulValueLen > value.size()) return "";
    value.resize(label.ulValueLen);
    return value;
}

std::vector<PlanRow> RowsOf(CleanUpRun& run, TokenPlatform& platform) {
    std::vector<PlanRow> rows;
    for (const TokenObjectEntry& entry : run.Plan()) {
        PlanRow row;
        row.objectClass = entry.ulClass;
        if (entry.pId) row.id.assign(reinterpret_cast<const char*>(entry.pId.get()), entry.ulIdLen);
        row.label = ReadLabel(run.Module(), run.Session(), entry.hObject, row.objectClass);
        if (entry.pCertContext) {
            row.certificate = true;
            row.commonName = entry.pszNameKey.get();
            if (!row.commonName.empty() && row.commonName.back() == '|') row.commonName.pop_back();
            row.notAfter = platform.CertificateNotAfter(entry.pCertContext.get());
        }
        row.destroy = entry.bDestroy;
        row.reason = entry.eReason;
        row.certificateIndex = entry.nCertificate;
        rows.push_back(std::move(row));
    }
    return rows;
}

enum class Consent { kYes, kNo, kNoTerminal };

// A line from the terminal, byte by byte so that nothing past it is taken from the input.
std::string ReadAnswer() {
    std::string answer;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == '\n') return answer;
        answer += byte;
    }
}

Consent AskToDestroy(std::size_t count, bool yes) {
    if (yes) return Consent::kYes;
    // A PIN from a pipe means stdin is no terminal: nobody could have said yes.
    if (!isatty(STDIN_FILENO)) return Consent::kNoTerminal;
    std::fflush(stdout);
    std::fprintf(stderr, "Destroy %s? [y/N] ", CountOf(count, "object").c_str());
    std::fflush(stderr);
    std::string word;
    for (char c : ReadAnswer()) {
        if (c != ' ' && c != '\t' && c != '\r') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word == "y" || word == "yes" ? Consent::kYes : Consent::kNo;
}

std::string ObjectText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    std::string text = RowNumber(index) + " " + ClassName(row.objectClass);
    if (!row.id.empty()) text += " ID " + HexBytes(row.id);
    if (!row.label.empty()) text += " '" + Printable(row.label) + "'";
    return text;
}

// Tells each destroy as it is made.
class DestroyReport : public DestroyObserver {
public:
    DestroyReport(const std::vector<PlanRow>& rows, const CleanUpPlan& plan) : rows_(rows), plan_(plan) {}
    void Destroyed(const TokenObjectEntry& entry, CK_RV rv) override {
        const auto index = static_cast<std::size_t>(&entry - plan_.begin());
        if (rv == CKR_OK) {
            ++destroyed;
            Say("destroyed " + ObjectText(rows_, index) + "\n");
            std::fflush(stdout);
        } else {
            ++failed;
            Error(ObjectText(rows_, index) + " not destroyed: " + DescribeFailedCall("C_DestroyObject", rv));
        }
    }
    std::size_t destroyed = 0;
    std::size_t failed = 0;

private:
    const std::vector<PlanRow>& rows_;
    const CleanUpPlan& plan_;
};

int CleanToken(CleanUpRun& run, CommandLinePlatform& platform, const TokenSummary& token, const Options& options) {
    Say("Token " + DescribeToken(token) + "\n");
    if (token.flags & CKF_USER_PIN_LOCKED) {
        Error("the token's user PIN is locked; nothing was changed");
        return kExitPin;
    }
    // A PIN from a pipe needs no prompt, and a prompt without the line that a terminal
    // echoes would run into the next message.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    platform.SetPinPrompt(terminal ? "PIN for token '" + Printable(token.label) + "': " : "");
    int result = run.OpenSession(token.slot);
    if (result != kClearSuccess) return ReportFailure(result, run, platform, "opening a session");

    // Private objects show only after a login, and a plan without a private certificate
    // would take the keys it claims for unclaimed: every token with a user PIN is logged in to.
    if (token.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED)) {
        const bool pinPad = (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
        if (pinPad) std::fputs("Enter the PIN on the reader's PIN pad.\n", stderr);
        result = run.LogInIfNeeded(pinPad);
        if (result == kClearPinRejectedOrCancelled && run.Failure().function == nullptr) {
            if (terminal) std::fputs("\n", stderr);
            Error("no PIN was given; nothing was changed");
            return kExitFailure;
        }
        if (result != kClearSuccess) return ReportFailure(result, run, platform, "logging in");
    }

    result = run.BuildPlan();
    if (result != kClearSuccess) return ReportFailure(result, run, platform, "reading the token's objects");
    const std::vector<PlanRow> rows = RowsOf(run, platform);
    Say(FormatPlanTable(rows) + FormatPlanSummary(rows));

    if (options.dryRun) {
        Say("Dry run: nothing was destroyed.\n");
        return kExitDone;
    }
    const std::size_t count = run.ObjectsToDestroy();
    if (count == 0) {
        Say("Nothing to destroy.\n");
        return kExitDone;
    }
    switch (AskToDestroy(count, options.yes)) {
    case Consent::kNoTerminal:
        Error("standard input is no terminal to confirm on; to destroy " + CountOf(count, "object") +
              " without a question, run again with --yes. Nothing was destroyed.");
        return kExitUsage;
    case Consent::kNo:
        Say("Nothing was destroyed.\n");
        return kExitDone;
    case Consent::kYes:
        break;
    }

    DestroyReport report(rows, run.Plan());
    run.CarryOut(&report);
    std::string summary = "Destroyed ";
    if (report.failed == 0) {
        summary += CountOf(report.destroyed, "object");
    } else {
        summary += std::to_string(report.destroyed) + " of " + CountOf(count, "object") + "; " +
                   std::to_string(report.failed) + " failed";
    }
    Say(summary + "; " + std::to_string(rows.size() - count) + " kept.\n");
    return report.failed == 0 ? kExitDone : kExitFailure;
}

}  // namespace

int RunCleanCommand(const Options& options, const std::string& defaultModule) {
    std::string modulePath = options.module;
    if (modulePath.empty()) {
        if (access(defaultModule.c_str(), F_OK) != 0) {
            Error("no --module given, and p11-kit's proxy module " + defaultModule +
                  " is not installed (Debian package p11-kit-modules); name a PKCS#11 module with --module PATH");
            return kExitUsage;
        }
        modulePath = defaultModule;
    }

    CommandLinePlatform platform(modulePath);
    CleanUpRun run(platform);
    int result = run.LoadModule();
    if (result != kClearSuccess) {
        if (run.Failure().function != nullptr) return ReportFailure(result, run, platform, "module " + modulePath);
        Error("cannot load the PKCS#11 module " + modulePath + ": " + platform.LastErrorText());
        return kExitFailure;
    }

    std::vector<TokenSummary> tokens;
    const char* failedFunction = nullptr;
    const CK_RV rv = ReadTokens(run.Module(), tokens, failedFunction);
    if (rv != CKR_OK) {
        Error("listing the tokens: " + DescribeFailedCall(failedFunction, rv));
        return kExitFailure;
    }
    if (options.listTokens) {
        Say(tokens.empty() ? "No token is present.\n" : FormatTokenList(tokens));
        return kExitDone;
    }
    const TokenChoice choice = ChooseToken(tokens, options);
    if (choice.outcome != ChoiceOutcome::kChosen) {
        Error(ChoiceError(choice, tokens, options) + "; nothing was changed");
        if (!tokens.empty()) std::fputs(FormatTokenList(tokens).c_str(), stderr);
        return kExitUsage;
    }
    return CleanToken(run, platform, tokens[choice.index], options);
}
