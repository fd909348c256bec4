// velkor-clean's two rules against SoftHSM2, one small token per row of the rule table:
// the default (safe) rule's plan with its reasons, then each rule carried out on the same
// objects and the token listed back by OpenSC's pkcs11-tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/SoftHsmToken.h"

using namespace hosttest;
using nlohmann::json;

namespace {

const std::string kPinLine = std::string(kUserPin) + "\n";
const std::string kToken = std::string("--module ") + VELKOR_SOFTHSM_MODULE + " --token velkor --json";

// The rules compare NotAfter dates; none of them has to lie ahead.
const char kEarlier[] = "20270630120000Z";
const char kLater[] = "20290630120000Z";
const char kSigning[] = "critical, digitalSignature, nonRepudiation";
const char kEncryption[] = "critical, keyEncipherment, dataEncipherment";
const char kAuthority[] = "critical, CA:TRUE";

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
// does with it. The safe rule's DECISION text names certificates as "#label", for the row
// that the certificate so labelled gets in the plan.
struct Expected {
    const char* type;
    const char* label;
    const char* decision;
    Dialog dialog;
};

struct RuleCase {
    const char* name;
    std::vector<MadeKeyPair> keyPairs;
    std::vector<MadeCertificate> certificates;
    std::vector<Expected> objects;
    // Two certificates that end at the same second: which one the module lists first is its
    // own choice. The case is written for `tie[0]` listed first, and read with the two labels
    // swapped when the plan lists `tie[1]` first.
    std::vector<const char*> tie;
};

void PrintTo(const RuleCase& testCase, std::ostream* out) { *out << testCase.name; }

const RuleCase kCases[] = {
    {"SshKeyWithoutCertificate",
     {{"ssh", "0a", KeyAlgorithm::kEc}},
     {},
     {{"privkey", "ssh", "keep: no certificate claims it", Dialog::kDestroys},
      {"pubkey", "ssh", "keep: no certificate claims it", Dialog::kDestroys}},
     {}},
    // Two jobs, issued together: the dialog's rule takes one for the other's predecessor.
    {"TwoJobsIssuedTogether",
     {{"sign", "01", KeyAlgorithm::kRsa}, {"auth", "02", KeyAlgorithm::kRsa}},
     {{"sign", "sign", "Alpha Tester", "ca-a", kLater, kSigning, "emailProtection"},
      {"auth", "auth", "Alpha Tester", "ca-a", kLater, "critical, digitalSignature", "clientAuth"}},
     {{"cert", "sign", "keep: no successor for its job", Dialog::kDestroys},
      {"privkey", "sign", "keep: claimed by the ID of certificate #sign", Dialog::kDestroys},
      {"pubkey", "sign", "keep: claimed by the ID of certificate #sign", Dialog::kDestroys},
      {"cert", "auth", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "auth", "keep: claimed by the ID of certificate #auth", Dialog::kKeeps},
      {"pubkey", "auth", "keep: claimed by the ID of certificate #auth", Dialog::kKeeps}},
     {"sign", "auth"}},
    {"SupersededEncryptionCertificate",
     {{"enc-old", "03", KeyAlgorithm::kRsa}, {"enc-new", "04", KeyAlgorithm::kRsa}},
     {{"enc-old", "enc-old", "Beta Tester", "ca-a", kEarlier, kEncryption},
      {"enc-new", "enc-new", "Beta Tester", "ca-a", kLater, kEncryption}},
     {{"cert", "enc-old", "keep: can decrypt", Dialog::kDestroys},
      {"privkey", "enc-old", "keep: claimed by the ID of certificate #enc-old", Dialog::kDestroys},
      {"pubkey", "enc-old", "keep: claimed by the ID of certificate #enc-old", Dialog::kDestroys},
      {"cert", "enc-new", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "enc-new", "keep: claimed by the ID of certificate #enc-new", Dialog::kKeeps},
      {"pubkey", "enc-new", "keep: claimed by the ID of certificate #enc-new", Dialog::kKeeps}},
     {}},
    // Nothing says what its key was for.
    {"SupersededCertificateWithoutKeyUsage",
     {{"plain-old", "05", KeyAlgorithm::kRsa}, {"plain-new", "06", KeyAlgorithm::kRsa}},
     {{"plain-old", "plain-old", "Delta Tester", "ca-a", kEarlier, ""},
      {"plain-new", "plain-new", "Delta Tester", "ca-a", kLater, kSigning}},
     {{"cert", "plain-old", "keep: can decrypt", Dialog::kDestroys},
      {"privkey", "plain-old", "keep: claimed by the ID of certificate #plain-old", Dialog::kDestroys},
      {"pubkey", "plain-old", "keep: claimed by the ID of certificate #plain-old", Dialog::kDestroys},
      {"cert", "plain-new", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "plain-new", "keep: claimed by the ID of certificate #plain-new", Dialog::kKeeps},
      {"pubkey", "plain-new", "keep: claimed by the ID of certificate #plain-new", Dialog::kKeeps}},
     {}},
    // Signing only, so that nothing but its issuer keeps the older one.
    {"SameCommonNameFromTwoIssuers",
     {{"bank-a", "07", KeyAlgorithm::kRsa}, {"bank-b", "08", KeyAlgorithm::kRsa}},
     {{"bank-a", "bank-a", "Gamma Tester", "ca-a", kEarlier, kSigning},
      {"bank-b", "bank-b", "Gamma Tester", "ca-b", kLater, kSigning}},
     {{"cert", "bank-a", "keep: no successor for its job", Dialog::kDestroys},
      {"privkey", "bank-a", "keep: claimed by the ID of certificate #bank-a", Dialog::kDestroys},
      {"pubkey", "bank-a", "keep: claimed by the ID of certificate #bank-a", Dialog::kDestroys},
      {"cert", "bank-b", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "bank-b", "keep: claimed by the ID of certificate #bank-b", Dialog::kKeeps},
      {"pubkey", "bank-b", "keep: claimed by the ID of certificate #bank-b", Dialog::kKeeps}},
     {}},
    {"RenewalOnTheSameKeyPair",
     {{"alpha", "09", KeyAlgorithm::kRsa}},
     {{"alpha-old", "alpha", "Alpha Tester", "ca-a", kEarlier, kSigning},
      {"alpha-new", "alpha", "Alpha Tester", "ca-a", kLater, kSigning}},
     {{"cert", "alpha-old", "keep: claimed by the ID of certificate #alpha-new", Dialog::kKeeps},
      {"cert", "alpha-new", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "alpha", "keep: claimed by the ID of certificate #alpha-new", Dialog::kKeeps},
      {"pubkey", "alpha", "keep: claimed by the ID of certificate #alpha-new", Dialog::kKeeps}},
     {}},
    // Spent: both rules destroy it and its key pair.
    {"SupersededSigningCertificate",
     {{"sig-old", "0b", KeyAlgorithm::kRsa}, {"sig-new", "0c", KeyAlgorithm::kRsa}},
     {{"sig-old", "sig-old", "Epsilon Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"sig-new", "sig-new", "Epsilon Tester", "ca-a", kLater, "critical, digitalSignature"}},
     {{"cert", "sig-old", "destroy: superseded by certificate #sig-new (2027-06-30 < 2029-06-30)", Dialog::kDestroys},
      {"privkey", "sig-old", "destroy: no kept certificate claims its ID", Dialog::kDestroys},
      {"pubkey", "sig-old", "destroy: no kept certificate claims its ID", Dialog::kDestroys},
      {"cert", "sig-new", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "sig-new", "keep: claimed by the ID of certificate #sig-new", Dialog::kKeeps},
      {"pubkey", "sig-new", "keep: claimed by the ID of certificate #sig-new", Dialog::kKeeps}},
     {}},
    // The newer one's key is not on the token: it cannot take over the older one's job.
    {"SuccessorWithoutItsKey",
     {{"zeta-old", "0d", KeyAlgorithm::kRsa}, {"zeta-new", "0e", KeyAlgorithm::kRsa, false}},
     {{"zeta-old", "zeta-old", "Zeta Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"zeta-new", "zeta-new", "Zeta Tester", "ca-a", kLater, "critical, digitalSignature"}},
     {{"cert", "zeta-old", "keep: the key of its successor #zeta-new is not on the token", Dialog::kDestroys},
      {"privkey", "zeta-old", "keep: claimed by the ID of certificate #zeta-old", Dialog::kDestroys},
      {"pubkey", "zeta-old", "keep: claimed by the ID of certificate #zeta-old", Dialog::kDestroys},
      {"cert", "zeta-new", "keep: newest certificate of its name", Dialog::kKeeps}},
     {}},
    {"SuccessorNotYetValid",
     {{"eta-old", "0f", KeyAlgorithm::kRsa}, {"eta-new", "10", KeyAlgorithm::kRsa}},
     {{"eta-old", "eta-old", "Eta Tester", "ca-a", kEarlier, "critical, digitalSignature"},
      {"eta-new", "eta-new", "Eta Tester", "ca-a", "20991231235959Z", "critical, digitalSignature", "", "",
       "20990101000000Z"}},
     {{"cert", "eta-old", "keep: its successor #eta-new is valid from 2099-01-01", Dialog::kDestroys},
      {"privkey", "eta-old", "keep: claimed by the ID of certificate #eta-old", Dialog::kDestroys},
      {"pubkey", "eta-old", "keep: claimed by the ID of certificate #eta-old", Dialog::kDestroys},
      {"cert", "eta-new", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "eta-new", "keep: claimed by the ID of certificate #eta-new", Dialog::kKeeps},
      {"pubkey", "eta-new", "keep: claimed by the ID of certificate #eta-new", Dialog::kKeeps}},
     {}},
    // A card laid out like a PIV card: one holder under one name, a certificate for each job
    // (the login one ending last), the previous signing and key-management certificates, and
    // two certificates of the issuing CA itself, whose keys are not on the card. Only the
    // previous signing certificate has a successor that does its job.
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
     {{"cert", "login", "keep: newest certificate of its name", Dialog::kKeeps},
      {"privkey", "login", "keep: claimed by the ID of certificate #login", Dialog::kKeeps},
      {"pubkey", "login", "keep: claimed by the ID of certificate #login", Dialog::kKeeps},
      {"cert", "sign", "keep: no successor for its job", Dialog::kDestroys},
      {"privkey", "sign", "keep: claimed by the ID of certificate #sign", Dialog::kDestroys},
      {"pubkey", "sign", "keep: claimed by the ID of certificate #sign", Dialog::kDestroys},
      {"cert", "km", "keep: can decrypt", Dialog::kDestroys},
      {"privkey", "km", "keep: claimed by the ID of certificate #km", Dialog::kDestroys},
      {"pubkey", "km", "keep: claimed by the ID of certificate #km", Dialog::kDestroys},
      {"cert", "sign-2024", "destroy: superseded by certificate #sign (2024-06-30 < 2030-06-01)", Dialog::kDestroys},
      {"privkey", "sign-2024", "destroy: no kept certificate claims its ID", Dialog::kDestroys},
      {"pubkey", "sign-2024", "destroy: no kept certificate claims its ID", Dialog::kDestroys},
      {"cert", "km-2024", "keep: can decrypt", Dialog::kDestroys},
      {"privkey", "km-2024", "keep: claimed by the ID of certificate #km-2024", Dialog::kDestroys},
      {"pubkey", "km-2024", "keep: claimed by the ID of certificate #km-2024", Dialog::kDestroys},
      {"cert", "ca-2028", "keep: certificate of a certification authority", Dialog::kDestroys},
      {"cert", "ca-2038", "keep: newest certificate of its name", Dialog::kKeeps}},
     {}},
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CliRun {
    int status = -1;
    json document;
    std::string err;  // the plan's table, with --json
};

// One run's plan, read against the case: which object each of the case's labels stands for
// (the tie resolved by the plan's own order) and the row of each certificate.
class PlanReading {
public:
    PlanReading(const json& document, const RuleCase& testCase) : objects_(document.value("objects", json::array())) {
        for (const json& object : objects_) {
            if (object.at("class") == "cert") rows_[object.at("label").get<std::string>()] = object.at("row").get<int>();
        }
        if (testCase.tie.size() == 2 && CertificateRow(testCase.tie[1]) < CertificateRow(testCase.tie[0])) {
            swapped_[testCase.tie[0]] = testCase.tie[1];
            swapped_[testCase.tie[1]] = testCase.tie[0];
        }
    }

    std::string Actual(const std::string& label) const {
        const auto swap = swapped_.find(label);
        return swap == swapped_.end() ? label : swap->second;
    }

    // The plan's entry for the expected object; null when there is not exactly one.
    const json* Find(const Expected& expected) const {
        const json* found = nullptr;
        for (const json& object : objects_) {
            if (object.at("class") != expected.type || object.at("label") != Actual(expected.label)) continue;
            if (found != nullptr) return nullptr;
            found = &object;
        }
        return found;
    }

    // "#label" made "#row" for the certificate that the label stands for.
    std::string Resolve(const std::string& text) const {
        std::string resolved;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '#' || i + 1 == text.size() || !std::islower(static_cast<unsigned char>(text[i + 1]))) {
                resolved += text[i];
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
            resolved += "#" + std::to_string(CertificateRow(Actual(text.substr(i + 1, end - i - 1))));
            i = end - 1;
        }
        return resolved;
    }

    std::size_t Size() const { return objects_.size(); }

private:
    int CertificateRow(const std::string& label) const {
        const auto row = rows_.find(label);
        return row == rows_.end() ? 0 : row->second;
    }

    json objects_;
    std::map<std::string, int> rows_;
    std::map<std::string, std::string> swapped_;
};

class VelkorCleanRulesTest : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override { ASSERT_TRUE(token.Ready()) << "softhsm2-util could not initialise a token"; }

    // The built velkor-clean with `arguments`, the PIN from a pipe. A sanitizer's finding must
    // not pass for one of the tool's own exit statuses.
    CliRun Run(const std::string& arguments) {
        std::ofstream(token.Folder() + "/typed.txt", std::ios::binary) << kPinLine;
        const std::string err = token.Folder() + "/stderr.txt";
        const CommandResult result = RunCommand("(ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\""
                                                " UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " VELKOR_CLEAN " " +
                                                arguments + " <" + token.Folder() + "/typed.txt 2>" + err + ")");
        CliRun run{result.status, json::parse(result.output, nullptr, false), FileText(err)};
        EXPECT_FALSE(run.document.is_discarded()) << "stdout is no JSON document:\n" << result.output << run.err;
        return run;
    }

    void Fill(const RuleCase& testCase) {
        token.MakeKeyPair("ca-a", KeyAlgorithm::kEc);
        token.MakeKeyPair("ca-b", KeyAlgorithm::kEc);
        const CertificateOptions caOptions{"", "", "20351231235959Z", "critical, keyCertSign, cRLSign"};
        token.MakeCertificate("ca-a", "ca-a", "/C=CN/O=Orvan Bank/CN=Orvan Test CA", caOptions);
        token.MakeCertificate("ca-b", "ca-b", "/C=CN/O=Halvex/CN=Halvex Test CA", caOptions);
        std::map<std::string, std::string> ids;
        for (const MadeKeyPair& pair : testCase.keyPairs) {
            token.MakeKeyPair(pair.label, pair.algorithm);
            if (pair.onToken) token.ImportKeyPair(pair.label, pair.id, pair.label);
            ids[pair.label] = pair.id;
        }
        for (const MadeCertificate& made : testCase.certificates) {
            const std::string file = std::string("cert-") + made.label;
            token.MakeCertificate(file, made.keyPair, std::string("/C=CN/O=Orvan Bank/CN=") + made.commonName,
                                  CertificateOptions{made.issuer, made.issuer, made.notAfter, made.keyUsage,
                                                     made.extendedKeyUsage, made.basicConstraints, made.notBefore});
            token.ImportCertificate(file, ids.at(made.keyPair), made.label);
        }
    }

    // The listed objects that `plan` reads the case's expectations `kept` for.
    std::vector<ListedObject> Kept(const RuleCase& testCase, const PlanReading& plan, bool (*kept)(const Expected&)) {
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
    std::vector<ListedObject> made;
};

bool SafeKeeps(const Expected& expected) { return StartsWith(expected.decision, "keep:"); }
bool DialogKeeps(const Expected& expected) { return expected.dialog == Dialog::kKeeps; }

// The plan's table row `row` (stderr with --json).
std::string TableLine(const std::string& table, int row) {
    std::istringstream lines(table);
    std::string line;
    const std::string start = "#" + std::to_string(row) + " ";
    while (std::getline(lines, line)) {
        if (StartsWith(line, start)) return line;
    }
    return "";
}

TEST_P(VelkorCleanRulesTest, SafeRuleKeepsWhatItCannotProveSpentAndTheDialogRuleDestroysIt) {
    const RuleCase& testCase = GetParam();
    Fill(testCase);
    made = token.List();
    ASSERT_EQ(testCase.objects.size(), made.size()) << Describe(made);
    token.SaveTokens();

    // The plan, under the default rule.
    const CliRun preview = Run(kToken + " --dry-run");
    ASSERT_EQ(0, preview.status) << preview.err;
    EXPECT_EQ("safe", preview.document.value("rule", "")) << preview.err;
    EXPECT_EQ(Describe(made), Describe(token.List()));
    const PlanReading plan(preview.document, testCase);
    EXPECT_EQ(made.size(), plan.Size()) << preview.err;
    for (const Expected& expected : testCase.objects) {
        SCOPED_TRACE(std::string(expected.type) + " " + expected.label);
        const json* object = plan.Find(expected);
        ASSERT_NE(nullptr, object) << preview.err;
        const std::string decision = plan.Resolve(expected.decision);
        const std::string dialog = expected.dialog == Dialog::kKeeps ? "keep" : "destroy";
        EXPECT_EQ(decision, object->at("decision").get<std::string>() + ": " + object->at("reason_text").get<std::string>());
        EXPECT_EQ(dialog, object->at("dialog_decision").get<std::string>());
        const bool onlySafeKeeps = SafeKeeps(expected) && !DialogKeeps(expected);
        const std::string line = TableLine(preview.err, object->at("row").get<int>());
        EXPECT_TRUE(EndsWith(line, onlySafeKeeps ? decision + " (the dialog rule destroys it)" : decision)) << line;
    }

    const CliRun safe = Run(kToken + " --yes");
    EXPECT_EQ(0, safe.status) << safe.err;
    EXPECT_EQ(Describe(Kept(testCase, PlanReading(safe.document, testCase), SafeKeeps)), Describe(token.List()));

    // The same objects again, under the dialog's rule.
    token.RestoreTokens();
    ASSERT_EQ(Describe(made), Describe(token.List()));
    const CliRun dialog = Run(kToken + " --rule dialog --yes");
    EXPECT_EQ(0, dialog.status) << dialog.err;
    EXPECT_EQ("dialog", dialog.document.value("rule", "")) << dialog.err;
    EXPECT_EQ(Describe(Kept(testCase, PlanReading(dialog.document, testCase), DialogKeeps)), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(RuleTable, VelkorCleanRulesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
