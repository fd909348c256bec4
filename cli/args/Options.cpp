/*
 * Turns the command line into an Options, or into one line of error text. ParseOptions first looks
 * through the arguments for a URI with a PIN, then reads them from left to right, and at the end
 * refuses combinations that contradict each other. Options are written as they are read, so after
 * a failure they hold whatever came before the bad argument and are not for use. Slot numbers go
 * through ParseSlotId and token URIs through CheckTokenUri, while the help text is a single
 * message.
 */
#include "cli/args/Options.h"

#include <cerrno>
#include <cstdlib>

#include "cli/lang/Words.h"
#include "cli/uri/TokenUri.h"
#include "cli/uri/TokenUriSyntax.h"

namespace {

// Searching backwards from position 0 can match at the very start only, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The length is compared first because the subtraction is unsigned: with a suffix longer than the
// text it would wrap round to a huge position, and compare would throw.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A path, or a library's file name; anything else given alone is more likely a token's label.
bool LooksLikeModule(const std::string& argument) {
    return argument.find_first_of("/\\") != std::string::npos || EndsWith(argument, ".so") ||
           EndsWith(argument, ".dll") || EndsWith(argument, ".DLL") || EndsWith(argument, ".dylib");
}

// A PKCS#11 URI that gives a PIN, alone or as an option's value ("--token=pkcs11:..."),
// wherever it was put: refused before any message could repeat it.
bool HoldsUriWithPin(const std::string& argument) {
    // Each position is tried as the start of a URI, and the first that fits decides, with
    // everything from there to the end as the URI. In "--token=pkcs11:..." that is position 8,
    // just after the equals sign.
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (IsPkcs11Uri(argument.substr(at))) return UriCarriesPin(argument.substr(at));
    }
    return false;
}

}  // namespace

