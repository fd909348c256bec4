// What one run of velkor-clean read, decided and did. The run fills it as it goes; the text
// report tells it to a person as it happens, and the JSON report is made from it once, at the
// end. Nothing in it is words: a reason is a keyword's enum and the object it names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/system/StoreCopy.h"
#include "token/Cryptoki.h"
#include "token/TokenList.h"
#include "token/TokenObjectEntry.h"

// A decoded certificate as the record keeps it: UTF-8 texts, hex for bytes.
struct CertificateRecord {
    bool hasCommonName = false;
    std::string commonName;        // the subject's own first common name
    std::string subject;           // RFC 4514
    std::string issuer;            // RFC 4514
    std::string issuerCommonName;  // "" when the issuer has none
    std::string subjectDer;        // the names' DER bytes: a holder is a subject under an issuer
    std::string issuerDer;
    std::string serial;            // hex
    std::string sha256;            // of the DER, hex: the certificate's fingerprint
    std::string publicKeySha256;   // of its SubjectPublicKeyInfo, hex
    std::uint64_t notBefore = 0;   // ticks (token/CivilTime.h)
    std::uint64_t notAfter = 0;
    bool extensionsReadable = true;
    bool hasKeyUsage = false;
    unsigned keyUsage = 0;         // kKeyUsage... bits
    bool hasExtendedKeyUsage = false;
    std::vector<std::string> extendedKeyUsage;  // dotted identifiers, sorted
    bool authority = false;
};

// What became of an object the plan destroys. kHeldBack: a certificate not tried, since an
// object it claims did not go (`heldBy`).
enum class DestroyResult { kNotTried, kDestroyed, kFailed, kHeldBack };

// What the search after the destroys found of an object: one that went is gone or still on
// the token; one that stays is there, or vanished with another's destroy.
enum class AfterCheck { kNotChecked, kGone, kStillThere, kPresent, kVanished };

// An object as a fingerprint names it, and the words that name it to a person.
struct SeenObject {
    std::string fingerprint;  // hex (token/ObjectFingerprint.h)
    CK_OBJECT_CLASS objectClass = kClassUnreadable;
    std::string id;     // bytes
    std::string label;  // bytes
};

// An object that differs between a saved plan and the token: in the token alone (added), in
// the plan alone (removed), or under the same class and ID with another label or value.
enum class ChangeKind { kAdded, kRemoved, kRewritten };
struct PlanChange {
    ChangeKind kind = ChangeKind::kAdded;
    CK_OBJECT_CLASS objectClass = kClassUnreadable;
    std::string id;     // bytes
    std::string label;  // bytes; a rewritten object's as the token has it now
};

// A copy of a certificate in the Windows store, and what became of it under --store.
struct StoreCopyRecord {
    StoreCopy copy;
    bool tried = false;
    bool removed = false;
    std::string error;  // English, when it was not removed
};

struct ObjectRecord {
    // Read.
    CK_OBJECT_HANDLE handle = 0;
    CK_OBJECT_CLASS objectClass = kClassUnreadable;
    std::string id;     // CKA_ID's bytes
    std::string label;  // CKA_LABEL's bytes; "" when it has none
    bool hasKeyType = false;
    CK_KEY_TYPE keyType = 0;
    bool certificate = false;  // a certificate that decoded: `facts` holds it
    CertificateRecord facts;
    std::string ref;  // stable between runs: see ObjectRef
    std::string fingerprint;  // hex: class, ID, label and value as token/ObjectFingerprint.h encodes them
    std::string uri;  // RFC 7512, the token's attributes with the object's
    // Decided.
    bool destroy = false;
    bool dialogDestroy = false;  // the Windows tool's rule
    bool safeDestroy = false;    // the safe rule
    PlanReason reason = PlanReason::kUndecided;
    std::size_t named = kNoCertificate;  // the record index of the certificate the reason names
    KeyPairing pairing = KeyPairing::kNone;  // a key's, with `named`, under the safe rule
    std::size_t idNames = kNoCertificate;    // paired by public key: the certificate its CKA_ID names
    // Done.
    DestroyResult result = DestroyResult::kNotTried;
    CK_RV rv = CKR_OK;
    std::size_t heldBy = kNoCertificate;  // kHeldBack: the record index of the object that stayed
    bool storeSearched = false;
    std::vector<StoreCopyRecord> storeCopies;
    AfterCheck after = AfterCheck::kNotChecked;
    // Saved first: whether a backup can hold it (a certificate, a public key whose numbers
    // are known), and whether this run's backup does.
    bool saveable = false;
    bool saved = false;
};

