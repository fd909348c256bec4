// velkor-clean against our software token, whose call log shows what the tool asked of the
// module (the session's flags, a login tried or not, a destroy) and whose file shows what
// is left: the choices that must hold before anything is destroyed, the JSON document, and
// the terminal after a signal at the PIN prompt.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report/TextTable.h"
#include "tests/host/OnATerminal.h"
#include "tests/host/PlanReading.h"
#include "tests/host/SoftHsmToken.h"
#include "tests/host/SoftwareTokenRun.h"
#include "tests/support/CertBuilder.h"
#include "testtoken/TokenFile.h"
#include "token/CertificateReading.h"

using hosttest::CliRun;
using hosttest::FileText;
using hosttest::MakeObject;
using hosttest::MakeSlot;
using hosttest::OnATerminal;
using hosttest::PlanRow;
using hosttest::ReadRecord;
using hosttest::RunCommand;
using testsupport::CertificateFor;

namespace {

const char* const kPin = hosttest::kSoftwareTokenPin;
const std::string& kPinLine = hosttest::kSoftwareTokenPinLine;

// `notAfter` has a two-digit year: 271231235959Z comes back in the JSON plan as
// 2027-12-31T23:59:59Z. The common name is fixed, so two of these certificates count as old and
// new of one name. No slot is passed on, so the certificate lies in slot 0.
testtoken::Object Certificate(CK_OBJECT_HANDLE handle, std::vector<unsigned char> id, const std::string& label,
                              const std::string& notAfter) {
    testtoken::Object object = MakeObject(handle, CKO_CERTIFICATE, std::move(id), label);
    object.value = CertificateFor("Alpha Tester", notAfter, static_cast<unsigned>(handle));
    return object;
}

// A renewal (2027, then 2028), each certificate on a key of its own; a key that no
// certificate claims; a data object. Certificates without a key-usage extension: the safe
// rule keeps the older one, since its key may decrypt.
testtoken::TokenFile Renewal() {
    testtoken::TokenFile file;
    file.slots = {MakeSlot(0, "velkor")};
    // The order is part of the fixture: an object's place gives its row in the plan, so alpha-old
    // is #1 and alpha-new #3, and the tests index the JSON array by it. The dialog rule destroys
    // rows 1, 2 and 5 (alpha-old, alpha1, ssh) and keeps 3, 4 and 6, which is where the expected
    // counts of 3 come from.
    file.objects = {Certificate(1, {0x01}, "alpha-old", "271231235959Z"),
                    MakeObject(2, CKO_PRIVATE_KEY, {0x01}, "alpha1"),
                    Certificate(3, {0x02}, "alpha-new", "281231235959Z"),
                    MakeObject(4, CKO_PRIVATE_KEY, {0x02}, "alpha2"),
                    MakeObject(5, CKO_PRIVATE_KEY, {0x09}, "ssh"),
                    MakeObject(6, CKO_DATA, {}, "settings")};
    // The data object is the one at index 5. MakeObject gave it an empty ID, and this leaves it
    // with none.
    file.objects[5].id.reset();
    return file;
}

// Sorted, so that comparing two files does not depend on the order of their objects. Objects with
// the same label each count, and an object without a label counts as "".
std::vector<std::string> Labels(const testtoken::TokenFile& file) {
    std::vector<std::string> labels;
    for (const testtoken::Object& object : file.objects) labels.push_back(object.label.value_or(""));
    std::sort(labels.begin(), labels.end());
    return labels;
}

using SoftwareTokenTest = hosttest::SoftwareTokenRun;

// ---- before anything is destroyed

TEST_F(SoftwareTokenTest, WithoutAnyoneToConfirmTheModuleIsNeverLoaded) {
    Save(Renewal());
    // Neither --yes nor --dry-run is given and the input is no terminal, so the question could not
    // be answered. The right PIN is on offer, which shows that the refusal has nothing to do with
    // the PIN.
    const CliRun run = Run("", kPinLine);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Nothing was read or changed.")) << run.err;
    // Not even loaded: no PIN was tried, none can count toward a lock.
    EXPECT_TRUE(testtoken::ReadCallLog(logPath).empty());
    EXPECT_EQ(Labels(Renewal()), Labels(Left()));
}

TEST_F(SoftwareTokenTest, OnlyARunThatMayDestroyOpensAReadWriteSession) {
    Save(Renewal());
    ASSERT_EQ(0, Run("--dry-run", kPinLine).status);
    ASSERT_EQ(1u, Calls("C_OpenSession").size());
    // 0x4 is CKF_SERIAL_SESSION alone, a read-only session. The space at the end of the searched
    // text keeps a longer value such as 0x46 from matching.
    EXPECT_NE(std::string::npos, Calls("C_OpenSession")[0].find("flags=0x4 ")) << Calls("C_OpenSession")[0];

    ASSERT_EQ(0, Run("--rule dialog --yes", kPinLine).status);
    // Two lines, since the log still holds the dry run's call. Index 1 is the session of the run
    // that may destroy.
    ASSERT_EQ(2u, Calls("C_OpenSession").size());
    // 0x6 is CKF_SERIAL_SESSION (0x4) together with CKF_RW_SESSION (0x2).
    EXPECT_NE(std::string::npos, Calls("C_OpenSession")[1].find("flags=0x6 ")) << Calls("C_OpenSession")[1];
}

// A module that cannot answer the one read (a strict older one) is asked each attribute alone:
// after its first such answer, later objects are asked only what the plan needs, not what a
// backup keeps, such as a certificate's subject (0x101).
TEST_F(SoftwareTokenTest, AfterAStrictAnswerLaterObjectsAreAskedOnlyWhatThePlanNeeds) {
    testtoken::TokenFile file = Renewal();
    file.batchAnswers = "strict";
    Save(file);
    ASSERT_EQ(0, Run("--dry-run", kPinLine).status);
    std::set<std::string> askedForSubject;
    for (const std::string& line : Calls("C_GetAttributeValue")) {
        std::istringstream types(testtoken::CallArgument(line, "attributes"));
        for (std::string type; std::getline(types, type, ',');) {
            if (type == "0x101") askedForSubject.insert(testtoken::CallArgument(line, "object"));
        }
    }
    EXPECT_EQ(std::set<std::string>{"1"}, askedForSubject);
}

TEST_F(SoftwareTokenTest, ACertificateThatDoesNotDecodeIsNamedAndNothingIsDestroyed) {
    testtoken::TokenFile file = Renewal();
    testtoken::Object broken = MakeObject(7, CKO_CERTIFICATE, {0x0a, 0x0b}, "broken");
    broken.value = std::vector<unsigned char>{0x30, 0x03, 0x02, 0x01, 0x00};
    file.objects.insert(file.objects.begin() + 1, broken);
    Save(file);

    const CliRun run = Run("--rule dialog --yes", kPinLine);
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("reading the token's objects: cert 0a0b 'broken' (handle 7) is a certificate that does not "
                           "decode ("))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("; nothing was changed")) << run.err;
    EXPECT_TRUE(Calls("C_DestroyObject").empty());
    EXPECT_EQ(Labels(file), Labels(Left()));
}

// The object of `document` whose label is `label`.
nlohmann::json ObjectLabelled(const nlohmann::json& document, const std::string& label) {
    for (const nlohmann::json& object : document.value("objects", nlohmann::json::array())) {
        if (object.value("label", "") == label) return object;
    }
    return nlohmann::json();
}

// Two signing certificates of one holder, each on a key pair of its own; the module leaves
// every private key out of its search for every object. Only the class searches show the
// newer certificate's key, which proves it a successor.
testtoken::TokenFile PrivateKeysHidden() {
    testtoken::TokenFile file;
    file.slots = {MakeSlot(0, "velkor")};
    file.emptySearchHides = CKO_PRIVATE_KEY;
    const char* const notAfters[] = {"271231235959Z", "281231235959Z"};
    for (unsigned k = 0; k < 2; ++k) {
        testsupport::CertificateFields fields;
        fields.subject = testsupport::Subject({{"2.5.4.3", "Alpha Tester"}});
        fields.notAfter = notAfters[k];
        fields.serial = k + 1;
        fields.keyUsage = testsupport::KeyUsageExtension{kKeyUsageDigitalSignature, true};
        const std::vector<unsigned char> id = {static_cast<unsigned char>(k + 1)};
        testtoken::Object certificate = MakeObject(2 * k + 1, CKO_CERTIFICATE, id, k == 0 ? "alpha-old" : "alpha-new");
        certificate.value = testsupport::BuildCertificate(fields);
        file.objects.push_back(certificate);
        file.objects.push_back(MakeObject(2 * k + 2, CKO_PRIVATE_KEY, id, k == 0 ? "alpha1" : "alpha2"));
    }
    return file;
}

TEST_F(SoftwareTokenTest, ObjectsThatTheSearchForEveryObjectLeavesOutArePlannedAllTheSame) {
    Save(PrivateKeysHidden());
    const CliRun plan = Run("--dry-run --json", kPinLine);
    ASSERT_EQ(0, plan.status) << plan.err;
    const nlohmann::json document = ReadRecord(plan.out);
    EXPECT_EQ((nlohmann::json{{"class", "privkey"}, {"objects", 2}}), document.value("hidden_from_search", nlohmann::json()))
        << plan.out;
    EXPECT_EQ(4u, document.at("objects").size()) << plan.out;
    EXPECT_NE(std::string::npos,
              plan.err.find("2 objects came only from the searches for their classes (privkey first): the"))
        << plan.err;
    // The search for every object, then one for each of five classes.
    EXPECT_EQ(6u, Calls("C_FindObjectsInit").size());

    // The search after the destroys searches for each class too: the kept hidden key is
    // present, not vanished, and the destroyed one is gone.
    const CliRun run = Run("--yes --json", kPinLine);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2"}), Labels(Left()));
    const nlohmann::json done = ReadRecord(run.out);
    for (const auto& [label, after] : std::map<std::string, std::string>{
             {"alpha-old", "gone"}, {"alpha1", "gone"}, {"alpha-new", "present"}, {"alpha2", "present"}}) {
        EXPECT_EQ(after, ObjectLabelled(done, label).value("after", "")) << label << "\n" << run.out;
    }
    EXPECT_EQ(0, done["checked_after"].value("vanished", -1)) << run.out;
}

