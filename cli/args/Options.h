// velkor-clean's command line: what the user asked for, and the exit codes it promises.
#pragma once
#include <string>
#include <vector>

#include "token/Cryptoki.h"
#include "token/TokenObjectEntry.h"

// Stable: scripts test them, and --help, the README and the man page document them.
constexpr int kExitDone = 0;      // done, or the plan or the token list shown
constexpr int kExitFailure = 1;   // the module, the token or a destroy failed
constexpr int kExitUsage = 2;     // a usage error, no single token to work on, no one to confirm
constexpr int kExitPin = 3;       // no PIN, or one that was wrong, of the wrong length, or locked; the last try kept

// --color: ANSI colour on a terminal that shows it, always, or never.
enum class ColourChoice { kAuto, kAlways, kNever };

struct Options {
    std::string module;  // "" for p11-kit's proxy
    bool byLabel = false;
    std::string label;
    bool byUri = false;
    std::string uri;     // a PKCS#11 URI that names a token, checked by p11-kit
    bool bySlot = false;
    CK_SLOT_ID slot = 0;
    bool listTokens = false;
    bool dryRun = false;
    bool yes = false;
    bool finalTry = false;  // a PIN from no terminal may use the token's last try
    bool store = false;     // also remove the destroyed certificates' copies in the system's store
    PlanRule rule = PlanRule::kCautious;  // --rule safe|dialog
    std::string backup;     // --backup DIR: the folder the objects that go are saved to first
    bool noBackup = false;  // nothing is saved before the destroys
    std::string restore;    // --restore DIR: the backup to put back; "" for a clean-up
    std::string apply;      // --apply: a dry run's saved --json plan, destroyed exactly as it says
    bool json = false;
    bool verbose = false;   // each certificate's issuer, serial, fingerprint, usages and validity
    ColourChoice colour = ColourChoice::kAuto;
    std::vector<std::string> alsoDestroy;  // --also-destroy REF, each a ref or an object URI
    bool help = false;
    bool version = false;
};

// argv[1..] into `options`; false with `error` (one line, no program name) on a usage error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// A slot ID in decimal, or in hex after "0x"; false for anything else.
bool ParseSlotId(const std::string& text, CK_SLOT_ID& slot);

// The --help text; `defaultModule` is the proxy's path.
std::string HelpText(const std::string& defaultModule);