// Checks the characters first, then converts, and writes `slot` only on success. "0x1F" gives 31
// and "010" gives 10, while "0x", "-1" and " 5" are refused.
bool ParseSlotId(const std::string& text, CK_SLOT_ID& slot) {
    const bool hex = StartsWith(text, "0x") || StartsWith(text, "0X");
    const std::string digits = hex ? text.substr(2) : text;
    // strtoul alone would take a sign, blanks and an octal 0 prefix.
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return false;
    // strtoull sets errno when the number is too large but does not clear it on success, so an old
    // ERANGE would make a good number look bad.
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // CK_SLOT_ID can be narrower than unsigned long long. Where it has 32 bits, 4294967296 would
    // be cut down to slot 0 without this comparison, and another token would be addressed.
    if (errno == ERANGE || value > static_cast<CK_SLOT_ID>(-1)) return false;
    slot = static_cast<CK_SLOT_ID>(value);
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    // The rule has a default, so its value cannot tell an explicit "--rule safe" from no --rule.
    // The checks at the end need that difference.
    bool ruleGiven = false;
    // This pass has to finish before the main loop starts: the messages there quote arguments, and
    // one about an early argument must not come before a PIN further on is noticed.
    for (int i = 1; i < argc; ++i) {
        if (HoldsUriWithPin(argv[i])) {
            error = UriPinRefusal();
            return false;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "-v") {
            options.verbose = true;
            continue;
        }
        // What is left must be a long option. A lone "--" is refused like other stray arguments,
        // since no operands exist that it could introduce; an empty argument ends up in the last
        // branch, as a token's label.
        if (!StartsWith(argument, "--") || argument == "--") {
            if (StartsWith(argument, "-")) {
                error = Tr("unexpected argument '%s'", {argument}).Shown();
            } else if (LooksLikeModule(argument)) {
                error = Tr("unexpected argument '%s' (a module is named with --module PATH)", {argument}).Shown();
            } else {
                error = Tr("unexpected argument '%s' (a token is named with --token LABEL)", {argument}).Shown();
            }
            return false;
        }
        // Only the first equals sign splits, so a value may hold more of them:
        // "--token=pkcs11:token=A" gives the name "--token" and the value "pkcs11:token=A".
        // Without one, substr gets npos and the name is the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const bool inlineValue = equals != std::string::npos;

        // Names are compared whole, so a shortened option is not recognised. A new option without
        // a value needs just its line here; the checks below handle the flag through the pointer.
        bool* flag = nullptr;
        if (name == "--list-tokens") flag = &options.listTokens;
        if (name == "--dry-run") flag = &options.dryRun;
        if (name == "--yes") flag = &options.yes;
        if (name == "--final-try") flag = &options.finalTry;
        if (name == "--store") flag = &options.store;
        if (name == "--json") flag = &options.json;
        if (name == "--verbose") flag = &options.verbose;
        if (name == "--help") flag = &options.help;
        if (name == "--version") flag = &options.version;
        if (name == "--no-backup") flag = &options.noBackup;
        if (flag != nullptr) {
            if (inlineValue) {
                error = Tr("option '%s' takes no value", {name}).Shown();
                return false;
            }
            *flag = true;
            continue;
        }

        // A bare --color takes no value from the next argument, unlike the options below. In
        // "--color never" the second word is therefore read as a stray argument; a choice has to
        // be attached, as in "--color=never".
        if (name == "--color" && !inlineValue) {
            options.colour = ColourChoice::kAlways;
            continue;
        }
        // An unknown name is refused before a value is looked for, so the message names the real
        // mistake. The last branches of the chain below also rest on this list: a name added here
        // without a branch of its own would be parsed as a slot ID.
        if (name != "--module" && name != "--token" && name != "--slot" && name != "--rule" && name != "--color" &&
            name != "--also-destroy" && name != "--backup" && name != "--restore" && name != "--apply") {
            error = Tr("unknown option '%s'", {name}).Shown();
            return false;
        }
        std::string value;
        // An attached value may be empty, as in "--token=", which is why the branches that cannot
        // use an empty text test for it themselves.
        if (inlineValue) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next argument becomes the value whatever it looks like, even with a leading
            // dash, and advancing `i` keeps the loop from reading it again as an option.
            value = argv[++i];
        } else {
            error = Tr("option '%s' needs a value", {name}).Shown();
            return false;
        }
        if (name == "--module") {
            if (value.empty()) {
                error = Tr("option '--module' needs a path").Shown();
                return false;
            }
            options.module = value;
        } else if (name == "--backup" || name == "--restore") {
            if (value.empty()) {
                error = Tr("option '%s' needs a folder", {name}).Shown();
                return false;
            }
            (name == "--backup" ? options.backup : options.restore) = value;
        } else if (name == "--token") {
            // Both flags are set each time, so exactly one of them holds after a --token and the
            // last one given wins. An earlier value may remain in the other text, so readers must
            // go by the flags and not by which text is filled.
            options.byUri = IsPkcs11Uri(value);
            options.byLabel = !options.byUri;
            (options.byUri ? options.uri : options.label) = value;
            // CheckTokenUri has put its reason into `error` already. TokenUriMatches counts on
            // this check having been passed.
            if (options.byUri && !CheckTokenUri(value, error)) return false;
        } else if (name == "--apply") {
            if (value.empty()) {
                error = Tr("option '--apply' needs a plan's file").Shown();
                return false;
            }
            options.apply = value;
        } else if (name == "--rule") {
            ruleGiven = true;
            if (value == "safe") {
                options.rule = PlanRule::kCautious;
            } else if (value == "dialog") {
                options.rule = PlanRule::kDialog;
            } else {
                error = Tr("'%s' is no rule: --rule takes safe or dialog", {value}).Shown();
                return false;
            }
        } else if (name == "--also-destroy") {
            if (value.empty()) {
                error = Tr("option '--also-destroy' needs a ref or an object URI").Shown();
                return false;
            }
            // Repeats add up here, in the order given, whereas a repeated --module, --backup or
            // --apply replaces the earlier value.
            options.alsoDestroy.push_back(value);
        } else if (name == "--color") {
            if (value == "auto") {
                options.colour = ColourChoice::kAuto;
            } else if (value == "always") {
                options.colour = ColourChoice::kAlways;
            } else if (value == "never") {
                options.colour = ColourChoice::kNever;
            } else {
                error = Tr("'%s' is no choice: --color takes auto, always or never", {value}).Shown();
                return false;
            }
        } else if (!ParseSlotId(value, options.slot)) {
            // Of the names let through above, --slot is the one without its own branch, so it is
            // the one that arrives here.
            error = Tr("'%s' is no slot ID (decimal, or hex after 0x)", {value}).Shown();
            return false;
        } else {
            options.bySlot = true;
        }
    }

    // Help and version skip the checks on combinations, so "--help --dry-run --yes" still shows
    // the help. Mistakes within a single argument have been refused by now, with or without
    // --help.
    if (options.help || options.version) return true;
    if ((options.byLabel || options.byUri) && options.bySlot) {
        error = Tr("name the token either with --token or with --slot, not both").Shown();
        return false;
    }
    if (options.dryRun && options.yes) {
        error = Tr("--dry-run and --yes exclude each other").Shown();
        return false;
    }
    if (!options.backup.empty() && options.noBackup) {
        error = Tr("--backup and --no-backup exclude each other").Shown();
        return false;
    }
    // The refused options all concern a clean-up or a listing. Those that pick the token,
    // --dry-run, --yes and --json stay allowed with a restore.
    if (!options.restore.empty() && (!options.apply.empty() || !options.backup.empty() || options.noBackup ||
                                     options.store || ruleGiven || options.listTokens)) {
        error = Tr("--restore goes with neither --apply, --backup, --no-backup, --store, --rule nor --list-tokens")
                    .Shown();
        return false;
    }
    // The objects are named when the plan is made; a saved plan already marks them.
    if (!options.alsoDestroy.empty() && (!options.apply.empty() || !options.restore.empty())) {
        error = Tr("--also-destroy goes with neither --apply nor --restore; name the objects in the plan")
                    .Shown();
        return false;
    }
    // Even "--rule safe", which equals the default, is refused: the plan brings its own rule, and
    // a second one could contradict it.
    if (!options.apply.empty() && ruleGiven) {
        error = Tr("--apply takes the rule of its plan; leave out --rule").Shown();
        return false;
    }
    // --restore is missing from this list because the check above has already refused it together
    // with --list-tokens.
    if (options.listTokens && (!options.apply.empty() || !options.backup.empty() || options.noBackup ||
                               options.byLabel || options.byUri || options.bySlot || options.dryRun || options.yes ||
                               options.finalTry || options.store || ruleGiven || options.verbose ||
                               !options.alsoDestroy.empty())) {
        error = Tr("--list-tokens goes with --module and --json only").Shown();
        return false;
    }
    return true;
}

