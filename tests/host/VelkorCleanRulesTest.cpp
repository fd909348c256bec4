// velkor-clean's two rules against SoftHSM2, one small token per row of the rule table: the
// default (safe) rule's plan with its reasons, in the JSON document and in the rows a person
// reads, then each rule carried out on the same objects and the token listed back by OpenSC's
// pkcs11-tool. Then the table's PIV-like card as people and programs meet it: its plan within
// 80 columns in either language, its colour, its objects' URIs as p11tool reads them, its refs
// across a destroy, and the question on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/report/TextTable.h"
#include "tests/host/OnATerminal.h"
#include "tests/host/PlanReading.h"
#include "tests/host/SoftHsmToken.h"

using namespace hosttest;
using nlohmann::json;

namespace {

const std::string kPinLine = std::string(kUserPin) + "\n";
const std::string kCard = std::string("--module ") + VELKOR_SOFTHSM_MODULE + " --token velkor";
const std::string kToken = kCard + " --json";

// The rules compare NotAfter dates; none of them has to lie ahead.
const char kEarlier[] = "20270630120000Z";
const char kLater[] = "20290630120000Z";
const char kSigning[] = "critical, digitalSignature, nonRepudiation";
const char kEncryption[] = "critical, keyEncipherment, dataEncipherment";
const char kAuthority[] = "critical, CA:TRUE";

// A test CA's certificate, self-signed.
CertificateOptions CaOptions() {
    CertificateOptions options;
    options.notAfter = "20351231235959Z";
    options.keyUsage = "critical, keyCertSign, cRLSign";
    return options;
}

struct MadeKeyPair {
    const char* label;  // of both halves
    const char* id;     // hex
    KeyAlgorithm algorithm;
    bool onToken = true;  // false: only its certificates are imported
};

struct MadeCertificate {
    const char* label;
    const char* keyPair;  // the label of the key pair it is issued on, whose ID it takes
    const char* commonName;
    const char* issuer;    // "ca-a" (Orvan Test CA) or "ca-b" (Halvex Test CA)
    const char* notAfter;  // YYYYMMDDHHMMSSZ
    const char* keyUsage;  // "": no key-usage extension
    const char* extendedKeyUsage = "";
    const char* basicConstraints = "";
    const char* notBefore = "20240101000000Z";
};

enum class Dialog { kKeeps, kDestroys };

// One object that a case makes, as pkcs11-tool lists it (type and label), and what each rule
// does with it: the safe rule's decision and reason as the plan words them, the reason's
// keyword in the JSON document, and the certificate that the document relates it to. A
// certificate is named "#label", for the one so labelled.
struct Expected {
    const char* type;
    const char* label;
    const char* decision;  // "keep: key of #sign"
    const char* keyword;
    const char* related;  // "#label", or "" where the document relates it to none
    Dialog dialog;
};

struct RuleCase {
    const char* name;
    std::vector<MadeKeyPair> keyPairs;
    std::vector<MadeCertificate> certificates;
    std::vector<Expected> objects;
    // Two certificates that end at the same second: which one the module lists first is its
    // own choice, and the dialog's rule takes that one for the older. The case is written for
    // `tie[0]` listed first, and read with the two labels swapped when the dialog's rule keeps it.
    std::vector<const char*> tie;
};

void PrintTo(const RuleCase& testCase, std::ostream* out) { *out << testCase.name; }

const RuleCase kCases[] = {
    {"SshKeyWithoutCertificate",
     {{"ssh", "0a", KeyAlgorithm::kEc}},
     {},
     {{"privkey", "ssh", "keep: no certificate ever claimed it", "no-certificate-claims", "", Dialog::kDestroys},
      {"pubkey", "ssh", "keep: no certificate ever claimed it", "no-certificate-claims", "", Dialog::kDestroys}},
     {}},
    // Two jobs, issued together: the dialog's rule takes one for the other's predecessor.
    {"TwoJobsIssuedTogether",
     {{"sign", "01", KeyAlgorithm::kRsa}, {"auth", "02", KeyAlgorithm::kRsa}},
     {{"sign", "sign", "Alpha Tester", "ca-a", kLater, kSigning, "emailProtection"},
      {"auth", "auth", "Alpha Tester", "ca-a", kLater, "critical, digitalSignature", "clientAuth"}},
     {{"cert", "sign", "keep: no successor for its job", "no-successor", "", Dialog::kDestroys},
      {"privkey", "sign", "keep: key of #sign, by both", "claimed", "#sign", Dialog::kDestroys},
      {"pubkey", "sign", "keep: key of #sign, by both", "claimed", "#sign", Dialog::kDestroys},
      {"cert", "auth", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "auth", "keep: key of #auth, by both", "claimed", "#auth", Dialog::kKeeps},
      {"pubkey", "auth", "keep: key of #auth, by both", "claimed", "#auth", Dialog::kKeeps}},
     {"sign", "auth"}},
    {"SupersededEncryptionCertificate",
     {{"enc-old", "03", KeyAlgorithm::kRsa}, {"enc-new", "04", KeyAlgorithm::kRsa}},
     {{"enc-old", "enc-old", "Beta Tester", "ca-a", kEarlier, kEncryption},
      {"enc-new", "enc-new", "Beta Tester", "ca-a", kLater, kEncryption}},
     {{"cert", "enc-old", "keep: can decrypt", "can-decrypt", "#enc-new", Dialog::kDestroys},
      {"privkey", "enc-old", "keep: key of #enc-old, by both", "claimed", "#enc-old", Dialog::kDestroys},
      {"pubkey", "enc-old", "keep: key of #enc-old, by both", "claimed", "#enc-old", Dialog::kDestroys},
      {"cert", "enc-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "enc-new", "keep: key of #enc-new, by both", "claimed", "#enc-new", Dialog::kKeeps},
      {"pubkey", "enc-new", "keep: key of #enc-new, by both", "claimed", "#enc-new", Dialog::kKeeps}},
     {}},
    // Nothing says what its key was for.
    {"SupersededCertificateWithoutKeyUsage",
     {{"plain-old", "05", KeyAlgorithm::kRsa}, {"plain-new", "06", KeyAlgorithm::kRsa}},
     {{"plain-old", "plain-old", "Delta Tester", "ca-a", kEarlier, ""},
      {"plain-new", "plain-new", "Delta Tester", "ca-a", kLater, kSigning}},
     {{"cert", "plain-old", "keep: can decrypt", "can-decrypt", "", Dialog::kDestroys},
      {"privkey", "plain-old", "keep: key of #plain-old, by both", "claimed", "#plain-old", Dialog::kDestroys},
      {"pubkey", "plain-old", "keep: key of #plain-old, by both", "claimed", "#plain-old", Dialog::kDestroys},
      {"cert", "plain-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "plain-new", "keep: key of #plain-new, by both", "claimed", "#plain-new", Dialog::kKeeps},
      {"pubkey", "plain-new", "keep: key of #plain-new, by both", "claimed", "#plain-new", Dialog::kKeeps}},
     {}},
    // Signing only, so that nothing but its issuer keeps the older one.
    {"SameCommonNameFromTwoIssuers",
     {{"bank-a", "07", KeyAlgorithm::kRsa}, {"bank-b", "08", KeyAlgorithm::kRsa}},
     {{"bank-a", "bank-a", "Gamma Tester", "ca-a", kEarlier, kSigning},
      {"bank-b", "bank-b", "Gamma Tester", "ca-b", kLater, kSigning}},
     {{"cert", "bank-a", "keep: a later certificate of the same holder (#bank-b) is from another issuer",
       "later-from-another-issuer", "#bank-b", Dialog::kDestroys},
      {"privkey", "bank-a", "keep: key of #bank-a, by both", "claimed", "#bank-a", Dialog::kDestroys},
      {"pubkey", "bank-a", "keep: key of #bank-a, by both", "claimed", "#bank-a", Dialog::kDestroys},
      {"cert", "bank-b", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "bank-b", "keep: key of #bank-b, by both", "claimed", "#bank-b", Dialog::kKeeps},
      {"pubkey", "bank-b", "keep: key of #bank-b, by both", "claimed", "#bank-b", Dialog::kKeeps}},
     {}},
    {"RenewalOnTheSameKeyPair",
     {{"alpha", "09", KeyAlgorithm::kRsa}},
     {{"alpha-old", "alpha", "Alpha Tester", "ca-a", kEarlier, kSigning},
      {"alpha-new", "alpha", "Alpha Tester", "ca-a", kLater, kSigning}},
     {{"cert", "alpha-old", "destroy: renewed on the same key pair by #alpha-new", "renewed-same-key", "#alpha-new",
       Dialog::kKeeps},
      {"cert", "alpha-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "alpha", "keep: key of #alpha-new, by both", "claimed", "#alpha-new", Dialog::kKeeps},
      {"pubkey", "alpha", "keep: key of #alpha-new, by both", "claimed", "#alpha-new", Dialog::kKeeps}},
     {}},
    // Spent: both rules destroy it and its key pair.
    {"SupersededSigningCertificate",
     {{"sig-old", "0b", KeyAlgorithm::kRsa}, {"sig-new", "0c", KeyAlgorithm::kRsa}},
     {{"sig-old", "sig-old", "Epsilon Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"sig-new", "sig-new", "Epsilon Tester", "ca-a", kLater, "critical, digitalSignature"}},
     {{"cert", "sig-old", "destroy: superseded by #sig-new", "superseded", "#sig-new", Dialog::kDestroys},
      {"privkey", "sig-old", "destroy: goes with its certificate, by both", "with-certificate", "#sig-old", Dialog::kDestroys},
      {"pubkey", "sig-old", "destroy: goes with its certificate, by both", "with-certificate", "#sig-old", Dialog::kDestroys},
      {"cert", "sig-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "sig-new", "keep: key of #sig-new, by both", "claimed", "#sig-new", Dialog::kKeeps},
      {"pubkey", "sig-new", "keep: key of #sig-new, by both", "claimed", "#sig-new", Dialog::kKeeps}},
     {}},
    // The newer one's key is not on the token: it cannot take over the older one's job.
    {"SuccessorWithoutItsKey",
     {{"zeta-old", "0d", KeyAlgorithm::kRsa}, {"zeta-new", "0e", KeyAlgorithm::kRsa, false}},
     {{"zeta-old", "zeta-old", "Zeta Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"zeta-new", "zeta-new", "Zeta Tester", "ca-a", kLater, "critical, digitalSignature"}},
     {{"cert", "zeta-old", "keep: the key of its successor #zeta-new is not on the token", "successor-key-missing",
       "#zeta-new", Dialog::kDestroys},
      {"privkey", "zeta-old", "keep: key of #zeta-old, by both", "claimed", "#zeta-old", Dialog::kDestroys},
      {"pubkey", "zeta-old", "keep: key of #zeta-old, by both", "claimed", "#zeta-old", Dialog::kDestroys},
      {"cert", "zeta-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps}},
     {}},
    {"SuccessorNotYetValid",
     {{"eta-old", "0f", KeyAlgorithm::kRsa}, {"eta-new", "10", KeyAlgorithm::kRsa}},
     {{"eta-old", "eta-old", "Eta Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"eta-new", "eta-new", "Eta Tester", "ca-a", "20991231235959Z", "critical, digitalSignature", "", "",
       "20990101000000Z"}},
     {{"cert", "eta-old", "keep: its successor #eta-new is valid only from 2099-01-01", "successor-not-in-force",
       "#eta-new", Dialog::kDestroys},
      {"privkey", "eta-old", "keep: key of #eta-old, by both", "claimed", "#eta-old", Dialog::kDestroys},
      {"pubkey", "eta-old", "keep: key of #eta-old, by both", "claimed", "#eta-old", Dialog::kDestroys},
      {"cert", "eta-new", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "eta-new", "keep: key of #eta-new, by both", "claimed", "#eta-new", Dialog::kKeeps},
      {"pubkey", "eta-new", "keep: key of #eta-new, by both", "claimed", "#eta-new", Dialog::kKeeps}},
     {}},
    // A card laid out like a PIV card: one holder under one name, a certificate for each job
    // (the login one ending last), the previous signing and key-management certificates, and
    // two certificates of the issuing CA itself, whose keys are not on the card. Only the
    // previous signing certificate has a successor that does its job. The tests after the
    // table use it too (PivLikeCardTest).
    {"PivLikeCard",
     {{"login", "11", KeyAlgorithm::kEc},
      {"sign", "12", KeyAlgorithm::kEc},
      {"km", "13", KeyAlgorithm::kRsa},
      {"sign-2024", "14", KeyAlgorithm::kEc},
      {"km-2024", "15", KeyAlgorithm::kRsa},
      {"ca-2028", "16", KeyAlgorithm::kEc, false},
      {"ca-2038", "17", KeyAlgorithm::kEc, false}},
     {{"login", "login", "Alice Smith", "ca-a", "20300601120000Z", "critical, digitalSignature", "clientAuth"},
      {"sign", "sign", "Alice Smith", "ca-a", "20300601115957Z", kSigning, "emailProtection"},
      {"km", "km", "Alice Smith", "ca-a", "20300601115954Z", "critical, keyEncipherment"},
      {"sign-2024", "sign-2024", "Alice Smith", "ca-a", "20240630120000Z", kSigning, "emailProtection"},
      {"km-2024", "km-2024", "Alice Smith", "ca-a", "20240630120000Z", "critical, keyEncipherment"},
      {"ca-2028", "ca-2028", "Orvan Test CA", "ca-a", "20280101000000Z", "critical, keyCertSign, cRLSign", "",
       kAuthority},
      {"ca-2038", "ca-2038", "Orvan Test CA", "ca-a", "20380101000000Z", "critical, keyCertSign, cRLSign", "",
       kAuthority}},
     {{"cert", "login", "keep: newest of its name", "newest-of-name", "", Dialog::kKeeps},
      {"privkey", "login", "keep: key of #login, by id", "claimed", "#login", Dialog::kKeeps},
      {"pubkey", "login", "keep: key of #login, by both", "claimed", "#login", Dialog::kKeeps},
      {"cert", "sign", "keep: no successor for its job", "no-successor", "", Dialog::kDestroys},
      {"privkey", "sign", "keep: key of #sign, by id", "claimed", "#sign", Dialog::kDestroys},
      {"pubkey", "sign", "keep: key of #sign, by both", "claimed", "#sign", Dialog::kDestroys},
      {"cert", "km", "keep: can decrypt", "can-decrypt", "", Dialog::kDestroys},
      {"privkey", "km", "keep: key of #km, by both", "claimed", "#km", Dialog::kDestroys},
      {"pubkey", "km", "keep: key of #km, by both", "claimed", "#km", Dialog::kDestroys},
      {"cert", "sign-2024", "destroy: superseded by #sign", "superseded", "#sign", Dialog::kDestroys},
      {"privkey", "sign-2024", "destroy: goes with its certificate, by id", "with-certificate", "#sign-2024",
       Dialog::kDestroys},
      {"pubkey", "sign-2024", "destroy: goes with its certificate, by both", "with-certificate", "#sign-2024",
       Dialog::kDestroys},
      {"cert", "km-2024", "keep: can decrypt, expired 2024-06-30", "can-decrypt", "#km", Dialog::kDestroys},
      {"privkey", "km-2024", "keep: key of #km-2024, by both", "claimed", "#km-2024", Dialog::kDestroys},
      {"pubkey", "km-2024", "keep: key of #km-2024, by both", "claimed", "#km-2024", Dialog::kDestroys},
      {"cert", "ca-2028", "keep: CA certificate", "authority", "", Dialog::kDestroys},
      {"cert", "ca-2038", "keep: CA certificate", "authority", "", Dialog::kKeeps}},
     {}},
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// One run's document read against the case: which object each of the case's labels stands
// for, the tie resolved by the dialog's own decision.
class CaseReading {
public:
    CaseReading(const json& document, const RuleCase& testCase) : objects_(document.value("objects", json::array())) {
        if (testCase.tie.size() != 2) return;
        const json* first = Certificate(testCase.tie[0]);
        if (first != nullptr && first->value("dialog_decision", "") == "keep") {
            swapped_[testCase.tie[0]] = testCase.tie[1];
            swapped_[testCase.tie[1]] = testCase.tie[0];
        }
    }

    std::string Actual(const std::string& label) const {
        const auto swap = swapped_.find(label);
        return swap == swapped_.end() ? label : swap->second;
    }

    // Where the plan shows the expected object; npos when it does not show exactly one.
    std::size_t Find(const Expected& expected) const {
        std::size_t found = std::string::npos;
        for (std::size_t k = 0; k < objects_.size(); ++k) {
            if (objects_[k].at("class") != expected.type || objects_[k].at("label") != Actual(expected.label)) continue;
            if (found != std::string::npos) return std::string::npos;
            found = k;
        }
        return found;
    }
    const json& Object(std::size_t index) const { return objects_[index]; }

    // "#label" made the label of the certificate that it stands for.
    std::string Resolve(const std::string& text) const {
        std::string resolved;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '#') {
                resolved += text[i];
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
            resolved += Actual(text.substr(i + 1, end - i - 1));
            i = end - 1;
        }
        return resolved;
    }

    // The ref of the certificate "#label" stands for.
    std::string RefOf(const std::string& named) const {
        const json* certificate = Certificate(Resolve(named));
        return certificate != nullptr ? certificate->value("ref", "") : "(no certificate " + named + ")";
    }

    std::size_t Size() const { return objects_.size(); }

private:
    const json* Certificate(const std::string& label) const {
        for (const json& object : objects_) {
            if (object.at("class") == "cert" && object.at("label") == label) return &object;
        }
        return nullptr;
    }

    json objects_;
    std::map<std::string, std::string> swapped_;
};

bool SafeKeeps(const Expected& expected) { return StartsWith(expected.decision, "keep:"); }
bool DialogKeeps(const Expected& expected) { return expected.dialog == Dialog::kKeeps; }

// A SoftHSM2 token filled as a case of the table asks.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(token.Ready()) << "softhsm2-util could not initialise a token";
        pinFile = token.Folder() + "/typed.txt";
        std::ofstream(pinFile, std::ios::binary) << kPinLine;
    }

    // The built velkor-clean with `arguments` and `environment` (assignments), the PIN from a
    // file. A sanitizer's finding must not pass for one of the tool's own exit statuses.
    CliRun Run(const std::string& arguments, const std::string& environment = "") {
        const std::string err = token.Folder() + "/stderr.txt";
        const CommandResult result = RunCommand("(" + environment + " ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\""
                                                " UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " VELKOR_CLEAN " " +
                                                arguments + " <" + pinFile + " 2>" + err + ")");
        return {result.status, result.output, FileText(err)};
    }

    // The command that runs velkor-clean on a terminal (OnATerminal); the PIN is typed there
    // unless `arguments` take standard input from elsewhere.
    static std::string OnTerminal(const std::string& arguments, const std::string& environment = "") {
        return environment + " ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\""
                             " exec " VELKOR_CLEAN " " + arguments;
    }

    void Fill(const RuleCase& testCase) {
        token.MakeKeyPair("ca-a", KeyAlgorithm::kEc);
        token.MakeKeyPair("ca-b", KeyAlgorithm::kEc);
        token.MakeCertificate("ca-a", "ca-a", "/C=CN/O=Orvan Bank/CN=Orvan Test CA", CaOptions());
        token.MakeCertificate("ca-b", "ca-b", "/C=CN/O=Halvex/CN=Halvex Test CA", CaOptions());
        std::map<std::string, std::string> ids;
        for (const MadeKeyPair& pair : testCase.keyPairs) {
            token.MakeKeyPair(pair.label, pair.algorithm);
            if (pair.onToken) token.ImportKeyPair(pair.label, pair.id, pair.label);
            ids[pair.label] = pair.id;
        }
        for (const MadeCertificate& certificate : testCase.certificates) {
            const std::string file = std::string("cert-") + certificate.label;
            token.MakeCertificate(file, certificate.keyPair, std::string("/C=CN/O=Orvan Bank/CN=") + certificate.commonName,
                                  CertificateOptions{certificate.issuer, certificate.issuer, certificate.notAfter,
                                                     certificate.keyUsage, certificate.extendedKeyUsage,
                                                     certificate.basicConstraints, certificate.notBefore});
            token.ImportCertificate(file, ids.at(certificate.keyPair), certificate.label);
        }
        made = token.List();
    }

    // The listed objects that `plan` reads the case's expectations `kept` for.
    std::vector<ListedObject> Kept(const RuleCase& testCase, const CaseReading& plan, bool (*kept)(const Expected&)) {
        std::vector<ListedObject> objects;
        for (const Expected& expected : testCase.objects) {
            if (!kept(expected)) continue;
            for (const ListedObject& object : made) {
                if (object.type == expected.type && object.label == plan.Actual(expected.label)) objects.push_back(object);
            }
        }
        std::sort(objects.begin(), objects.end());
        return objects;
    }

    SoftHsmToken token;
    std::string pinFile;
    std::vector<ListedObject> made;
};

class VelkorCleanRulesTest : public CardTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(VelkorCleanRulesTest, SafeRuleKeepsWhatItCannotProveSpentAndTheDialogRuleDestroysIt) {
    const RuleCase& testCase = GetParam();
    Fill(testCase);
    ASSERT_EQ(testCase.objects.size(), made.size()) << Describe(made);
    token.SaveTokens();

    // The plan, under the default rule: the document, and the rows on stderr in its order.
    const CliRun preview = Run(kToken + " --dry-run");
    ASSERT_EQ(0, preview.status) << preview.err;
    const json document = ReadRecord(preview.out);
    EXPECT_EQ("safe", document.value("rule", "")) << preview.err;
    EXPECT_EQ(Describe(made), Describe(token.List()));
    const CaseReading plan(document, testCase);
    const std::vector<PlanRow> rows = PlanRows(preview.err);
    ASSERT_EQ(made.size(), plan.Size()) << preview.err;
    ASSERT_EQ(made.size(), rows.size()) << preview.err;
    for (const Expected& expected : testCase.objects) {
        SCOPED_TRACE(std::string(expected.type) + " " + expected.label);
        const std::size_t at = plan.Find(expected);
        ASSERT_NE(std::string::npos, at) << preview.err;
        const json& object = plan.Object(at);
        const std::string decision = plan.Resolve(expected.decision);
        EXPECT_EQ(decision, object.at("decision").get<std::string>() + ": " + object.at("reason_text").get<std::string>());
        EXPECT_EQ(expected.keyword, object.at("reason")) << object;
        EXPECT_EQ(SafeKeeps(expected) ? "keep" : "destroy", object.at("safe_decision")) << object;
        EXPECT_EQ(DialogKeeps(expected) ? "keep" : "destroy", object.at("dialog_decision")) << object;
        const json& related = object.at("related");
        if (*expected.related == '\0') {
            EXPECT_TRUE(related.empty()) << related;
        } else {
            EXPECT_EQ(1u, related.size()) << related;
            EXPECT_EQ(plan.RefOf(expected.related), related.empty() ? "" : related.begin().value()) << related;
        }
        EXPECT_EQ(at + 1, object.at("row"));
        // The row a person reads stands where the document puts the object.
        const PlanRow& row = rows[at];
        EXPECT_EQ(expected.type, row.classWord) << row.line;
        EXPECT_EQ(plan.Actual(expected.label), row.label) << row.line;
        EXPECT_EQ(!SafeKeeps(expected), row.destroy) << row.line;
        EXPECT_EQ(object.at("reason_text"), row.reason) << row.line;
        const char* otherRule = SafeKeeps(expected) == DialogKeeps(expected) ? ""
                                : SafeKeeps(expected)                        ? "dialog: destroy"
                                                                             : "dialog: keep";
        EXPECT_EQ(otherRule, row.otherRule) << row.line;
    }

    const CliRun safe = Run(kToken + " --yes");
    EXPECT_EQ(0, safe.status) << safe.err;
    EXPECT_EQ(Describe(Kept(testCase, CaseReading(ReadRecord(safe.out), testCase), SafeKeeps)), Describe(token.List()));

    // The same objects again, under the dialog's rule.
    token.RestoreTokens();
    ASSERT_EQ(Describe(made), Describe(token.List()));
    const CliRun dialog = Run(kToken + " --rule dialog --yes");
    EXPECT_EQ(0, dialog.status) << dialog.err;
    const json dialogDocument = ReadRecord(dialog.out);
    EXPECT_EQ("dialog", dialogDocument.value("rule", "")) << dialog.err;
    EXPECT_EQ(Describe(Kept(testCase, CaseReading(dialogDocument, testCase), DialogKeeps)), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(RuleTable, VelkorCleanRulesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keys generated on the token, certificates made for their public keys

struct GeneratedKeyPair {
    const char* label;
    const char* id;
};

struct KeyCertificate {
    const char* label;
    const char* keyPair;  // whose public key it carries
    const char* id;       // its own CKA_ID, whatever the key pair's
    int days;             // valid from now
};

// One object and the safe rule's word on it: its decision and keyword, how a key was paired
// ("" where the record says nothing of it), and the label of the certificate it relates to.
struct PairedObject {
    const char* type;
    const char* label;
    const char* decision;
    const char* keyword;
    const char* pairing;
    const char* related;
};

struct PairingCase {
    const char* name;
    std::vector<GeneratedKeyPair> keyPairs;
    std::vector<KeyCertificate> certificates;
    std::vector<PairedObject> objects;
};

const PairingCase kPairingCases[] = {
    {"SupersededCertificateWhoseKeyPairHasAnotherId",
     {{"old", "31"}, {"new", "32"}},
     {{"sig-old", "old", "41", 30}, {"sig-new", "new", "32", 60}},
     {{"cert", "sig-old", "destroy", "superseded", "", "sig-new"},
      {"privkey", "old", "destroy", "with-certificate", "public-key", "sig-old"},
      {"pubkey", "old", "destroy", "with-certificate", "public-key", "sig-old"},
      {"cert", "sig-new", "keep", "newest-of-name", "", ""},
      {"privkey", "new", "keep", "claimed", "both", "sig-new"},
      {"pubkey", "new", "keep", "claimed", "both", "sig-new"}}},
    {"KeyPairWithNoCertificateOfItsOwn",
     {{"spare", "33"}, {"new", "34"}},
     {{"sig-new", "new", "34", 60}},
     {{"privkey", "spare", "keep", "no-certificate-claims", "", ""},
      {"pubkey", "spare", "keep", "no-certificate-claims", "", ""},
      {"cert", "sig-new", "keep", "newest-of-name", "", ""},
      {"privkey", "new", "keep", "claimed", "both", "sig-new"},
      {"pubkey", "new", "keep", "claimed", "both", "sig-new"}}},
    {"SuccessorWhoseKeyIsOnlyUnderAnotherId",
     {{"old", "51"}, {"new", "52"}},
     {{"sig-old", "old", "51", 30}, {"sig-new", "new", "53", 60}},
     {{"cert", "sig-old", "destroy", "superseded", "", "sig-new"},
      {"privkey", "old", "destroy", "with-certificate", "both", "sig-old"},
      {"pubkey", "old", "destroy", "with-certificate", "both", "sig-old"},
      {"cert", "sig-new", "keep", "newest-of-name", "", ""},
      {"privkey", "new", "keep", "claimed", "public-key", "sig-new"},
      {"pubkey", "new", "keep", "claimed", "public-key", "sig-new"}}},
    {"RenewalOnTheSameGeneratedKeyPair",
     {{"alpha", "61"}},
     {{"alpha-old", "alpha", "61", 30}, {"alpha-new", "alpha", "61", 60}},
     {{"cert", "alpha-old", "destroy", "renewed-same-key", "", "alpha-new"},
      {"cert", "alpha-new", "keep", "newest-of-name", "", ""},
      {"privkey", "alpha", "keep", "claimed", "both", "alpha-new"},
      {"pubkey", "alpha", "keep", "claimed", "both", "alpha-new"}}},
};

void PrintTo(const PairingCase& testCase, std::ostream* out) { *out << testCase.name; }

class PublicKeyPairingTest : public CardTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(PublicKeyPairingTest, TheSafeRulePairsKeysByTheirPublicKeyWhateverTheirId) {
    const PairingCase& testCase = GetParam();
    token.MakeKeyPair("ca-a", KeyAlgorithm::kEc);
    token.MakeCertificate("ca-a", "ca-a", "/C=CN/O=Orvan Bank/CN=Orvan Test CA", CaOptions());
    for (const GeneratedKeyPair& pair : testCase.keyPairs) token.GenerateKeyPair(pair.label, pair.id, pair.label);
    for (const KeyCertificate& certificate : testCase.certificates) {
        token.MakeCertificateForPublicKey(certificate.label, certificate.keyPair, "/C=CN/O=Orvan Bank/CN=Theta Tester",
                                          "ca-a", certificate.days, "critical, digitalSignature");
        token.ImportCertificate(certificate.label, certificate.id, certificate.label);
    }
    made = token.List();
    ASSERT_EQ(testCase.objects.size(), made.size()) << Describe(made);

    const CliRun preview = Run(kToken + " --dry-run");
    ASSERT_EQ(0, preview.status) << preview.err;
    const json objects = ReadRecord(preview.out).value("objects", json::array());
    std::vector<ListedObject> staying;
    for (const PairedObject& expected : testCase.objects) {
        SCOPED_TRACE(std::string(expected.type) + " " + expected.label);
        const auto object = std::find_if(objects.begin(), objects.end(), [&expected](const json& candidate) {
            return candidate.at("class") == expected.type && candidate.at("label") == expected.label;
        });
        ASSERT_NE(objects.end(), object) << preview.out;
        EXPECT_EQ(expected.decision, object->at("decision")) << *object;
        EXPECT_EQ(expected.keyword, object->at("reason")) << *object;
        EXPECT_EQ(expected.pairing, object->value("pairing", "")) << *object;
        std::string related;
        for (const json& certificate : objects) {
            if (!object->at("related").empty() && certificate.at("ref") == object->at("related").begin().value()) {
                related = certificate.at("label");
            }
        }
        EXPECT_EQ(expected.related, related) << *object;
        if (std::string(expected.decision) == "keep") {
            for (const ListedObject& listed : made) {
                if (listed.type == expected.type && listed.label == expected.label) staying.push_back(listed);
            }
        }
    }
    std::sort(staying.begin(), staying.end());
    const CliRun destroyed = Run(kToken + " --yes");
    EXPECT_EQ(0, destroyed.status) << destroyed.err;
    ReadRecord(destroyed.out);
    EXPECT_EQ(Describe(staying), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(GeneratedOnTheToken, PublicKeyPairingTest, ::testing::ValuesIn(kPairingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the PIV-like card, as people and programs meet it

const RuleCase& PivLikeCard() {
    return *std::find_if(std::begin(kCases), std::end(kCases),
                         [](const RuleCase& testCase) { return std::string(testCase.name) == "PivLikeCard"; });
}

// The table's PIV-like card, made anew for each test. Under the safe rule only the previous
// signing certificate (sign-2024, ID 14) goes, with its key pair.
class PivLikeCardTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        if (HasFatalFailure()) return;
        Fill(PivLikeCard());
        ASSERT_EQ(17u, made.size()) << Describe(made);
    }

    // What stays once what the safe rule marks is gone: all but sign-2024 and its key pair.
    std::vector<ListedObject> Staying() const {
        std::vector<ListedObject> staying;
        for (const ListedObject& object : made) {
            if (object.label != "sign-2024") staying.push_back(object);
        }
        return staying;
    }
};

const char kEnglish[] = "LC_ALL=C.UTF-8";
const char kChinese[] = "LC_ALL=zh_CN.UTF-8";

// A dry run's text as the card shows it in any language: within 80 columns; after the run's
// heading the summary, which names the certificate that goes; then its holder, its job, and
// first the three objects that go (the certificate, then its two keys under it); the rows in
// the document's order, each with its decision at the left. In English, the reasons' words.
void ExpectWhatGoesFirstWithinEightyColumns(const std::string& text, const json& document, bool english) {
    const std::vector<std::string> lines = LinesOf(WithoutColour(text));
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 80u) << line;
    const auto headingEnd = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(headingEnd, lines.end()) << text;
    const auto summary = headingEnd + 1;
    const auto summaryEnd = std::find(summary, lines.end(), "");
    ASSERT_GT(lines.end() - summaryEnd, 3) << text;
    std::string summaryText;
    for (auto line = summary; line != summaryEnd; ++line) summaryText += *line + " ";
    EXPECT_NE(std::string::npos, summaryText.find("sign-2024")) << summaryText;
    EXPECT_EQ(std::string::npos, summaryText.find("km-2024")) << summaryText;
    EXPECT_NE(std::string::npos, summaryEnd[1].find("Alice Smith")) << text;
    EXPECT_NE(std::string::npos, summaryEnd[1].find("Orvan Test CA")) << text;
    EXPECT_TRUE(StartsWith(summaryEnd[2], " ") && summaryEnd[2].find("digitalSignature") != std::string::npos) << text;

    const std::vector<PlanRow> rows = PlanRows(text);
    const json& objects = document.at("objects");
    ASSERT_EQ(17u, rows.size()) << text;
    ASSERT_EQ(objects.size(), rows.size()) << text;
    EXPECT_EQ(summaryEnd[3], rows[0].line) << text;
    std::size_t going = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(objects[k].at("id"), rows[k].id) << rows[k].line;
        EXPECT_EQ(objects[k].at("label"), rows[k].label) << rows[k].line;
        EXPECT_EQ(objects[k].at("decision") == "destroy", rows[k].destroy) << rows[k].line;
        going += rows[k].destroy ? 1 : 0;
    }
    EXPECT_EQ(3u, going) << text;
    EXPECT_TRUE(rows[0].destroy && !rows[0].underCertificate) << rows[0].line;
    EXPECT_EQ("cert", objects[0].at("class"));
    EXPECT_EQ("sign-2024", rows[0].label);
    EXPECT_EQ("2024-01-01..2024-06-30", rows[0].validity);
    for (std::size_t key : {1, 2}) {
        EXPECT_TRUE(rows[key].destroy && rows[key].underCertificate) << rows[key].line;
        EXPECT_EQ("14", rows[key].id) << rows[key].line;
        EXPECT_EQ("with-certificate", objects[key].at("reason")) << objects[key];
        EXPECT_EQ(objects[0].at("ref"), objects[key].at("related").value("certificate", "")) << objects[key];
        if (english) {
            // The EC private key shows no point: only its ID pairs it.
            EXPECT_EQ(key == 1 ? "goes with its certificate, by id" : "goes with its certificate, by both",
                      rows[key].reason)
                << rows[key].line;
        }
    }
    EXPECT_EQ("privkey", objects[1].at("class"));
    EXPECT_EQ("pubkey", objects[2].at("class"));
    if (english) {
        EXPECT_EQ("superseded by sign", rows[0].reason) << rows[0].line;
    }
}

// A pipe gets 80 columns whatever COLUMNS says; on a terminal COLUMNS overrides its width.
TEST_F(PivLikeCardTest, WhatGoesComesFirstUnderItsCertificateWithinEightyColumnsInEitherLanguage) {
    const struct {
        const char* name;
        const char* locale;
        bool terminal;
    } cases[] = {
        {"piped, COLUMNS=200", kEnglish, false},
        {"on a terminal of 132 columns, COLUMNS=80", kEnglish, true},
        {"piped, in Chinese", kChinese, false},
        {"on a terminal, in Chinese", kChinese, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun recorded = Run(kToken + " --dry-run", c.locale);
        ASSERT_EQ(0, recorded.status) << recorded.err;
        const json document = ReadRecord(recorded.out);
        std::string text;
        if (c.terminal) {
            // The PIN's prompt (on stderr) is no part of the plan.
            OnATerminal terminal(OnTerminal(kCard + " --dry-run <'" + pinFile + "' 2>/dev/null",
                                            c.locale + std::string(" COLUMNS=80")),
                                 132);
            ASSERT_TRUE(terminal.Started());
            ASSERT_EQ(0, terminal.Status()) << terminal.Screen();
            text = terminal.Screen();
        } else {
            const CliRun piped = Run(kCard + " --dry-run", c.locale + std::string(" COLUMNS=200"));
            ASSERT_EQ(0, piped.status) << piped.err;
            text = piped.out;
        }
        ExpectWhatGoesFirstWithinEightyColumns(text, document, c.locale == kEnglish);
    }
    // Without COLUMNS the terminal's own width counts: the summary takes one line of it.
    OnATerminal wide(OnTerminal(kCard + " --dry-run <'" + pinFile + "'"), 132);
    ASSERT_TRUE(wide.Started());
    ASSERT_EQ(0, wide.Status()) << wide.Screen();
    EXPECT_NE(std::string::npos, wide.Screen().find("Would destroy 3 of 17 objects: certificate sign-2024 (Alice Smith, "
                                                    "until 2024-06-30) and its key pair."))
        << wide.Screen();
}

// Each row that goes is red from its mark, the lines of its reason too; a kept row has no colour.
void ExpectRedRowsAndBoldSummary(const std::string& text) {
    const std::vector<std::string> lines = LinesOf(text);
    const std::vector<PlanRow> rows = PlanRows(text);
    ASSERT_EQ(17u, rows.size()) << text;
    for (const PlanRow& row : rows) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& shown) { return WithoutColour(shown) == row.line; });
        ASSERT_NE(line, lines.end()) << row.line;
        if (row.destroy) {
            EXPECT_TRUE(StartsWith(*line, "\x1b[31m- ")) << *line;
        } else {
            EXPECT_EQ(std::string::npos, line->find('\x1b')) << *line;
        }
    }
    const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return StartsWith(line, "\x1b[1m") && line.find("sign-2024") != std::string::npos;
    });
    EXPECT_NE(summary, lines.end()) << text;
}

TEST_F(PivLikeCardTest, ColourOnlyOnATerminalWithoutNoColorOrWhereItIsAskedFor) {
    const struct {
        const char* name;
        bool terminal;
        unsigned short columns;  // of the terminal; 0: one that tells none
        const char* environment;
        const char* options;
        bool colour;
    } cases[] = {
        {"piped", false, 0, "", "", false},
        {"piped, --color=always", false, 0, "", " --color=always", true},
        {"piped, --color", false, 0, "", " --color", true},
        {"on a terminal", true, 80, "", "", true},
        {"on a terminal that tells no width", true, 0, "", "", true},
        {"on a terminal, NO_COLOR=1", true, 80, "NO_COLOR=1", "", false},
        {"on a terminal, --color=never", true, 80, "", " --color=never", false},
        {"on a terminal, NO_COLOR=1 and --color=always", true, 80, "NO_COLOR=1", " --color=always", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        if (c.terminal) {
            OnATerminal terminal(OnTerminal(kCard + " --dry-run" + c.options + " <'" + pinFile + "'", c.environment),
                                 c.columns);
            ASSERT_TRUE(terminal.Started());
            ASSERT_EQ(0, terminal.Status()) << terminal.Screen();
            text = terminal.Screen();
        } else {
            const CliRun piped = Run(kCard + " --dry-run" + c.options, c.environment);
            ASSERT_EQ(0, piped.status) << piped.err;
            EXPECT_EQ(std::string::npos, piped.err.find('\x1b')) << piped.err;
            text = piped.out;
        }
        if (c.colour) {
            ExpectRedRowsAndBoldSummary(text);
        } else {
            EXPECT_EQ(std::string::npos, text.find('\x1b')) << text;
            EXPECT_EQ(17u, PlanRows(text).size()) << text;
        }
    }
}

// One object as `p11tool --list-all` lists it.
struct P11toolObject {
    std::string url;
    std::string type;
    std::string label;
    std::string id;
};

std::vector<P11toolObject> P11toolObjects(const std::string& listing) {
    std::vector<P11toolObject> objects;
    for (const std::string& line : LinesOf(listing)) {
        if (StartsWith(line, "Object ")) objects.emplace_back();
        const std::size_t colon = line.find(": ");
        if (objects.empty() || !StartsWith(line, "\t") || colon == std::string::npos) continue;
        const std::string field = line.substr(1, colon - 1);
        const std::string value = line.substr(colon + 2);
        if (field == "URL") objects.back().url = value;
        if (field == "Type") objects.back().type = value;
        if (field == "Label") objects.back().label = value;
        if (field == "ID") objects.back().id = value;
    }
    return objects;
}

// A person copies an object's URI from the document into another PKCS#11 tool.
TEST_F(PivLikeCardTest, EachObjectsUriFindsThatObjectAndNoOtherWithP11tool) {
    const CliRun run = Run(kToken + " --dry-run");
    ASSERT_EQ(0, run.status) << run.err;
    const json document = ReadRecord(run.out);
    const std::map<std::string, std::string> types = {
        {"cert", "X.509 Certificate"}, {"privkey", "Private key"}, {"pubkey", "Public key"}};
    ASSERT_EQ(17u, document.at("objects").size());
    for (const json& object : document.at("objects")) {
        const std::string uri = object.at("uri");
        SCOPED_TRACE(uri);
        const CommandResult listing = RunCommand(std::string("GNUTLS_PIN=") + kUserPin + " " VELKOR_P11TOOL
                                                 " --provider " VELKOR_SOFTHSM_MODULE " --login --list-all '" + uri + "'");
        ASSERT_EQ(0, listing.status) << listing.output;
        const std::vector<P11toolObject> found = P11toolObjects(listing.output);
        ASSERT_EQ(1u, found.size()) << listing.output;
        EXPECT_EQ(uri, found[0].url);
        EXPECT_EQ(object.at("label"), found[0].label);
        EXPECT_EQ(object.at("id"), found[0].id);
        EXPECT_TRUE(StartsWith(found[0].type, types.at(object.at("class")))) << found[0].type;
    }
}

// Each object's ref, and its URI, by ref.
std::map<std::string, std::string> UrisByRef(const json& document) {
    std::map<std::string, std::string> uris;
    for (const json& object : document.value("objects", json::array())) uris[object.at("ref")] = object.at("uri");
    return uris;
}

// A script that kept a ref from a dry run finds the same object by it after the destroys,
// though its handle and its row may have moved.
TEST_F(PivLikeCardTest, TheRefsOfWhatStaysAreTheSameAfterTheDestroys) {
    const json before = ReadRecord(Run(kToken + " --dry-run").out);
    const json destroyed = ReadRecord(Run(kToken + " --yes").out);
    const json after = ReadRecord(Run(kToken + " --dry-run").out);
    ASSERT_EQ(Describe(Staying()), Describe(token.List()));

    std::map<std::string, std::string> staying = UrisByRef(before);
    ASSERT_EQ(17u, staying.size()) << "two objects share a ref:\n" << before;
    EXPECT_EQ(staying, UrisByRef(destroyed));
    for (const json& object : destroyed.at("objects")) {
        if (object.value("result", "") == "destroyed") staying.erase(object.at("ref").get<std::string>());
    }
    EXPECT_EQ(14u, staying.size()) << destroyed;
    EXPECT_EQ(staying, UrisByRef(after));
    EXPECT_EQ(14u, after.at("summary").at("objects"));
    EXPECT_EQ(0u, after.at("summary").at("to_destroy"));
}

// ---- the question on a terminal

struct AnswerCase {
    const char* name;
    const char* locale;
    const char* prompt;  // the PIN's, in that language
    std::string answer;
    bool destroys;
};

void PrintTo(const AnswerCase& answer, std::ostream* out) { *out << answer.name; }

class PivLikeCardAnswerTest : public PivLikeCardTest, public ::testing::WithParamInterface<AnswerCase> {};

// The question names the token, how many objects go and the certificate that goes; only y or
// yes, in any case, or the language's own yes destroys, and the end line counts what was
// destroyed, what failed and what remains.
TEST_P(PivLikeCardAnswerTest, OnlyAYesDestroysWhatTheQuestionNamed) {
    const AnswerCase& c = GetParam();
    const bool english = c.locale == kEnglish;
    OnATerminal terminal(OnTerminal(kCard, c.locale), 80);
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor(c.prompt)) << terminal.Screen();
    terminal.Type(kPinLine);
    ASSERT_TRUE(terminal.WaitFor("[y/N] ")) << terminal.Screen();
    const std::vector<PlanRow> rows = PlanRows(terminal.Screen());
    ASSERT_EQ(17u, rows.size()) << terminal.Screen();
    // What the terminal shows after the plan's last row: the footnote, then the question.
    const std::string screen = WithoutColour(terminal.Screen());
    const std::string question = OneLine(screen.substr(screen.rfind(rows.back().line) + rows.back().line.size()));
    EXPECT_NE(std::string::npos, question.find("velkor")) << question;
    EXPECT_NE(std::string::npos, question.find("sign-2024")) << question;
    if (english) {
        EXPECT_NE(std::string::npos, question.find("Destroy 3 objects on token 'velkor' (certificate sign-2024 (Alice "
                                                   "Smith, until 2024-06-30) and its key pair)? Any answer but y or yes "
                                                   "keeps everything. [y/N]"))
            << question;
    }
    terminal.Type(c.answer + "\n");
    ASSERT_EQ(0, terminal.Status()) << terminal.Screen();
    const std::vector<std::string> lines = LinesOf(WithoutColour(terminal.Screen()));
    const std::string last = lines.empty() ? "" : lines.back();
    if (!c.destroys) {
        EXPECT_EQ(Describe(made), Describe(token.List()));
        if (english) {
            EXPECT_EQ("Nothing was destroyed.", last) << terminal.Screen();
        }
        return;
    }
    EXPECT_EQ(Describe(Staying()), Describe(token.List()));
    if (english) {
        EXPECT_EQ("3 destroyed, 0 failed; 14 remain.", last) << terminal.Screen();
        EXPECT_NE(std::string::npos, terminal.Screen().find("destroyed cert 14 'sign-2024'")) << terminal.Screen();
    }
    // In any language: the three counts, in this order.
    const std::size_t destroyedAt = last.find('3');
    const std::size_t failedAt = last.find('0', destroyedAt + 1);
    EXPECT_NE(std::string::npos, last.find("14", failedAt == std::string::npos ? last.size() : failedAt + 1)) << last;
}

const char kEnglishPrompt[] = "User PIN: ";
const char kChinesePrompt[] = "\xe7\x94\xa8\xe6\x88\xb7PIN\xe7\xa0\x81\xef\xbc\x9a";  // 用户PIN码：
const char kChineseYes[] = "\xe6\x98\xaf";                                           // 是

INSTANTIATE_TEST_SUITE_P(
    Answers, PivLikeCardAnswerTest,
    ::testing::Values(AnswerCase{"y", kEnglish, kEnglishPrompt, "y", true},
                      AnswerCase{"YesInCapitals", kEnglish, kEnglishPrompt, "YES", true},
                      AnswerCase{"ChineseYes", kChinese, kChinesePrompt, kChineseYes, true},
                      AnswerCase{"yInChinese", kChinese, kChinesePrompt, "y", true},
                      AnswerCase{"n", kEnglish, kEnglishPrompt, "n", false},
                      AnswerCase{"JustEnter", kEnglish, kEnglishPrompt, "", false},
                      AnswerCase{"ChineseYesInEnglish", kEnglish, kEnglishPrompt, kChineseYes, false},
                      AnswerCase{"ChineseNo", kChinese, kChinesePrompt, "\xe5\x90\xa6", false},  // 否
                      AnswerCase{"YesAndMore", kEnglish, kEnglishPrompt, "yes please", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
