// A SoftHSM2 token in a temporary folder for one test: initialised with softhsm2-util,
// filled with keys and certificates that the openssl tool makes and OpenSC's pkcs11-tool
// imports, and listed back by pkcs11-tool.
#pragma once
#include <string>
#include <vector>

#include "token/Cryptoki.h"

namespace hosttest {

constexpr char kUserPin[] = "123456";
constexpr char kSoPin[] = "87654321";

// Runs a shell command; its exit status and what it printed (both streams).
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

// A file's whole text; empty when it cannot be read.
std::string FileText(const std::string& path);

// What a run of the built velkor-clean gave: its exit status and its two streams.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// One object as pkcs11-tool lists it: "cert", "privkey", "pubkey" or "data", its label and
// its identifier in hex ("" for data objects).
struct ListedObject {
    std::string type;
    std::string label;
    std::string id;
    bool operator<(const ListedObject& other) const;
    bool operator==(const ListedObject& other) const;
};
std::string Describe(const std::vector<ListedObject>& objects);

enum class KeyAlgorithm { kRsa, kEc };

// A certificate that a small CA signs (or its own key), with a NotAfter to the second and
// the key usage asked for: what `openssl req -x509` cannot give.
struct CertificateOptions {
    // The certificate made before as `issuer` (its name.pem) and its key pair; empty: self-signed.
    std::string issuer;
    std::string issuerKey;
    // "YYYYMMDDHHMMSSZ": two certificates can end at the same second.
    std::string notAfter = "20301231235959Z";
    // The keyUsage extension as openssl writes it ("critical, digitalSignature"); empty: none.
    std::string keyUsage;
    // Likewise extendedKeyUsage ("clientAuth") and basicConstraints ("critical, CA:TRUE").
    std::string extendedKeyUsage;
    std::string basicConstraints;
    std::string notBefore = "20240101000000Z";
};

class SoftHsmToken {
public:
    // Points SOFTHSM2_CONF (and VELKOR_REAL_MODULE, for the slot filter) at a new folder
    // and initialises a token there; Ready() tells whether that worked.
    SoftHsmToken();
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Folder() const { return folder_; }

    // Initialises one more token in the folder's free slot; the imports and listings that
    // follow go to it. The first token is "velkor".
    bool AddToken(const std::string& label);
    // Points the imports and listings at the token labelled `label`.
    void UseToken(const std::string& label) { label_ = label; }

    // A key pair in the folder (RSA 2048 or EC P-256), as name.key.der (PKCS#8) and name.pub.der.
    void MakeKeyPair(const std::string& name, KeyAlgorithm algorithm = KeyAlgorithm::kRsa);
    // A self-signed certificate on key pair `key`, valid for `days` from now, in name.der.
    void MakeCertificate(const std::string& name, const std::string& key, const std::string& subject, int days);
    // A certificate on key pair `key` as `options` ask, in name.der and name.pem.
    void MakeCertificate(const std::string& name, const std::string& key, const std::string& subject,
                         const CertificateOptions& options);

    // A key pair generated on the token by pkcs11-tool under `id` (hex) and `label`, its
    // public key read back from the token as name.pub.der.
    void GenerateKeyPair(const std::string& name, const std::string& id, const std::string& label,
                         KeyAlgorithm algorithm = KeyAlgorithm::kRsa);
    // A certificate in name.der that `issuer` (made before, with its key pair) signs for the
    // public key in key.pub.der, valid from now for `days`, with the keyUsage extension as
    // openssl writes it.
    void MakeCertificateForPublicKey(const std::string& name, const std::string& key, const std::string& subject,
                                     const std::string& issuer, int days, const std::string& keyUsage);

    // Imports through pkcs11-tool; `id` in hex.
    void ImportKeyPair(const std::string& key, const std::string& id, const std::string& label);
    void ImportCertificate(const std::string& name, const std::string& id, const std::string& label);
    void ImportData(const std::string& label);

    std::vector<ListedObject> List();
    // The start of a pkcs11-tool command on this token, logged in as its user.
    std::string ToolCommand() const;

    // Keeps a copy of every token in the folder as it is now, and puts it back: a second run
    // on the very same objects.
    void SaveTokens();
    void RestoreTokens();

private:
    void Import(const std::string& file, const std::string& type, const std::string& id, const std::string& label);
    CommandResult Run(const std::string& command);

    std::string folder_;
    std::string label_ = "velkor";
    bool ready_ = false;
};

// SoftHSM2 bound in the test program itself: loaded and initialised, then finalised and
// closed again at the end.
class LoadedSoftHsm {
public:
    LoadedSoftHsm();
    ~LoadedSoftHsm();
    LoadedSoftHsm(const LoadedSoftHsm&) = delete;
    LoadedSoftHsm& operator=(const LoadedSoftHsm&) = delete;

    // The function list; null when the module did not load or initialise.
    CK_FUNCTION_LIST* Functions() const { return initialised_ ? functions_ : nullptr; }

private:
    void* library_ = nullptr;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool initialised_ = false;
};

}  // namespace hosttest
