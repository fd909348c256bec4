// velkor-clean.exe, the built console program, run as a process of its own against the
// software token: its dialog-rule plan beside the dialog's own clean-up on a copy of the
// same token, runs that destroy, the PIN from a pipe, Chinese and Korean text redirected
// and on a console, a PIV-like card's plan as a person reads it, its width and colour on a
// console and redirected, the module looked for where the DLL rules allow, and the command
// line's own answers. Every JSON document read here is kept for the tree's schema check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ConsoleProgram.h"
#include "ToolProcess.h"
#include "base/win32/WideText.h"
#include "cli/report/TextTable.h"
#include "cli/system/Console.h"
#include "tests/support/CertBuilder.h"
#include "tests/support/KeptRecords.h"
#include "tests/support/ScriptedPlatform.h"
#include "tests/support/SoftToken.h"
#include "token/ClearExpiredCerts.h"

using namespace testsupport;
using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

const char kPin[] = "12345678";
const std::string kPinLine = std::string(kPin) + "\n";
// Generous: the 32-bit tree emulates every instruction of the child.
const DWORD kRunTimeoutMs = 180000;

const char kOlder[] = "251231235959Z";
const char kNewer[] = "301231235959Z";
const std::vector<unsigned char> kIdA = {0xA1}, kIdB = {0xB2}, kIdC = {0xC3}, kIdD = {0xD4};

// UTF-8, as PKCS#11 keeps text.
const char kZhangWei[] = "\xe5\xbc\xa0\xe4\xbc\x9f";                     // 张伟
const char kLiNa[] = "\xe6\x9d\x8e\xe5\xa8\x9c";                          // 李娜
const char kKimMinjun[] = "\xea\xb9\x80\xeb\xaf\xbc\xec\xa4\x80";         // 김민준: not in code page 936
const char kZhangWeiInCodePage936[] = "\xd5\xc5\xce\xb0";

std::string ExePath() { return driver::BuildTreeFolder() + "\\velkor-clean.exe"; }
std::string ModulePath() { return SoftTokenModuleFolder() + "\\AETPKSS1.dll"; }

// ---- token contents: every object with a label of its own, by which the rows are matched

testtoken::Object Named(testtoken::Object object, const std::string& label) {
    object.label = label;
    return object;
}

testtoken::Object Cert(CK_OBJECT_HANDLE handle, const std::string& commonName, const char* notAfter,
                       const std::vector<unsigned char>& id, const std::string& label) {
    return Named(Certificate(handle, commonName, notAfter, id), label);
}

testtoken::Object Key(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::vector<unsigned char>& id,
                      const std::string& label) {
    return Named(KeyObject(handle, objectClass, id), label);
}

testtoken::TokenFile TokenOf(std::vector<testtoken::Object> objects) {
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot(0, kPin));
    file.objects = std::move(objects);
    return file;
}

// An object without a label is named by its handle; a label seen before gets the handle added.
testtoken::TokenFile WithUniqueLabels(testtoken::TokenFile file) {
    std::set<std::string> used;
    for (testtoken::Object& object : file.objects) {
        std::string label = object.label.value_or("object");
        if (!object.label || used.count(label) != 0) label += " " + std::to_string(object.handle);
        used.insert(label);
        object.label = label;
    }
    return file;
}

// The demo's own token (demo/DemoToken.cpp), as the built DemoToken.exe writes it: 张伟's
// expired and current certificates, 李娜's, their key pairs, an orphan key, a data object.
testtoken::TokenFile DemoToken() {
    char folder[MAX_PATH], path[MAX_PATH];
    testtoken::TokenFile file;
    if (!GetTempPathA(MAX_PATH, folder) || !GetTempFileNameA(folder, "vdt", 0, path)) {
        ADD_FAILURE() << "no temporary file";
        return file;
    }
    const driver::RedirectedRun made = driver::RunRedirected(
        {driver::BuildTreeFolder() + "\\demo\\DemoToken.exe", {"make", path}, folder, {}}, "", kRunTimeoutMs);
    std::string error;
    if (!made.ended || made.exitCode != 0 || !testtoken::LoadTokenFile(path, file, error)) {
        ADD_FAILURE() << "DemoToken.exe make: exit " << made.exitCode << " " << made.err << error;
    }
    DeleteFileA(path);
    return WithUniqueLabels(file);
}

// Sixty-one objects in a search order that is no order of their handles; the certificate
// that claims the first key pair is read after the 50th object, in a later C_FindObjects.
testtoken::TokenFile ManyObjects() {
    std::vector<testtoken::Object> objects = {Key(900, CKO_PRIVATE_KEY, kIdA, "alpha key"),
                                              Key(7, CKO_PUBLIC_KEY, kIdA, "alpha public key")};
    for (unsigned i = 0; i < 55; ++i) {
        const CK_OBJECT_HANDLE handle = 500 - 7 * i;
        const std::string label = "filler " + std::to_string(i);
        if (i % 3 == 0) {
            objects.push_back(Named(DataObject(handle), label));
        } else if (i % 3 == 1) {
            objects.push_back(Key(handle, CKO_PUBLIC_KEY, {static_cast<unsigned char>(0x40 + i)}, label));
        } else {
            objects.push_back(Key(handle, CKO_SECRET_KEY, kIdB, label));
        }
    }
    objects.push_back(Cert(3, "Alpha Tester", kOlder, kIdB, "alpha 2025"));
    objects.push_back(Key(1000, CKO_PRIVATE_KEY, kIdB, "alpha 2025 key"));
    objects.push_back(Cert(2, "Alpha Tester", kNewer, kIdA, "alpha 2030"));
    objects.push_back(Key(4, CKO_PRIVATE_KEY, kIdC, "stray key"));
    return TokenOf(objects);
}

testtoken::Object CertWithoutCommonName(CK_OBJECT_HANDLE handle, const char* notAfter,
                                        const std::vector<unsigned char>& id, const std::string& label) {
    testtoken::Object object = Key(handle, CKO_CERTIFICATE, id, label);
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.11", "Tellers"}});
    fields.notAfter = notAfter;
    fields.serial = static_cast<unsigned>(handle);
    object.value = BuildCertificate(fields);
    return object;
}

testtoken::TokenFile NoCommonName() {
    return TokenOf({CertWithoutCommonName(1, kOlder, kIdA, "teller 2025"), Key(2, CKO_PRIVATE_KEY, kIdA, "teller 2025 key"),
                    CertWithoutCommonName(3, kNewer, kIdB, "teller 2030"), Key(4, CKO_PRIVATE_KEY, kIdB, "teller 2030 key"),
                    Cert(5, "Alpha Tester", kOlder, kIdC, "alpha 2025"), Key(6, CKO_PRIVATE_KEY, kIdC, "alpha 2025 key"),
                    Cert(7, "Alpha Tester", kNewer, kIdD, "alpha 2030")});
}

// "Wang, Lei" and "Wang, Fang": the dialog's name key ends at the comma.
testtoken::TokenFile TwoHolders() {
    return TokenOf({Cert(1, "Wang, Lei", kOlder, kIdA, "wang lei"), Key(2, CKO_PRIVATE_KEY, kIdA, "wang lei key"),
                    Cert(3, "Wang, Fang", kNewer, kIdB, "wang fang"), Key(4, CKO_PRIVATE_KEY, kIdB, "wang fang key"),
                    Cert(5, "Alpha Tester", kNewer, kIdC, "alpha"), Key(6, CKO_PRIVATE_KEY, kIdC, "alpha key"),
                    Cert(7, "Beta Holder", kOlder, kIdD, "beta"), Key(8, CKO_PRIVATE_KEY, kIdD, "beta key")});
}

// Alpha renewed on the same key pair; Beta renewed on a new one.
testtoken::TokenFile RenewalOnOneKeyPair() {
    return TokenOf({Cert(1, "Alpha Tester", kOlder, kIdA, "alpha 2025"), Cert(2, "Alpha Tester", kNewer, kIdA, "alpha 2030"),
                    Key(3, CKO_PRIVATE_KEY, kIdA, "alpha key"), Key(4, CKO_PUBLIC_KEY, kIdA, "alpha public key"),
                    Cert(5, "Beta Holder", kOlder, kIdB, "beta 2025"), Key(6, CKO_PRIVATE_KEY, kIdB, "beta 2025 key"),
                    Cert(7, "Beta Holder", kNewer, kIdC, "beta 2030"), Key(8, CKO_PRIVATE_KEY, kIdC, "beta 2030 key")});
}

// Keys and objects no certificate claims, of every kind the search can give.
testtoken::TokenFile UnclaimedObjects() {
    testtoken::Object noId = Key(3, CKO_PRIVATE_KEY, {}, "key without ID");
    noId.id.reset();
    testtoken::Object noClass = Key(6, CKO_PRIVATE_KEY, {0x77}, "object without class");
    noClass.objectClass.reset();
    testtoken::Object data = Named(DataObject(7), "settings with ID");
    data.id = std::vector<unsigned char>{0x99};
    return TokenOf({Cert(1, "Alpha Tester", kNewer, kIdA, "alpha"), Key(2, CKO_PRIVATE_KEY, kIdA, "alpha key"),
                    noId, Key(4, CKO_PRIVATE_KEY, {0x99}, "orphan key"), Key(5, CKO_SECRET_KEY, {}, "secret key"),
                    noClass, data, Named(DataObject(8), "settings")});
}

