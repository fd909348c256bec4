// velkor-clean as a person runs it, against real modules: SoftHSM2 as it comes (its free,
// uninitialised token always listed last), p11-kit's proxy with SoftHSM2 registered for a
// home folder of the test's own, and p11-kit's write-protected trust token. What stays on
// the token is read back with OpenSC's pkcs11-tool.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/PlanReading.h"
#include "tests/host/SoftHsmToken.h"
#include "token/Cryptoki.h"

using namespace hosttest;

namespace {

// Both alpha certificates are issued to this one subject, so the newer can supersede the older by
// name.
const char kAlpha[] = "/C=CN/O=Orvan Bank/CN=Alpha Tester";
// The newline ends the line that the tool reads as the PIN. A std::string rather than a char array
// lets Run take it as it is.
const std::string kPinLine = std::string(kUserPin) + "\n";

// The order is type, label, ID, while PlanLine keeps the ID before the label. Both are plain
// strings, so a swap would compile.
ListedObject Cert(const std::string& label, const std::string& id) { return {"cert", label, id}; }
// The two halves carry the same label and ID, so a row of the plan is told apart by its class as
// well.
std::vector<ListedObject> KeyPair(const std::string& label, const std::string& id) {
    return {{"privkey", label, id}, {"pubkey", label, id}};
}
// Sorting makes the expected list independent of the order in which the groups are written. Marked
// sorts the same way, so the two can be compared as text through Describe.
std::vector<ListedObject> Join(std::vector<std::vector<ListedObject>> groups) {
    std::vector<ListedObject> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    std::sort(all.begin(), all.end());
    return all;
}

// The objects of the plan's rows that `destroy` or not, as pkcs11-tool lists them.
std::vector<ListedObject> Marked(const std::vector<PlanRow>& rows, bool destroy) {
    std::vector<ListedObject> objects;
    for (const PlanRow& row : rows) {
        if (row.destroy == destroy) objects.push_back({row.classWord, row.label, row.id == "--" ? "" : row.id});
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

const PlanRow* Row(const std::vector<PlanRow>& rows, const std::string& type, const std::string& label) {
    for (const PlanRow& row : rows) {
        if (row.classWord == type && row.label == label) return &row;
    }
    return nullptr;
}

class VelkorCleanTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(token.Ready()) << "softhsm2-util could not initialise a token"; }

    // Runs the built velkor-clean with `arguments` (shell words), reading `typed` from a pipe,
    // with `environment` (assignments) and through `launcher` when they are set.
    // A sanitizer's finding must not pass for one of the tool's own exit statuses.
    CliRun Run(const std::string& arguments, const std::string& typed) {
        // The input goes through a file so that it needs no shell quoting, even when it is empty
        // or holds a newline. The temporary stream closes at the end of this statement, so the
        // bytes are on disk before the command starts.
        std::ofstream(token.Folder() + "/typed.txt", std::ios::binary) << typed;
        const std::string err = token.Folder() + "/stderr.txt";
        // The assignments stand before the launcher, so they reach the tool through it. A pipeline
        // ends with the status of its last command, here the tool and not cat. `arguments` is
        // pasted in unquoted, so a value with a space must bring its own quotes, as --token
        // 'System Trust' does.
        const CommandResult result = RunCommand("(cat " + token.Folder() + "/typed.txt | " + environment +
                                                " ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\""
                                                " UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " + launcher +
                                                " " VELKOR_CLEAN " " + arguments + " 2>" + err + ")");
        // Standard output comes back through RunCommand and standard error through the file, which
        // is why a test can check each on its own.
        return {result.status, result.output, FileText(err)};
    }

    // Two certificates of one holder, each on a key pair of its own, and a third key pair
    // that no certificate claims; a data object beside them.
    void FillRenewal() {
        // Three pairs make six objects; with two certificates and the data object the token holds
        // nine, of which the dialog rule destroys five and keeps four.
        for (const char* key : {"alpha1", "alpha2", "orphan"}) token.MakeKeyPair(key);
        // The same holder with 30 against 365 is what makes alpha-new the newest of its name and
        // alpha-old superseded.
        token.MakeCertificate("alpha-old", "alpha1", kAlpha, 30);
        token.MakeCertificate("alpha-new", "alpha2", kAlpha, 365);
        // A certificate claims a key pair by an equal ID: 01 joins alpha1 to alpha-old and 02
        // joins alpha2 to alpha-new. No certificate has 09, which leaves the orphan unclaimed.
        token.ImportKeyPair("alpha1", "01", "alpha1");
        token.ImportCertificate("alpha-old", "01", "alpha-old");
        token.ImportKeyPair("alpha2", "02", "alpha2");
        token.ImportCertificate("alpha-new", "02", "alpha-new");
        token.ImportKeyPair("orphan", "09", "orphan");
        token.ImportData("settings");
    }
    // The four objects that the dialog rule leaves of FillRenewal: the newer certificate, the pair
    // it claims and the data object. It must change together with FillRenewal.
    std::vector<ListedObject> RenewalKept() {
        return Join({{Cert("alpha-new", "02"), {"data", "settings", ""}}, KeyPair("alpha2", "02")});
    }
    // The other five: the superseded certificate, the pair that loses its claim with it, and the
    // pair that had none.
    std::vector<ListedObject> RenewalDestroyed() {
        return Join({{Cert("alpha-old", "01")}, KeyPair("alpha1", "01"), KeyPair("orphan", "09")});
    }

    // Each test gets a fixture object of its own, hence a token and a folder of its own, and no
    // test sees what another destroyed.
    SoftHsmToken token;
    // Shell assignments put before the command by each later Run; a test may change them between
    // two runs. Empty adds nothing.
    std::string environment;
    std::string launcher;
};

// ---- the plan, then the run

// Without --module the tool goes through p11-kit's proxy, which reads the registrations of
// the home folder: every module that the system registers is switched off there (a blank
// module line), and the test's SoftHSM2 is registered under the system's name for it.
// p11-kit reads no user configuration in a process of root's: as root, the tool runs in a
// mount namespace of its own (scripts/isolated) in which the test's folder stands in for
// the system's registrations, seen by nobody else.
struct ModuleCase {
    // Becomes the end of the test's name, so it has to be unique in its suite and made of letters
    // and digits.
    const char* name;
    bool proxy;
};

// GoogleTest finds this by the argument's namespace and prints the name of a failing case instead
// of its raw bytes.
void PrintTo(const ModuleCase& testCase, std::ostream* out) { *out << testCase.name; }

class PreviewThenRunTest : public VelkorCleanTest, public ::testing::WithParamInterface<ModuleCase> {
protected:
    // Prepares `arguments`, and for the proxy `environment` or `launcher`, so that the test body
    // is the same for both ways to the token.
    void SetUp() override {
        VelkorCleanTest::SetUp();
        if (!GetParam().proxy) {
            arguments = std::string("--rule dialog --module ") + VELKOR_SOFTHSM_MODULE;
            return;
        }
        ASSERT_EQ(0, access(VELKOR_P11KIT_PROXY, F_OK)) << "p11-kit's proxy is missing: " VELKOR_P11KIT_PROXY;
        const std::string home = token.Folder() + "/home";
        const std::string modules = home + "/.config/pkcs11/modules";
        // The folder has to exist before the module files are written and, as root, before it can
        // be mounted.
        ASSERT_EQ(0, RunCommand("mkdir -p " + modules).status);
        if (getuid() == 0) {
            const std::string empty = token.Folder() + "/empty";
            ASSERT_EQ(0, RunCommand("mkdir -p " + empty).status);
            // Run appends the tool's path and arguments after this text; `sh -c` takes the first
            // as $0 and the rest as $@, and exec starts them unchanged. The && chain keeps the
            // tool from starting when a mount fails, so it cannot fall back to the system's own
            // registrations.
            launcher = VELKOR_ISOLATED " /bin/sh -c 'mount --bind " + modules + " /usr/share/p11-kit/modules && "
                       "{ [ ! -d /etc/pkcs11 ] || mount --bind " + empty + " /etc/pkcs11; } && exec \"$0\" \"$@\"'";
        } else {
            // Writes a file of the same name for each module the system registers, since the
            // user's file is matched to the system's by name. A pattern that matches nothing stays
            // as literal text in the loop, which the -e test skips.
            ASSERT_EQ(0, RunCommand("for f in /usr/share/p11-kit/modules/*.module /etc/pkcs11/modules/*.module; do "
                                    "if [ -e \"$f\" ]; then echo 'module:' > " + modules +
                                    "/$(basename \"$f\"); fi; done").status);
            environment = "HOME=" + home + " XDG_CONFIG_HOME=" + home + "/.config";
        }
        // Checked before SoftHSM2 is registered: with everything switched off no token may show.
        // If one did, the later run with --yes could reach a token that is not the test's.
        const CliRun hidden = Run("--list-tokens", "");
        ASSERT_EQ("No token is present.\n", hidden.out) << "p11-kit did not take the test's configuration\n" << hidden.err;
        // From here on the proxy finds one module. As root this folder is the one mounted over the
        // system's, so the file shows there too; otherwise it replaces a blank one of the same
        // name.
        std::ofstream(modules + "/softhsm2.module") << "module: " VELKOR_SOFTHSM_MODULE "\n";
        // Without --module, which is what sends the tool to the proxy.
        arguments = "--rule dialog";
    }