// The backup that a real run writes before its first destroy.
struct BackupRecord {
    bool wanted = false;   // something that can be saved was to go, without --no-backup
    bool written = false;  // every file and the manifest are on the disk
    std::string folder;
};

// What a restore found of each object of its backup, and did.
enum class RestoreResult { kNotTried, kOnTheToken, kCreated, kFailed };

struct RestoredObject {
    std::string file;  // the object's document in the folder
    CK_OBJECT_CLASS objectClass = kClassUnreadable;
    std::string id;
    std::string label;
    RestoreResult result = RestoreResult::kNotTried;
    CK_RV rv = CKR_OK;
    CK_OBJECT_HANDLE handle = 0;  // kCreated: the new object's
};

struct RestoreRecord {
    bool asked = false;  // --restore
    std::string folder;
    bool read = false;   // the backup was read whole and is for this token
    std::string time;    // when the backup was made, RFC 3339
    std::string serial;  // the token it names
    std::string label;
    std::vector<RestoredObject> objects;
    std::size_t Count(RestoreResult result) const;
};

// How the run ended, as scripts read it.
enum class RunOutcome {
    kNone,              // ended before the plan: an error says why
    kTokensListed,
    kDryRun,
    kNothingToDestroy,
    kDeclined,
    kDestroyed,
    kDestroyFailed,
    kInterrupted,  // a signal or Ctrl-C waited for the destroys, and ends the program
    kRestored,
    kRestoreFailed,
    kNothingToRestore,
    kPlanChanged,  // --apply: the token no longer holds what the saved plan read; nothing destroyed
};

struct RunRecord {
    PlanRule rule = PlanRule::kCautious;
    bool dryRun = false;
    bool tokenChosen = false;
    TokenSummary token;
    std::string tokenUri;
    std::vector<TokenSummary> tokens;  // listed, or offered when none could be chosen
    bool planned = false;
    std::uint64_t time = 0;  // the clock the rule judged by, in ticks
    std::vector<ObjectRecord> objects;  // in the module's order
    // Objects that only the searches by class gave: the search for every object left them
    // out. The first class they came from (kClassUnreadable: none), and how many there are.
    CK_OBJECT_CLASS hiddenClass = kClassUnreadable;
    std::size_t hiddenObjects = 0;
    std::string fingerprint;  // hex: the set of the objects' fingerprints (token/ObjectFingerprint.h)
    bool checked = false;     // the token was searched again after the destroys: each object's `after`
    // --apply: the saved plan's file and fingerprint, and what differs from it on the token.
    bool applied = false;
    std::string planFile;
    std::string planFingerprint;
    std::vector<PlanChange> changes;
    RunOutcome outcome = RunOutcome::kNone;
    bool storeCleared = false;  // --store ran after the destroys
    BackupRecord backup;
    RestoreRecord restore;
    std::string error;  // English, the first error told
    std::string interrupt;  // what ended the run: the signal or the console event, as the system names it
    unsigned long exitStatus = 0;  // the program's, as its parent sees it (a Windows status is a DWORD)

    std::size_t ToDestroy() const;
    // Destroyed, and (once checked) gone.
    std::size_t Destroyed() const;
    // Meant to go and still there: a failed destroy, a certificate held back, or (once
    // checked) a destroy the module answered CKR_OK to that left its object.
    std::size_t Failed() const;
    // What is on the token after the run: a failed destroy leaves its object; once checked,
    // what the search found of the plan's objects.
    std::size_t Remaining() const;
    // Once checked: the objects the search after the destroys found so (kStillThere: destroyed
    // and still on the token; kVanished: kept and gone).
    std::size_t CountAfter(AfterCheck after) const;
};
