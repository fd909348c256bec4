/*
 * Builds a disposable SoftHSM2 token by running command-line tools through the shell, and reads
 * its contents back as sorted records. Openssl steps leave key and certificate files in one
 * temporary folder under names the caller picks, and the import steps find them there by the same
 * names, so making must come before importing. Listings and imports go to the token whose label
 * was set last. A failing tool is recorded as a test failure, but the test goes on. A separate
 * type loads the same module into the test process itself.
 */
#include "tests/host/SoftHsmToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include <dlfcn.h>
#include <sys/wait.h>

namespace hosttest {

namespace {

// velkor-clean speaks the language of its locale: the tests read its English unless they
// name another locale, whatever the locale of the machine that runs them.
const bool kEnglishByDefault = [] {
    // Runs before main, so every child process started later inherits it. LANGUAGE has to go as
    // well, because GNU gettext can prefer it to LC_ALL.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    return true;
}();

}  // namespace

// A missing file and an empty one give the same empty string, so a caller cannot tell them apart.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    // The pipe is drained to its end before pclose; otherwise a child with much output could block
    // on a full pipe while we wait for it.
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    // pclose returns a wait status, not the exit code: a command that exits with 3 gives 3 here
    // only after WEXITSTATUS. A shell ended by a signal gives -1, as does a pipe that never
    // opened.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool ListedObject::operator<(const ListedObject& other) const {
    return std::tie(type, label, id) < std::tie(other.type, other.label, other.id);
}
bool ListedObject::operator==(const ListedObject& other) const {
    return std::tie(type, label, id) == std::tie(other.type, other.label, other.id);
}

// Order counts: callers sort both sides before comparing the texts. A certificate labelled new
// under 02 becomes "cert:new:02 ", and a data object has nothing after its second colon.
std::string Describe(const std::vector<ListedObject>& objects) {
    std::string text;
    for (const ListedObject& object : objects) text += object.type + ":" + object.label + ":" + object.id + " ";
    return text;
}

SoftHsmToken::SoftHsmToken() {
    char pattern[] = "/tmp/velkor-softhsm-XXXXXX";
    // On failure folder_ stays empty and ready_ false, so the destructor has nothing to remove.
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // softhsm2-util reads it.
    std::ofstream(folder_ + "/softhsm2.conf") << "directories.tokendir = " << folder_ << "/tokens\n"
                                              << "objectstore.backend = file\nlog.level = ERROR\n";
    RunCommand("mkdir -p " + folder_ + "/tokens");
    // The setting belongs to the whole process: the object constructed last decides which folder
    // SoftHSM2 uses.
    setenv("SOFTHSM2_CONF", (folder_ + "/softhsm2.conf").c_str(), 1);
    setenv("VELKOR_REAL_MODULE", VELKOR_SOFTHSM_MODULE, 1);
    ready_ = AddToken("velkor");
}

bool SoftHsmToken::AddToken(const std::string& label) {
    const CommandResult init = Run(std::string(VELKOR_SOFTHSM_UTIL) + " --init-token --free --label " + label +
                                   " --so-pin " + kSoPin + " --pin " + kUserPin);
    // Set even when the initialisation failed, so later commands name this label either way. It
    // goes into the commands unquoted and must be a single shell word.
    label_ = label;
    return init.status == 0;
}

SoftHsmToken::~SoftHsmToken() {
    if (!folder_.empty()) RunCommand("rm -rf " + folder_);
}

// The cd happens in the child shell, so file names in commands are relative to the folder while
// the test's own working directory stays put. EXPECT is used since gtest's ASSERT cannot stand in
// a function that returns a value.
CommandResult SoftHsmToken::Run(const std::string& command) {
    CommandResult result = RunCommand("cd " + folder_ + " && " + command);
    EXPECT_EQ(0, result.status) << command << "\n" << result.output;
    return result;
}

void SoftHsmToken::MakeKeyPair(const std::string& name, KeyAlgorithm algorithm) {
    const std::string openssl = VELKOR_OPENSSL;
    const char* parameters = algorithm == KeyAlgorithm::kEc ? "EC -pkeyopt ec_paramgen_curve:P-256"
                                                            : "RSA -pkeyopt rsa_keygen_bits:2048";
    Run(openssl + " genpkey -algorithm " + parameters + " -outform DER -out " + name + ".key.der");
    // Derived from the private key file just written, so the two halves always match.
    Run(openssl + " pkey -inform DER -in " + name + ".key.der -pubout -outform DER -out " + name + ".pub.der");
}