// A hidden key whose class does not read as the search that found it (the module keeps it
// secret): the module's answers do not agree, and the run ends before anything is destroyed.
TEST_F(SoftwareTokenTest, AHiddenObjectThatDoesNotReadAsItsClassEndsTheRunWithNothingDestroyed) {
    testtoken::TokenFile file = PrivateKeysHidden();
    file.objects[1].sensitive.insert(CKA_CLASS);
    Save(file);
    const CliRun run = Run("--yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("the module left privkey out of its search for every object, and the search for its class "
                           "gave ? 'alpha1' (handle 2), which does not read as one"))
        << run.err;
    EXPECT_EQ("failed", ReadRecord(run.out).value("outcome", "")) << run.out;
    EXPECT_TRUE(Calls("C_DestroyObject").empty());
    EXPECT_EQ(Labels(file), Labels(Left()));
}

// What the safe rule keeps though it may be stale: a certificate whose later one came from
// a CA of another name, an expired encryption certificate, a key pair of no certificate; and
// what always stays or is named twice: a data object, two keys of one ref.
testtoken::TokenFile KeptButStale() {
    struct Made {
        const char* label;
        const char* key;
        unsigned char id;
        const char* issuer;
        const char* notAfter;
        unsigned usage;
    };
    const Made made[] = {
        {"alpha-old", "alpha1", 0x01, "Orvan Test CA", "261231235959Z", kKeyUsageDigitalSignature},
        {"alpha-new", "alpha2", 0x02, "Orvan Trust CA", "291231235959Z", kKeyUsageDigitalSignature},
        {"enc-old", "enc1", 0x03, "Orvan Test CA", "261231235959Z", kKeyUsageKeyEncipherment},
        {"enc-new", "enc2", 0x04, "Orvan Test CA", "291231235959Z", kKeyUsageKeyEncipherment},
    };
    testtoken::TokenFile file;
    file.slots = {MakeSlot(0, "velkor")};
    CK_OBJECT_HANDLE handle = 1;
    for (const Made& m : made) {
        testsupport::CertificateFields fields;
        fields.subject = testsupport::Subject({{"2.5.4.3", "Alpha Tester"}});
        fields.issuer = testsupport::Subject({{"2.5.4.3", m.issuer}});
        fields.notAfter = m.notAfter;
        fields.serial = static_cast<unsigned>(handle);
        fields.keyUsage = testsupport::KeyUsageExtension{m.usage, true};
        testtoken::Object certificate = MakeObject(handle++, CKO_CERTIFICATE, {m.id}, m.label);
        certificate.value = testsupport::BuildCertificate(fields);
        file.objects.push_back(certificate);
        file.objects.push_back(MakeObject(handle++, CKO_PRIVATE_KEY, {m.id}, m.key));
    }
    file.objects.push_back(MakeObject(handle++, CKO_PRIVATE_KEY, {0x09}, "dup"));
    file.objects.push_back(MakeObject(handle++, CKO_PRIVATE_KEY, {0x09}, "dup"));
    file.objects.push_back(MakeObject(handle++, CKO_DATA, {}, "settings"));
    file.objects.back().id.reset();
    return file;
}

// The ref of each object the plan shows, by class and label ("cert alpha-old").
std::map<std::string, std::string> RefsOf(const nlohmann::json& document, const char* key = "ref") {
    std::map<std::string, std::string> refs;
    for (const nlohmann::json& object : document.at("objects")) {
        refs[object.at("class").get<std::string>() + " " + object.at("label").get<std::string>()] = object.at(key);
    }
    return refs;
}

TEST_F(SoftwareTokenTest, AlsoDestroyLetsGoOfAKeptStaleObjectAndNothingElse) {
    Save(KeptButStale());
    const CliRun plan = Run("--dry-run --json", kPinLine);
    ASSERT_EQ(0, plan.status) << plan.err;
    const nlohmann::json document = ReadRecord(plan.out);
    EXPECT_EQ(0, document.at("summary").at("to_destroy")) << plan.out;
    EXPECT_NE(std::string::npos,
              plan.err.find("a later certificate of the same holder (alpha-new) is from"))
        << plan.err;
    EXPECT_NE(std::string::npos, plan.err.find("can decrypt, expired 2026-12-31")) << plan.err;
    const std::map<std::string, std::string> refs = RefsOf(document);
    const std::map<std::string, std::string> uris = RefsOf(document, "uri");

    // By its ref, as the record gives it: only that certificate goes, its key pair stays.
    const CliRun named = Run("--dry-run --json --also-destroy " + refs.at("cert alpha-old"), kPinLine);
    ASSERT_EQ(0, named.status) << named.err;
    const nlohmann::json namedDocument = ReadRecord(named.out);
    for (const nlohmann::json& object : namedDocument.at("objects")) {
        const bool it = object.at("label") == "alpha-old";
        EXPECT_EQ(it ? "destroy" : "keep", object.at("decision")) << object;
        if (it) {
            EXPECT_EQ("you named it", object.at("reason_text")) << object;
        }
    }
    const CliRun destroyed = Run("--yes --json --also-destroy '" + uris.at("cert alpha-old") + "'", kPinLine);
    ASSERT_EQ(0, destroyed.status) << destroyed.err;
    ReadRecord(destroyed.out);
    testtoken::TokenFile expected = KeptButStale();
    expected.objects.erase(expected.objects.begin());
    EXPECT_EQ(Labels(expected), Labels(Left()));

    // A certificate that may decrypt goes with its keys named too.
    ASSERT_EQ(0, Run("--yes --also-destroy " + refs.at("cert enc-old") + " --also-destroy " + refs.at("privkey enc1"),
                     kPinLine)
                     .status);
    expected.objects.erase(expected.objects.begin() + 3, expected.objects.begin() + 5);
    EXPECT_EQ(Labels(expected), Labels(Left()));
}

TEST_F(SoftwareTokenTest, AlsoDestroyRefusesWhatItCannotDestroySafelyAndDestroysNothing) {
    Save(KeptButStale());
    const nlohmann::json document = ReadRecord(Run("--dry-run --json", kPinLine).out);
    const std::map<std::string, std::string> refs = RefsOf(document);
    const struct {
        const char* name;
        std::vector<std::string> named;
        const char* says;
    } cases[] = {
        {"a key of a certificate that stays", {refs.at("privkey alpha2")}, "is a key of alpha-new, which stays"},
        {"a certificate whose keys may decrypt, without them", {refs.at("cert enc-old")},
         "the keys of enc-old may decrypt: name privkey 03 'enc1' too, or it stays"},
        {"a name no object has", {"sha256:00"}, "no object has this ref or URI"},
        {"a name two objects have", {refs.at("privkey dup")}, "more than one object has this ref or URI"},
        {"a data object", {refs.at("data settings")}, "is a data object, and data objects always stay"},
        {"a refused one beside one that may go", {refs.at("cert alpha-old"), refs.at("data settings")},
         "data objects always stay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = "--yes --json";
        for (const std::string& name : c.named) arguments += " --also-destroy '" + name + "'";
        const CliRun run = Run(arguments, kPinLine);
        EXPECT_EQ(2, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("; nothing was changed")) << run.err;
        EXPECT_EQ("failed", ReadRecord(run.out).value("outcome", "")) << run.out;
        EXPECT_TRUE(Calls("C_DestroyObject").empty());
        EXPECT_EQ(Labels(KeptButStale()), Labels(Left()));
    }
}

// No Windows certificate store here: --store is refused before the module is loaded.
TEST_F(SoftwareTokenTest, StoreIsRefusedWhereThereIsNoWindowsStore) {
    Save(Renewal());
    const CliRun run = Run("--rule dialog --store --yes --json", kPinLine);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("velkor-clean: --store clears the copies in the Windows certificate store"))
        << run.err;
    EXPECT_EQ(2, ReadRecord(run.out).value("exit_status", -1)) << run.out;
    EXPECT_TRUE(testtoken::ReadCallLog(logPath).empty());
}

TEST_F(SoftwareTokenTest, ALockedPinIsNeverTried) {
    testtoken::TokenFile file = Renewal();
    // The typed PIN is the right one, so what stops the run is the state that the token reports,
    // before any login.
    file.slots[0].pinState = "locked";
    Save(file);
    const CliRun run = Run("--rule dialog --yes", kPinLine);
    EXPECT_EQ(3, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find("the token's user PIN is locked; nothing was changed")) << run.err;
    EXPECT_TRUE(Calls("C_Login").empty());
    EXPECT_EQ(Labels(file), Labels(Left()));
}

// ---- which token: a label, a PKCS#11 URI, a slot

// Two tokens, each with a key that only the dialog rule would destroy.
testtoken::TokenFile TwoTokens() {
    testtoken::TokenFile file;
    // The slot IDs are 0 and 3 while the positions are 0 and 1, so a case that asks for slot 3
    // cannot pass by counting positions. The two keys share the ID 01 and differ in slot and
    // label, so an object taken from the wrong token shows up by its label.
    file.slots = {MakeSlot(0, "velkor"), MakeSlot(3, "second")};
    file.objects = {MakeObject(1, CKO_PRIVATE_KEY, {0x01}, "first-key", 0),
                    MakeObject(2, CKO_PRIVATE_KEY, {0x01}, "second-key", 3)};
    return file;
}