// Two certificates of one holder that end together: the later in search order stays, and
// the search order is not the order of the handles.
testtoken::TokenFile SameEndOfValidity() {
    return TokenOf({Cert(9, "Alpha Tester", kNewer, kIdA, "alpha signing"), Key(8, CKO_PRIVATE_KEY, kIdA, "signing key"),
                    Cert(3, "Alpha Tester", kNewer, kIdB, "alpha encryption"),
                    Key(2, CKO_PRIVATE_KEY, kIdB, "encryption key")});
}

// The demo's token with a holder whose name code page 936 cannot spell.
testtoken::TokenFile DemoTokenWithKoreanHolder() {
    testtoken::TokenFile file = DemoToken();
    file.objects.push_back(Cert(50, kKimMinjun, kNewer, {0x50}, kKimMinjun));
    return file;
}

// A card laid out like a PIV card (tests/host's rule table has the same): Alice Smith's login,
// signing and key-management certificates, each with its key pair; her previous signing
// certificate, which the current one supersedes, and her previous key-management one, which
// still decrypts, with theirs; two certificates of the issuing CA, without keys. Seventeen
// objects, in an order that nobody would read them in.
struct CardCertificate {
    const char* label;
    unsigned char id;
    const char* notAfter;
    unsigned keyUsage;
    const char* extendedKeyUsage;  // nullptr: none
    bool authority;
};

const CardCertificate kLogin{"login", 0x11, "300601120000Z", kKeyUsageDigitalSignature, "1.3.6.1.5.5.7.3.2", false};
const CardCertificate kSign{"sign", 0x12, "300601115957Z", kKeyUsageDigitalSignature | kKeyUsageNonRepudiation,
                            "1.3.6.1.5.5.7.3.4", false};
const CardCertificate kKeyManagement{"km", 0x13, "300601115954Z", kKeyUsageKeyEncipherment, nullptr, false};
const CardCertificate kSign2024{"sign-2024", 0x14, "240630120000Z", kKeyUsageDigitalSignature | kKeyUsageNonRepudiation,
                                "1.3.6.1.5.5.7.3.4", false};
const CardCertificate kKeyManagement2024{"km-2024", 0x15, "240630120000Z", kKeyUsageKeyEncipherment, nullptr, false};
const CardCertificate kCa2028{"ca-2028", 0x16, "280101000000Z", kKeyUsageKeyCertSign | kKeyUsageCrlSign, nullptr, true};
const CardCertificate kCa2038{"ca-2038", 0x17, "380101000000Z", kKeyUsageKeyCertSign | kKeyUsageCrlSign, nullptr, true};

testtoken::Object OnCard(CK_OBJECT_HANDLE handle, const CardCertificate& c) {
    CertificateFields fields;
    fields.subject = c.authority ? TestCaName()
                                 : Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Alice Smith"}});
    fields.notBefore = "240101000000Z";
    fields.notAfter = c.notAfter;
    fields.serial = static_cast<unsigned>(handle);
    fields.keyUsage = KeyUsageExtension{c.keyUsage, true};
    if (c.extendedKeyUsage != nullptr) fields.extendedKeyUsage = std::vector<std::string>{c.extendedKeyUsage};
    if (c.authority) fields.authority = true;
    testtoken::Object object = Key(handle, CKO_CERTIFICATE, {c.id}, c.label);
    object.value = BuildCertificate(fields);
    return object;
}

// A half of a certificate's key pair: "login key", "login public key".
testtoken::Object OnCard(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS half, const CardCertificate& c) {
    return Key(handle, half, {c.id}, std::string(c.label) + (half == CKO_PRIVATE_KEY ? " key" : " public key"));
}

testtoken::TokenFile PivLikeCard() {
    return TokenOf({OnCard(1, CKO_PRIVATE_KEY, kLogin), OnCard(2, kCa2038), OnCard(3, kKeyManagement),
                    OnCard(4, CKO_PUBLIC_KEY, kSign2024), OnCard(5, kLogin), OnCard(6, CKO_PRIVATE_KEY, kSign),
                    OnCard(7, CKO_PRIVATE_KEY, kKeyManagement2024), OnCard(8, kSign2024),
                    OnCard(9, CKO_PUBLIC_KEY, kKeyManagement), OnCard(10, kSign), OnCard(11, kCa2028),
                    OnCard(12, CKO_PUBLIC_KEY, kLogin), OnCard(13, kKeyManagement2024),
                    OnCard(14, CKO_PRIVATE_KEY, kSign2024), OnCard(15, CKO_PUBLIC_KEY, kSign),
                    OnCard(16, CKO_PRIVATE_KEY, kKeyManagement), OnCard(17, CKO_PUBLIC_KEY, kKeyManagement2024)});
}

struct TokenShape {
    const char* name;
    testtoken::TokenFile (*build)();  // called by the test, not when the tests are listed
};

void PrintTo(const TokenShape& shape, std::ostream* out) { *out << shape.name; }

const TokenShape kShapes[] = {{"DemoToken", DemoToken},
                              {"ManyObjects", ManyObjects},
                              {"NoCommonName", NoCommonName},
                              {"TwoHoldersOfOneNameKey", TwoHolders},
                              {"RenewalOnOneKeyPair", RenewalOnOneKeyPair},
                              {"UnclaimedObjects", UnclaimedObjects},
                              {"SameEndOfValidity", SameEndOfValidity},
                              {"PivLikeCard", PivLikeCard}};

// Labels in the file's order, which is the software token's search order.
std::vector<std::string> Labels(const testtoken::TokenFile& file) {
    std::vector<std::string> labels;
    for (const testtoken::Object& object : file.objects) labels.push_back(object.label.value_or(""));
    return labels;
}

// ---- the JSON document

// The document on stdout, kept for the schema check (which also refuses one that does not parse).
json Document(const driver::RedirectedRun& run) {
    KeepRecord(run.out);
    return json::parse(run.out, nullptr, false);
}

// The plan's labels in the order shown; with `decision`, only the rows so decided.
std::vector<std::string> RowLabels(const json& document, const std::string& decision = "") {
    std::vector<std::string> labels;
    for (const json& row : document.value("objects", json::array())) {
        if (decision.empty() || row.value("decision", "") == decision) labels.push_back(row.value("label", ""));
    }
    return labels;
}

// The document's object of this label.
const json* RowLabelled(const json& document, const std::string& label) {
    if (!document.contains("objects")) return nullptr;
    for (const json& row : document["objects"]) {
        if (row.value("label", "") == label) return &row;
    }
    return nullptr;
}

std::string Shown(const driver::RedirectedRun& run) {
    return "exit " + std::to_string(run.exitCode) + (run.ended ? "" : " (ended by force)") + "\n--- stdout\n" +
           run.out + "--- stderr\n" + run.err;
}

// ---- the plan as a person reads it

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The text with its lines joined again, as the width broke them (at blanks).
std::string Unwrapped(const std::string& text) {
    std::string joined;
    for (const std::string& line : Lines(text)) joined += (joined.empty() ? "" : " ") + line;
    return joined;
}

// A row of the plan starts with its mark, "-" or a blank, then the class (set in by two more
// under a certificate); the lines under its label (its reason, where it did not fit, and its
// details) are set in further. Headings, job lines and paragraphs start otherwise.
bool IsPlanRow(const std::string& line) {
    const std::size_t text = line.find_first_not_of(' ', 2);
    return line.size() > 2 && (line[0] == '-' || line[0] == ' ') && line[1] == ' ' && text != std::string::npos &&
           text <= 5;
}
bool IsUnderTheRow(const std::string& line) { return line.rfind(std::string(8, ' '), 0) == 0; }

// Each row with the lines under it.
std::vector<std::string> PlanRows(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(text)) {
        if (IsPlanRow(line)) {
            rows.push_back(line);
        } else if (IsUnderTheRow(line) && !rows.empty()) {
            rows.back() += "\n" + line;
        }
    }
    return rows;
}

// The column where a row's class starts: 2, or 4 for a key under its certificate.
std::size_t ClassColumn(const std::string& row) { return row.find_first_not_of(' ', 2); }

// The blocks of lines that blank lines part.
std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> paragraphs(1);
    for (const std::string& line : Lines(text)) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back() += (paragraphs.back().empty() ? "" : "\n") + line;
        }
    }
    return paragraphs;
}

void ExpectNoLineWiderThan(std::size_t columns, const std::string& text) {
    for (const std::string& line : Lines(text)) EXPECT_LE(DisplayWidth(line), columns) << line;
}

class VelkorCleanTest : public testing::Test {
protected:
    // velkor-clean's own copy of the token and its call log; token.TokenPath() is the
    // dialog's copy, used in this process.
    std::string CliTokenPath() const { return token.Folder() + "\\cli-token.txt"; }
    std::string CliLogPath() const { return token.Folder() + "\\cli-calls.log"; }

