// velkor-clean's backup before the destroys and --restore, on our software token, whose file
// shows what a run left and whose call log what it asked: the round trip, the folder's format,
// a backup that cannot be written, --no-backup, and each backup that a restore refuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/PlanReading.h"
#include "tests/host/SoftHsmToken.h"
#include "tests/host/SoftwareTokenRun.h"
#include "tests/support/CertBuilder.h"
#include "testtoken/TokenFile.h"

using hosttest::CliRun;
using hosttest::FileText;
using hosttest::MakeObject;
using hosttest::MakeSlot;
using hosttest::ReadRecord;
using hosttest::RunCommand;

namespace {

// The stream is a temporary, so the file is closed, its bytes on disk, before the function
// returns. An empty text still creates the file, which the test with a file for a parent folder
// needs.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A renewal under the dialog's rule: the 2027 certificate, its RSA public key and its private
// key go; the 2028 certificate and its key stay.
testtoken::TokenFile Renewal() {
    // Tests compare what a run left or saved with a fresh Renewal(), so two calls must give the
    // same bytes, in the same order: nothing here may depend on the time or on chance.
    testtoken::TokenFile file;
    file.slots = {MakeSlot(0, "velkor")};
    // The three objects that go share the ID 01 and the label alpha-old; only their class tells
    // them apart, which is why Find takes a class as well as a label.
    testtoken::Object old = MakeObject(1, CKO_CERTIFICATE, {0x01}, "alpha-old");
    old.value = testsupport::CertificateFor("Alpha Tester", "271231235959Z", 1);
    testtoken::Object publicKey = MakeObject(2, CKO_PUBLIC_KEY, {0x01}, "alpha-old");
    publicKey.attributes[CKA_KEY_TYPE] = testtoken::UlongBytes(CKK_RSA);
    // Four arbitrary bytes are enough here: the tests compare the attribute byte for byte and
    // never compute with the key.
    publicKey.attributes[CKA_MODULUS] = {0xC3, 0x5A, 0x01, 0x99};
    // 65537 as a big-endian number: 0x01 * 65536 + 0x00 * 256 + 0x01.
    publicKey.attributes[CKA_PUBLIC_EXPONENT] = {0x01, 0x00, 0x01};
    testtoken::Object current = MakeObject(4, CKO_CERTIFICATE, {0x02}, "alpha-new");
    current.value = testsupport::CertificateFor("Alpha Tester", "281231235959Z", 4);
    // Tests index this list: objects[0] has to stay the old certificate and objects[1] its public
    // key. New objects belong at the end, and the tests that count on three objects going and two
    // staying change with them.
    file.objects = {old, publicKey, MakeObject(3, CKO_PRIVATE_KEY, {0x01}, "alpha-old"), current,
                    MakeObject(5, CKO_PRIVATE_KEY, {0x02}, "alpha-new")};
    return file;
}

// Gives the first match, or null. The pointer leads into `file`, so the caller has to keep that
// TokenFile in a variable to read the object; on a temporary, as in Find(Left(), ...), the result
// is good only for a comparison with null in the same statement.
const testtoken::Object* Find(const testtoken::TokenFile& file, CK_OBJECT_CLASS objectClass, const std::string& label) {
    for (const testtoken::Object& object : file.objects) {
        if (object.objectClass == objectClass && object.label == label) return &object;
    }
    return nullptr;
}

// The backup folder lies inside the test's own folder, so the base's TearDown removes it too. The
// fixture only names it: the run under test has to create it.
class BackupTest : public hosttest::SoftwareTokenRun {
protected:
    void SetUp() override {
        // The base sets `folder`, from which the next line builds the path, so it goes first.
        SoftwareTokenRun::SetUp();
        backup = folder + "/backup";
    }

    // The log grows over all the runs of one test, so this counts the calls since the test began,
    // not those of the last run. A test that wants one run's calls compares the counts before and
    // after it.
    std::size_t CallCount(const std::string& function) { return Calls(function).size(); }