struct ChoiceCase {
    const char* name;
    std::string arguments;
    int status;
    // The text is looked for in one stream only, chosen by `status`, so a refusal that is printed
    // on stdout fails its case.
    std::string said;  // a part of stdout (status 0) or of stderr
};

void PrintTo(const ChoiceCase& testCase, std::ostream* out) { *out << testCase.name; }

class TokenChoiceTest : public SoftwareTokenTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(TokenChoiceTest, NamesOneTokenOrRefuses) {
    Save(TwoTokens());
    // --dry-run is added to each case's arguments: no confirmation is needed, and the refusals can
    // then come from the choice of the token alone.
    const CliRun run = Run(GetParam().arguments + " --dry-run", kPinLine);
    EXPECT_EQ(GetParam().status, run.status) << run.out << run.err;
    const std::string& said = GetParam().status == 0 ? run.out : run.err;
    EXPECT_NE(std::string::npos, said.find(GetParam().said)) << said;
    if (GetParam().status != 0) {
        // A refused choice must not cost a PIN try on either token.
        EXPECT_TRUE(Calls("C_Login").empty());
    }
}

// The single quotes keep the shell from splitting a URI at ";" or expanding its "?". The software
// token's model is the same in both slots, so the model alone is ambiguous, while serial=VLK3 with
// it picks slot 3. The PIN in UriWithAPin is the correct one and is refused all the same. "%zz"
// fails because two hex digits must follow a percent sign.
INSTANTIATE_TEST_SUITE_P(
    Choices, TokenChoiceTest,
    ::testing::Values(
        ChoiceCase{"UriByLabel", "--token 'pkcs11:token=second'", 0, "Token 'second' ("},
        ChoiceCase{"UriBySerialAndModel", "--token 'pkcs11:model=Software%20token;serial=VLK3'", 0, "in slot 3\n"},
        ChoiceCase{"UriSchemeInCapitals", "--token 'PKCS11:token=second'", 0, "in slot 3\n"},
        ChoiceCase{"UriOfSeveral", "--token 'pkcs11:model=Software%20token'", 2,
                   "several tokens match 'pkcs11:model=Software%20token'; add serial= to the URI"},
        ChoiceCase{"UriOfNone", "--token 'pkcs11:token=nosuch'", 2, "no token matches 'pkcs11:token=nosuch'"},
        ChoiceCase{"UriOfAnObject", "--token 'pkcs11:token=second;object=second-key'", 2,
                   "the URI names more than a token"},
        ChoiceCase{"UriOfAModule", "--token 'pkcs11:token=second?module-name=softhsm2'", 2,
                   "the URI names more than a token"},
        ChoiceCase{"UriWithAPin", "--token 'pkcs11:token=second?pin-value=12345678'", 2, "the URI carries a PIN"},
        ChoiceCase{"UriThatDoesNotParse", "--token 'pkcs11:token=%zz'", 2, "'pkcs11:token=%zz' is no PKCS#11 URI: "},
        ChoiceCase{"Slot", "--slot 3", 0, "Token 'second'"},
        ChoiceCase{"SlotInHex", "--slot 0x3", 0, "Token 'second'"},
        ChoiceCase{"SlotWithoutAToken", "--slot 7", 2, "no token is present in slot 7"},
        ChoiceCase{"NeitherNamed", "", 2, "several tokens could be meant"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoftwareTokenTest, TheListedUriNamesItsToken) {
    Save(TwoTokens());
    const CliRun list = Run("--list-tokens --json", "");
    ASSERT_EQ(0, list.status) << list.err;
    const nlohmann::json document = ReadRecord(list.out);
    ASSERT_EQ(2u, document["tokens"].size()) << list.out;
    const std::string uri = document["tokens"][1]["uri"];
    EXPECT_EQ("second", document["tokens"][1]["label"]);
    EXPECT_NE(std::string::npos, uri.find("serial=VLK3")) << uri;

    const CliRun run = Run("--rule dialog --yes --token '" + uri + "'", kPinLine);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ((std::vector<std::string>{"first-key"}), Labels(Left()));
}

// A URI with a PIN in it, wherever it stands on the command line and whatever else is wrong
// with it, is refused before the module loads, and the PIN is in neither stream.
TEST_F(SoftwareTokenTest, APinInAUriIsNeverRepeated) {
    Save(Renewal());
    const char* const lines[] = {
        "--dry-run --token 'pkcs11:token=x;token=y;pin-value=S3cr3t'",
        "--dry-run --token 'pkcs11:;pin-value=S3cr3t'",
        "--dry-run '--token=pkcs11:token=velkor?pin-source=file:/S3cr3t'",
        "--dry-run 'pkcs11:token=velkor;pin-value=S3cr3t'",
        "--dry-run --rule 'pkcs11:pin-value=S3cr3t'",
        "--dry-run --module 'pkcs11:token=velkor;pin-value=S3cr3t'",
    };
    for (const char* line : lines) {
        const CliRun run = Run(line, kPinLine);
        EXPECT_EQ(2, run.status) << line << ": " << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find("carries a PIN")) << line << ": " << run.err;
        EXPECT_EQ(std::string::npos, (run.out + run.err).find("S3cr3t")) << line << ": " << run.out << run.err;
    }
    EXPECT_TRUE(Calls("C_Initialize").empty());
}

// A URI that p11-kit would read otherwise than it is written opens no session, not even on
// the one token present that the rest of it names; every attribute given must match.
TEST_F(SoftwareTokenTest, AMangledUriOpensNoTokenAndEveryAttributeMustMatch) {
    Save(Renewal());
    const struct {
        const char* uri;
        const char* said;
    } mangled[] = {
        {"pkcs11:token=velkor;;serial=0000", "an empty attribute"},
        {"pkcs11:;token=backup", "an empty attribute"},
        {"pkcs11:token=velkor;", "an empty attribute"},
        {"pkcs11:token=backup;token=velkor", "token appears twice"},
        {"pkcs11:token=velkor?", "an empty query"},
        {"pkcs11:token=velkor?serial=0000", "names more than a token in a query"},
        {"pkcs11:token=velkor?x-vendor=1", "names more than a token in a query"},
    };
    // The seven runs share one token file and one log, and none of them is saved anew. The checks
    // after the loop therefore cover them together: a single accepted URI would leave a
    // C_OpenSession line and, under the dialog rule with --yes, destroy three objects.
    for (const auto& c : mangled) {
        const CliRun run = Run(std::string("--rule dialog --yes --token '") + c.uri + "'", kPinLine);
        EXPECT_EQ(2, run.status) << c.uri << ": " << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << c.uri << ": " << run.err;
    }
    EXPECT_TRUE(Calls("C_OpenSession").empty());
    EXPECT_TRUE(Calls("C_Login").empty());
    EXPECT_EQ(Labels(Renewal()), Labels(Left()));

    // The software token's serial is "VLK" and its slot's ID.
    const CliRun otherSerial = Run("--dry-run --token 'pkcs11:token=velkor;serial=VLK3'", kPinLine);
    EXPECT_EQ(2, otherSerial.status) << otherSerial.out << otherSerial.err;
    EXPECT_NE(std::string::npos, otherSerial.err.find("no token matches")) << otherSerial.err;
    // The label matches and the serial does not, and still no session is opened: a URI is not
    // satisfied by a part of its attributes.
    EXPECT_TRUE(Calls("C_OpenSession").empty());

    const CliRun itsSerial = Run("--dry-run --token 'pkcs11:token=velkor;serial=VLK0'", kPinLine);
    EXPECT_EQ(0, itsSerial.status) << itsSerial.err;
    EXPECT_NE(std::string::npos, itsSerial.out.find("Token 'velkor' (")) << itsSerial.out;
    // The log holds all the runs of this test, so a count of one belongs to the last run, where
    // both attributes match.
    EXPECT_EQ(1u, Calls("C_OpenSession").size());
}

// ---- --json: one document on stdout, the words on stderr

TEST_F(SoftwareTokenTest, TheJsonPlanHoldsEachDecisionAndTheDialogRulesToo) {
    Save(Renewal());
    const CliRun run = Run("--dry-run --json", kPinLine);
    ASSERT_EQ(0, run.status) << run.err;
    const nlohmann::json document = ReadRecord(run.out);  // stdout is the document alone
    EXPECT_NE(std::string::npos, run.err.find("Dry run: nothing was destroyed.")) << run.err;
    EXPECT_EQ("safe", document["rule"]);
    EXPECT_EQ("velkor", document["token"]["label"]);
    EXPECT_EQ("dry-run", document["outcome"]);
    EXPECT_EQ(0, document["exit_status"]);
    EXPECT_EQ(0, document["to_destroy"]);
    const nlohmann::json summary = {{"objects", 6}, {"to_destroy", 0}, {"to_keep", 6},
                                    {"destroyed", 0}, {"failed", 0},   {"remaining", 6}};
    EXPECT_EQ(summary, document["summary"]);
    const nlohmann::json& objects = document["objects"];
    ASSERT_EQ(6u, objects.size()) << run.out;
    // The older certificate, but for its fingerprints: its ref is its fingerprint, and it names
    // its successor by the successor's ref.
    nlohmann::json old = objects[0];
    const std::string sha256 = old.value("sha256", "");
    EXPECT_EQ(64u, sha256.size()) << old;
    EXPECT_EQ("sha256:" + sha256, old["ref"]);
    EXPECT_EQ(64u, old.value("public_key_sha256", "").size()) << old;
    EXPECT_EQ((nlohmann::json{{"successor", objects[2]["ref"]}}), old["related"]);
    EXPECT_EQ(64u, old.value("fingerprint", "").size()) << old;
    for (const char* fingerprinted : {"sha256", "public_key_sha256", "ref", "related", "fingerprint"}) {
        old.erase(fingerprinted);
    }
    const std::string token = "pkcs11:model=Software%20token;manufacturer=Velkor;serial=VLK0;token=velkor";
    const nlohmann::json expectedOld = {
        {"row", 1},           {"class", "cert"},        {"id", "01"},          {"label", "alpha-old"},
        {"uri", token + ";id=%01;object=alpha-old;type=cert"}, {"handle", 1}, {"key_type", nullptr},
        {"common_name", "Alpha Tester"}, {"not_before", "2020-01-01T00:00:00Z"},
        {"not_after", "2027-12-31T23:59:59Z"},  {"decision", "keep"},
        {"reason", "can-decrypt"},       {"reason_text", "can decrypt"},          {"certificate", 3},
        {"dialog_decision", "destroy"}, {"safe_decision", "keep"},
        {"subject", "CN=Alpha Tester,O=Orvan Bank,C=CN"}, {"issuer", "CN=Orvan Test CA,O=Orvan Bank,C=CN"},
        {"serial", "01"}, {"key_usage", nullptr}, {"extended_key_usage", nullptr}, {"ca", false}};
    EXPECT_EQ(expectedOld, old);
    // Objects other than certificates are named by what they are.
    EXPECT_EQ("claimed", objects[1]["reason"]);
    EXPECT_EQ("destroy", objects[1]["dialog_decision"]);
    EXPECT_EQ("privkey/01/alpha1", objects[1]["ref"]);
    EXPECT_EQ(token + ";id=%01;object=alpha1;type=private", objects[1]["uri"]);
    EXPECT_EQ((nlohmann::json{{"certificate", objects[0]["ref"]}}), objects[1]["related"]);
    EXPECT_EQ("no-certificate-claims", objects[4]["reason"]);
    EXPECT_EQ("privkey/09/ssh", objects[4]["ref"]);
    EXPECT_EQ(nullptr, objects[4]["common_name"]);
    EXPECT_EQ(nullptr, objects[4]["not_after"]);
    EXPECT_EQ("data-object", objects[5]["reason"]);
    EXPECT_EQ("keep", objects[5]["dialog_decision"]);
    EXPECT_EQ("data//settings", objects[5]["ref"]);
    EXPECT_EQ(token + ";object=settings;type=data", objects[5]["uri"]);
}

// Keys go before the certificates that claim them, and a certificate only once they are
// gone: a key whose destroy fails keeps its certificate, and the next run finds the two
// together and destroys both.
TEST_F(SoftwareTokenTest, TheJsonRunHoldsEachDestroysResult) {
    testtoken::TokenFile file = Renewal();
    file.faults.push_back({"C_DestroyObject", 0, 1, CKR_FUNCTION_FAILED});  // the first: alpha-old's key
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("dialog", document["rule"]);
    EXPECT_EQ("destroy-failed", document["outcome"]);
    EXPECT_EQ(1, document["exit_status"]);
    EXPECT_EQ(1, document["destroyed"]);
    EXPECT_EQ(2, document["destroy_failed"]);
    EXPECT_EQ(1, document["summary"]["destroyed"]);
    EXPECT_EQ(2, document["summary"]["failed"]);
    EXPECT_EQ(5, document["summary"]["remaining"]);
    const nlohmann::json& objects = document["objects"];
    ASSERT_EQ(6u, objects.size()) << run.out;
    EXPECT_EQ("not-tried", objects[0]["result"]);
    EXPECT_EQ("CKR_FUNCTION_FAILED (0x6)", objects[1]["result"]);
    EXPECT_EQ("destroyed", objects[4]["result"]);
    for (std::size_t kept : {2, 3, 5}) EXPECT_FALSE(objects[kept].contains("result")) << objects[kept];
    EXPECT_NE(std::string::npos, run.err.find("cert 01 'alpha-old' not destroyed: it stays with privkey 01 'alpha1'"))
        << run.err;
    const std::vector<std::string> destroys = Calls("C_DestroyObject");
    ASSERT_EQ(2u, destroys.size());
    EXPECT_NE(std::string::npos, destroys[0].find(" object=2 ")) << destroys[0];
    EXPECT_NE(std::string::npos, destroys[1].find(" object=5 ")) << destroys[1];
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha-old", "alpha1", "alpha2", "settings"}), Labels(Left()));

    testtoken::TokenFile left = Left();
    left.faults.clear();
    Save(left);
    const CliRun again = Run("--rule dialog --yes", kPinLine);
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2", "settings"}), Labels(Left()));
}

TEST_F(SoftwareTokenTest, AFailedJsonRunSaysWhyInTheDocument) {
    Save(Renewal());
    const CliRun run = Run("--dry-run --json", "87654321\n");
    EXPECT_EQ(3, run.status) << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ(3, document["exit_status"]);
    EXPECT_EQ("failed", document["outcome"]);
    EXPECT_NE(std::string::npos, document["error"].get<std::string>().find("the PIN is wrong")) << document;
    EXPECT_FALSE(document.contains("objects"));
}

// ---- the PIN: never sent when it cannot be right, read in the encoding its input names

// `text` (ASCII or UTF-8) as PowerShell 5's ">" writes it: UTF-16 with a byte-order mark.
std::string Utf16WithMark(const std::string& text, bool bigEndian) {
    // The mark is U+FEFF in the byte order of the text: FE FF when the high byte comes first, FF
    // FE when the low byte does.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t c = lead;
        std::size_t length = 1;
        // The lead byte tells how long the character is and gives its top bits; each following
        // byte adds six more. For é, C3 A9, that is 0x03 shifted left by six, or 0x29, which gives
        // 0xE9 and is written E9 00 in little-endian order. `text` has to be complete UTF-8 with
        // characters of at most three bytes, each of which is one UTF-16 unit.
        if (lead >= 0xE0) {
            c = lead & 0x0F, length = 3;
        } else if (lead >= 0xC0) {
            c = lead & 0x1F, length = 2;
        }
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        // The two bytes are joined as std::string objects, which keep zero bytes. The high byte of
        // an ASCII character is zero and would end a C string.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        i += length;
    }
    return bytes;
}