    void SaveForCli(const testtoken::TokenFile& file) const {
        ASSERT_TRUE(testtoken::SaveTokenFile(CliTokenPath(), file));
    }
    testtoken::TokenFile CliTokenLeft() const {
        testtoken::TokenFile file;
        std::string error;
        EXPECT_TRUE(testtoken::LoadTokenFile(CliTokenPath(), file, error)) << error;
        return file;
    }
    // The call log's lines of one function.
    std::vector<std::string> CliCalls(const std::string& function) const {
        std::vector<std::string> lines;
        for (const std::string& line : testtoken::ReadCallLog(CliLogPath())) {
            if (line.rfind(function + " ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    // The child finds "AETPKSS1.dll" through PATH, which SoftToken starts with the module's
    // folder, as the dialog finds it; its working folder holds no module. Its width and
    // colour are its own, whatever the machine's COLUMNS and NO_COLOR say.
    driver::ConsoleCommand Command(std::vector<std::string> arguments, const std::string& exePath = ExePath(),
                                   const std::string& workingFolder = "") const {
        return {exePath, std::move(arguments), workingFolder.empty() ? token.Folder() : workingFolder,
                {{"AETPKSS1_TOKEN", CliTokenPath()},
                 {"AETPKSS1_LOG", CliLogPath()},
                 {"COLUMNS", std::nullopt},
                 {"NO_COLOR", std::nullopt}}};
    }
    driver::RedirectedRun Run(std::vector<std::string> arguments, const std::string& input = kPinLine) const {
        return driver::RunRedirected(Command(std::move(arguments)), input, kRunTimeoutMs);
    }

    SoftToken token;
};

// ---- the dialog rule's plan is the dialog's clean-up

class VelkorCleanDialogPlan : public VelkorCleanTest, public testing::WithParamInterface<TokenShape> {};

TEST_P(VelkorCleanDialogPlan, KeepsExactlyWhatTheDialogLeaves) {
    const testtoken::TokenFile file = GetParam().build();
    ASSERT_FALSE(file.objects.empty());
    token.Write(file);
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));

    const driver::RedirectedRun run = Run({"--rule", "dialog", "--dry-run", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    EXPECT_EQ("dialog", document.value("rule", ""));
    EXPECT_EQ("dry-run", document.value("outcome", ""));
    EXPECT_THAT(RowLabels(document), UnorderedElementsAreArray(Labels(file))) << "not every object once";
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(file))) << "the dry run changed the token";

    ScriptedPlatform platform;
    platform.callLogPath = token.LogPath();
    platform.Script({{true, kPin}});
    ASSERT_EQ(kClearSuccess, ClearExpiredCerts(platform));
    EXPECT_THAT(platform.messages, IsEmpty());
    EXPECT_THAT(RowLabels(document, "keep"), UnorderedElementsAreArray(Labels(token.Read())));
}

INSTANTIATE_TEST_SUITE_P(Tokens, VelkorCleanDialogPlan, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<TokenShape>& info) { return std::string(info.param.name); });

// ---- a run with --yes carries out its own plan

class VelkorCleanYes : public VelkorCleanTest,
                       public testing::WithParamInterface<std::tuple<TokenShape, std::string>> {};

TEST_P(VelkorCleanYes, LeavesExactlyWhatItsPlanKept) {
    const auto& [shape, rule] = GetParam();
    const testtoken::TokenFile file = shape.build();
    ASSERT_FALSE(file.objects.empty());
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));

    const driver::RedirectedRun run = Run({"--rule", rule, "--yes", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    EXPECT_EQ(rule, document.value("rule", ""));
    EXPECT_THAT(RowLabels(document), UnorderedElementsAreArray(Labels(file)));
    EXPECT_THAT(Labels(CliTokenLeft()), UnorderedElementsAreArray(RowLabels(document, "keep")));

    const std::size_t planned = RowLabels(document, "destroy").size();
    EXPECT_EQ(planned, document.value("to_destroy", std::size_t{0}));
    const json summary = document.value("summary", json::object());
    EXPECT_EQ(planned, summary.value("destroyed", std::size_t{99})) << summary.dump();
    EXPECT_EQ(0u, summary.value("failed", std::size_t{99})) << summary.dump();
    EXPECT_EQ(CliTokenLeft().objects.size(), summary.value("remaining", std::size_t{99})) << summary.dump();
    EXPECT_EQ(planned == 0 ? "nothing-to-destroy" : "destroyed", document.value("outcome", ""));
    EXPECT_EQ(planned, CliCalls("C_DestroyObject").size());
    for (const json& row : document.value("objects", json::array())) {
        const bool destroyed = row.value("decision", "") == "destroy";
        EXPECT_EQ(destroyed ? "destroyed" : "", row.value("result", "")) << row.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Tokens, VelkorCleanYes,
                         testing::Combine(testing::ValuesIn(kShapes),
                                          testing::Values(std::string("safe"), std::string("dialog"))),
                         [](const testing::TestParamInfo<std::tuple<TokenShape, std::string>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// ---- the PIN as one line of a pipe

testtoken::TokenFile Renewal() {
    return TokenOf({Cert(1, "Alpha Tester", kOlder, kIdA, "alpha 2025"), Key(2, CKO_PRIVATE_KEY, kIdA, "alpha 2025 key"),
                    Key(3, CKO_PUBLIC_KEY, kIdA, "alpha 2025 public key"),
                    Cert(4, "Alpha Tester", kNewer, kIdB, "alpha 2030"), Key(5, CKO_PRIVATE_KEY, kIdB, "alpha 2030 key")});
}

struct PinCase {
    const char* name;
    std::string pinState;  // the token's
    std::string input;     // all of standard input
    DWORD exitCode;
    std::vector<std::string> logins;  // each C_Login's PIN length, as the call log shows it
    const char* says;                 // on stdout or stderr
    std::string pin = kPin;           // the token's, in the bytes that Velkor.exe sends
};

// `utf8` as PowerShell 5's ">" writes it: UTF-16, little-endian, after a byte-order mark.
std::string Utf16WithMark(const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    std::string bytes = "\xFF\xFE";
    for (wchar_t unit : wide) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Renewal()'s end under the dialog rule: the older certificate and its key pair go.
const char kRenewalDestroyed[] = "3 destroyed, 0 failed; 2 remain.";

const char kChinesePin[] = "\xe5\xbc\xa0\xe4\xbc\x9f" "1234";   // 张伟1234 in UTF-8
const char kChinesePinInCodePage936[] = "\xd5\xc5\xce\xb0" "1234";  // the bytes the dialog sends

void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }

class VelkorCleanPin : public VelkorCleanTest, public testing::WithParamInterface<PinCase> {};

// The module named by its path, as a script would, and found nowhere else.
TEST_P(VelkorCleanPin, OnlyTheRightPinChangesTheToken) {
    const PinCase& c = GetParam();
    testtoken::TokenFile file = Renewal();
    file.slots[0].pinState = c.pinState;
    file.slots[0].pin = c.pin;
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    token.HideModule();

    const driver::RedirectedRun run = Run({"--module", ModulePath(), "--rule", "dialog", "--yes"}, c.input);
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(c.exitCode, run.exitCode) << Shown(run);
    EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
    std::vector<std::string> logins;
    for (const std::string& line : CliCalls("C_Login")) {
        const std::size_t at = line.find("pin_length=");
        logins.push_back(at == std::string::npos ? line : line.substr(at, line.find(' ', at) - at));
    }
    EXPECT_THAT(logins, ElementsAreArray(c.logins));
    if (c.exitCode == 0) {
        EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"alpha 2030", "alpha 2030 key"}));
    } else {
        EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(file)));
        EXPECT_THAT(CliCalls("C_DestroyObject"), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VelkorCleanPin,
    testing::Values(
        PinCase{"RightPin", "ok", kPinLine, 0, {"pin_length=8"}, kRenewalDestroyed},
        PinCase{"LineEndedByCrLf", "ok", "12345678\r\n", 0, {"pin_length=8"}, kRenewalDestroyed},
        PinCase{"LastLineWithoutItsEnd", "ok", "12345678", 0, {"pin_length=8"}, kRenewalDestroyed},
        PinCase{"WrongPin", "ok", "87654321\n", 3, {"pin_length=8"}, "CKR_PIN_INCORRECT (0xA0): the PIN is wrong"},
        PinCase{"OnlyTheFirstLineIsTried", "ok", "87654321\n12345678\n", 3, {"pin_length=8"}, "the PIN is wrong"},
        PinCase{"PinTooShortIsNeverTried", "ok", "12\n", 3, {}, "the PIN has 2 bytes, and this token takes 4 to 8"},
        PinCase{"PinTooLongIsNeverTried", "ok", "123456789\n", 3, {}, "the PIN has 9 bytes, and this token takes 4 to 8"},
        PinCase{"LockedPinIsNeverTried", "locked", kPinLine, 3, {}, "the token's user PIN is locked"},
        PinCase{"NoPinLine", "ok", "", 3, {}, "no PIN was given"},
        PinCase{"EmptyLine", "ok", "\r\n", 3, {}, "no PIN was given"},
        PinCase{"CtrlZLine", "ok", "\x1a\r\n", 3, {}, "no PIN was given"},
        PinCase{"Utf8Mark", "ok", "\xEF\xBB\xBF" "12345678\r\n", 0, {"pin_length=8"}, kRenewalDestroyed},
        PinCase{"Utf16Mark", "ok", Utf16WithMark("12345678\r\n"), 0, {"pin_length=8"}, kRenewalDestroyed},
        // A PIN outside ASCII goes in the code page's bytes, as Velkor.exe sends it.
        PinCase{"ChineseInUtf8", "ok", std::string("\xEF\xBB\xBF") + kChinesePin + "\n", 0, {"pin_length=8"},
                kRenewalDestroyed, kChinesePinInCodePage936},
        PinCase{"ChineseInUtf16", "ok", Utf16WithMark(std::string(kChinesePin) + "\r\n"), 0, {"pin_length=8"},
                kRenewalDestroyed, kChinesePinInCodePage936},
        PinCase{"ChineseInTheCodePage", "ok", std::string(kChinesePinInCodePage936) + "\r\n", 0, {"pin_length=8"},
                kRenewalDestroyed, kChinesePinInCodePage936},
        PinCase{"OutsideTheCodePageIsNeverTried", "ok", std::string("\xEF\xBB\xBF") + kKimMinjun + "1\n", 3, {},
                "the system's code page cannot hold"}),
    [](const testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

// The console's screen as lines of UTF-8, each without the blanks after it.
std::string ScreenText(const driver::ConsoleProgram& program) {
    std::string text;
    for (const std::wstring& row : program.ScreenRows()) text += Utf8(row) + "\n";
    return text;
}

// ---- text outside ASCII

TEST_F(VelkorCleanTest, NamesComeOutAsUtf8WhenRedirected) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(DemoTokenWithKoreanHolder()));

    const driver::RedirectedRun text = Run({"--dry-run"});
    ASSERT_TRUE(text.ended) << Shown(text);
    EXPECT_EQ(0u, text.exitCode) << Shown(text);
    EXPECT_THAT(text.out, HasSubstr(kZhangWei));
    EXPECT_THAT(text.out, HasSubstr(kLiNa));
    EXPECT_THAT(text.out, HasSubstr(kKimMinjun));
    EXPECT_THAT(text.out, Not(HasSubstr(kZhangWeiInCodePage936)));

    // The document on stdout, the plan for people on stderr: both UTF-8.
    const driver::RedirectedRun run = Run({"--dry-run", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    EXPECT_THAT(run.err, HasSubstr(kKimMinjun));
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    std::vector<std::string> names;
    for (const json& row : document.value("objects", json::array())) {
        if (row.value("class", "") == "cert") names.push_back(row.value("common_name", ""));
    }
    EXPECT_THAT(names, UnorderedElementsAreArray({kZhangWei, kZhangWei, kLiNa, kKimMinjun}));
    EXPECT_THAT(RowLabels(document), UnorderedElementsAreArray(Labels(DemoTokenWithKoreanHolder())));
}

// On a console of its own, as a person runs it: the PIN typed without echo, the names shown
// through the console's UTF-16 functions. Hangul would not survive code page 936.
TEST_F(VelkorCleanTest, OnAConsoleThePinIsNotEchoedAndNamesShowWhole) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(DemoTokenWithKoreanHolder()));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--dry-run"}), kRunTimeoutMs));

    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    EXPECT_FALSE(program.InputMode() & ENABLE_ECHO_INPUT) << "echo on at the PIN prompt";
    ASSERT_TRUE(program.Type(Wide(kPin) + L"\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());

    const std::wstring screen = program.Screen();
    EXPECT_EQ(0u, exitCode) << Utf8(screen);
    for (const char* name : {kZhangWei, kLiNa, kKimMinjun}) {
        EXPECT_NE(std::wstring::npos, screen.find(Wide(name))) << name << " not on the screen:\n" << Utf8(screen);
    }
    EXPECT_NE(std::wstring::npos, screen.find(L"Dry run: nothing was destroyed.")) << Utf8(screen);
    EXPECT_EQ(std::wstring::npos, screen.find(Wide(kPin))) << "the PIN was echoed:\n" << Utf8(screen);
    EXPECT_TRUE(program.InputMode() & ENABLE_ECHO_INPUT) << "the console's echo was left off";
}

// ---- width and colour

// On a console of its own whose window is narrower than a pipe's 80 columns, over a buffer
// wider still: the plan, its details and the URI are laid out for the window, so that nothing
// shows past its edge; and no escape sequence shows as text (Wine's console takes the mode for
// them, then shows them as they are).
TEST_F(VelkorCleanTest, OnAConsoleNothingShowsPastTheWindowNorAnyEscapeSequence) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(PivLikeCard()));
    const SHORT columns = 64;
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--dry-run", "--verbose"}), kRunTimeoutMs, columns));
    ASSERT_EQ(columns, program.WindowColumns()) << "the console did not take its settings";
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(Wide(kPin) + L"\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    EXPECT_EQ(0u, exitCode) << ScreenText(program);

    const std::string screen = ScreenText(program);
    EXPECT_THAT(screen, HasSubstr("\nDry run: nothing was destroyed.\n"));
    EXPECT_THAT(screen, HasSubstr(" SHA-256 ")) << "no details under the certificates:\n" << screen;
    for (const std::wstring& row : program.ScreenRows()) {
        EXPECT_LE(row.size(), static_cast<std::size_t>(columns)) << Utf8(row);
    }
    EXPECT_EQ(std::string::npos, screen.find('\x1b')) << screen;
    for (const char* sequence : {"[31m", "[1m", "[0m"}) EXPECT_THAT(screen, Not(HasSubstr(sequence)));
}

// Redirected, the plan takes 80 columns whatever COLUMNS says, and no colour: on stdout, and on
// stderr beside the document.
TEST_F(VelkorCleanTest, ARedirectedPlanTakesEightyColumnsAndNoColour) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(PivLikeCard()));
    for (const bool withDocument : {false, true}) {
        std::vector<std::string> arguments = {"--dry-run", "--verbose"};
        if (withDocument) arguments.push_back("--json");
        driver::ConsoleCommand command = Command(arguments);
        command.environment.push_back({"COLUMNS", "132"});
        const driver::RedirectedRun run = driver::RunRedirected(command, kPinLine, kRunTimeoutMs);
        ASSERT_TRUE(run.ended) << Shown(run);
        EXPECT_EQ(0u, run.exitCode) << Shown(run);
        // On stderr beside the PIN's prompt, a line that the console writes as it stands.
        std::string plan = withDocument ? run.err : run.out;
        const std::size_t prompt = plan.find(PipedPinPromptText());
        if (prompt != std::string::npos) plan.erase(prompt, PipedPinPromptText().size());
        if (withDocument) {
            EXPECT_TRUE(Document(run).is_object()) << Shown(run);
        }
        EXPECT_THAT(plan, HasSubstr("\nDry run: nothing was destroyed.\n")) << Shown(run);
        ExpectNoLineWiderThan(80, plan);
        EXPECT_EQ(std::string::npos, (run.out + run.err).find('\x1b')) << Shown(run);
    }
}