    // A backup of Renewal()'s old certificate and public key, the token left without them.
    void MakeBackup() {
        Save(Renewal());
        // The rule is named because a run without --rule uses the safe one; --yes leaves the PIN
        // as the only typed input.
        const CliRun run = Run("--rule dialog --yes --backup '" + backup + "'");
        ASSERT_EQ(0, run.status) << run.out << run.err;
    }

    std::string backup;
};

// What is expected comes from Renewal() and not from the backup, so a byte lost in saving cannot
// pass unnoticed because the restore lacks it too.
TEST_F(BackupTest, WhatWasDestroyedComesBackByteForByteWithItsAttributes) {
    Save(Renewal());
    // With --json the record goes to stdout and the text for people to stderr, so the checks below
    // read clean.err for wording and clean.out for values.
    const CliRun clean = Run("--rule dialog --yes --json --backup '" + backup + "'");
    ASSERT_EQ(0, clean.status) << clean.err;
    // The plan says what can be saved, and what cannot.
    EXPECT_NE(std::string::npos, clean.err.find("2 certificates and public keys that go are saved first")) << clean.err;
    EXPECT_NE(std::string::npos, clean.err.find("Private keys cannot be saved: a destroyed key is gone for good."))
        << clean.err;
    EXPECT_NE(std::string::npos, clean.err.find("Saved 2 objects to " + backup + " first.")) << clean.err;
    const nlohmann::json record = ReadRecord(clean.out);
    EXPECT_EQ(backup, record["backup"].value("folder", "")) << record.dump(1);
    // The default given to value() is the opposite of what is expected, so a key missing from the
    // record fails the check instead of passing for the right answer.
    EXPECT_EQ(true, record["backup"].value("written", false));
    // Three objects go: the certificate and the public key are the two saved, the private key is
    // the one that cannot be.
    EXPECT_EQ(2u, record["backup"]["saved"].size());
    EXPECT_EQ(1u, record["backup"]["cannot_be_saved"].size());

    // The folder as its format says: a manifest naming the token, one document per object and
    // the certificate's DER beside its own.
    const nlohmann::json manifest = nlohmann::json::parse(FileText(backup + "/manifest.json"));
    EXPECT_EQ("velkor-clean backup", manifest.value("format", ""));
    EXPECT_EQ("VLK0", manifest["token"].value("serial", ""));
    EXPECT_EQ("velkor", manifest["token"].value("label", ""));
    ASSERT_EQ(2u, manifest["objects"].size());
    // The files are numbered from 01 in the manifest's order, with the object's class after the
    // number.
    EXPECT_EQ("01-cert.json", manifest["objects"][0].value("file", ""));
    EXPECT_EQ("02-pubkey.json", manifest["objects"][1].value("file", ""));
    // A copy, since the TokenFile that Renewal() returns is gone at the end of this statement,
    // while `der` is compared again after the restore.
    const std::vector<unsigned char> der = *Renewal().objects[0].value;
    EXPECT_EQ(std::string(der.begin(), der.end()), FileText(backup + "/01-cert.der"));
    // Both must be gone before the restore, or the checks after it could pass on objects that were
    // never destroyed.
    EXPECT_EQ(nullptr, Find(Left(), CKO_CERTIFICATE, "alpha-old"));
    EXPECT_EQ(nullptr, Find(Left(), CKO_PUBLIC_KEY, "alpha-old"));

    const CliRun restore = Run("--restore '" + backup + "' --yes --json");
    ASSERT_EQ(0, restore.status) << restore.err;
    EXPECT_NE(std::string::npos, restore.err.find("put back cert 01 'alpha-old'")) << restore.err;
    EXPECT_NE(std::string::npos, restore.err.find("2 put back, 0 failed; 0 were on the token already.")) << restore.err;
    const nlohmann::json restored = ReadRecord(restore.out);
    EXPECT_EQ("restored", restored.value("outcome", ""));
    EXPECT_EQ(2, restored["restore"].value("created", 0));

    // Held in a variable because `certificate` and `publicKey` below point into it.
    const testtoken::TokenFile left = Left();
    const testtoken::Object* certificate = Find(left, CKO_CERTIFICATE, "alpha-old");
    ASSERT_NE(nullptr, certificate);
    EXPECT_EQ(der, certificate->value);
    EXPECT_EQ(std::vector<unsigned char>{0x01}, certificate->id);
    // PKCS#11 shows a private object only after login, so a certificate put back as private would
    // vanish for programs that look for it without a PIN.
    EXPECT_FALSE(testtoken::IsPrivate(*certificate));
    const testtoken::Object* publicKey = Find(left, CKO_PUBLIC_KEY, "alpha-old");
    ASSERT_NE(nullptr, publicKey);
    // The whole set is compared, so an attribute that the restore added fails here just as a lost
    // or changed one does.
    EXPECT_EQ(Renewal().objects[1].attributes, publicKey->attributes);
    EXPECT_EQ(std::vector<unsigned char>{0x01}, publicKey->id);
}

// The plan's one read holds what the backup keeps, unless the module cannot answer it; either
// way the backup holds the same.
TEST_F(BackupTest, TheBackupIsTheSameHoweverTheModuleAnswersTheOneRead) {
    // The manifest is not among the documents compared; only the objects' own files are.
    const char* const documents[] = {"01-cert.json", "01-cert.der", "02-pubkey.json"};
    std::vector<std::string> expected;
    // The first answer is the yardstick: its files become `expected`, and the other three runs are
    // held against them.
    for (const char* answers : {"standard", "strict", "ok_unavailable", "ok_long"}) {
        SCOPED_TRACE(answers);
        testtoken::TokenFile file = Renewal();
        file.batchAnswers = answers;
        // Each pass needs the full token again, because the run before it destroyed the old
        // objects.
        Save(file);
        // A folder for each pass, since a run refuses a backup folder that already holds
        // something.
        const std::string folderOf = backup + "-" + answers;
        const CliRun run = Run("--rule dialog --yes --backup '" + folderOf + "'");
        ASSERT_EQ(0, run.status) << run.out << run.err;
        std::vector<std::string> saved;
        for (const char* document : documents) saved.push_back(FileText(folderOf + "/" + document));
        if (expected.empty()) {
            expected = saved;
            // Without this check four backups that all lacked the key's attributes would equal
            // each other and pass.
            EXPECT_NE(std::string::npos, expected[2].find("CKA_MODULUS")) << expected[2];
        }
        EXPECT_EQ(expected, saved);
    }
}

// A signal during the creates waits for them as it waits for destroys, and the run says what it held.
TEST_F(BackupTest, ASignalDuringARestoreWaitsForEveryCreate) {
    MakeBackup();
    // The fault is added to the token as the clean left it, so both saved objects are missing and
    // the restore has two creates to make.
    testtoken::TokenFile file = Left();
    testtoken::Fault interrupt;
    interrupt.call = "C_CreateObject";
    // Only the first create raises the signal; the second runs undisturbed and shows that the
    // restore went on.
    interrupt.times = 1;
    interrupt.signal = SIGTERM;  // during the first create
    file.faults.push_back(interrupt);
    Save(file);

    const CliRun run = Run("--restore '" + backup + "' --yes --json");
    // 128 + 15 = 143, the status by which shells report an end by SIGTERM.
    EXPECT_EQ(128 + SIGTERM, run.status) << run.err;
    // A restore that stopped at the signal would show one call here, not two.
    EXPECT_EQ(2u, CallCount("C_CreateObject"));
    const nlohmann::json document = ReadRecord(run.out);
    EXPECT_EQ("interrupted", document.value("outcome", ""));
    EXPECT_EQ("SIGTERM", document.value("signal", ""));
    EXPECT_NE(std::string::npos,
              run.err.find("interrupted by SIGTERM: every object put back was finished and told first"))
        << run.err;
}

// An object that is on the token already, the same class, ID, label and value, is not made twice.
TEST_F(BackupTest, AnObjectOnTheTokenAlreadyIsSkipped) {
    MakeBackup();
    testtoken::TokenFile file = Left();
    file.objects.push_back(Renewal().objects[0]);  // the certificate is back, the public key not
    Save(file);

    const CliRun dryRun = Run("--restore '" + backup + "' --dry-run --json");
    ASSERT_EQ(0, dryRun.status) << dryRun.err;
    EXPECT_NE(std::string::npos, dryRun.err.find("cert 01 'alpha-old': on the token already")) << dryRun.err;
    EXPECT_NE(std::string::npos, dryRun.err.find("pubkey 01 'alpha-old': to put back")) << dryRun.err;
    EXPECT_EQ("dry-run", ReadRecord(dryRun.out).value("outcome", ""));
    // The dry run names what it would do but creates nothing, so the counts below start from zero.
    EXPECT_EQ(0u, CallCount("C_CreateObject"));

    ASSERT_EQ(0, Run("--restore '" + backup + "' --yes").status);
    // One create for two saved objects: the public key's. The certificate was found on the token.
    EXPECT_EQ(1u, CallCount("C_CreateObject"));
    const CliRun again = Run("--restore '" + backup + "' --yes --json");
    EXPECT_EQ(0, again.status) << again.err;
    EXPECT_EQ("nothing-to-restore", ReadRecord(again.out).value("outcome", ""));
    // Still one over both restores: the second found both objects there and made no further call.
    EXPECT_EQ(1u, CallCount("C_CreateObject"));
    // Five objects at first, four now: 5 = 4 + 1.
    EXPECT_EQ(Renewal().objects.size(), Left().objects.size() + 1) << "only the private key stays gone";
}

// A folder that cannot be made (its parent is a file) stops the run before its first destroy.
TEST_F(BackupTest, ABackupThatCannotBeWrittenDestroysNothing) {
    Save(Renewal());
    // A regular file as the parent makes creating the folder fail for any user, while missing
    // write permission would not stop a test that runs as root.
    WriteFile(folder + "/file", "");
    const CliRun run = Run("--rule dialog --yes --json --backup '" + folder + "/file/backup'");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("velkor-clean: the backup could not be written: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("; nothing was destroyed")) << run.err;
    const nlohmann::json record = ReadRecord(run.out);
    EXPECT_EQ("failed", record.value("outcome", ""));
    // The default is true, so a record without the key fails the check.
    EXPECT_EQ(false, record["backup"].value("written", true));
    // The log shows that no destroy was even tried; the object count alone could not tell that
    // from destroys that failed.
    EXPECT_EQ(0u, CallCount("C_DestroyObject"));
    EXPECT_EQ(Renewal().objects.size(), Left().objects.size());
}

// What lies in the folder does not matter: notes.txt has no name that a backup uses, yet its
// presence alone stops the run before the first destroy.
TEST_F(BackupTest, ABackupFolderThatHoldsSomethingIsNeverWrittenOver) {
    Save(Renewal());
    RunCommand("mkdir -p '" + backup + "' && echo mine > '" + backup + "/notes.txt'");
    const CliRun run = Run("--rule dialog --yes --backup '" + backup + "'");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("is not empty")) << run.err;
    EXPECT_EQ("mine\n", FileText(backup + "/notes.txt"));
    EXPECT_EQ(0u, CallCount("C_DestroyObject"));
}

// Without --backup, the user's state folder by token serial and time; --no-backup writes nothing.
TEST_F(BackupTest, TheDefaultFolderIsPerUserAndTokenAndNoBackupWritesNothing) {
    Save(Renewal());
    const CliRun skipped = Run("--rule dialog --yes --no-backup --json");
    ASSERT_EQ(0, skipped.status) << skipped.err;
    EXPECT_NE(std::string::npos, skipped.err.find("--no-backup: the 2 certificates and public keys that go are not "
                                                  "saved first."))
        << skipped.err;
    // The key is absent altogether, not present with an empty value.
    EXPECT_EQ(0, ReadRecord(skipped.out).count("backup"));
    // Run() points XDG_STATE_HOME at this path, so a default backup made in spite of --no-backup
    // would show here.
    EXPECT_NE(0, RunCommand("test -e '" + folder + "/state'").status);
    EXPECT_EQ(Renewal().objects.size() - 3, Left().objects.size());

    // The first run destroyed the three old objects, so the token is filled again to give the
    // second something to save.
    Save(Renewal());
    const CliRun saved = Run("--rule dialog --yes --json");
    ASSERT_EQ(0, saved.status) << saved.err;
    const std::string where = ReadRecord(saved.out)["backup"].value("folder", "");
    const std::string root = folder + "/state/velkor-clean/VLK0/";
    // The folder has to begin with `root`. This is an ASSERT because the size subtraction below
    // would wrap around for a shorter path, and the index would run past its end.
    ASSERT_EQ(0u, where.find(root)) << where;
    // 20270102T224000Z: the run's UTC time, to the second.
    EXPECT_EQ(16u, where.size() - root.size()) << where;
    // Eight digits of date, then the T at index 8, six digits of time and a Z: 8 + 1 + 6 + 1 = 16
    // characters.
    EXPECT_EQ('T', where[root.size() + 8]) << where;
    EXPECT_EQ(0, RunCommand("test -s '" + where + "/manifest.json'").status) << where;
}

// One way to spoil a good backup, and the words by which the restore must refuse it.
struct Refusal {
    // Becomes part of the test's name, so it has to be unique among the rows and hold only letters
    // and digits.
    const char* name;
    const char* damage;   // a shell command run in the backup's folder
    const char* message;  // a part of the error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Refusal's own namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RestoreRefusalTest : public BackupTest, public ::testing::WithParamInterface<Refusal> {};

// Refused before the PIN is asked for, nothing created.
TEST_P(RestoreRefusalTest, IsRefusedAndCreatesNothing) {
    MakeBackup();
    // The && keeps the damage from running in another folder if the cd fails, and the status check
    // stops the test when the command reports an error.
    ASSERT_EQ(0, RunCommand("cd '" + backup + "' && " + GetParam().damage).status);
    const std::size_t before = Left().objects.size();
    // The run that made the backup has logged in already, so the login count is compared with this
    // one and not with zero.
    const std::size_t logins = CallCount("C_Login");
    const CliRun run = Run("--restore '" + backup + "' --yes --json");
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(GetParam().message)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("; nothing was created")) << run.err;
    EXPECT_EQ("failed", ReadRecord(run.out).value("outcome", ""));
    EXPECT_EQ(0u, CallCount("C_CreateObject"));
    EXPECT_EQ(logins, CallCount("C_Login"));
    EXPECT_EQ(before, Left().objects.size());
}

// Serial and label are changed one at a time, so either alone must refuse the backup. The changed
// DER has one byte at offset 40 overwritten, and conv=notrunc keeps its length, so the hash is
// what gives it away. The path ../token.txt leads to the token file, which does exist: that row is
// refused for where the file lies, not because it is missing.
INSTANTIATE_TEST_SUITE_P(
    Backups, RestoreRefusalTest,
    ::testing::Values(
        Refusal{"AnotherTokensSerial", "sed -i 's/\"VLK0\"/\"VLK9\"/' manifest.json",
                "was made of token 'velkor' (serial VLK9), not of this one"},
        Refusal{"AnotherTokensLabel", "sed -i 's/\"label\": \"velkor\"/\"label\": \"other\"/' manifest.json",
                "was made of token 'other' (serial VLK0)"},
        Refusal{"NoManifest", "rm manifest.json", "is no backup of velkor-clean: it has no manifest.json"},
        Refusal{"NoBackupAtAll", "echo '{\"objects\": []}' > manifest.json", "is no manifest of a velkor-clean backup"},
        Refusal{"ADerThatChanged", "printf '\\001' | dd of=01-cert.der bs=1 seek=40 conv=notrunc 2>/dev/null",
                "01-cert.der is damaged: its SHA-256 is not the one its manifest gives"},
        Refusal{"ATruncatedDocument", "truncate -s 20 02-pubkey.json", "02-pubkey.json is damaged"},
        Refusal{"AMissingFile", "rm 01-cert.der", "01-cert.der cannot be read"},
        Refusal{"AFileOutsideTheFolder", "sed -i 's/\"01-cert.json\"/\"..\\/token.txt\"/' manifest.json",
                "names a file outside the folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- on SoftHSM2, read back by OpenSC's pkcs11-tool

// pkcs11-tool's listing of the object of this kind and label: its heading line and the lines
// under it (an EC key's point and curve come before its label).
std::string ListedBlock(const std::string& listing, const std::string& heading, const std::string& label) {
    const std::vector<std::string> lines = hosttest::LinesOf(listing);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // rfind at position 0 tests for a prefix, so the heading may go on after it, for example
        // with the key's type and size.
        if (lines[k].rfind(heading, 0) != 0) continue;
        std::string block = lines[k] + "\n";
        bool named = false;
        // A block runs until the first line not indented by two spaces. The loop does not stop at
        // the label, so that the lines after it are compared too.
        for (std::size_t j = k + 1; j < lines.size() && lines[j].rfind("  ", 0) == 0; ++j) {
            block += lines[j] + "\n";
            // The label is taken as what follows the line's last space, so a label with a space in
            // it would never match; the ones used here have none.
            named |= lines[j].rfind("  label:", 0) == 0 && lines[j].substr(lines[j].find_last_of(' ') + 1) == label;
        }
        if (named) return block;
    }
    // Empty means not listed. Callers rely on it both ways: to show that an object is gone, and to
    // make sure that it was there at first.
    return "";
}

// The same backup and restore on a real PKCS#11 module, with pkcs11-tool as an independent reader
// of the token.
class SoftHsmBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(token.Ready()) << "softhsm2-util could not initialise a token";
        backup = token.Folder() + "/backup";
    }

    // stderr is joined to the output, so a failed tool's message is there for the assertions to
    // print.
    hosttest::CommandResult Tool(const std::string& arguments) {
        return RunCommand(token.ToolCommand() + " " + arguments + " 2>&1");
    }

    // The PIN goes in from a file, and stderr goes to one of its own, so that the output
    // RunCommand captures is only the JSON record that ReadRecord parses.
    CliRun Run(const std::string& arguments) {
        WriteFile(token.Folder() + "/typed.txt", std::string(hosttest::kUserPin) + "\n");
        const hosttest::CommandResult result = RunCommand(
            "(ASAN_OPTIONS=\"$ASAN_OPTIONS:exitcode=86\" UBSAN_OPTIONS=\"$UBSAN_OPTIONS:exitcode=86\" " VELKOR_CLEAN
            " --module " VELKOR_SOFTHSM_MODULE " " + arguments + " <" + token.Folder() + "/typed.txt 2>" +
            token.Folder() + "/stderr.txt)");
        return {result.status, result.output, FileText(token.Folder() + "/stderr.txt")};
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the objects of
    // another.
    hosttest::SoftHsmToken token;
    std::string backup;
};

class SoftHsmKeyBackupTest : public SoftHsmBackupTest,
                             public ::testing::WithParamInterface<hosttest::KeyAlgorithm> {};

// The dialog's rule destroys the older certificate and its key pair; a restore puts the
// certificate and the public key (RSA's modulus and exponent, or EC's curve and point) back as
// pkcs11-tool read them before, the DER byte for byte.
TEST_P(SoftHsmKeyBackupTest, ACertificateAndAPublicKeyComeBackAsTheyWere) {
    for (const char* key : {"alpha1", "alpha2"}) token.MakeKeyPair(key, GetParam());
    // Both certificates carry the same subject and differ in their days, 30 against 365, so the
    // dialog's rule takes this one for the older.
    token.MakeCertificate("alpha-old", "alpha1", "/C=CN/O=Orvan Bank/CN=Alpha Tester", 30);
    token.MakeCertificate("alpha-new", "alpha2", "/C=CN/O=Orvan Bank/CN=Alpha Tester", 365);
    // The ID 01 ties this key pair to alpha-old, while its label stays alpha1; the checks below
    // therefore look for the public key under alpha1.
    token.ImportKeyPair("alpha1", "01", "alpha1");
    token.ImportCertificate("alpha-old", "01", "alpha-old");
    token.ImportKeyPair("alpha2", "02", "alpha2");
    token.ImportCertificate("alpha-new", "02", "alpha-new");
    const std::string before = Tool("--list-objects").output;
    const std::string certificate = ListedBlock(before, "Certificate Object", "alpha-old");
    const std::string publicKey = ListedBlock(before, "Public Key Object", "alpha1");
    // Two empty blocks would equal each other after the restore, so both objects must be found
    // now.
    ASSERT_NE("", certificate) << before;
    ASSERT_NE("", publicKey) << before;

    const CliRun clean = Run("--rule dialog --yes --json --backup '" + backup + "'");
    ASSERT_EQ(0, clean.status) << clean.err;
    EXPECT_EQ(true, ReadRecord(clean.out)["backup"].value("written", false));
    EXPECT_EQ("", ListedBlock(Tool("--list-objects").output, "Certificate Object", "alpha-old"));

    const CliRun restore = Run("--restore '" + backup + "' --yes --json");
    ASSERT_EQ(0, restore.status) << restore.err;
    // Two of the three destroyed objects: the private key is not in the backup and stays gone.
    EXPECT_EQ(2, ReadRecord(restore.out)["restore"].value("created", 0)) << restore.out;
    const std::string after = Tool("--list-objects").output;
    EXPECT_EQ(certificate, ListedBlock(after, "Certificate Object", "alpha-old")) << after;
    EXPECT_EQ(publicKey, ListedBlock(after, "Public Key Object", "alpha1")) << after;
    // Exported as well, since the listing compared above is pkcs11-tool's description of the
    // objects; the exports are compared with the DER files in the token's folder from the setup.
    ASSERT_EQ(0, Tool("--read-object --type cert --label alpha-old -o '" + token.Folder() + "/read.der'").status);
    EXPECT_EQ(FileText(token.Folder() + "/alpha-old.der"), FileText(token.Folder() + "/read.der"));
    ASSERT_EQ(0, Tool("--read-object --type pubkey --label alpha1 -o '" + token.Folder() + "/read.pub.der'").status);
    EXPECT_EQ(FileText(token.Folder() + "/alpha1.pub.der"), FileText(token.Folder() + "/read.pub.der"));
}

// The name function knows two algorithms: a third value would also be called Ec, and GoogleTest
// rejects duplicate names, so it has to grow with the list.
INSTANTIATE_TEST_SUITE_P(Keys, SoftHsmKeyBackupTest,
                         ::testing::Values(hosttest::KeyAlgorithm::kRsa, hosttest::KeyAlgorithm::kEc),
                         [](const auto& info) { return info.param == hosttest::KeyAlgorithm::kRsa ? "Rsa" : "Ec"; });

}  // namespace