void SoftHsmToken::MakeCertificate(const std::string& name, const std::string& key, const std::string& subject,
                                   int days) {
    // The single quotes keep a subject with spaces, such as "/O=Orvan Bank", in one argument; the
    // subject itself must not contain one.
    Run(std::string(VELKOR_OPENSSL) + " req -x509 -new -keyform DER -key " + key + ".key.der -subj '" + subject +
        "' -days " + std::to_string(days) + " -outform DER -out " + name + ".der");
}

// `openssl ca` takes the dates as given; its database only has to exist, and holds the
// same subject as often as a test issues it.
void SoftHsmToken::MakeCertificate(const std::string& name, const std::string& key, const std::string& subject,
                                   const CertificateOptions& options) {
    std::ofstream(folder_ + "/ca.cnf") << "[ca]\ndefault_ca = test_ca\n"
                                          "[test_ca]\ndatabase = ca-index.txt\nnew_certs_dir = ca-issued\n"
                                          "unique_subject = no\nrand_serial = yes\ndefault_md = sha256\n"
                                          "policy = any_name\n"
                                          "[any_name]\ncountryName = optional\norganizationName = optional\n"
                                          "commonName = optional\n";
    // Append mode creates the database if it is absent and keeps the entries of earlier calls.
    std::ofstream(folder_ + "/ca-index.txt", std::ios::app);
    const std::string openssl = VELKOR_OPENSSL;
    Run("mkdir -p ca-issued && " + openssl + " req -new -keyform DER -key " + key + ".key.der -subj '" + subject +
        "' -out " + name + ".csr");
    // The .pem written here is what a later call reads for its issuer. An issuer must therefore
    // come from this overload, as the one that takes days writes only DER.
    std::string command = openssl + " ca -batch -config ca.cnf -notext -preserveDN -in " + name + ".csr -out " + name +
                          ".pem -startdate " + options.notBefore + " -enddate " + options.notAfter + " -keyform DER";
    if (options.issuer.empty()) {
        command += " -selfsign -keyfile " + key + ".key.der";
    } else {
        command += " -cert " + options.issuer + ".pem -keyfile " + options.issuerKey + ".key.der";
    }
    std::string extensions;
    if (!options.keyUsage.empty()) extensions += "keyUsage = " + options.keyUsage + "\n";
    if (!options.extendedKeyUsage.empty()) extensions += "extendedKeyUsage = " + options.extendedKeyUsage + "\n";
    if (!options.basicConstraints.empty()) extensions += "basicConstraints = " + options.basicConstraints + "\n";
    // With no extension asked for, no file is written and the option is left out. A keyUsage of
    // "critical, digitalSignature" alone gives a file with that one line.
    if (!extensions.empty()) {
        std::ofstream(folder_ + "/" + name + ".ext") << extensions;
        command += " -extfile " + name + ".ext";
    }
    Run(command);
    // The imports read name.der, hence the conversion.
    Run(openssl + " x509 -in " + name + ".pem -outform DER -out " + name + ".der");
}

// The label is read at each call, so a command built before UseToken or AddToken still addresses
// the earlier token.
std::string SoftHsmToken::ToolCommand() const {
    return std::string(VELKOR_PKCS11_TOOL) + " --module " + VELKOR_SOFTHSM_MODULE + " --token-label " + label_ +
           " --login --pin " + kUserPin;
}

// The private key never reaches the folder, so no name.key.der exists and MakeCertificate cannot
// use this pair; MakeCertificateForPublicKey needs only the .pub.der. The public key is read back
// by identifier, which should therefore be unused on the token.
void SoftHsmToken::GenerateKeyPair(const std::string& name, const std::string& id, const std::string& label,
                                   KeyAlgorithm algorithm) {
    const std::string tool = ToolCommand();
    const char* type = algorithm == KeyAlgorithm::kEc ? "EC:prime256v1" : "rsa:2048";
    Run(tool + " --keypairgen --key-type " + type + " --id " + id + " --label '" + label + "'");
    Run(tool + " --read-object --type pubkey --id " + id + " --output-file " + name + ".pub.der");
}