struct PinLineCase {
    const char* name;
    std::string typed;
    int status;
    const char* login;  // the C_Login line's PIN length; nullptr: no C_Login at all
    const char* says;   // on stdout or stderr
    // The PIN that the token accepts. The cases with a PIN beyond ASCII set it to the UTF-8 bytes,
    // so that their login succeeds only when the tool sends exactly those.
    std::string pin = kPin;
};

void PrintTo(const PinLineCase& testCase, std::ostream* out) { *out << testCase.name; }

class PinLineTest : public SoftwareTokenTest, public ::testing::WithParamInterface<PinLineCase> {};

TEST_P(PinLineTest, OnlyAPinInTheTokensRangeIsSentAndAMarkDecidesItsEncoding) {
    const PinLineCase& c = GetParam();
    testtoken::TokenFile file = Renewal();
    file.slots[0].pin = c.pin;
    // An upper limit of 16 lets a case go one byte over it with 17 digits, well below the 256
    // bytes at which the line itself is refused.
    file.slots[0].maxPin = 16;
    Save(file);
    const CliRun run = Run("--rule dialog --yes", c.typed);
    EXPECT_EQ(c.status, run.status) << run.out << run.err;
    // Both streams are searched, because "Destroyed 3 objects" belongs to the report and the
    // refusals to the errors.
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.says)) << run.out << run.err;
    const std::vector<std::string> logins = Calls("C_Login");
    if (c.login == nullptr) {
        // The text after << is evaluated only when the expectation fails, and then `logins` has at
        // least one line, so index 0 exists.
        EXPECT_TRUE(logins.empty()) << logins[0];
        EXPECT_EQ(Labels(file), Labels(Left()));
    } else {
        ASSERT_EQ(1u, logins.size());
        // With the space added, "pin_length=7" does not match a length of 70 or more.
        EXPECT_NE(std::string::npos, logins[0].find(std::string(c.login) + " ")) << logins[0];
    }
}

// The literal is split before "12" because a hex escape takes in every hex digit that follows it:
// \xa912 would be read as one escape. The same holds for the byte-order marks in the cases below.
const char kEte12[] = "\xc3\xa9t\xc3\xa9" "12";  // été12: 7 bytes in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Lines, PinLineTest,
    ::testing::Values(
        PinLineCase{"EmptyLine", "\n", 3, nullptr, "no PIN was given; nothing was changed"},
        PinLineCase{"EndOfInput", "", 3, nullptr, "no PIN was given; nothing was changed"},
        PinLineCase{"TooShort", "123\n", 3, nullptr, "the PIN has 3 bytes, and this token takes 4 to 16; it was not tried"},
        PinLineCase{"TooLong", "12345678901234567\n", 3, nullptr, "the PIN has 17 bytes, and this token takes 4 to 16"},
        PinLineCase{"LongerThanAnyLine", std::string(300, '1') + "\n", 3, nullptr, "longer than 256 bytes"},
        PinLineCase{"Utf8Mark", "\xEF\xBB\xBF" "12345678\r\n", 0, "pin_length=8", "3 destroyed, 0 failed; 3 remain."},
        PinLineCase{"Utf16LittleEndian", Utf16WithMark("12345678\r\n", false), 0, "pin_length=8", "3 destroyed, 0 failed; 3 remain."},
        PinLineCase{"Utf16BigEndian", Utf16WithMark("12345678\n", true), 0, "pin_length=8", "3 destroyed, 0 failed; 3 remain."},
        PinLineCase{"Utf16IntoUtf8", Utf16WithMark(std::string(kEte12) + "\r\n", false), 0, "pin_length=7",
                    "3 destroyed, 0 failed; 3 remain.", kEte12},
        PinLineCase{"MarkThenNoUtf8", "\xEF\xBB\xBF\xC3(1234\n", 3, nullptr, "byte-order mark"},
        PinLineCase{"WithoutAMarkBytesAsTheyCome", std::string(kEte12) + "\n", 0, "pin_length=7",
                    "3 destroyed, 0 failed; 3 remain.", kEte12}),
    [](const auto& info) { return std::string(info.param.name); });