// The whole screen is one message with a single %s, which `defaultModule` fills. A new option has
// to be entered here as well as in ParseOptions, for nothing ties the two together.
std::string HelpText(const std::string& defaultModule) {
    // Option names, exit codes and "safe|dialog" stay as they are in every language.
    return Tr("Usage: velkor-clean [--module PATH] [--token LABEL|URI | --slot ID] [--json]\n"
              "         [--rule safe|dialog | --apply PLAN] [--dry-run | --yes] [--store] [-v]\n"
              "         [--backup DIR | --no-backup] | --restore DIR | --list-tokens\n"
              "Destroys superseded certificates and the keys only they claimed, after a yes.\n"
              "  --module PATH       the PKCS#11 module (default: %s)\n"
              "  --token LABEL|URI   the token with this label, or that this pkcs11: URI names\n"
              "  --slot ID           the token in this slot (decimal, or hex after 0x)\n"
              "  --rule safe|dialog  safe (default): only what is shown spent; dialog: Velkor's\n"
              "  --apply PLAN        destroy exactly what a saved --dry-run --json plan marks\n"
              "  --also-destroy REF  destroy too what stays, by its ref or URI (--json); again\n"
              "  --dry-run | --yes   only show the plan (read-only) | destroy without asking\n"
              "  --backup DIR        save what goes there first; --no-backup: save nothing\n"
              "  --restore DIR       put back what that backup holds and the token lacks\n"
              "  --final-try         log in from a pipe even when one try is left\n"
              "  --store             Windows: also remove the store's copies of what goes\n"
              "  --json              one JSON document on stdout; the text goes to stderr\n"
              "  -v, --verbose       each certificate's issuer, serial, SHA-256, validity\n"
              "  --color[=WHEN]      auto (on a terminal; not with NO_COLOR), always, never\n"
              "  -h, --help          show this help and exit (--version: the version)\n"
              "Exit status: 0 done, nothing to do, or the plan shown (--dry-run, a \"no\");\n"
              "  1 a failure: the module, the token, a backup or a destroy (the message says);\n"
              "  2 usage error; no single token to work on; no terminal to confirm, no --yes;\n"
              "  3 no PIN, or a wrong, refused or locked one; one try left and no terminal.\n",
              {defaultModule})
        .Shown();
}