TEST_F(VelkorCleanTest, CtrlCAtThePinPromptGivesTheConsoleItsEchoBack) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--rule", "dialog"}), kRunTimeoutMs));
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_FALSE(program.InputMode() & ENABLE_ECHO_INPUT) << "echo on at the PIN prompt";

    ASSERT_TRUE(program.PressCtrlC());
    // The exit status is the system's: STATUS_CONTROL_C_EXIT on Windows, 0 under Wine.
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs)) << Utf8(program.Screen());
    EXPECT_TRUE(program.InputMode() & ENABLE_ECHO_INPUT);
    EXPECT_THAT(CliCalls("C_Login"), IsEmpty());
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(Renewal())));
}

// Ctrl-Z Enter is the console's end of input: no PIN, and no login.
TEST_F(VelkorCleanTest, CtrlZAtThePinPromptGivesNoPin) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--rule", "dialog"}), kRunTimeoutMs));
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(L"\x1a\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    EXPECT_EQ(3u, exitCode) << Utf8(program.Screen());
    EXPECT_THAT(CliCalls("C_Login"), IsEmpty());
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(Renewal())));
}

// Typed on the console, a Chinese PIN reaches the module as the dialog's code page bytes.
TEST_F(VelkorCleanTest, APinTypedOnTheConsoleIsSentInTheDialogsBytes) {
    testtoken::TokenFile file = Renewal();
    file.slots[0].pin = kChinesePinInCodePage936;
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--dry-run"}), kRunTimeoutMs));
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(Wide(kChinesePin) + L"\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    EXPECT_EQ(0u, exitCode) << Utf8(program.Screen());
    EXPECT_THAT(CliCalls("C_Login"), ElementsAreArray({HasSubstr("pin_length=8 -> 0x00000000")}));
}

// Ctrl-C while objects are destroyed waits until every result is told.
TEST_F(VelkorCleanTest, CtrlCDuringTheDestroysWaitsForTheReport) {
    testtoken::TokenFile file = Renewal();
    testtoken::Fault interrupt;
    interrupt.call = "C_DestroyObject";
    interrupt.times = 1;
    interrupt.signal = 2;  // Ctrl-C to the console, from within the first destroy
    file.faults.push_back(interrupt);
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--rule", "dialog", "--yes"}), kRunTimeoutMs));
    ASSERT_TRUE(program.IgnoreCtrlC());
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(Wide(kPin) + L"\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    // The system delivers the event on a thread of its own, in its own time: while the
    // destroys hold it, the program ends with STATUS_CONTROL_C_EXIT once the report is out;
    // one that comes after them meets the system's handler (whose status is 0 under Wine)
    // or a program that has ended. Either way, every destroy and the whole report come first.
    EXPECT_THAT(exitCode, testing::AnyOf(static_cast<DWORD>(STATUS_CONTROL_C_EXIT), 0u)) << Utf8(program.Screen());
    EXPECT_EQ(3u, CliCalls("C_DestroyObject").size());
    EXPECT_NE(std::wstring::npos, program.Screen().find(Wide(kRenewalDestroyed))) << Utf8(program.Screen());
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"alpha 2030", "alpha 2030 key"}));
}