// One try left: a PIN from a pipe may be an old one in a script, so it is not tried unless
// the user says so.
TEST_F(SoftwareTokenTest, APipedPinLeavesTheLastTryUnlessFinalTryIsGiven) {
    testtoken::TokenFile file = Renewal();
    file.slots[0].triesLeft = 1;
    Save(file);
    const CliRun kept = Run("--rule dialog --yes", "87654321\n");
    EXPECT_EQ(3, kept.status) << kept.out << kept.err;
    EXPECT_NE(std::string::npos, kept.err.find("one try left: a wrong PIN locks the token")) << kept.err;
    EXPECT_NE(std::string::npos, kept.err.find("--final-try")) << kept.err;
    EXPECT_TRUE(Calls("C_Login").empty());
    // The try is still there in the token's own record, not just missing from the log.
    EXPECT_EQ(1u, Left().slots[0].triesLeft);

    const CliRun used = Run("--rule dialog --yes --final-try", "87654321\n");
    EXPECT_EQ(3, used.status) << used.out << used.err;
    // One line for both runs together: the first run sent nothing, and the second tried the PIN
    // once and not again.
    EXPECT_EQ(1u, Calls("C_Login").size());
    EXPECT_EQ("locked", Left().slots[0].pinState);
    EXPECT_EQ(Labels(file), Labels(Left()));
}

// After a wrong PIN the token's flags are read again: a login that spent the last try says
// that the token is now locked, in the error and in the document; one that did not, does not.
TEST_F(SoftwareTokenTest, AWrongPinThatSpentTheLastTrySaysTheTokenIsNowLocked) {
    const struct {
        unsigned long triesLeft;
        bool locked;
    } cases[] = {{1, true}, {3, false}};
    for (const auto& c : cases) {
        testtoken::TokenFile file = Renewal();
        file.slots[0].triesLeft = c.triesLeft;
        Save(file);
        const CliRun run = Run("--rule dialog --yes --final-try --json", "87654321\n");
        EXPECT_EQ(3, run.status) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find("C_Login failed: CKR_PIN_INCORRECT (0xA0): the PIN is wrong")) << run.err;
        EXPECT_EQ(c.locked, run.err.find("the PIN is wrong, and the token is now locked") != std::string::npos)
            << run.err;
        EXPECT_EQ(c.locked, ReadRecord(run.out)["token"]["pin_locked"].get<bool>()) << run.out;
        EXPECT_EQ(c.locked ? "locked" : "ok", Left().slots[0].pinState);
    }
}

// A PIN pad takes the PIN itself: nothing is read, and the login carries no PIN.
TEST_F(SoftwareTokenTest, OnAPinPadTheUserIsToldAndTheLoginCarriesNoPin) {
    testtoken::TokenFile file = Renewal();
    file.slots[0].pinPad = true;
    Save(file);
    // The input is empty, which on a token without a PIN pad ends with "no PIN was given" and
    // status 3. That the run succeeds shows that the tool did not depend on its input.
    const CliRun run = Run("--rule dialog --yes", "");
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Enter the PIN on the reader's PIN pad.")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("User PIN")) << run.err;
    ASSERT_EQ(1u, Calls("C_Login").size());
    EXPECT_NE(std::string::npos, Calls("C_Login")[0].find("pin_length=0 -> 0x00000000")) << Calls("C_Login")[0];
}

// ---- a signal while objects are destroyed: the record is written first

struct HeldSignalCase {
    const char* name;
    int signal;
    bool moduleThread;     // the module has a thread of its own, which may take a signal sent to the process
    const char* signalName;  // the record's; null where the signal ends nothing
};

void PrintTo(const HeldSignalCase& testCase, std::ostream* out) { *out << testCase.name; }

class HeldSignalTest : public SoftwareTokenTest, public ::testing::WithParamInterface<HeldSignalCase> {};