// A request on a key of its own, whose public key the certificate then replaces.
void SoftHsmToken::MakeCertificateForPublicKey(const std::string& name, const std::string& key,
                                               const std::string& subject, const std::string& issuer, int days,
                                               const std::string& keyUsage) {
    const std::string openssl = VELKOR_OPENSSL;
    // A request must be signed with its private key, which is out of reach for a pair generated on
    // the token; this throwaway pair signs instead.
    MakeKeyPair(name + "-request");
    Run(openssl + " req -new -keyform DER -key " + name + "-request.key.der -subj '" + subject + "' -out " + name +
        ".csr");
    std::ofstream(folder_ + "/" + name + ".ext") << "keyUsage = " << keyUsage << "\n";
    // The issuer's certificate and key are both looked up under one name, so they must have been
    // made with the same name. The serial number equals the days: 30 days gives serial 30, and a
    // second 30-day certificate from that issuer has the same one.
    Run(openssl + " x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
        ".key.der -CAkeyform DER -set_serial " + std::to_string(days) + " -days " + std::to_string(days) +
        " -extfile " + name + ".ext -force_pubkey " + key + ".pub.der -keyform DER -outform DER -out " + name + ".der");
}

void SoftHsmToken::Import(const std::string& file, const std::string& type, const std::string& id,
                          const std::string& label) {
    std::string command = ToolCommand() + " --write-object " + file + " --type " + type + " --label '" + label + "'";
    // Data objects come with an empty identifier, and the option is then omitted.
    if (!id.empty()) command += " --id " + id;
    Run(command);
}

void SoftHsmToken::ImportKeyPair(const std::string& key, const std::string& id, const std::string& label) {
    Import(key + ".key.der", "privkey", id, label);
    Import(key + ".pub.der", "pubkey", id, label);
}

void SoftHsmToken::ImportCertificate(const std::string& name, const std::string& id, const std::string& label) {
    Import(name + ".der", "cert", id, label);
}

void SoftHsmToken::ImportData(const std::string& label) {
    // The label doubles as the file name, so it must be valid as one.
    std::ofstream(folder_ + "/" + label + ".bin") << "kept: " << label;
    Import(label + ".bin", "data", "", label);
}

namespace {

// The first words of an object's heading line, as pkcs11-tool prints them.
std::string TypeOfHeading(const std::string& line) {
    if (line.rfind("Certificate Object", 0) == 0) return "cert";
    if (line.rfind("Private Key Object", 0) == 0) return "privkey";
    if (line.rfind("Public Key Object", 0) == 0) return "pubkey";
    if (line.rfind("Data object", 0) == 0) return "data";
    return "";
}

std::string FieldValue(const std::string& line) {
    // Cuts at the first colon, so a label that has a colon itself stays whole: "  label: 'a:b'"
    // gives a:b. A field with only spaces gives an empty string, and the size check keeps a lone
    // quote as it is.
    std::string value = line.substr(line.find(':') + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// A heading line opens a new record, and the label and ID lines after it fill the latest one.
// Fields that are not printed stay empty, and other lines are passed over.
std::vector<ListedObject> SoftHsmToken::List() {
    const CommandResult listing = Run(ToolCommand() + " --list-objects");
    std::vector<ListedObject> objects;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string type = TypeOfHeading(line);
        if (!type.empty()) {
            objects.push_back({type, "", ""});
        } else if (!objects.empty() && line.rfind("  label:", 0) == 0) {
            objects.back().label = FieldValue(line);
        } else if (!objects.empty() && line.rfind("  ID:", 0) == 0) {
            objects.back().id = FieldValue(line);
        }
    }
    // Sorted so that comparisons do not depend on the order in which the module lists its objects.
    std::sort(objects.begin(), objects.end());
    return objects;
}

// The old copy is removed first, since cp into an existing folder would nest the new one inside
// it.
void SoftHsmToken::SaveTokens() { Run("rm -rf tokens.saved && cp -a tokens tokens.saved"); }

// Copies rather than moves, so one saved state can be restored repeatedly. SaveTokens must have
// run before.
void SoftHsmToken::RestoreTokens() { Run("rm -rf tokens && cp -a tokens.saved tokens"); }

LoadedSoftHsm::LoadedSoftHsm() : library_(dlopen(VELKOR_SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) return;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
    // True only if this object's own C_Initialize succeeded. If the module was already
    // initialised, it stays false and the destructor leaves that initialisation alone.
    initialised_ = getList != nullptr && getList(&functions_) == CKR_OK && functions_ != nullptr &&
                   functions_->C_Initialize(nullptr) == CKR_OK;
}

LoadedSoftHsm::~LoadedSoftHsm() {
    // Finalised before dlclose, because the function list points into the library.
    if (initialised_) functions_->C_Finalize(nullptr);
    if (library_ != nullptr) dlclose(library_);
}

}  // namespace hosttest