// Ctrl-C while objects are destroyed, with the document redirected: whenever the event comes,
// the record says how the program ends.
TEST_F(VelkorCleanTest, TheRecordOfARunThatCtrlCInterruptsHoldsTheStatusTheProgramEndsWith) {
    testtoken::TokenFile file = Renewal();
    testtoken::Fault interrupt;
    interrupt.call = "C_DestroyObject";
    interrupt.times = 1;
    interrupt.signal = 2;  // Ctrl-C to the console, from within the first destroy
    file.faults.push_back(interrupt);
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    const driver::RedirectedRun run = Run({"--rule", "dialog", "--yes", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    EXPECT_EQ(3, document.value("destroyed", -1));
    EXPECT_EQ(static_cast<long long>(run.exitCode), document.value("exit_status", -1LL)) << Shown(run);
    // As in the console's test above: held, or come after the destroys and the record.
    if (run.exitCode == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
        EXPECT_EQ("interrupted", document.value("outcome", ""));
        EXPECT_EQ("CTRL_C_EVENT", document.value("signal", ""));
        EXPECT_THAT(run.err, HasSubstr("velkor-clean: interrupted by CTRL_C_EVENT")) << Shown(run);
    } else {
        EXPECT_EQ(0u, run.exitCode) << Shown(run);
        EXPECT_EQ("destroyed", document.value("outcome", ""));
        EXPECT_FALSE(document.contains("signal"));
    }
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"alpha 2030", "alpha 2030 key"}));
}

// ---- a stream that cannot be written: the destroys go on, and the run fails after them

struct LostStream {
    const char* name;
    std::vector<std::string> arguments;
    driver::Unwritable stream;
    std::size_t destroys;
};

void PrintTo(const LostStream& lost, std::ostream* out) { *out << lost.name; }

class VelkorCleanLostStream : public VelkorCleanTest, public testing::WithParamInterface<LostStream> {};

TEST_P(VelkorCleanLostStream, EveryDestroyIsMadeAndTheRunFailsNamingTheStream) {
    const LostStream& lost = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    const driver::RedirectedRun run =
        driver::RunRedirected(Command(lost.arguments), kPinLine, kRunTimeoutMs, lost.stream);
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(1u, run.exitCode) << Shown(run);
    EXPECT_EQ(lost.destroys, CliCalls("C_DestroyObject").size());
    if (lost.stream == driver::Unwritable::kOut) {
        EXPECT_THAT(run.err, HasSubstr("velkor-clean: could not write standard output: ")) << Shown(run);
        return;
    }
    // Written after the words were lost, the record says so, and how the run ends.
    const json document = Document(run);
    EXPECT_EQ(1, document.value("exit_status", -1)) << Shown(run);
    EXPECT_THAT(document.value("error", ""), HasSubstr("could not write standard error: ")) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VelkorCleanLostStream,
    testing::Values(LostStream{"DryRunPlan", {"--dry-run"}, driver::Unwritable::kOut, 0},
                    LostStream{"DestroysAndTheirRecord", {"--rule", "dialog", "--yes", "--json"},
                               driver::Unwritable::kOut, 3},
                    LostStream{"DestroysAndTheirWordsBesideTheRecord", {"--rule", "dialog", "--yes", "--json"},
                               driver::Unwritable::kErr, 3}),
    [](const testing::TestParamInfo<LostStream>& info) { return std::string(info.param.name); });

// The question after the plan, answered on the console.
struct ConsoleAnswer {
    const char* name;
    std::wstring typed;
    bool destroys;
};

void PrintTo(const ConsoleAnswer& answer, std::ostream* out) { *out << answer.name; }

class VelkorCleanConsoleQuestion : public VelkorCleanTest, public testing::WithParamInterface<ConsoleAnswer> {};

TEST_P(VelkorCleanConsoleQuestion, OnlyAYesDestroys) {
    const ConsoleAnswer& answer = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--rule", "dialog"}), kRunTimeoutMs));
    ASSERT_TRUE(program.WaitForText(L"User PIN: ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(Wide(kPin) + L"\r"));
    ASSERT_TRUE(program.WaitForText(L"[y/N] ", kRunTimeoutMs)) << Utf8(program.Screen());
    // The question names the token and what goes, in lines of the console's width.
    EXPECT_THAT(Unwrapped(ScreenText(program)),
                HasSubstr("Destroy 3 objects on token 'Orvan Bank Token' (certificate alpha 2025 (Alpha Tester, until "
                          "2025-12-31) and its key pair)? Any answer but y or yes keeps everything. [y/N]"));

    ASSERT_TRUE(program.Type(answer.typed + L"\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    EXPECT_EQ(0u, exitCode) << Utf8(program.Screen());
    if (answer.destroys) {
        EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"alpha 2030", "alpha 2030 key"}));
        EXPECT_THAT(ScreenText(program), HasSubstr(std::string("\n") + kRenewalDestroyed + "\n"));
    } else {
        EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(Renewal())));
        EXPECT_NE(std::wstring::npos, program.Screen().find(L"Nothing was destroyed.")) << Utf8(program.Screen());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, VelkorCleanConsoleQuestion,
                         testing::Values(ConsoleAnswer{"Y", L"y", true},
                                         ConsoleAnswer{"YesInCapitalsWithBlanks", L" YES ", true},
                                         ConsoleAnswer{"EnterAlone", L"", false},
                                         ConsoleAnswer{"AnotherWord", L"ja", false}),
                         [](const testing::TestParamInfo<ConsoleAnswer>& info) {
                             return std::string(info.param.name);
                         });

// ---- the user's UI language

// The launcher gives Wine an English UI language on the same code page when
// VELKOR_WINE_UI_LOCALE names one; the tests' own UI language is Chinese.
bool EnglishUi() {
    char locale[64];
    const DWORD length = GetEnvironmentVariableA("VELKOR_WINE_UI_LOCALE", locale, sizeof locale);
    return length > 0 && length < sizeof locale;
}

struct UiTexts {
    const char* usage;        // how the help starts
    const char* token;        // how the plan names the token
    const char* certificate;  // a certificate's class in the plan's rows
    const char* dryRun;
    const char* wrongPin;
    const char* prompt;
    const char* declined;
};

const UiTexts kChineseUi = {"用法：velkor-clean", "令牌“Orvan Bank Token”", "证书", "试运行：未删除任何对象。",
                            "PIN码错误", "用户PIN码：", "未删除任何对象。"};
const UiTexts kEnglishUi = {"Usage: velkor-clean", "Token 'Orvan Bank Token'", "cert",
                            "Dry run: nothing was destroyed.", "the PIN is wrong", "User PIN: ",
                            "Nothing was destroyed."};

class VelkorCleanLanguage : public VelkorCleanTest {
protected:
    const UiTexts& texts = EnglishUi() ? kEnglishUi : kChineseUi;
};

TEST_F(VelkorCleanLanguage, HelpPlanWrongPinAndQuestionComeInTheUiLanguage) {
    const driver::RedirectedRun help = Run({"--help"}, "");
    ASSERT_TRUE(help.ended) << Shown(help);
    // The help starts with the synopsis, in whatever language: its options are no words.
    EXPECT_THAT(help.out.substr(0, help.out.find('\n')), HasSubstr("velkor-clean [--module PATH]")) << Shown(help);
    EXPECT_EQ(0u, help.out.find(texts.usage)) << Shown(help);
    for (std::size_t start = 0; start < help.out.size();) {
        const std::size_t end = help.out.find('\n', start);
        EXPECT_LE(DisplayWidth(help.out.substr(start, end - start)), 80u) << help.out.substr(start, end - start);
        start = end == std::string::npos ? end : end + 1;
    }

    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    const driver::RedirectedRun plan = Run({"--rule", "dialog", "--dry-run"});
    ASSERT_TRUE(plan.ended) << Shown(plan);
    EXPECT_EQ(0u, plan.exitCode) << Shown(plan);
    EXPECT_THAT(plan.out, HasSubstr(texts.token));
    // The older certificate's row, which goes, names its class in the UI language.
    const std::vector<std::string> rows = PlanRows(plan.out);
    EXPECT_EQ(1, std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
                  return row.rfind(std::string("- ") + texts.certificate + " ", 0) == 0 &&
                         row.find(" alpha 2025 ") != std::string::npos;
              })) << Shown(plan);
    EXPECT_THAT(plan.out, HasSubstr(texts.dryRun));

    const driver::RedirectedRun wrong = Run({"--rule", "dialog", "--dry-run"}, "87654321\n");
    ASSERT_TRUE(wrong.ended) << Shown(wrong);
    EXPECT_EQ(3u, wrong.exitCode) << Shown(wrong);
    EXPECT_THAT(wrong.err, HasSubstr(texts.wrongPin));
    EXPECT_THAT(wrong.err, HasSubstr("C_Login"));
    EXPECT_THAT(wrong.err, HasSubstr("CKR_PIN_INCORRECT"));

    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    driver::ConsoleProgram program;
    ASSERT_TRUE(program.Start(Command({"--rule", "dialog"}), kRunTimeoutMs));
    ASSERT_TRUE(program.WaitForText(Wide(texts.prompt), kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(Wide(kPin) + L"\r"));
    ASSERT_TRUE(program.WaitForText(L"[y/N] ", kRunTimeoutMs)) << Utf8(program.Screen());
    ASSERT_TRUE(program.Type(L"n\r"));
    DWORD exitCode = 99;
    ASSERT_TRUE(program.WaitForExit(kRunTimeoutMs, &exitCode)) << Utf8(program.Screen());
    EXPECT_EQ(0u, exitCode) << Utf8(program.Screen());
    EXPECT_NE(std::wstring::npos, program.Screen().find(Wide(texts.declined))) << Utf8(program.Screen());
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(Renewal())));
}