// The record, written before the signal acts, says how the process ends: as the shell reports it.
TEST_P(HeldSignalTest, EveryDestroyAndItsResultAreRecordedBeforeTheSignalActs) {
    const HeldSignalCase& signalCase = GetParam();
    testtoken::TokenFile file = Renewal();
    file.moduleThread = signalCase.moduleThread;
    testtoken::Fault interrupt;
    interrupt.call = "C_DestroyObject";
    interrupt.times = 1;
    interrupt.signal = static_cast<unsigned long>(signalCase.signal);  // during the first destroy
    file.faults.push_back(interrupt);
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    const bool ends = signalCase.signalName != nullptr;
    const int status = ends ? 128 + signalCase.signal : 0;
    EXPECT_EQ(status, run.status) << run.err;
    EXPECT_EQ(3u, Calls("C_DestroyObject").size());
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2", "settings"}), Labels(Left()));
    const nlohmann::json document = ReadRecord(run.out);
    ASSERT_TRUE(document.is_object()) << run.out;
    EXPECT_EQ(std::string(ends ? "interrupted" : "destroyed"), document["outcome"]);
    EXPECT_EQ(status, document["exit_status"]);
    EXPECT_EQ(ends ? nlohmann::json(signalCase.signalName) : nlohmann::json(),
              document.value("signal", nlohmann::json()));
    EXPECT_EQ(3, document["destroyed"]);
    std::size_t results = 0;
    for (const nlohmann::json& object : document["objects"]) {
        if (!object.contains("result")) continue;
        EXPECT_EQ("destroyed", object["result"]) << object;
        ++results;
    }
    EXPECT_EQ(3u, results);
    EXPECT_NE(std::string::npos, run.err.find("3 destroyed, 0 failed; 3 remain.")) << run.err;
    if (ends) {
        EXPECT_NE(std::string::npos, run.err.find(std::string("interrupted by ") + signalCase.signalName)) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HeldSignalTest,
    ::testing::Values(HeldSignalCase{"Terminate", SIGTERM, false, "SIGTERM"},
                      HeldSignalCase{"Interrupt", SIGINT, false, "SIGINT"},
                      HeldSignalCase{"Hangup", SIGHUP, false, "SIGHUP"},
                      HeldSignalCase{"TerminateWithAModuleThread", SIGTERM, true, "SIGTERM"},
                      HeldSignalCase{"InterruptWithAModuleThread", SIGINT, true, "SIGINT"},
                      HeldSignalCase{"HangupWithAModuleThread", SIGHUP, true, "SIGHUP"},
                      // A reader that went away costs a write, not the run.
                      HeldSignalCase{"BrokenPipe", SIGPIPE, false, nullptr},
                      HeldSignalCase{"BrokenPipeWithAModuleThread", SIGPIPE, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a stream that cannot be written: the destroys go on, and the run fails after them

struct LostWriteCase {
    const char* name;
    const char* arguments;
    const char* fullStream;
    std::size_t destroys;
};

void PrintTo(const LostWriteCase& testCase, std::ostream* out) { *out << testCase.name; }

class LostWriteTest : public SoftwareTokenTest, public ::testing::WithParamInterface<LostWriteCase> {};

TEST_P(LostWriteTest, EveryDestroyIsMadeAndTheRunFailsSayingWhichStreamAndWhy) {
    const LostWriteCase& lost = GetParam();
    Save(Renewal());
    const CliRun run = Run(lost.arguments, kPinLine, "", lost.fullStream);
    EXPECT_EQ(1, run.status) << run.out << run.err;
    EXPECT_EQ(lost.destroys, Calls("C_DestroyObject").size());
    if (lost.destroys > 0) {
        EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2", "settings"}), Labels(Left()));
    }
    if (std::string(lost.fullStream) == "stdout") {
        EXPECT_NE(std::string::npos,
                  run.err.find("velkor-clean: could not write standard output: No space left on device\n"))
            << run.err;
    } else if (std::string(lost.arguments).find("--json") != std::string::npos) {
        // Written after the words were lost, the record says so, and how the run ends.
        const nlohmann::json document = ReadRecord(run.out);
        EXPECT_EQ(1, document.value("exit_status", -1)) << document;
        EXPECT_EQ("could not write standard error: No space left on device", document.value("error", ""))
            << document;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LostWriteTest,
    ::testing::Values(LostWriteCase{"DryRunPlan", "--dry-run", "stdout", 0},
                      LostWriteCase{"DestroysAndTheirReport", "--rule dialog --yes", "stdout", 3},
                      LostWriteCase{"DestroysAndTheirRecord", "--rule dialog --yes --json", "stdout", 3},
                      LostWriteCase{"DestroysAndTheirWordsBesideTheRecord", "--rule dialog --yes --json", "stderr", 3},
                      LostWriteCase{"DryRunPrompt", "--dry-run", "stderr", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With standard error lost, what went wrong is told on the terminal.
TEST_F(SoftwareTokenTest, AStandardErrorThatCannotBeWrittenIsToldOnTheTerminal) {
    Save(Renewal());
    OnATerminal terminal("AETPKSS1_TOKEN='" + tokenPath + "' AETPKSS1_LOG='" + logPath + "' exec " VELKOR_CLEAN
                         " --module " VELKOR_TESTTOKEN " --rule dialog --yes --json >/dev/null 2>/dev/full");
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("User PIN: ")) << terminal.Screen();
    terminal.Type(kPinLine);
    EXPECT_EQ(1, terminal.Status()) << terminal.Screen();
    EXPECT_NE(std::string::npos,
              terminal.Screen().find("velkor-clean: could not write standard error: No space left on device"))
        << terminal.Screen();
    EXPECT_EQ(3u, Calls("C_DestroyObject").size());
}

// ---- the terminal after a signal at the PIN prompt

// velkor-clean on the software token on a pseudo-terminal of its own, in the locale that
// `locale` sets (variable assignments).
std::string OnTheSoftwareToken(const std::string& tokenPath, const std::string& arguments,
                               const std::string& locale = "") {
    return "AETPKSS1_TOKEN='" + tokenPath + "' " + locale + " exec " VELKOR_CLEAN " --module " VELKOR_TESTTOKEN " " +
           arguments;
}

struct SignalCase {
    const char* name;
    std::string typed;  // the key that makes the terminal send the signal; "" to send it with kill
    int signal;
};

void PrintTo(const SignalCase& testCase, std::ostream* out) { *out << testCase.name; }

class PromptSignalTest : public SoftwareTokenTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(PromptSignalTest, EchoComesBackAndTheSignalEndsTheTool) {
    Save(Renewal());
    OnATerminal terminal(OnTheSoftwareToken(tokenPath, "--dry-run"));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("User PIN: ")) << terminal.Screen();
    EXPECT_FALSE(terminal.Echoes());
    if (GetParam().typed.empty()) {
        kill(terminal.Tool(), GetParam().signal);
    } else {
        terminal.Type(GetParam().typed);
    }
    EXPECT_EQ(128 + GetParam().signal, terminal.Status()) << terminal.Screen();
    EXPECT_TRUE(terminal.Echoes());
}

INSTANTIATE_TEST_SUITE_P(Signals, PromptSignalTest,
                         ::testing::Values(SignalCase{"CtrlC", "\x03", SIGINT}, SignalCase{"Terminate", "", SIGTERM},
                                           SignalCase{"Hangup", "", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoftwareTokenTest, CtrlZGivesTheShellItsEchoAndContinuingHidesThePinAgain) {
    Save(Renewal());
    OnATerminal terminal(OnTheSoftwareToken(tokenPath, "--dry-run"));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("User PIN: ")) << terminal.Screen();
    terminal.Type("\x1a");
    ASSERT_TRUE(terminal.ReachesState('T'));
    EXPECT_TRUE(terminal.Echoes());

    kill(terminal.Tool(), SIGCONT);
    for (int i = 0; i < 3000 && terminal.Echoes(); ++i) usleep(10000);
    EXPECT_FALSE(terminal.Echoes());
    terminal.Type(kPinLine);
    EXPECT_EQ(0, terminal.Status()) << terminal.Screen();
    EXPECT_TRUE(terminal.WaitFor("Dry run: nothing was destroyed.")) << terminal.Screen();
    EXPECT_EQ(std::string::npos, terminal.Screen().find(kPin)) << terminal.Screen();
    EXPECT_TRUE(terminal.Echoes());
}

// ---- told on the terminal before the PIN is typed and before the question

struct TriesCase {
    const char* name;
    unsigned long triesLeft;  // of 3
    const char* told;         // before the prompt
};

void PrintTo(const TriesCase& testCase, std::ostream* out) { *out << testCase.name; }

class TriesLeftTest : public SoftwareTokenTest, public ::testing::WithParamInterface<TriesCase> {};

TEST_P(TriesLeftTest, TheTerminalIsToldBeforeThePrompt) {
    testtoken::TokenFile file = Renewal();
    file.slots[0].triesLeft = GetParam().triesLeft;
    Save(file);
    OnATerminal terminal(OnTheSoftwareToken(tokenPath, "--dry-run"));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("User PIN: ")) << terminal.Screen();
    const std::size_t told = terminal.Screen().find(GetParam().told);
    EXPECT_LT(told, terminal.Screen().find("User PIN: ")) << terminal.Screen();
    terminal.Type(kPinLine);
    EXPECT_EQ(0, terminal.Status()) << terminal.Screen();
}

// The expected text ends in \r\n because the terminal puts a carriage return before each newline
// of the output. With one try left the PIN is still asked for here; the refusal without
// --final-try is for a PIN that is piped in.
INSTANTIATE_TEST_SUITE_P(Tries, TriesLeftTest,
                         ::testing::Values(TriesCase{"OneLeft", 1, "one try left: a wrong PIN locks the token\r\n"},
                                           TriesCase{"FewerThanAll", 2, "warning: a wrong PIN was given"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The plan went to a file: what a yes destroys shows on the terminal before the question.
TEST_F(SoftwareTokenTest, WhenThePlanGoesToAFileTheTerminalShowsWhatAYesDestroys) {
    Save(Renewal());
    OnATerminal terminal(OnTheSoftwareToken(tokenPath, "--rule dialog >'" + folder + "/plan.txt'"));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("User PIN: ")) << terminal.Screen();
    terminal.Type(kPinLine);
    ASSERT_TRUE(terminal.WaitFor("[y/N] ")) << terminal.Screen();
    const std::string& screen = terminal.Screen();
    const std::size_t shown = screen.find("The plan went to standard output, which is no terminal. A yes destroys:\r\n");
    const std::size_t question = screen.find("Destroy 3 objects on token 'velkor' (");
    ASSERT_LT(shown, question) << screen;
    // The rows of what goes, and of nothing else.
    std::vector<std::string> going;
    for (const PlanRow& row : hosttest::PlanRows(screen.substr(shown, question - shown))) {
        EXPECT_TRUE(row.destroy) << row.line;
        going.push_back(row.classWord + " " + row.id + " " + row.label);
    }
    EXPECT_EQ((std::vector<std::string>{"cert 01 alpha-old", "privkey 01 alpha1", "privkey 09 ssh"}), going) << screen;
    EXPECT_EQ(std::string::npos, screen.find("alpha2")) << "a kept row on the terminal:\n" << screen;
    terminal.Type("n\n");
    EXPECT_EQ(0, terminal.Status()) << terminal.Screen();
    EXPECT_NE(std::string::npos, FileText(folder + "/plan.txt").find("alpha2"));
    EXPECT_EQ(Labels(Renewal()), Labels(Left()));
}


// ---- the locale's language

struct LanguageCase {
    const char* name;
    const char* locale;       // the variables the tool runs with
    const char* usage;        // how the help starts
    const char* certificate;  // a certificate's class in the plan's rows
    const char* dryRun;
    const char* wrongPin;
    const char* prompt;
    const char* question;     // a part of the question
};

// How each language starts the help, names a certificate, ends a dry run, refuses a PIN, asks
// for one and asks the question.
const char* const kChineseTexts[] = {"用法：velkor-clean", "证书", "试运行：未删除任何对象。", "PIN码错误", "用户PIN码：",
                                     "删除令牌“velkor”上的 3 个对象："};
const char* const kEnglishTexts[] = {"Usage: velkor-clean", "cert", "Dry run: nothing was destroyed.",
                                     "the PIN is wrong", "User PIN: ", "Destroy 3 objects on token 'velkor' ("};

LanguageCase Language(const char* name, const char* locale, const char* const (&texts)[6]) {
    return {name, locale, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
}

void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

class LanguageTest : public SoftwareTokenTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, HelpPlanErrorAndQuestionComeInTheLocalesLanguage) {
    const LanguageCase& c = GetParam();
    const CliRun help = Run("--help", "", c.locale);
    ASSERT_EQ(0, help.status) << help.err;
    EXPECT_EQ(0u, help.out.find(c.usage)) << help.out;
    const std::vector<std::string> helpLines = hosttest::LinesOf(help.out);
    for (const std::string& line : helpLines) EXPECT_LE(DisplayWidth(line), 80u) << line;
    EXPECT_LE(helpLines.size(), 23u) << help.out;

    Save(Renewal());
    const CliRun plan = Run("--rule dialog --dry-run", kPinLine, c.locale);
    ASSERT_EQ(0, plan.status) << plan.err;
    EXPECT_NE(std::string::npos, plan.out.find(c.dryRun)) << plan.out;
    // The labels stand in one column, and so do the reasons on their rows' lines, whatever
    // the classes' words take; the decisions stand at the left.
    const std::vector<PlanRow> rows = hosttest::PlanRows(plan.out);
    ASSERT_EQ(6u, rows.size()) << plan.out;
    EXPECT_EQ(c.certificate, rows[0].classWord) << plan.out;
    std::vector<std::size_t> labelColumns, reasonColumns;
    std::size_t going = 0;
    for (const PlanRow& row : rows) {
        labelColumns.push_back(row.labelColumn);
        if (row.reasonColumn > 0) reasonColumns.push_back(row.reasonColumn);
        going += row.destroy ? 1 : 0;
    }
    EXPECT_EQ(std::vector<std::size_t>(6, labelColumns[0]), labelColumns) << plan.out;
    ASSERT_FALSE(reasonColumns.empty()) << plan.out;
    EXPECT_EQ(std::vector<std::size_t>(reasonColumns.size(), reasonColumns[0]), reasonColumns) << plan.out;
    EXPECT_EQ(3u, going) << plan.out;

    const CliRun wrong = Run("--rule dialog --dry-run", "87654321\n", c.locale);
    EXPECT_EQ(3, wrong.status) << wrong.err;
    EXPECT_NE(std::string::npos, wrong.err.find(c.wrongPin)) << wrong.err;
    EXPECT_NE(std::string::npos, wrong.err.find("C_Login")) << wrong.err;
    EXPECT_NE(std::string::npos, wrong.err.find("CKR_PIN_INCORRECT")) << wrong.err;

    Save(Renewal());
    OnATerminal terminal(OnTheSoftwareToken(tokenPath, "--rule dialog", c.locale));
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor(c.prompt)) << terminal.Screen();
    terminal.Type(kPinLine);
    ASSERT_TRUE(terminal.WaitFor(c.question)) << terminal.Screen();
    ASSERT_TRUE(terminal.WaitFor("[y/N] ")) << terminal.Screen();
    terminal.Type("n\n");
    EXPECT_EQ(0, terminal.Status()) << terminal.Screen();
    EXPECT_EQ(Labels(Renewal()), Labels(Left()));
}

// An empty LC_ALL counts as not set, so LANG decides in the second case. In the last one LANGUAGE
// wins over a Chinese LC_ALL, as gettext's rules have it.
INSTANTIATE_TEST_SUITE_P(Locales, LanguageTest,
                         ::testing::Values(Language("Chinese", "LC_ALL=zh_CN.UTF-8", kChineseTexts),
                                           Language("ChineseFromLang", "LC_ALL= LANG=zh_CN.UTF-8", kChineseTexts),
                                           Language("English", "LC_ALL=C.UTF-8", kEnglishTexts),
                                           Language("LanguageBeforeLocale", "LC_ALL=zh_CN.UTF-8 LANGUAGE=en",
                                                    kEnglishTexts)),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

// Programs read the document: it is the same in every language, its texts too. Only the
// clock that the rule judged by moves from one run to the next.
TEST_F(SoftwareTokenTest, TheJsonDocumentIsTheSameInEveryLanguage) {
    for (const char* arguments : {"--rule dialog --dry-run --json", "--dry-run --json"}) {
        for (const char* typed : {"12345678\n", "87654321\n"}) {
            Save(Renewal());
            const CliRun chinese = Run(arguments, typed, "LC_ALL=zh_CN.UTF-8");
            Save(Renewal());
            const CliRun english = Run(arguments, typed, "LC_ALL=C.UTF-8");
            EXPECT_EQ(english.status, chinese.status) << chinese.err;
            nlohmann::json chineseDocument = ReadRecord(chinese.out);
            nlohmann::json englishDocument = ReadRecord(english.out);
            ASSERT_TRUE(chineseDocument.is_object()) << chinese.out;
            chineseDocument.erase("time");
            englishDocument.erase("time");
            EXPECT_EQ(englishDocument, chineseDocument) << arguments << " with " << typed;
            EXPECT_NE(english.err, chinese.err) << "the words for people are in each language:\n" << chinese.err;
        }
    }
}

// ---- after the destroys: the token searched again for what really went

// The dialog rule destroys alpha-old, its key alpha1 and the unclaimed ssh key.
TEST_F(SoftwareTokenTest, EachDestroyedObjectIsSeenGoneAndTheKeptOnesStay) {
    Save(Renewal());
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(0, run.status) << run.err;
    for (const char* gone : {"cert 01 'alpha-old' is gone\n", "privkey 01 'alpha1' is gone\n", "privkey 09 'ssh' is gone\n"}) {
        EXPECT_NE(std::string::npos, run.err.find(gone)) << run.err;
    }
    EXPECT_NE(std::string::npos, run.err.find("3 destroyed, 0 failed; 3 remain.")) << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("gone", ObjectLabelled(document, "alpha-old").value("after", "")) << run.out;
    EXPECT_EQ("present", ObjectLabelled(document, "settings").value("after", "")) << run.out;
    EXPECT_EQ(0, document["checked_after"].value("still_on_token", -1)) << run.out;
    // Nothing was still listed: the run's own session was enough.
    EXPECT_EQ(1u, Calls("C_OpenSession").size());
}

// A module that shows a destroy only to a session opened after it: the objects still listed in
// the run's own session are looked for in a new one, and found gone there.
TEST_F(SoftwareTokenTest, ADestroyThatOnlyANewSessionSeesIsCheckedThere) {
    testtoken::TokenFile file = Renewal();
    file.staleSessions = true;
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("privkey 09 'ssh' is gone\n")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("3 destroyed, 0 failed; 3 remain.")) << run.err;
    EXPECT_EQ("gone", ObjectLabelled(ReadRecord(run.out), "alpha-old").value("after", "")) << run.out;
    // The kept private key alpha2 is seen there too: the new session holds the login.
    EXPECT_EQ("present", ObjectLabelled(ReadRecord(run.out), "alpha2").value("after", "")) << run.out;
    EXPECT_EQ(2u, Calls("C_OpenSession").size());
    // A new session may number the objects otherwise: there, every object left is read again.
    const std::vector<std::string> reads = Calls("C_GetAttributeValue");
    ASSERT_FALSE(reads.empty());
    const std::string lastSession = testtoken::CallArgument(reads.back(), "session");
    std::set<std::string> readThere;
    for (const std::string& line : reads) {
        if (testtoken::CallArgument(line, "session") == lastSession) readThere.insert(testtoken::CallArgument(line, "object"));
    }
    EXPECT_EQ((std::set<std::string>{"3", "4", "6"}), readThere);
}

// A module that answers CKR_OK and keeps the object: looked for again in a new session, then
// named as still there, counted as remaining, and the run fails.
TEST_F(SoftwareTokenTest, ADestroyThatAnswersOkAndKeepsItsObjectIsStillOnTheToken) {
    testtoken::TokenFile file = Renewal();
    file.faults.push_back({"C_DestroyObject", 0, 0, CKR_OK});
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("velkor-clean: cert 01 'alpha-old' is still on the token, though the module answered that "
                           "it was destroyed\n"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("0 destroyed, 3 failed; 6 remain.")) << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    for (const char* label : {"alpha-old", "alpha1", "ssh"}) {
        const nlohmann::json object = ObjectLabelled(document, label);
        EXPECT_EQ("destroyed", object.value("result", "")) << label;
        EXPECT_EQ("still-on-token", object.value("after", "")) << label;
    }
    EXPECT_EQ(3, document["checked_after"].value("still_on_token", -1));
    EXPECT_EQ(6, document["summary"].value("remaining", -1));
    EXPECT_EQ("destroy-failed", document.value("outcome", ""));
    EXPECT_EQ(2u, Calls("C_OpenSession").size()) << "a second look, in a new session";
    EXPECT_EQ(Labels(file), Labels(Left()));
}

// A destroy that also removes the data object, which the plan keeps: named, and the run fails.
TEST_F(SoftwareTokenTest, AKeptObjectThatADestroyTookWithItIsNamed) {
    testtoken::TokenFile file = Renewal();
    testtoken::Fault takesMore;
    takesMore.call = "C_DestroyObject";
    takesMore.times = 1;
    takesMore.alsoDestroys = 6;  // "settings"
    file.faults.push_back(takesMore);
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("velkor-clean: data 'settings' was to stay and is no longer on the token\n"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("3 destroyed, 0 failed; 2 remain.")) << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("vanished", ObjectLabelled(document, "settings").value("after", "")) << run.out;
    EXPECT_EQ("gone", ObjectLabelled(document, "ssh").value("after", "")) << run.out;
    EXPECT_EQ(1, document["checked_after"].value("vanished", -1));
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2"}), Labels(Left()));
}

// A search after the destroys that fails: what went is not known, and the run fails.
TEST_F(SoftwareTokenTest, ASearchAfterTheDestroysThatFailsLeavesWhatWentUnknown) {
    testtoken::TokenFile file = Renewal();
    // Every search after the plan's six: the one for every object, then one for each class.
    file.faults.push_back({"C_FindObjectsInit", 6, 0, CKR_DEVICE_ERROR});
    Save(file);
    const CliRun run = Run("--rule dialog --yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("velkor-clean: searching the token again after the destroys: C_FindObjectsInit failed: "
                           "CKR_DEVICE_ERROR (0x30); what went is not known\n"))
        << run.err;
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("destroy-failed", document.value("outcome", ""));
    EXPECT_FALSE(document.contains("checked_after")) << run.out;
    EXPECT_FALSE(ObjectLabelled(document, "ssh").contains("after")) << run.out;
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2", "settings"}), Labels(Left()));
}

// ---- --apply: a dry run's saved plan, destroyed exactly as it says once the token matches it

class SavedPlanTest : public SoftwareTokenTest {
protected:
    // The dry run's document under `arguments`, kept in plan.json; the call log starts again
    // after it, for the run that applies the plan.
    nlohmann::json MakePlan(const std::string& arguments = "--rule dialog") {
        const CliRun run = Run(arguments + " --dry-run --json", kPinLine);
        EXPECT_EQ(0, run.status) << run.err;
        nlohmann::json plan = ReadRecord(run.out);
        SavePlan(plan);
        std::remove(logPath.c_str());
        return plan;
    }
    void SavePlan(const nlohmann::json& plan) { std::ofstream(PlanPath(), std::ios::binary) << plan.dump(2); }
    std::string PlanPath() const { return folder + "/plan.json"; }
};

TEST_F(SavedPlanTest, TheDryRunCarriesTheTokenAndAFingerprintOfEachObjectAndTheSet) {
    Save(Renewal());
    const nlohmann::json plan = MakePlan();
    EXPECT_EQ("VLK0", plan["token"].value("serial", "")) << plan.dump(2);
    EXPECT_EQ(6, plan["fingerprint"].value("objects", -1));
    EXPECT_EQ(64u, plan["fingerprint"].value("sha256", "").size());
    std::vector<std::string> fingerprints;
    for (const nlohmann::json& object : plan["objects"]) fingerprints.push_back(object.value("fingerprint", ""));
    std::sort(fingerprints.begin(), fingerprints.end());
    EXPECT_EQ(fingerprints.end(), std::unique(fingerprints.begin(), fingerprints.end())) << "one of its own each";
    // The documented encoding of the data object: its class (0) in 8 bytes, no ID, its label, no value.
    const hosttest::CommandResult settings = RunCommand(
        "printf '\\001\\000\\000\\000\\010\\000\\000\\000\\000\\000\\000\\000\\000"
        "\\000\\001\\000\\000\\000\\010settings\\000' | sha256sum");
    EXPECT_EQ(settings.output.substr(0, 64), ObjectLabelled(plan, "settings").value("fingerprint", ""));

    // The same objects in another order, under other handles: the same fingerprints.
    testtoken::TokenFile moved = Renewal();
    std::reverse(moved.objects.begin(), moved.objects.end());
    for (testtoken::Object& object : moved.objects) object.handle += 100;
    Save(moved);
    const nlohmann::json again = MakePlan();
    EXPECT_EQ(plan["fingerprint"], again["fingerprint"]);
    EXPECT_EQ(plan["objects"][0].value("fingerprint", ""),
              ObjectLabelled(again, plan["objects"][0].value("label", "")).value("fingerprint", ""));
}

// The plan's decisions, not the rule's: the plan is edited to keep the ssh key and destroy
// the data object, and the safe rule (the default) would keep alpha-old's key.
TEST_F(SavedPlanTest, AnUnchangedTokenLosesExactlyWhatThePlanMarks) {
    Save(Renewal());
    nlohmann::json plan = MakePlan();
    for (nlohmann::json& object : plan["objects"]) {
        if (object["label"] == "ssh") object["decision"] = "keep";
        if (object["label"] == "settings") object["decision"] = "destroy";
    }
    SavePlan(plan);
    const CliRun run = Run("--apply '" + PlanPath() + "' --yes --json", kPinLine);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("The token holds what the plan " + PlanPath() + " read")) << run.err;
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2", "ssh"}), Labels(Left()));
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("dialog", document.value("rule", "")) << "the plan's rule";
    EXPECT_EQ(PlanPath(), document["applied_plan"].value("file", ""));
    EXPECT_EQ(plan["fingerprint"]["sha256"], document["applied_plan"]["fingerprint"]);
    EXPECT_EQ("destroyed", document.value("outcome", ""));
    EXPECT_EQ(3u, Calls("C_DestroyObject").size());
}

// A module that leaves the private keys out of its search for every object: --apply reads the
// token with the same searches as the plan did, so the hidden keys match and the kept one is
// seen after the destroys.
TEST_F(SavedPlanTest, ObjectsHiddenFromTheSearchForEveryObjectMatchThePlan) {
    Save(PrivateKeysHidden());
    const nlohmann::json plan = MakePlan("");
    ASSERT_EQ(4, plan["fingerprint"].value("objects", -1)) << plan.dump(2);
    const CliRun run = Run("--apply " + PlanPath() + " --yes --json", kPinLine);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ((std::vector<std::string>{"alpha-new", "alpha2"}), Labels(Left()));
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_TRUE(document["applied_plan"].value("applied", false)) << run.out;
    EXPECT_EQ("present", ObjectLabelled(document, "alpha2").value("after", "")) << run.out;
    EXPECT_EQ("gone", ObjectLabelled(document, "alpha1").value("after", "")) << run.out;
}

// A plan made with --also-destroy marks the named certificate "destroy", reason `named`; --apply
// saves it to the backup and destroys it like the rest, though the rule now keeps it, and
// checks that it went. Named again beside --apply, it is a usage error.
TEST_F(SavedPlanTest, WhatAPlanWasToldToDestroyAlsoGoesWhenItIsApplied) {
    Save(KeptButStale());
    const std::string ref = RefsOf(ReadRecord(Run("--dry-run --json", kPinLine).out)).at("cert alpha-old");
    const nlohmann::json plan = MakePlan("--also-destroy " + ref);
    EXPECT_EQ("destroy", ObjectLabelled(plan, "alpha-old").value("decision", "")) << plan.dump(2);
    EXPECT_EQ("named", ObjectLabelled(plan, "alpha-old").value("reason", "")) << plan.dump(2);

    const CliRun both = Run("--apply " + PlanPath() + " --yes --also-destroy " + ref, kPinLine);
    EXPECT_EQ(2, both.status) << both.err;
    EXPECT_NE(std::string::npos, both.err.find("--also-destroy goes with neither --apply nor --restore")) << both.err;
    EXPECT_TRUE(testtoken::ReadCallLog(logPath).empty()) << "refused before the module is loaded";

    const CliRun run = Run("--apply " + PlanPath() + " --yes --json --backup '" + folder + "/backup'", kPinLine);
    ASSERT_EQ(0, run.status) << run.err;
    testtoken::TokenFile expected = KeptButStale();
    expected.objects.erase(expected.objects.begin());
    EXPECT_EQ(Labels(expected), Labels(Left()));
    EXPECT_EQ(1u, Calls("C_DestroyObject").size());
    const nlohmann::json document = ReadRecord(run.out);
    const nlohmann::json named = ObjectLabelled(document, "alpha-old");
    EXPECT_EQ("named", named.value("reason", "")) << run.out;
    EXPECT_EQ("destroyed", named.value("result", "")) << run.out;
    EXPECT_EQ("gone", named.value("after", "")) << run.out;
    EXPECT_EQ(nlohmann::json::array({ref}), document["backup"]["saved"]) << run.out;
    EXPECT_TRUE(document["backup"].value("written", false)) << run.out;
}

struct ChangeCase {
    const char* name;
    void (*change)(testtoken::TokenFile& file);
    std::string said;  // the change as stderr names it
    const char* keyword;
};

void PrintTo(const ChangeCase& testCase, std::ostream* out) { *out << testCase.name; }

class ChangedTokenTest : public SavedPlanTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedTokenTest, DestroysNothingAndSaysWhatChanged) {
    testtoken::TokenFile file = Renewal();
    Save(file);
    MakePlan();
    GetParam().change(file);
    Save(file);
    const CliRun run = Run("--apply " + PlanPath() + " --yes --json", kPinLine);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(GetParam().said + "\n")) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find("velkor-clean: the token changed since the plan was made (1 object differs); nothing was "
                           "destroyed\n"))
        << run.err;
    EXPECT_TRUE(Calls("C_DestroyObject").empty());
    EXPECT_EQ(Labels(file), Labels(Left()));
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("plan-changed", document.value("outcome", ""));
    ASSERT_EQ(1u, document["plan_changes"].size()) << run.out;
    EXPECT_EQ(GetParam().keyword, document["plan_changes"][0].value("change", ""));
    EXPECT_FALSE(document["applied_plan"].value("applied", true));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedTokenTest,
    ::testing::Values(
        ChangeCase{"Added",
                   [](testtoken::TokenFile& file) { file.objects.push_back(MakeObject(7, CKO_PUBLIC_KEY, {0x09}, "ssh")); },
                   "added since the plan: pubkey 09 'ssh'", "added"},
        ChangeCase{"Removed", [](testtoken::TokenFile& file) { file.objects.erase(file.objects.begin() + 5); },
                   "removed since the plan: data 'settings'", "removed"},
        ChangeCase{"LabelRewritten", [](testtoken::TokenFile& file) { file.objects[4].label = "ssh-2027"; },
                   "rewritten since the plan (its label or value): privkey 09 'ssh-2027'", "rewritten"},
        ChangeCase{"ValueRewritten",
                   [](testtoken::TokenFile& file) {
                       file.objects[2].value = CertificateFor("Alpha Tester", "291231235959Z", 3);
                   },
                   "rewritten since the plan (its label or value): cert 02 'alpha-new'", "rewritten"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

// A plan that is no file to read (a folder, a missing file) is refused before the module loads.
TEST_F(SoftwareTokenTest, APlanThatCannotBeReadIsRefusedBeforeTheModuleLoads) {
    Save(Renewal());
    for (const std::string& plan : {folder, folder + "/missing.json"}) {
        SCOPED_TRACE(plan);
        const CliRun run = Run("--apply '" + plan + "' --yes", kPinLine);
        EXPECT_EQ(2, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("the plan " + plan + " is refused: it cannot be read")) << run.err;
        EXPECT_TRUE(Calls("C_Initialize").empty());
    }
}

struct RefusedPlanCase {
    const char* name;
    void (*edit)(nlohmann::json& plan);
    std::string arguments;
    int status;
    std::string said;
};

void PrintTo(const RefusedPlanCase& testCase, std::ostream* out) { *out << testCase.name; }

class RefusedPlanTest : public SavedPlanTest, public ::testing::WithParamInterface<RefusedPlanCase> {};

// Refused before the PIN is asked for, and nothing is destroyed.
TEST_P(RefusedPlanTest, IsRefusedBeforeAnyLogin) {
    Save(TwoTokens());
    nlohmann::json plan = MakePlan("--rule dialog --slot 0");
    GetParam().edit(plan);
    SavePlan(plan);
    const CliRun run = Run("--apply " + PlanPath() + " --yes --json " + GetParam().arguments, kPinLine);
    EXPECT_EQ(GetParam().status, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(GetParam().said)) << run.err;
    EXPECT_TRUE(Calls("C_Login").empty());
    EXPECT_TRUE(Calls("C_DestroyObject").empty());
    EXPECT_EQ(Labels(TwoTokens()), Labels(Left()));
    EXPECT_EQ(GetParam().status, ReadRecord(run.out).value("exit_status", -1)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, RefusedPlanTest,
    ::testing::Values(
        RefusedPlanCase{"AnotherFormatVersion", [](nlohmann::json& plan) { plan["format_version"] = 2; }, "--slot 0", 2,
                        "is refused: its format_version is 2, and this velkor-clean reads 1"},
        RefusedPlanCase{"NoDryRun",
                        [](nlohmann::json& plan) {
                            plan["dry_run"] = false;
                            plan["outcome"] = "destroyed";
                        },
                        "--slot 0", 2, "is refused: it is no plan: a plan is what velkor-clean --dry-run --json writes"},
        RefusedPlanCase{"AnUnknownRule", [](nlohmann::json& plan) { plan["rule"] = "fast"; }, "--slot 0", 2,
                        "is refused: its rule 'fast' is none that this velkor-clean knows"},
        RefusedPlanCase{"NoJson", [](nlohmann::json& plan) { plan = "not a plan"; }, "--slot 0", 2,
                        "is refused: it is no JSON document"},
        RefusedPlanCase{"AnotherToken", [](nlohmann::json&) {}, "--slot 3", 1,
                        ", serial VLK0) in slot 0, not this one; nothing was changed"}),
    [](const ::testing::TestParamInfo<RefusedPlanCase>& info) { return info.param.name; });

}  // namespace