    std::string arguments;
};

TEST_P(PreviewThenRunTest, DryRunChangesNothingAndTheRunDestroysExactlyWhatItMarked) {
    FillRenewal();
    const auto before = token.List();

    const CliRun preview = Run(arguments + " --dry-run", kPinLine);
    ASSERT_EQ(0, preview.status) << preview.out << preview.err;
    EXPECT_EQ(Describe(before), Describe(token.List()));
    EXPECT_NE(std::string::npos, preview.out.find("Token 'velkor'")) << preview.out;
    EXPECT_NE(std::string::npos, OneLine(preview.out).find("Would destroy 5 of 9 objects: certificate alpha-old (Alpha "
                                                           "Tester, until "))
        << preview.out;
    const std::vector<PlanRow> rows = PlanRows(preview.out);
    ASSERT_EQ(9u, rows.size()) << preview.out;
    EXPECT_EQ(Describe(RenewalDestroyed()), Describe(Marked(rows, true)));
    EXPECT_EQ(Describe(RenewalKept()), Describe(Marked(rows, false)));
    // The reasons name the certificates that they mean; a key that goes with its certificate
    // stands under it.
    const PlanRow* newest = Row(rows, "cert", "alpha-new");
    const PlanRow* older = Row(rows, "cert", "alpha-old");
    const PlanRow* key = Row(rows, "privkey", "alpha2");
    const PlanRow* olderKey = Row(rows, "privkey", "alpha1");
    ASSERT_TRUE(newest && older && key && olderKey) << preview.out;
    EXPECT_EQ("newest of its name", newest->reason);
    EXPECT_EQ("superseded by alpha-new", older->reason);
    EXPECT_EQ("key of alpha-new", key->reason);
    EXPECT_EQ("goes with its certificate", olderKey->reason);
    EXPECT_TRUE(olderKey->underCertificate && olderKey == older + 1) << preview.out;

    const CliRun run = Run(arguments + " --yes", kPinLine);
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(Describe(Marked(rows, false)), Describe(token.List()));
    EXPECT_NE(std::string::npos, run.out.find("destroyed cert 01 'alpha-old'\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("5 destroyed, 0 failed; 4 remain.\n")) << run.out;
    // Nothing but the prompt for the PIN, which the pipe gave.
    EXPECT_EQ("User PIN, one line of standard input (no terminal: what is typed may show):\n", run.err);
}

INSTANTIATE_TEST_SUITE_P(Modules, PreviewThenRunTest,
                         ::testing::Values(ModuleCase{"SoftHsmAsItComes", false}, ModuleCase{"P11KitProxy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- which token

TEST_F(VelkorCleanTest, OfTwoTokensOnlyTheNamedOneChanges) {
    // Both tokens are filled alike, so the one list `before` serves to check either of them.
    FillRenewal();
    ASSERT_TRUE(token.AddToken("second"));
    FillRenewal();
    const auto before = token.List();
    const std::string module = std::string("--module ") + VELKOR_SOFTHSM_MODULE;

    const CliRun unnamed = Run(module + " --yes", kPinLine);
    EXPECT_EQ(2, unnamed.status) << unnamed.out << unnamed.err;
    EXPECT_NE(std::string::npos, unnamed.err.find("several tokens could be meant")) << unnamed.err;
    // The spaces around the label match a cell of the token table, not a word that merely contains
    // it.
    EXPECT_NE(std::string::npos, unnamed.err.find(" velkor ")) << unnamed.err;
    EXPECT_NE(std::string::npos, unnamed.err.find(" second ")) << unnamed.err;
    EXPECT_EQ(Describe(before), Describe(token.List()));
    // List reads the token in use, so each token is selected in turn to show that the refused run
    // touched neither.
    token.UseToken("velkor");
    EXPECT_EQ(Describe(before), Describe(token.List()));

    const CliRun named = Run(module + " --rule dialog --token second --yes", kPinLine);
    EXPECT_EQ(0, named.status) << named.out << named.err;
    // Still reads velkor, the token that was not named; the next step turns to the one that was.
    EXPECT_EQ(Describe(before), Describe(token.List()));
    token.UseToken("second");
    EXPECT_EQ(Describe(RenewalKept()), Describe(token.List()));
}

// The token list, and a token that is listed but never taken on its own.
struct TokenCase {
    const char* name;
    std::string arguments;
    int status;
    // Each part is looked for on its own, in any order, and an empty list checks nothing.
    std::vector<std::string> out;  // parts of stdout
    std::vector<std::string> err;  // parts of stderr
};

void PrintTo(const TokenCase& testCase, std::ostream* out) { *out << testCase.name; }

class TokenTest : public VelkorCleanTest, public ::testing::WithParamInterface<TokenCase> {};

// The token is filled first even for cases about the trust module, so that the comparison at the
// end has something to lose.
TEST_P(TokenTest, ListsOrRefusesAndChangesNothing) {
    FillRenewal();
    const auto before = token.List();
    const CliRun run = Run(GetParam().arguments, kPinLine);
    EXPECT_EQ(GetParam().status, run.status) << run.out << run.err;
    for (const std::string& part : GetParam().out) EXPECT_NE(std::string::npos, run.out.find(part)) << run.out;
    for (const std::string& part : GetParam().err) EXPECT_NE(std::string::npos, run.err.find(part)) << run.err;
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

const std::string kSoftHsm = std::string("--module ") + VELKOR_SOFTHSM_MODULE;
const std::string kTrust = std::string("--module ") + VELKOR_P11KIT_TRUST;

// The expected table rows are cut where the serial number stands, because it differs with each
// token made. The column widths around it are still checked, through the spaces in each part.
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenTest,
    ::testing::Values(
        TokenCase{"ListShowsTheFreeTokenToo",
                  kSoftHsm + " --list-tokens",
                  0,
                  {"  LABEL   MANUFACTURER     MODEL       SERIAL            INITIALISED  LOGIN  NOTES  URI\n",
                   "  velkor  SoftHSM project  SoftHSM v2  ", "  yes          yes           pkcs11:",
                   "          SoftHSM project  SoftHSM v2                    no           yes           pkcs11:",
                   "pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=", ";token=velkor\n"},
                  {}},
        TokenCase{"TrustTokenIsListedAsWriteProtected",
                  kTrust + " --list-tokens",
                  0,
                  {"System Trust", "write-protected"},
                  {}},
        TokenCase{"TrustTokenIsNeverTakenOnItsOwn",
                  kTrust + " --dry-run",
                  2,
                  {},
                  {"no initialised, writable token is present", "System Trust"}},
        TokenCase{"NamedTrustTokenIsRefused",
                  kTrust + " --token 'System Trust' --dry-run",
                  2,
                  {},
                  {"is write-protected: nothing on it can be destroyed"}},
        TokenCase{"NoSuchLabel", kSoftHsm + " --token nosuch --yes", 2, {}, {"no token is labelled 'nosuch'", " velkor "}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- failures: nothing changes, and the exit status and the message say why

struct FailureCase {
    const char* name;
    std::string arguments;  // {folder}, here and in the message, stands for the test's folder
    // An empty text means the pipe ends at once, without even an empty line.
    std::string typed;
    int status;
    std::string message;  // a part of stderr
};

void PrintTo(const FailureCase& testCase, std::ostream* out) { *out << testCase.name; }

class FailureTest : public VelkorCleanTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ChangesNothing) {
    FillRenewal();
    const auto before = token.List();
    const auto inFolder = [this](std::string text) {
        // Replaces each occurrence, as in the message of ModuleNoLibrary, which names the path
        // twice. The 8 below is the length of "{folder}".
        for (std::size_t at = text.find("{folder}"); at != std::string::npos; at = text.find("{folder}", at)) {
            text.replace(at, 8, token.Folder());
        }
        return text;
    };
    const CliRun run = Run(inFolder(GetParam().arguments), GetParam().typed);
    EXPECT_EQ(GetParam().status, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find(inFolder(GetParam().message))) << run.err;
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

// The statuses group the causes: 3 for a PIN that is missing, wrong or of the wrong length, 2 for
// a command line that cannot be carried out, 1 for a module that does not load. "654321" has a
// valid length and so reaches C_Login, while "12" stops at the minimum of 4.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"WrongPin", kSoftHsm + " --dry-run", "654321\n", 3, "logging in: C_Login failed: CKR_PIN_INCORRECT (0xA0): the PIN is wrong"},
        // SoftHSM2's range, as its token reports it: the PIN is never sent.
        FailureCase{"PinShorterThanTheMinimum", kSoftHsm + " --yes", "12\n", 3,
                    "the PIN has 2 bytes, and this token takes 4 to 255; it was not tried"},
        FailureCase{"NoPin", kSoftHsm + " --yes", "", 3, "no PIN was given; nothing was changed"},
        FailureCase{"NoTerminalAndNoYes", kSoftHsm, kPinLine, 2, "run again with --dry-run to see the plan, or with "
                    "--yes to destroy without a question. Nothing was read or changed."},
        FailureCase{"ModuleAsAnArgument", VELKOR_SOFTHSM_MODULE, kPinLine, 2, "a module is named with --module PATH"},
        FailureCase{"UnknownOption", kSoftHsm + " --force", kPinLine, 2, "unknown option '--force'"},
        FailureCase{"ModuleMissing", "--module {folder}/libnone.so --dry-run", kPinLine, 1,
                    "libnone.so: cannot open shared object file: No such file or directory"},
        FailureCase{"ModuleNoLibrary", "--module {folder}/softhsm2.conf --dry-run", kPinLine, 1,
                    "cannot load the PKCS#11 module {folder}/softhsm2.conf: {folder}/softhsm2.conf: "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- on a terminal

// script(1) gives the tool a pseudo-terminal: the PIN is typed once its prompt shows and is
// never echoed; the answer is typed once the question shows.
struct AnswerCase {
    const char* name;
    // Typed with a newline added by the test, so "" is the Enter key alone and must count as no.
    std::string answer;
    bool destroyed;
    std::string said;
};

void PrintTo(const AnswerCase& testCase, std::ostream* out) { *out << testCase.name; }

class TerminalTest : public VelkorCleanTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(TerminalTest, AsksBeforeDestroying) {
    FillRenewal();
    const auto before = token.List();
    const std::string screen = token.Folder() + "/screen.txt";
    const auto waitFor = [&screen](const std::string& text) {
        return "for i in $(seq 300); do grep -qF '" + text + "' " + screen + " 2>/dev/null && break; sleep 0.1; done; ";
    };
    const CommandResult run = RunCommand("(" + waitFor("User PIN: ") + "printf '" + kUserPin + "\\n'; " +
                                         waitFor("[y/N]") + "printf '" + GetParam().answer + "\\n'; " +
                                         // Open until the answer is taken: the end of input would answer too.
                                         waitFor(GetParam().said) + ") | "
                                         "script -qec '" VELKOR_CLEAN " --rule dialog --module " VELKOR_SOFTHSM_MODULE "' /dev/null > " +
                                         screen + "; echo \"status $?\"; cat " + screen);
    EXPECT_NE(std::string::npos, run.output.find("status 0")) << run.output;
    EXPECT_NE(std::string::npos, OneLine(run.output).find("Destroy 5 objects on token 'velkor' (certificate alpha-old "))
        << run.output;
    EXPECT_NE(std::string::npos, run.output.find(GetParam().said)) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find(kUserPin)) << run.output;
    EXPECT_EQ(Describe(GetParam().destroyed ? RenewalKept() : before), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(Answers, TerminalTest,
                         ::testing::Values(AnswerCase{"Yes", "y", true, "5 destroyed, 0 failed; 4 remain."},
                                           AnswerCase{"No", "n", false, "Nothing was destroyed."},
                                           AnswerCase{"JustEnter", "", false, "Nothing was destroyed."}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a destroy that fails

// Imports a certificate that SoftHSM2 refuses to destroy (CKA_DESTROYABLE false, which can
// only be given when the object is made), through the module itself.
void ImportUndestroyableCertificate(const std::string& der, const std::string& id, const std::string& label) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, certificate);
    unsigned char* subject = nullptr;
    const int subjectLength = i2d_X509_NAME(X509_get_subject_name(certificate), &subject);
    X509_free(certificate);
    ASSERT_GT(subjectLength, 0);

    LoadedSoftHsm module;
    CK_FUNCTION_LIST* functions = module.Functions();
    ASSERT_NE(nullptr, functions);
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(CKR_OK, functions->C_GetSlotList(CK_TRUE, slots, &count));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK, functions->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session));
    std::string pin = kUserPin;
    ASSERT_EQ(CKR_OK, functions->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(&pin[0]), pin.size()));

    constexpr CK_ATTRIBUTE_TYPE kSubject = 0x101;
    constexpr CK_ATTRIBUTE_TYPE kDestroyable = 0x172;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ULONG certificateType = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    std::string value = der;
    std::string idBytes(1, static_cast<char>(std::stoi(id, nullptr, 16)));
    std::string labelText = label;
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &objectClass, sizeof objectClass},
        {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
        {CKA_TOKEN, &yes, 1},
        {CKA_VALUE, &value[0], value.size()},
        {kSubject, subject, static_cast<CK_ULONG>(subjectLength)},
        {CKA_ID, &idBytes[0], idBytes.size()},
        {CKA_LABEL, &labelText[0], labelText.size()},
        {kDestroyable, &no, 1},
    };
    CK_OBJECT_HANDLE object = 0;
    const CK_RV rv = functions->C_CreateObject(session, attributes, 8, &object);
    OPENSSL_free(subject);
    ASSERT_EQ(CKR_OK, rv);
}

// The plan in the locale's language on a token nobody here wrote, its rows the same objects
// with the same decisions; its JSON document the same in both languages, but for the clock
// that the rule judged by.
TEST_F(VelkorCleanTest, ThePlanFollowsTheLocaleAndTheDocumentStaysTheSame) {
    FillRenewal();
    const auto before = token.List();
    environment = "LC_ALL=zh_CN.UTF-8";
    const CliRun chinese = Run(kSoftHsm + " --rule dialog --dry-run", kPinLine);
    EXPECT_EQ(0, chinese.status) << chinese.err;
    for (const char* text : {"令牌“velkor”", "试运行：未删除任何对象。"}) {
        EXPECT_NE(std::string::npos, chinese.out.find(text)) << text << " in\n" << chinese.out;
    }
    const std::vector<PlanRow> chineseRows = PlanRows(chinese.out);
    ASSERT_FALSE(chineseRows.empty()) << chinese.out;
    EXPECT_EQ("证书", chineseRows[0].classWord) << chinese.out;
    const CliRun chineseJson = Run(kSoftHsm + " --rule dialog --dry-run --json", kPinLine);
    environment = "LC_ALL=C.UTF-8";
    const CliRun english = Run(kSoftHsm + " --rule dialog --dry-run", kPinLine);
    EXPECT_NE(std::string::npos, english.out.find("Dry run: nothing was destroyed.")) << english.out;
    const std::vector<PlanRow> englishRows = PlanRows(english.out);
    ASSERT_EQ(englishRows.size(), chineseRows.size()) << english.out << chinese.out;
    for (std::size_t k = 0; k < englishRows.size(); ++k) {
        EXPECT_EQ(englishRows[k].destroy, chineseRows[k].destroy) << chineseRows[k].line;
        EXPECT_EQ(englishRows[k].id + " " + englishRows[k].label, chineseRows[k].id + " " + chineseRows[k].label);
    }
    const CliRun englishJson = Run(kSoftHsm + " --rule dialog --dry-run --json", kPinLine);
    EXPECT_EQ(0, englishJson.status) << englishJson.err;
    nlohmann::json englishDocument = ReadRecord(englishJson.out);
    nlohmann::json chineseDocument = ReadRecord(chineseJson.out);
    ASSERT_TRUE(englishDocument.is_object()) << englishJson.out;
    englishDocument.erase("time");
    chineseDocument.erase("time");
    EXPECT_EQ(englishDocument, chineseDocument);
    EXPECT_NE(englishJson.err, chineseJson.err);
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

TEST_F(VelkorCleanTest, ADestroyThatFailsIsNamedAndEndsWithFailure) {
    for (const char* key : {"alpha1", "alpha2"}) token.MakeKeyPair(key);
    token.MakeCertificate("alpha-old", "alpha1", kAlpha, 30);
    token.MakeCertificate("alpha-new", "alpha2", kAlpha, 365);
    token.ImportKeyPair("alpha1", "01", "alpha1");
    ImportUndestroyableCertificate(FileText(token.Folder() + "/alpha-old.der"), "01", "alpha-old");
    token.ImportKeyPair("alpha2", "02", "alpha2");
    token.ImportCertificate("alpha-new", "02", "alpha-new");

    const CliRun run = Run(kSoftHsm + " --rule dialog --yes", kPinLine);
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("cert 01 'alpha-old' not destroyed: C_DestroyObject failed: CKR_ACTION_PROHIBITED (0x1B)"))
        << run.err;
    EXPECT_NE(std::string::npos, run.out.find("2 destroyed, 1 failed; 4 remain.")) << run.out;
    EXPECT_EQ(Describe(Join({{Cert("alpha-old", "01"), Cert("alpha-new", "02")}, KeyPair("alpha2", "02")})),
              Describe(token.List()));
}

// ---- the module calls a run costs, counted by OpenSC's pkcs11-spy between the tool and SoftHSM2

// C_GetAttributeValue calls in a spy log, and the log's calls of every function.
struct CallCount {
    int reads = 0;
    int all = 0;
};
CallCount CountCalls(const std::string& log) {
    CallCount count;
    std::istringstream lines(FileText(log));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": C_");
        if (colon == std::string::npos || line.find_first_not_of("0123456789") != colon) continue;
        ++count.all;
        if (line.compare(colon + 2, std::string::npos, "C_GetAttributeValue") == 0) ++count.reads;
    }
    return count;
}

TEST_F(VelkorCleanTest, ReadsEachObjectInOneCall) {
    FillRenewal();  // 9 objects, one of them a data object without an ID
    const std::string log = token.Folder() + "/spy.log";
    environment = "PKCS11SPY=" VELKOR_SOFTHSM_MODULE " PKCS11SPY_OUTPUT=" + log;
    // The spy leaks what it allocates at its loading, and it is unloaded before the leak check.
    launcher = "env ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86:detect_leaks=0\"";
    const std::string spy = std::string("--rule dialog --module ") + VELKOR_PKCS11_SPY;

    const CliRun preview = Run(spy + " --dry-run", kPinLine);
    ASSERT_EQ(0, preview.status) << preview.out << preview.err;
    // One read an object; the data object's missing ID is asked once more, alone, to tell a
    // missing attribute from a secret one.
    const CallCount dryRun = CountCalls(log);
    EXPECT_EQ(9 + 1, dryRun.reads);
    ASSERT_GT(dryRun.all, dryRun.reads);

    std::remove(log.c_str());
    const CliRun run = Run(spy + " --yes", kPinLine);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(Describe(RenewalKept()), Describe(token.List()));
    // No more: the backup of a certificate and two public keys takes what the plan read, and
    // the check after the destroys reads nothing that stayed.
    EXPECT_EQ(9 + 1, CountCalls(log).reads);
}

// ---- a saved plan on SoftHSM2: applied only to the very objects it read

TEST_F(VelkorCleanTest, ASavedPlanIsRefusedOnceTheTokenChangedAndAppliedExactlyToTheSameObjects) {
    FillRenewal();
    const CliRun dryRun = Run(kSoftHsm + " --rule dialog --dry-run --json", kPinLine);
    ASSERT_EQ(0, dryRun.status) << dryRun.err;
    const nlohmann::json plan = ReadRecord(dryRun.out);
    const std::string planPath = token.Folder() + "/plan.json";
    std::ofstream(planPath, std::ios::binary) << dryRun.out;
    token.SaveTokens();

    token.ImportData("added-later");
    const auto changed = token.List();
    const CliRun refused = Run(kSoftHsm + " --apply " + planPath + " --yes", kPinLine);
    EXPECT_EQ(1, refused.status) << refused.out << refused.err;
    EXPECT_NE(std::string::npos, refused.out.find("added since the plan: data 'added-later'\n")) << refused.out;
    EXPECT_NE(std::string::npos, refused.err.find("(1 object differs); nothing was destroyed")) << refused.err;
    EXPECT_EQ(Describe(changed), Describe(token.List()));

    token.RestoreTokens();
    const CliRun applied = Run(kSoftHsm + " --apply " + planPath + " --yes --json", kPinLine);
    EXPECT_EQ(0, applied.status) << applied.err;
    EXPECT_EQ(Describe(RenewalKept()), Describe(token.List()));
    EXPECT_NE(std::string::npos, applied.err.find("cert 01 'alpha-old' is gone\n")) << applied.err;
    EXPECT_NE(std::string::npos, applied.err.find("5 destroyed, 0 failed; 4 remain.\n")) << applied.err;
    const nlohmann::json document = ReadRecord(applied.out);
    EXPECT_EQ(plan["fingerprint"]["sha256"], document["applied_plan"]["fingerprint"]);
    for (const nlohmann::json& object : document["objects"]) {
        EXPECT_EQ(object["decision"] == "destroy" ? "gone" : "present", object.value("after", "")) << object.dump();
    }
}

}  // namespace