// The document as another run must give it, in any UI language: the time the rule judged at,
// the run's own clock, is left out.
std::string WithoutTheRunsTime(std::string document) {
    const std::string key = "\n  \"time\": \"";
    const std::size_t at = document.find(key);
    if (at == std::string::npos) return document;
    const std::size_t start = at + key.size();
    return document.replace(start, document.find('"', start) - start, "(the run's)");
}

// Programs read the document whatever the user's language: each UI language's run keeps its
// documents in the build tree, and a test of the build machine's holds the two languages'
// documents to each other, byte for byte but for the time of the run.
TEST_F(VelkorCleanLanguage, KeepsItsJsonDocumentsForTheOtherLanguagesToMatch) {
    const std::string folder = driver::BuildTreeFolder() + "\\tests\\language-json";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string language = folder + (EnglishUi() ? "\\english" : "\\chinese");
    CreateDirectoryA(language.c_str(), nullptr);
    const struct {
        const char* name;
        testtoken::TokenFile (*build)();
        const char* rule;
        const char* typed;
        DWORD exitCode;
    } runs[] = {{"dry-run.json", Renewal, "dialog", "12345678\n", 0},
                {"wrong-pin.json", Renewal, "dialog", "87654321\n", 3},
                {"piv-like-card.json", PivLikeCard, "safe", "12345678\n", 0}};
    for (const auto& c : runs) {
        ASSERT_NO_FATAL_FAILURE(SaveForCli(c.build()));
        const driver::RedirectedRun run = Run({"--rule", c.rule, "--dry-run", "--json"}, c.typed);
        ASSERT_TRUE(run.ended) << Shown(run);
        EXPECT_EQ(c.exitCode, run.exitCode) << Shown(run);
        EXPECT_TRUE(Document(run).is_object()) << Shown(run);
        std::ofstream(language + "\\" + c.name, std::ios::binary) << WithoutTheRunsTime(run.out);
    }
}

// The PIV-like card's plan under the safe rule keeps its shape in every UI language, whose words
// for it may still be missing from the catalogue: within a pipe's 80 columns; a summary that
// names the superseded signing certificate and none that stays; first the three objects that
// go, the certificate and then its keys set in under it, in the document's order, each key
// going with its certificate; every other object kept.
TEST_F(VelkorCleanLanguage, APivLikeCardsPlanShowsWhatGoesFirstWithinEightyColumns) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(PivLikeCard()));
    const driver::RedirectedRun text = Run({"--dry-run"});
    ASSERT_TRUE(text.ended) << Shown(text);
    EXPECT_EQ(0u, text.exitCode) << Shown(text);
    const driver::RedirectedRun run = Run({"--dry-run", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    const json document = Document(run);
    const json objects = document.value("objects", json::array());
    ASSERT_EQ(17u, objects.size()) << Shown(run);

    ExpectNoLineWiderThan(80, text.out);
    const std::vector<std::string> paragraphs = Paragraphs(text.out);
    ASSERT_GE(paragraphs.size(), 3u) << Shown(text);
    const std::string& summary = paragraphs[1];
    EXPECT_THAT(summary, HasSubstr("sign-2024")) << Shown(text);
    EXPECT_THAT(summary, HasSubstr("2024-06-30")) << Shown(text);
    for (const char* kept : {"login", "km", "ca-20"}) EXPECT_THAT(summary, Not(HasSubstr(kept))) << Shown(text);
    const std::vector<std::string> rows = PlanRows(text.out);
    ASSERT_EQ(objects.size(), rows.size()) << Shown(text);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string firstLine = rows[k].substr(0, rows[k].find('\n')) + " ";
        EXPECT_THAT(firstLine, HasSubstr(" " + objects[k].value("id", "") + " " + objects[k].value("label", "") + " "))
            << "row " << k << " is not the document's object " << k << "\n" << Shown(text);
        EXPECT_EQ(k < 3 ? '-' : ' ', rows[k][0]) << rows[k];
        EXPECT_EQ(k < 3 ? "destroy" : "keep", objects[k].value("decision", "")) << objects[k].dump();
    }
    EXPECT_EQ(ClassColumn(rows[0]) + 2, ClassColumn(rows[1])) << rows[1];
    EXPECT_EQ(ClassColumn(rows[0]) + 2, ClassColumn(rows[2])) << rows[2];

    const json& certificate = objects[0];
    EXPECT_EQ("sign-2024", certificate.value("label", ""));
    EXPECT_EQ("superseded", certificate.value("reason", ""));
    const json* successor = RowLabelled(document, "sign");
    ASSERT_NE(nullptr, successor);
    EXPECT_EQ(successor->value("ref", "?"), certificate.value("related", json::object()).value("successor", ""));
    EXPECT_THAT((std::vector<std::string>{objects[1].value("label", ""), objects[2].value("label", "")}),
                UnorderedElementsAreArray({"sign-2024 key", "sign-2024 public key"}));
    for (std::size_t k : {1u, 2u}) {
        EXPECT_EQ("with-certificate", objects[k].value("reason", "")) << objects[k].dump();
        EXPECT_EQ(certificate.value("ref", "?"), objects[k].value("related", json::object()).value("certificate", ""))
            << objects[k].dump();
    }
    EXPECT_EQ(3, document.value("summary", json::object()).value("to_destroy", -1));

    if (!EnglishUi()) return;
    EXPECT_EQ("Would destroy 3 of 17 objects: certificate sign-2024 (Alice Smith, until 2024-06-30) and its key pair.",
              Unwrapped(summary));
    EXPECT_EQ(0u, paragraphs[2].find("Alice Smith, issuer Orvan Test CA\n"
                                     " job: digitalSignature,nonRepudiation; emailProtection\n- cert "))
        << paragraphs[2];
}

// ---- where the module is looked for

// A folder of the temporary folder, named with any characters; its files go with it.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        static std::atomic<unsigned> counter{0};
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") DeleteFileW((path_ + L"\\" + name).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // A copy of `file` (UTF-8) in this folder; its path in UTF-8.
    std::string Copy(const std::string& file) const {
        const std::wstring source = Wide(file);
        const std::wstring copy = path_ + source.substr(source.find_last_of(L"\\/"));
        EXPECT_TRUE(CopyFileW(source.c_str(), copy.c_str(), FALSE)) << file;
        return Utf8(copy);
    }
    std::string Path() const { return Utf8(path_); }

private:
    std::wstring path_;
};

struct ModulePlace {
    const char* name;
    bool besideTheExe;
    bool inTheWorkingFolder;
};

void PrintTo(const ModulePlace& place, std::ostream* out) { *out << place.name; }

class VelkorCleanModule : public VelkorCleanTest, public testing::WithParamInterface<ModulePlace> {};

// velkor-clean.exe alone in a folder, started in another, without --module and with the
// module nowhere on PATH: only a module beside the exe is loaded.
TEST_P(VelkorCleanModule, IsLoadedOnlyFromBesideTheExe) {
    const ModulePlace& place = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    token.HideModule();
    TempFolder exeFolder(L"velkor-exe");
    TempFolder workingFolder(L"velkor-work");
    const std::string exe = exeFolder.Copy(ExePath());
    if (place.besideTheExe) exeFolder.Copy(ModulePath());
    if (place.inTheWorkingFolder) workingFolder.Copy(ModulePath());

    const driver::RedirectedRun run = driver::RunRedirected(
        Command({"--dry-run", "--json"}, exe, workingFolder.Path()), kPinLine, kRunTimeoutMs);
    ASSERT_TRUE(run.ended) << Shown(run);
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    if (place.besideTheExe) {
        EXPECT_EQ(0u, run.exitCode) << Shown(run);
        EXPECT_EQ("dry-run", document.value("outcome", ""));
        return;
    }
    EXPECT_EQ(1u, run.exitCode) << Shown(run);
    EXPECT_THAT(run.err, HasSubstr("velkor-clean: cannot load the PKCS#11 module AETPKSS1.dll: ")) << Shown(run);
    // The system's code in hex, as Windows' own tools and its documentation write it.
    EXPECT_THAT(run.err, HasSubstr("(error 0x0000007E)")) << Shown(run);
    EXPECT_THAT(document.value("error", ""), HasSubstr("AETPKSS1.dll"));
    EXPECT_EQ(1, document.value("exit_status", -1));
    EXPECT_THAT(testtoken::ReadCallLog(CliLogPath()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Places, VelkorCleanModule,
                         testing::Values(ModulePlace{"Nowhere", false, false},
                                         ModulePlace{"OnlyInTheWorkingFolder", false, true},
                                         ModulePlace{"BesideTheExe", true, false}),
                         [](const testing::TestParamInfo<ModulePlace>& info) { return std::string(info.param.name); });

// Arguments arrive in UTF-16, not through the ANSI code page: a module in a folder named in
// Hangul loads, and a token is found by its Chinese label.
TEST_F(VelkorCleanTest, ArgumentsOutsideTheCodePageArriveWhole) {
    const std::string label = std::string(kZhangWei) + "\xe7\x9a\x84\xe4\xbb\xa4\xe7\x89\x8c";  // 张伟的令牌
    testtoken::TokenFile file = Renewal();
    file.slots[0].label = label;
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    token.HideModule();
    TempFolder moduleFolder(L"\xbaa8\xb4c8");  // 모듈
    const std::string module = moduleFolder.Copy(ModulePath());

    const driver::RedirectedRun run = Run({"--module", module, "--token", label, "--dry-run", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    EXPECT_EQ(label, document.value("token", json::object()).value("label", ""));
    EXPECT_THAT(RowLabels(document), ElementsAreArray(Labels(file)));
}

// ---- the command line's own answers; none of them loads the module

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    DWORD exitCode;
    const char* out;  // what stdout holds; nullptr: nothing
    const char* err;  // what stderr holds; nullptr: nothing
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class VelkorCleanOptions : public VelkorCleanTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(VelkorCleanOptions, AnswerWithoutTouchingTheToken) {
    const OptionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    const driver::RedirectedRun run = Run(c.arguments);
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(c.exitCode, run.exitCode) << Shown(run);
    EXPECT_THAT(run.out, c.out ? HasSubstr(c.out) : testing::Matcher<std::string>(IsEmpty()));
    EXPECT_THAT(run.err, c.err ? HasSubstr(c.err) : testing::Matcher<std::string>(IsEmpty()));
    EXPECT_THAT(testtoken::ReadCallLog(CliLogPath()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, VelkorCleanOptions,
    testing::Values(
        OptionCase{"Help", {"--help"}, 0, "Usage: velkor-clean", nullptr},
        OptionCase{"HelpNamesTheVendorModuleAsTheDefault", {"-h"}, 0, "AETPKSS1.dll)", nullptr},
        OptionCase{"UnknownOption", {"--frobnicate"}, 2, nullptr,
                   "velkor-clean: unknown option '--frobnicate'\nTry 'velkor-clean --help'.\n"},
        OptionCase{"UnknownOptionWritesNoDocument", {"--json", "--frobnicate"}, 2, nullptr, "unknown option"},
        OptionCase{"UnknownRule", {"--rule", "strict", "--dry-run"}, 2, nullptr, "'strict' is no rule"},
        OptionCase{"DryRunAndYes", {"--dry-run", "--yes"}, 2, nullptr, "--dry-run and --yes exclude each other"},
        OptionCase{"NobodyToConfirm", {"--rule", "dialog"}, 2, nullptr,
                   "standard input is no terminal to confirm on"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// The product version of Velkor.exe's version resource, "a.b.c.d".
std::string ToolProductVersion() {
    const std::string path = driver::ToolProcess::DefaultExePath();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (info.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size)) {
        return "(no version resource in " + path + ")";
    }
    return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." + std::to_string(LOWORD(fixed->dwProductVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwProductVersionLS));
}

TEST_F(VelkorCleanTest, VersionIsTheWindowsToolsProductVersion) {
    const driver::RedirectedRun run = Run({"--version"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    EXPECT_EQ("velkor-clean " + ToolProductVersion() + "\n", run.out);
    EXPECT_EQ("", run.err);
}

// ---- the Windows store's copies of the certificates that go

const wchar_t kTokenProvider[] = L"Velkor Test Token CSP";
const wchar_t kSoftwareProvider[] = L"Velkor Test Software CSP";

// A CSP as an installer registers it, with the image it names: aetsprov.dll is the vendor's.
void RegisterProvider(const wchar_t* name, const wchar_t* image) {
    const std::wstring path = std::wstring(L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\") + name;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &key, nullptr));
    const DWORD type = PROV_RSA_FULL;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(image),
                                            static_cast<DWORD>((lstrlenW(image) + 1) * sizeof(wchar_t))));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type),
                                            sizeof type));
    RegCloseKey(key);
}

// Copies of certificates in the current user's "My" store, as the middleware puts them
// there; whatever of them is left is removed when the object goes. Every test's
// certificates are its own bytes, so tests that run at once never share a copy. The store
// is opened for each step: a registry store writes its changes when it is closed.
class StoreCopies {
public:
    StoreCopies() = default;
    ~StoreCopies() {
        for (const std::vector<unsigned char>& der : added_) {
            Store store;
            if (PCCERT_CONTEXT copy = store.Find(der)) CertDeleteCertificateFromStore(copy);
        }
    }
    StoreCopies(const StoreCopies&) = delete;
    StoreCopies& operator=(const StoreCopies&) = delete;

    // A copy whose key is in `container` with `provider`; none: no key-provider property.
    bool Add(const std::vector<unsigned char>& der, const wchar_t* provider, const wchar_t* container) {
        Store store;
        PCCERT_CONTEXT copy = nullptr;
        if (store.handle == nullptr ||
            !CertAddEncodedCertificateToStore(store.handle, X509_ASN_ENCODING, der.data(),
                                              static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &copy)) {
            return false;
        }
        added_.push_back(der);
        bool set = true;
        if (provider != nullptr) {
            CRYPT_KEY_PROV_INFO info{};
            info.pwszContainerName = const_cast<wchar_t*>(container);
            info.pwszProvName = const_cast<wchar_t*>(provider);
            info.dwProvType = PROV_RSA_FULL;
            info.dwKeySpec = AT_KEYEXCHANGE;
            set = CertSetCertificateContextProperty(copy, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != 0;
        }
        CertFreeCertificateContext(copy);
        return set;
    }
    bool Has(const std::vector<unsigned char>& der) const {
        Store store;
        PCCERT_CONTEXT copy = store.Find(der);
        if (copy != nullptr) CertFreeCertificateContext(copy);
        return copy != nullptr;
    }
    // The SHA-1 hash as Windows names the copy, in hex.
    static std::string Sha1(const std::vector<unsigned char>& der) {
        BYTE hash[20];
        DWORD size = sizeof hash;
        if (!CryptHashCertificate(0, CALG_SHA1, 0, der.data(), static_cast<DWORD>(der.size()), hash, &size)) return "";
        static const char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (DWORD i = 0; i < size; ++i) hex += std::string{kDigits[hash[i] >> 4], kDigits[hash[i] & 0xF]};
        return hex;
    }

private:
    struct Store {
        Store()
            : handle(CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My")) {}
        ~Store() {
            if (handle != nullptr) CertCloseStore(handle, 0);
        }
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;
        PCCERT_CONTEXT Find(const std::vector<unsigned char>& der) const {
            for (PCCERT_CONTEXT copy = CertEnumCertificatesInStore(handle, nullptr); copy != nullptr;
                 copy = CertEnumCertificatesInStore(handle, copy)) {
                if (copy->cbCertEncoded == der.size() && std::equal(der.begin(), der.end(), copy->pbCertEncoded)) {
                    return copy;
                }
            }
            return nullptr;
        }
        HCERTSTORE handle;
    };

    std::vector<std::vector<unsigned char>> added_;
};

// One holder's certificates of 2023, 2024 and 2025, which the dialog rule destroys, and of
// 2030, which it keeps, each on a key pair of its own; `serial` makes their bytes this test's.
testtoken::TokenFile HolderWithOldCertificates(CK_OBJECT_HANDLE serial) {
    const char* years[] = {"231231235959Z", "241231235959Z", "251231235959Z", kNewer};
    const char* labels[] = {"holder 2023", "holder 2024", "holder 2025", "holder 2030"};
    std::vector<testtoken::Object> objects;
    for (unsigned char i = 0; i < 4; ++i) {
        const std::vector<unsigned char> id = {static_cast<unsigned char>(0x31 + i)};
        objects.push_back(Cert(serial + 2 * i, "Store Holder", years[i], id, labels[i]));
        objects.push_back(Key(serial + 2 * i + 1, CKO_PRIVATE_KEY, id, std::string(labels[i]) + " key"));
    }
    return TokenOf(objects);
}

const std::vector<unsigned char>& ValueOf(const testtoken::TokenFile& file, const std::string& label) {
    for (const testtoken::Object& object : file.objects) {
        if (object.label == label) return *object.value;
    }
    static const std::vector<unsigned char> none;
    ADD_FAILURE() << "no object " << label;
    return none;
}

class VelkorCleanStore : public VelkorCleanTest {
protected:
    void SetUp() override {
        VelkorCleanTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(RegisterProvider(kTokenProvider, L"%SystemRoot%\\System32\\AETSPROV.DLL"));
        ASSERT_NO_FATAL_FAILURE(RegisterProvider(kSoftwareProvider, L"rsaenh.dll"));
    }

    // 2025's copy with the token's key, 2024's with a software key, 2023's without a key,
    // and the kept 2030's with the token's key.
    void CopyIntoTheStore(const testtoken::TokenFile& file) {
        ASSERT_TRUE(copies.Add(ValueOf(file, "holder 2025"), kTokenProvider, L"holder-2025"));
        ASSERT_TRUE(copies.Add(ValueOf(file, "holder 2024"), kSoftwareProvider, L"holder-2024"));
        ASSERT_TRUE(copies.Add(ValueOf(file, "holder 2023"), nullptr, nullptr));
        ASSERT_TRUE(copies.Add(ValueOf(file, "holder 2030"), kTokenProvider, L"holder-2030"));
    }
    std::vector<bool> Present(const testtoken::TokenFile& file) const {
        std::vector<bool> present;
        for (const char* label : {"holder 2023", "holder 2024", "holder 2025", "holder 2030"}) {
            present.push_back(copies.Has(ValueOf(file, label)));
        }
        return present;
    }

    StoreCopies copies;
};

TEST_F(VelkorCleanStore, TheDryRunNamesTheTokensCopyAndStoreRemovesOnlyIt) {
    const testtoken::TokenFile file = HolderWithOldCertificates(7100);
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    ASSERT_NO_FATAL_FAILURE(CopyIntoTheStore(file));

    const driver::RedirectedRun text = Run({"--rule", "dialog", "--dry-run"});
    ASSERT_TRUE(text.ended) << Shown(text);
    EXPECT_EQ(0u, text.exitCode) << Shown(text);
    // Under 2025's row, and under no other: the others' copies are not the token's.
    std::vector<std::string> rowsWithCopies;
    for (const std::string& row : PlanRows(text.out)) {
        if (row.find(" in the Windows store") != std::string::npos) rowsWithCopies.push_back(row);
    }
    ASSERT_EQ(1u, rowsWithCopies.size()) << Shown(text);
    EXPECT_EQ(0u, rowsWithCopies[0].find("- cert ")) << Shown(text);
    EXPECT_THAT(rowsWithCopies[0].substr(0, rowsWithCopies[0].find('\n')) + " ", HasSubstr(" holder 2025 "))
        << Shown(text);
    EXPECT_THAT(rowsWithCopies[0], HasSubstr("\n")) << "the note is not under the row:\n" << Shown(text);
    EXPECT_THAT(rowsWithCopies[0], HasSubstr(" 1 copy in the Windows store")) << Shown(text);
    EXPECT_THAT(Unwrapped(text.out),
                HasSubstr("1 copy of these certificates stays in the Windows store; add --store to remove it"));

    const driver::RedirectedRun preview = Run({"--rule", "dialog", "--store", "--dry-run", "--json"});
    ASSERT_TRUE(preview.ended) << Shown(preview);
    EXPECT_EQ(0u, preview.exitCode) << Shown(preview);
    const json plan = Document(preview);
    ASSERT_TRUE(plan.is_object()) << Shown(preview);
    ASSERT_NE(nullptr, RowLabelled(plan, "holder 2025")) << Shown(preview);
    EXPECT_EQ(json::array({{{"sha1", StoreCopies::Sha1(ValueOf(file, "holder 2025"))},
                            {"provider", "Velkor Test Token CSP"},
                            {"container", "holder-2025"}}}),
              RowLabelled(plan, "holder 2025")->value("store_copies", json()));
    EXPECT_EQ(json::array(), RowLabelled(plan, "holder 2024")->value("store_copies", json()));
    EXPECT_EQ(json::array(), RowLabelled(plan, "holder 2023")->value("store_copies", json()));
    EXPECT_FALSE(RowLabelled(plan, "holder 2030")->contains("store_copies"));
    EXPECT_THAT(Present(file), ElementsAreArray({true, true, true, true}));
    EXPECT_THAT(CliCalls("C_DestroyObject"), IsEmpty());

    const driver::RedirectedRun run = Run({"--rule", "dialog", "--store", "--yes", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    EXPECT_THAT(Present(file), ElementsAreArray({true, true, false, true}));
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"holder 2030", "holder 2030 key"}));
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    EXPECT_EQ("removed", RowLabelled(document, "holder 2025")->at("store_copies").at(0).value("result", ""));
    EXPECT_EQ(1, document.value("store_copies_removed", -1));
    EXPECT_THAT(run.err, HasSubstr("Removed 1 copy from the Windows store."));
}

// A certificate that stays on the token, because its destroy failed, keeps its copy.
TEST_F(VelkorCleanStore, ACopyOfACertificateWhoseDestroyFailedStays) {
    testtoken::TokenFile file = HolderWithOldCertificates(7200);
    // The sixth: 2025's certificate, after the three keys and the two older certificates.
    file.faults.push_back({"C_DestroyObject", 5, 1, CKR_FUNCTION_FAILED});
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    ASSERT_NO_FATAL_FAILURE(CopyIntoTheStore(file));

    const driver::RedirectedRun run = Run({"--rule", "dialog", "--store", "--yes"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(1u, run.exitCode) << Shown(run);
    EXPECT_THAT(Present(file), ElementsAreArray({true, true, true, true}));
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"holder 2025", "holder 2030", "holder 2030 key"}));
    EXPECT_THAT(run.out, Not(HasSubstr("removed the Windows store's copy")));
}

// A user whose "My" store was never made (a new profile, a new Wine prefix) has no copies in it:
// the plan goes on without a word of the store, and --store has nothing to remove.
TEST_F(VelkorCleanStore, AUserWithoutTheStoreHasNoCopies) {
    const LONG deleted = RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\My");
    ASSERT_TRUE(deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND) << deleted;
    ASSERT_NO_FATAL_FAILURE(SaveForCli(HolderWithOldCertificates(7300)));

    const driver::RedirectedRun run = Run({"--rule", "dialog", "--store", "--yes", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(0u, run.exitCode) << Shown(run);
    EXPECT_THAT(run.err, Not(HasSubstr("velkor-clean: "))) << Shown(run);
    const json document = Document(run);
    const json* superseded = RowLabelled(document, "holder 2025");
    ASSERT_NE(nullptr, superseded) << Shown(run);
    EXPECT_EQ(json::array(), superseded->value("store_copies", json()));
    EXPECT_EQ(0, document.value("store_copies_removed", -1));
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray({"holder 2030", "holder 2030 key"}));
}

// ---- after the destroys, and a saved plan applied

// A module that answers CKR_OK and keeps the object: velkor-clean.exe looks again, names it
// and fails.
TEST_F(VelkorCleanTest, ADestroyThatAnswersOkAndKeepsItsObjectIsStillOnTheToken) {
    testtoken::TokenFile file = Renewal();
    file.faults.push_back({"C_DestroyObject", 0, 0, CKR_OK});
    ASSERT_NO_FATAL_FAILURE(SaveForCli(file));
    const driver::RedirectedRun run = Run({"--rule", "dialog", "--yes", "--json"});
    ASSERT_TRUE(run.ended) << Shown(run);
    EXPECT_EQ(1u, run.exitCode) << Shown(run);
    EXPECT_THAT(run.err, HasSubstr("'alpha 2025' is still on the token, though the module answered that it was "
                                   "destroyed"));
    const json document = Document(run);
    ASSERT_TRUE(document.is_object()) << Shown(run);
    const json* old = RowLabelled(document, "alpha 2025");
    ASSERT_NE(nullptr, old) << Shown(run);
    EXPECT_EQ("still-on-token", old->value("after", ""));
    EXPECT_EQ(5u, document["summary"].value("remaining", std::size_t{0}));
    EXPECT_THAT(Labels(CliTokenLeft()), ElementsAreArray(Labels(file)));
}

// The plan in a folder whose name the ANSI code page cannot hold: refused once a label was
// rewritten, applied once the token holds what the plan read.
TEST_F(VelkorCleanTest, ASavedPlanIsRefusedOnceTheTokenChangedAndAppliedWhenItHoldsWhatThePlanRead) {
    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    const driver::RedirectedRun dryRun = Run({"--rule", "dialog", "--dry-run", "--json"});
    ASSERT_EQ(0u, dryRun.exitCode) << Shown(dryRun);
    const json plan = Document(dryRun);
    TempFolder folder(L"\x8ba1\x5212");  // 计划
    const std::string planPath = folder.Path() + "\\plan.json";
    {
        FILE* out = _wfopen(Wide(planPath).c_str(), L"wb");
        ASSERT_NE(nullptr, out);
        fwrite(dryRun.out.data(), 1, dryRun.out.size(), out);
        fclose(out);
    }

    testtoken::TokenFile changed = Renewal();
    changed.objects[4].label = "alpha 2030 key, renamed";
    ASSERT_NO_FATAL_FAILURE(SaveForCli(changed));
    const driver::RedirectedRun refused = Run({"--apply", planPath, "--yes", "--json"});
    ASSERT_TRUE(refused.ended) << Shown(refused);
    EXPECT_EQ(1u, refused.exitCode) << Shown(refused);
    EXPECT_THAT(refused.err, HasSubstr("rewritten since the plan (its label or value): privkey "));
    EXPECT_EQ("plan-changed", Document(refused).value("outcome", ""));
    EXPECT_THAT(CliCalls("C_DestroyObject"), IsEmpty());

    ASSERT_NO_FATAL_FAILURE(SaveForCli(Renewal()));
    const driver::RedirectedRun applied = Run({"--apply", planPath, "--yes", "--json"});
    ASSERT_TRUE(applied.ended) << Shown(applied);
    EXPECT_EQ(0u, applied.exitCode) << Shown(applied);
    const json document = Document(applied);
    EXPECT_EQ(plan["fingerprint"]["sha256"], document["applied_plan"]["fingerprint"]);
    EXPECT_THAT(Labels(CliTokenLeft()), UnorderedElementsAreArray(RowLabels(plan, "keep")));
}

}  // namespace
