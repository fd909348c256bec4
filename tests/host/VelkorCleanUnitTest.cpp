// velkor-clean's parts without a module: its options, the names of return values, the token
// choice, the tables that a person reads, and what the console tells of its streams.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/args/Options.h"
#include "cli/lang/Words.h"
#include "cli/report/FailedCallText.h"
#include "cli/report/FailureWords.h"
#include "cli/report/Keywords.h"
#include "cli/report/TextTable.h"
#include "cli/run/ApplyPlan.h"
#include "cli/run/CleanCommand.h"
#include "cli/run/ObjectCheck.h"
#include "cli/run/TokenChoice.h"
#include "cli/system/CommandSystem.h"
#include "cli/system/posix/PosixConsole.h"
#include "cli/system/posix/PosixModuleHost.h"
#include "cli/uri/TokenUri.h"
#include "token/CkrNames.h"

namespace {

// 100-ns ticks since 1601-01-01 of a UTC time given in seconds since 1970.
constexpr std::uint64_t Ticks(std::int64_t unixSeconds) {
    // The offset, the seconds from 1601 to 1970, is added while the value is still signed, so
    // times before 1970 work: -616896000 becomes 11027577600 seconds, then 110275776000000000
    // ticks. A time before 1601 would leave a negative sum, which the cast turns into a huge
    // number.
    return static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

// ---- options

struct ParseCase {
    // Becomes the last part of the test's name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    // What follows the program's name on the command line; the test puts the name in front.
    std::vector<const char*> arguments;
    const char* error;  // a part of the message; null when the line is valid
};

// gtest finds this by the argument's namespace, so it has to stay beside ParseCase. Without it a
// failing case would be printed as the raw bytes of the struct.
void PrintTo(const ParseCase& testCase, std::ostream* out) { *out << testCase.name; }

class OptionErrorTest : public ::testing::TestWithParam<ParseCase> {};

// Each row is parsed on its own with fresh Options, so no case depends on what another one set.
TEST_P(OptionErrorTest, RejectsTheLineWithAMessageThatNamesTheFault) {
    std::vector<const char*> argv = {"velkor-clean"};
    // ParseOptions gets what main gets, the program's name at index 0: the row {"--force"} becomes
    // {"velkor-clean", "--force"} with a count of 2.
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    Options options;
    std::string error;
    // The vector has no null pointer after its last element, unlike the argv of main, so the
    // parser has to stop at the count.
    EXPECT_FALSE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    // Looks for a part of the message, so the words around it may change without touching the
    // table; a failure prints the whole message.
    EXPECT_NE(std::string::npos, error.find(GetParam().error)) << error;
}

// Each row expects the hint that fits its fault: a bare argument that looks like a module file is
// answered with --module, a bare word with --token. The number in SlotTooLarge is 65 bits long,
// one more than a 64-bit slot ID can hold, so it has to be refused and not cut down to a valid
// one.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionErrorTest,
    ::testing::Values(
        ParseCase{"UnknownOption", {"--force"}, "unknown option '--force'"},
        ParseCase{"ApplyWithoutAPlan", {"--apply="}, "option '--apply' needs a plan's file"},
        ParseCase{"ApplyWithARule", {"--apply", "plan.json", "--rule", "safe"}, "--apply takes the rule of its plan"},
        ParseCase{"ApplyWithListTokens", {"--apply", "plan.json", "--list-tokens"}, "--list-tokens goes with"},
        // The objects are named when the plan is made; --apply and --restore take no names.
        ParseCase{"AlsoDestroyWithApply", {"--apply", "plan.json", "--also-destroy", "sha256:01"},
                  "--also-destroy goes with neither --apply nor --restore"},
        ParseCase{"AlsoDestroyWithRestore", {"--also-destroy", "sha256:01", "--restore", "backup"},
                  "--also-destroy goes with neither --apply nor --restore"},
        ParseCase{"AlsoDestroyWithoutAName", {"--also-destroy="}, "option '--also-destroy' needs a ref"},
        ParseCase{"ModulePathAsBefore", {"/usr/lib/softhsm/libsofthsm2.so"}, "--module PATH"},
        ParseCase{"ModuleFileName", {"opensc-pkcs11.so"}, "(a module is named with --module PATH)"},
        ParseCase{"LabelAlone", {"velkor"}, "unexpected argument 'velkor' (a token is named with --token LABEL)"},
        ParseCase{"ShortOptionUnknown", {"-y"}, "unexpected argument '-y'"},
        ParseCase{"ValueMissingAtTheEnd", {"--dry-run", "--module"}, "'--module' needs a value"},
        ParseCase{"EmptyModule", {"--module="}, "'--module' needs a path"},
        ParseCase{"FlagWithAValue", {"--yes=no"}, "'--yes' takes no value"},
        ParseCase{"LabelAndSlot", {"--token", "a", "--slot", "1"}, "not both"},
        ParseCase{"DryRunAndYes", {"--dry-run", "--yes"}, "exclude each other"},
        ParseCase{"ListWithYes", {"--list-tokens", "--yes"}, "--module and --json only"},
        ParseCase{"SlotNotANumber", {"--slot", "first"}, "'first' is no slot ID"},
        ParseCase{"SlotNegative", {"--slot=-1"}, "'-1' is no slot ID"},
        ParseCase{"SlotHexWithoutDigits", {"--slot", "0x"}, "'0x' is no slot ID"},
        ParseCase{"SlotTooLarge", {"--slot", "0x1ffffffffffffffff"}, "is no slot ID"},
        ParseCase{"UnknownRule", {"--rule", "strict"}, "'strict' is no rule: --rule takes safe or dialog"},
        ParseCase{"ListWithRule", {"--list-tokens", "--rule=dialog"}, "--module and --json only"},
        ParseCase{"UriAndSlot", {"--token", "pkcs11:token=a", "--slot", "1"}, "not both"},
        ParseCase{"UriOfAnObject", {"--token", "pkcs11:token=a;id=%01"}, "the URI names more than a token"},
        ParseCase{"BackupAndNoBackup", {"--backup", "/b", "--no-backup"}, "exclude each other"},
        ParseCase{"BackupWithoutAFolder", {"--backup="}, "'--backup' needs a folder"},
        ParseCase{"RestoreWithARule", {"--restore", "/b", "--rule", "safe"}, "--restore goes with neither"},
        ParseCase{"RestoreWithBackup", {"--restore=/b", "--backup=/c"}, "--restore goes with neither"},
        ParseCase{"RestoreAtTheEnd", {"--restore"}, "'--restore' needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionsTest, TakesValuesInBothLongFormsAndSlotsInDecimalOrHex) {
    // One value is joined with '=' and the other is an argument of its own; the parser has to take
    // both forms in one line.
    const char* argv[] = {"velkor-clean", "--module=/m.so", "--slot", "0x11", "--dry-run"};
    Options options;
    std::string error;
    // The count is written by hand and has to match the array: the program's name and four
    // arguments.
    ASSERT_TRUE(ParseOptions(5, argv, options, error)) << error;
    EXPECT_EQ("/m.so", options.module);
    EXPECT_TRUE(options.bySlot);
    // 0x11 is 16 + 1.
    EXPECT_EQ(17u, options.slot);
    EXPECT_TRUE(options.dryRun);
    EXPECT_FALSE(options.yes);

    // A leading 0 is no octal prefix: slot IDs are shown in decimal.
    CK_SLOT_ID slot = 0;
    ASSERT_TRUE(ParseSlotId("010", slot));
    EXPECT_EQ(10u, slot);
    ASSERT_TRUE(ParseSlotId("1946455090", slot));
    EXPECT_EQ(1946455090u, slot);
}

TEST(OptionsTest, TheSafeRuleUnlessTheDialogsIsAskedFor) {
    Options options;
    // The default is read before anything is parsed, so the change to kDialog further down can
    // come from --rule=dialog alone.
    EXPECT_EQ(PlanRule::kCautious, options.rule);
    const char* argv[] = {"velkor-clean", "--rule=dialog", "--json", "--token", "pkcs11:serial=1a2b"};
    std::string error;
    ASSERT_TRUE(ParseOptions(5, argv, options, error)) << error;
    EXPECT_EQ(PlanRule::kDialog, options.rule);
    EXPECT_TRUE(options.json);
    // --token takes a label or a URI. The leading "pkcs11:" decides here, and exactly one of byUri
    // and byLabel is set, so the text is not also looked up as a label.
    EXPECT_TRUE(options.byUri);
    EXPECT_FALSE(options.byLabel);
    EXPECT_EQ("pkcs11:serial=1a2b", options.uri);
}

TEST(OptionsTest, BackupAndRestoreTakeAFolder) {
    const char* argv[] = {"velkor-clean", "--backup", "/var/b", "--yes"};
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(4, argv, options, error)) << error;
    EXPECT_EQ("/var/b", options.backup);
    EXPECT_TRUE(options.restore.empty());
    const char* restoring[] = {"velkor-clean", "--restore=/var/b", "--token", "velkor", "--dry-run"};
    // A second Options, because the first already holds a backup folder, and --restore together
    // with --backup is an error.
    Options restore;
    ASSERT_TRUE(ParseOptions(5, restoring, restore, error)) << error;
    EXPECT_EQ("/var/b", restore.restore);
    EXPECT_TRUE(restore.dryRun);
}

TEST(OptionsTest, AnEmptyLabelNamesATokenWhoseLabelIsBlank) {
    const char* argv[] = {"velkor-clean", "--token", ""};
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(3, argv, options, error)) << error;
    // The flag is what tells --token "" from no --token at all; the label is an empty string in
    // both cases.
    EXPECT_TRUE(options.byLabel);
    EXPECT_EQ("", options.label);
}

TEST(OptionsTest, HelpFitsOneScreenAndDocumentsEveryExitStatus) {
    // The argument is the name of the default module, and the list of parts below checks that the
    // help repeats it.
    const std::string help = HelpText("p11-kit-proxy.so");
    std::size_t lines = 0;
    std::size_t longest = 0;
    std::size_t start = 0;
    // Counts lines by their newline, so text after the last newline would not be measured. The
    // step moves start past the newline found before it searches for the next one; the other order
    // would search from the old start and find the same newline again.
    for (std::size_t end = help.find('\n'); end != std::string::npos; start = end + 1, end = help.find('\n', start)) {
        ++lines;
        // A length in bytes without the newline. It equals the columns as long as the help is
        // plain ASCII.
        longest = std::max(longest, end - start);
    }
    // On a terminal of 24 rows and 80 columns, 23 lines leave one row for the prompt.
    EXPECT_LE(lines, 23u);
    EXPECT_LE(longest, 80u);
    // The exit statuses 1 to 3 are searched with the newline and the two blanks before them, so a
    // digit elsewhere in the help does not count as their line.
    for (const char* part : {"--module PATH", "--token LABEL|URI", "--slot ID", "--rule safe|dialog", "--json",
                             "--list-tokens", "--dry-run", "--yes", "--final-try", "--store", "-v, --verbose",
                             "--backup DIR", "--no-backup", "--restore DIR", "--apply PLAN", "--also-destroy REF",
                             "--color[=WHEN]", "--help", "--version", "p11-kit-proxy.so", "Exit status: 0 ", "\n  1 ",
                             "\n  2 ", "\n  3 "}) {
        EXPECT_NE(std::string::npos, help.find(part)) << part;
    }
}

// Without --module, a machine without p11-kit's proxy gets a usage error that asks for one.
TEST(OptionsTest, MissingProxyAsksForAModule) {
    Options options;
    options.dryRun = true;
    ::testing::internal::CaptureStderr();
    // The host is given a path that does not exist, so the result is the same on machines with and
    // without p11-kit.
    const CommandSystem system{std::unique_ptr<Console>(new PosixConsole()),
                               std::unique_ptr<ModuleHost>(new PosixModuleHost("/nonexistent/p11-kit-proxy.so")),
                               nullptr};
    EXPECT_EQ(kExitUsage, RunCleanCommand(options, system));
    // Ends the capture and hands over its text once, so the text is kept in a variable for the two
    // checks that follow.
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, error.find("/nonexistent/p11-kit-proxy.so is not installed")) << error;
    EXPECT_NE(std::string::npos, error.find("--module PATH")) << error;
}

// ---- return values

// A marked text filled in, as both languages fill theirs; the catalogue is not opened here,
// so what is shown is the English.
TEST(WordsTest, FillsInOrderOrByPositionAndKeepsWhatItCannotFill) {
    // A filled-in value is not scanned again: "%s of a label" put into "'%s'" keeps its own %s, so
    // text from a token cannot shift the other values. In the plural rows the number picks the
    // form and the list supplies the digits, which is why the count is given twice; 0 takes the
    // plural.
    const struct {
        Words words;
        const char* english;
    } cases[] = {
        {Tr("%s of %s", {std::string("1"), std::string("3")}), "1 of 3"},
        {Tr("%2$s, then %1$s", {std::string("first"), std::string("second")}), "second, then first"},
        {Tr("a blank is %%20"), "a blank is %20"},
        {Tr("%s and %s", {std::string("one")}), "one and %s"},
        {Tr("%d stays", {std::string("x")}), "%d stays"},
        {Tr("'%s'", {std::string("%s of a label")}), "'%s of a label'"},
        {Tr("outer (%s)", {Tr("inner %s", {std::string("fill")})}), "outer (inner fill)"},
        {TrPlural("%s object", "%s objects", 0, {std::string("0")}), "0 objects"},
        {TrPlural("%s object", "%s objects", 1, {std::string("1")}), "1 object"},
        {TrPlural("%s object", "%s objects", 2, {std::string("2")}), "2 objects"},
        {Words("#3 ") + Tr("cert") + Tr(" '%s'", {std::string("old")}), "#3 cert 'old'"},
    };
    for (const auto& c : cases) {
        // Both forms are compared with the same text, since without a catalogue the shown text
        // falls back to the English.
        EXPECT_EQ(c.english, c.words.English());
        EXPECT_EQ(c.english, c.words.Shown());
    }
    EXPECT_TRUE(Words().Empty());
    EXPECT_FALSE(Tr("x").Empty());
}

TEST(CkrNamesTest, NamesStandardVendorAndUnknownCodes) {
    // A known code gives its name and the number in hex without leading zeros, an unknown one the
    // number alone. Codes above CKR_VENDOR_DEFINED are named by their distance from it: 0x8000002A
    // - 0x80000000 is 0x2A.
    const struct {
        CK_RV rv;
        const char* text;
    } cases[] = {
        {CKR_OK, "CKR_OK (0x0)"},
        {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT (0xE0)"},
        {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT (0xA0)"},
        {0x1B, "CKR_ACTION_PROHIBITED (0x1B)"},
        {0x200, "CKR_FUNCTION_REJECTED (0x200)"},
        {0x4, "0x4"},  // a gap in the standard's numbering
        {0x201, "0x201"},
        {CKR_VENDOR_DEFINED, "CKR_VENDOR_DEFINED (0x80000000)"},
        {CKR_VENDOR_DEFINED + 0x2A, "CKR_VENDOR_DEFINED+0x2A (0x8000002A)"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testCase.text, DescribeRv(testCase.rv));
    // The same description, put behind the name of the function that returned the code.
    EXPECT_EQ("C_OpenSession failed: CKR_TOKEN_NOT_PRESENT (0xE0)", DescribeFailedCall("C_OpenSession", 0xE0).English());
}

// A PIN outside the token's range is named with the bounds the token gives, and only those:
// either may be unknown (CK_UNAVAILABLE_INFORMATION), the greatest also 0.
TEST(PinRefusalWordsTest, TheRangeSaysOnlyTheBoundsTheTokenGives) {
    // The constant has all bits set, so as a plain number it would be the greatest possible bound:
    // taken literally as a minimum, it would make every PIN too short.
    const CK_ULONG unknown = CK_UNAVAILABLE_INFORMATION;
    const struct {
        CK_ULONG minLength, maxLength;
        std::size_t length;
        // Set by the row and not worked out here: the test covers the wording of a refusal, not
        // the decision to refuse.
        PinRefusal refusal;
        const char* words;
    } cases[] = {
        {4, 8, 2, PinRefusal::kTooShort, "the PIN has 2 bytes, and this token takes 4 to 8; it was not tried"},
        {4, 8, 9, PinRefusal::kTooLong, "the PIN has 9 bytes, and this token takes 4 to 8; it was not tried"},
        {unknown, 8, 9, PinRefusal::kTooLong, "the PIN has 9 bytes, and this token takes at most 8; it was not tried"},
        {0, 8, 9, PinRefusal::kTooLong, "the PIN has 9 bytes, and this token takes at most 8; it was not tried"},
        {4, unknown, 1, PinRefusal::kTooShort, "the PIN has 1 byte, and this token takes at least 4; it was not tried"},
        {4, 0, 3, PinRefusal::kTooShort, "the PIN has 3 bytes, and this token takes at least 4; it was not tried"},
        {unknown, unknown, PinLine::kCapacity + 1, PinRefusal::kTooLong,
         "the PIN is longer than 256 bytes; it was not tried"},
    };
    // The row with 1 byte checks the singular. The last row has no bound from the token, so its
    // message names the program's own limit, and kCapacity + 1 is the first length beyond it.
    for (const auto& c : cases) {
        PinRequest request;
        request.minLength = c.minLength;
        request.maxLength = c.maxLength;
        request.length = c.length;
        request.refusal = c.refusal;
        EXPECT_EQ(c.words, PinRefusalWords(request).English()) << c.minLength << " to " << c.maxLength;
    }
}

// ---- columns

// 张伟 and 新证书 in UTF-8: two columns a character on a terminal.
const std::string kZhangWei = "\xe5\xbc\xa0\xe4\xbc\x9f";
const std::string kNewCertificate = "\xe6\x96\xb0\xe8\xaf\x81\xe4\xb9\xa6";

TEST(TextTableTest, AlignsColumnsByTheWidthATerminalGivesChineseText) {
    // Bytes, characters and columns all differ here: the name has 6 bytes, 2 characters and 4
    // columns.
    EXPECT_EQ(4u, DisplayWidth(kZhangWei));
    // "café " takes 5 columns, as the two bytes of é show as one character, and the name adds 4.
    EXPECT_EQ(9u, DisplayWidth("caf\xc3\xa9 " + kZhangWei));
    // The name makes the first column 4 wide, and 2 blanks part the columns: "A" is followed by 3
    // blanks of padding and those 2. The row with an empty last cell ends without trailing blanks.
    EXPECT_EQ("A     B\n" + kZhangWei + "  C\n" + "x\n",
              FormatColumns({{"A", "B"}, {kZhangWei + "", "C"}, {"x", ""}}));
}

TEST(TextTableTest, PrintableDisarmsControlsFromAToken) {
    // A newline would break the row; ESC and the one-byte CSI (U+009B) would reach the terminal.
    EXPECT_EQ("a?b?[2Jc?[m", Printable("a\nb\x1b[2Jc\xc2\x9b[m"));
    // Every byte that starts no UTF-8 character is marked; characters are kept whole.
    EXPECT_EQ("?" + kZhangWei + "??", Printable("\xff" + kZhangWei + "\xe5\xbc"));
}

// ---- the record's keywords

TEST(KeywordsTest, DatesAreUtcDays) {
    // Tick 0 is the start of the count itself, the earliest day an unsigned tick value can name.
    EXPECT_EQ("1601-01-01", DateOf(0));
    EXPECT_EQ("1970-01-01", DateOf(Ticks(0)));
    // A day before 1970, where the Unix time is negative but the tick count is still positive.
    EXPECT_EQ("1950-06-15", DateOf(Ticks(-616896000)));
    EXPECT_EQ("2024-02-29", DateOf(Ticks(1709164800)));
    // One second before midnight, and the next line is midnight itself: a day that was rounded, or
    // shifted by the local time zone, would show in one of the two. The second argument adds the
    // time of day.
    EXPECT_EQ("2025-12-31 23:59:59", DateOf(Ticks(1767225599), true));
    EXPECT_EQ("2026-01-01", DateOf(Ticks(1767225600)));
    EXPECT_EQ("2025-12-31T23:59:59Z", Rfc3339(Ticks(1767225599)));
}

TEST(KeywordsTest, ClassesByNameOrNumber) {
    EXPECT_EQ("cert", ClassKeyword(CKO_CERTIFICATE));
    EXPECT_EQ("privkey", ClassKeyword(CKO_PRIVATE_KEY));
    EXPECT_EQ("pubkey", ClassKeyword(CKO_PUBLIC_KEY));
    EXPECT_EQ("secretkey", ClassKeyword(CKO_SECRET_KEY));
    EXPECT_EQ("data", ClassKeyword(CKO_DATA));
    // A class without a keyword is written in decimal: 0x80000000 + 1 is 2147483649. ReadSavedPlan
    // has to read this same form back.
    EXPECT_EQ("2147483649", ClassKeyword(CKO_VENDOR_DEFINED + 1));
    // The length is given because the text starts with a zero byte; built from the literal alone,
    // the string would be empty. Zero bytes and leading zeros have to survive as "00".
    EXPECT_EQ("00ff10", HexBytes(std::string("\x00\xff\x10", 3)));
}

// ---- the token choice

TokenSummary Token(CK_SLOT_ID slot, const std::string& label, CK_FLAGS flags) {
    TokenSummary token;
    token.slot = slot;
    token.label = label;
    token.manufacturer = "Maker";
    token.model = "Model";
    // Derived from the slot, so two tokens with the same label still differ: slot 2 gives "S2",
    // which the expected messages and URIs below rely on.
    token.serial = "S" + std::to_string(slot);
    token.flags = flags;
    return token;
}

// A token that can be cleaned: initialised, with a user PIN set, and not write-protected.
constexpr CK_FLAGS kReady = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
// Lacks CKF_TOKEN_INITIALIZED, which is what makes the choice pass it over, or refuse it when it
// is named.
constexpr CK_FLAGS kFree = CKF_LOGIN_REQUIRED;
// Initialised but write-protected, so nothing can be destroyed on it. It also asks for no login.
constexpr CK_FLAGS kTrust = CKF_TOKEN_INITIALIZED | CKF_WRITE_PROTECTED;

struct ChoiceCase {
    const char* name;
    std::vector<TokenSummary> tokens;
    const char* label;  // null: not named by label
    long slot;          // -1: not named by slot
    ChoiceOutcome outcome;
    // A position in tokens, not a slot ID. It is compared for kChosen alone; the other rows fill
    // in 0.
    std::size_t index;
};

// Same purpose as the overload for ParseCase: failures show the row's name.
void PrintTo(const ChoiceCase& testCase, std::ostream* out) { *out << testCase.name; }

class TokenChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(TokenChoiceTest, TakesATokenOnlyWhenExactlyOneIsMeant) {
    Options options;
    if (GetParam().label != nullptr) {
        options.byLabel = true;
        options.label = GetParam().label;
    }
    // The row's slot is a signed long so that -1 can mean "not named"; it is cast to the unsigned
    // CK_SLOT_ID once that case is ruled out.
    if (GetParam().slot >= 0) {
        options.bySlot = true;
        options.slot = static_cast<CK_SLOT_ID>(GetParam().slot);
    }
    const TokenChoice choice = ChooseToken(GetParam().tokens, options);
    EXPECT_EQ(GetParam().outcome, choice.outcome);
    if (GetParam().outcome == ChoiceOutcome::kChosen) {
        EXPECT_EQ(GetParam().index, choice.index);
    }
}

// With no name given, only initialised tokens that can be written count: a ready token in slot 5
// and a free one in slot 6 give index 0, two ready ones give kSeveral. With a name the token is
// found first and its state judged after, so a free or write-protected token gets its own outcome
// instead of "no such token".
INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenChoiceTest,
    ::testing::Values(
        // SoftHSM2 lists its free token last; the Windows rule would take it.
        ChoiceCase{"InitialisedBeforeAFreeToken", {Token(5, "velkor", kReady), Token(6, "", kFree)}, nullptr, -1,
                   ChoiceOutcome::kChosen, 0},
        ChoiceCase{"WriteProtectedTrustIsPassedOver", {Token(1, "System Trust", kTrust), Token(2, "card", kReady)},
                   nullptr, -1, ChoiceOutcome::kChosen, 1},
        ChoiceCase{"TwoInitialised", {Token(1, "a", kReady), Token(2, "b", kReady)}, nullptr, -1,
                   ChoiceOutcome::kSeveral, 0},
        ChoiceCase{"OnlyTrustAndFree", {Token(1, "System Trust", kTrust), Token(2, "", kFree)}, nullptr, -1,
                   ChoiceOutcome::kNoToken, 0},
        ChoiceCase{"NoTokenAtAll", {}, nullptr, -1, ChoiceOutcome::kNoToken, 0},
        ChoiceCase{"ByLabel", {Token(1, "a", kReady), Token(2, "b", kReady)}, "b", -1, ChoiceOutcome::kChosen, 1},
        ChoiceCase{"ByLabelIsExact", {Token(1, "velkor", kReady)}, "velk", -1, ChoiceOutcome::kNoSuchLabel, 0},
        ChoiceCase{"LabelOfTwo", {Token(1, "a", kReady), Token(2, "a", kReady)}, "a", -1,
                   ChoiceOutcome::kLabelNotUnique, 0},
        ChoiceCase{"BySlot", {Token(1, "a", kReady), Token(2, "a", kReady)}, nullptr, 2, ChoiceOutcome::kChosen, 1},
        ChoiceCase{"NoSuchSlot", {Token(1, "a", kReady)}, nullptr, 3, ChoiceOutcome::kNoSuchSlot, 0},
        ChoiceCase{"NamedButFree", {Token(1, "a", kReady), Token(2, "", kFree)}, nullptr, 2,
                   ChoiceOutcome::kNotInitialized, 0},
        ChoiceCase{"NamedButWriteProtected", {Token(1, "System Trust", kTrust)}, "System Trust", -1,
                   ChoiceOutcome::kWriteProtected, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Velkor.exe takes the last token listed: a user of its rule is told which that would be.
TEST(TokenChoiceTest, SeveralTokensUnderTheDialogRuleNameTheOneVelkorWouldTake) {
    const std::vector<TokenSummary> tokens = {Token(1, "a", kReady), Token(2, "b", kReady)};
    Options options;
    const TokenChoice choice = ChooseToken(tokens, options);
    // Stops the test here if the choice came out otherwise, since the messages checked below are
    // those for kSeveral.
    ASSERT_EQ(ChoiceOutcome::kSeveral, choice.outcome);
    EXPECT_EQ(std::string::npos, ChoiceError(choice, tokens, options).English().find("Velkor.exe"));
    // The rule changes the message alone: the choice made above under the default rule is passed
    // on unchanged.
    options.rule = PlanRule::kDialog;
    // 'b' is last in the list, and its serial S2 comes from Token() and slot 2.
    EXPECT_NE(std::string::npos,
              ChoiceError(choice, tokens, options).English().find("; Velkor.exe would take the last one listed, 'b' (Maker Model, "
                                                        "serial S2) in slot 2"))
        << ChoiceError(choice, tokens, options).English();
}

TEST(TokenListTest, TrimsPaddingAndListsWhatDecidesTheChoice) {
    // PKCS #11 gives the label as 32 bytes filled up with blanks and without a terminating zero,
    // so TrimmedField needs the size and must not look for an end of string.
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    std::memcpy(label, "velkor", 6);
    EXPECT_EQ("velkor", TrimmedField(label, sizeof label));
    // The same field filled up with zero bytes instead of blanks has to be trimmed as well, while
    // the blank inside "a b" belongs to the label and stays.
    std::memset(label, 0, sizeof label);
    std::memcpy(label, "a b", 3);
    EXPECT_EQ("a b", TrimmedField(label, sizeof label));

    // Columns are as wide as their widest cell or heading: "System Trust" has 12 characters, so
    // LABEL is followed by 7 blanks of padding and 2 between columns. In the URI the blank becomes
    // %20, and a token with a blank label still gets "token=", which names it as such.
    EXPECT_EQ("SLOT  LABEL         MANUFACTURER  MODEL  SERIAL  INITIALISED  LOGIN  NOTES            URI\n"
              "1     System Trust  Maker         Model  S1      yes          no     write-protected  "
              "pkcs11:model=Model;manufacturer=Maker;serial=S1;token=System%20Trust\n"
              "17    velkor        Maker         Model  S17     yes          yes    PIN pad          "
              "pkcs11:model=Model;manufacturer=Maker;serial=S17;token=velkor\n"
              "18                  Maker         Model  S18     no           yes                     "
              "pkcs11:model=Model;manufacturer=Maker;serial=S18;token=\n",
              FormatTokenList({Token(1, "System Trust", kTrust),
                               Token(17, "velkor", kReady | CKF_PROTECTED_AUTHENTICATION_PATH), Token(18, "", kFree)}));
}


// ---- the slot list

// A module whose first answer is "no token", and which has one by the second call.
CK_ULONG slotCalls = 0;
CK_RV CK_CALL TokenArrivesBetweenCalls(CK_BBOOL, CK_SLOT_ID* slots, CK_ULONG* count) {
    // The counter is raised after the comparison, so the first call alone reports 0 tokens and
    // later ones report 1. It is a global because a plain C function pointer can carry no state of
    // its own.
    if (slotCalls++ == 0) {
        *count = 0;
        return CKR_OK;
    }
    // A null list asks for the count alone, and the slot is written only when the caller's buffer
    // has room for it.
    if (slots != nullptr && *count >= 1) slots[0] = 4;
    *count = 1;
    return CKR_OK;
}
CK_RV CK_CALL AnyTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO* info) {
    // Blanks in the whole structure make its text fields read as empty after trimming. The numeric
    // fields get blank bytes too, so flags, the one given a meaning, is set afterwards.
    std::memset(info, ' ', sizeof *info);
    info->flags = CKF_TOKEN_INITIALIZED;
    return CKR_OK;
}

TEST(ReadTokensTest, NoTokenAtTheFirstCountIsTheAnswer) {
    CK_FUNCTION_LIST module;
    // All other entries of the function list stay null, so a call to anything but the two
    // functions set below would crash the test.
    std::memset(&module, 0, sizeof module);
    module.C_GetSlotList = TokenArrivesBetweenCalls;
    module.C_GetTokenInfo = AnyTokenInfo;
    // Starts with one stale entry, so that an empty list afterwards shows that ReadTokens cleared
    // it and did not merely add nothing.
    std::vector<TokenSummary> tokens = {TokenSummary{}};
    // Starts as something other than null for the same reason: success has to reset it.
    const char* failed = "none";
    // The counter outlives the test, so it is reset for a run that repeats the tests in one
    // process.
    slotCalls = 0;
    EXPECT_EQ(CKR_OK, ReadTokens(module, tokens, failed));
    EXPECT_TRUE(tokens.empty());
    // A second call would have found the token in slot 4. One call shows that a count of 0 is
    // final and no list is fetched after it.
    EXPECT_EQ(1u, slotCalls);
    EXPECT_EQ(nullptr, failed);
}

// ---- the console's streams

// What a standard stream is put on for a test: a pipe, a file, or a terminal of some width.
struct StreamTarget {
    enum Kind { kPipe, kFile, kTerminal } kind;
    // Not read for a pipe or a file. For a terminal, 0 means that it tells no width.
    unsigned short columns;  // of the terminal
};

// Open descriptors for a StreamTarget, closed when the test is done with them.
class TargetFiles {
public:
    // Failure leaves File() at -1, which the test checks before it moves a stream.
    explicit TargetFiles(const StreamTarget& target) {
        int ends[2] = {-1, -1};
        switch (target.kind) {
        case StreamTarget::kPipe:
            if (pipe(ends) == 0) {
                // The stream gets the writing end. The reading end is kept open beside it, since
                // writing to a pipe without a reader raises SIGPIPE.
                file_ = ends[1];
                other_ = ends[0];
            }
            break;
        case StreamTarget::kFile: {
            // A local array and not a pointer to a literal, because mkstemp writes the chosen name
            // over the X's.
            char path[] = "/tmp/velkor-stream-XXXXXX";
            file_ = mkstemp(path);
            // The name is removed at once, but the file lives as long as its descriptor is open,
            // so nothing is left in /tmp even if the test ends early.
            if (file_ >= 0) unlink(path);
            break;
        }
        case StreamTarget::kTerminal: {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = target.columns;
            // The stream gets the slave side, the one a program sees as its terminal, with the
            // window size set at creation. On failure both are set to -1, so the destructor closes
            // nothing.
            if (openpty(&other_, &file_, nullptr, nullptr, &size) != 0) file_ = other_ = -1;
            break;
        }
        }
    }
    ~TargetFiles() {
        if (file_ >= 0) close(file_);
        if (other_ >= 0) close(other_);
    }
    // A copy would close the same two descriptors a second time, by when their numbers may belong
    // to other files.
    TargetFiles(const TargetFiles&) = delete;
    TargetFiles& operator=(const TargetFiles&) = delete;
    int File() const { return file_; }  // what the stream is put on

private:
    int file_ = -1;
    int other_ = -1;  // the pipe's reading end, the terminal's master
};

// Standard output and standard error put on other files for as long as it lives.
class StreamsOn {
public:
    StreamsOn(int out, int err) {
        // Output still in the stdio buffers is written while the descriptors lead to the real
        // streams; otherwise it would end up in the test's pipe or file.
        std::fflush(nullptr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        // Nothing is moved unless both originals were saved. If the second dup2 fails, standard
        // output has moved already; moved_ is then false, and the destructor still puts it back.
        moved_ = savedOut_ >= 0 && savedErr_ >= 0 && dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0;
    }
    ~StreamsOn() {
        // Flushed before the originals return, so that whatever was buffered meanwhile goes to the
        // target and does not turn up in the real output.
        std::fflush(nullptr);
        Restore(savedOut_, STDOUT_FILENO);
        Restore(savedErr_, STDERR_FILENO);
    }
    StreamsOn(const StreamsOn&) = delete;
    StreamsOn& operator=(const StreamsOn&) = delete;
    bool Moved() const { return moved_; }

private:
    static void Restore(int saved, int stream) {
        // A negative descriptor means that this stream could not be saved, and in that case
        // neither stream was moved.
        if (saved < 0) return;
        dup2(saved, stream);
        // dup2 made the stream a second descriptor for the same file, so the saved one is no
        // longer needed and would leak.
        close(saved);
    }

    int savedOut_ = -1;
    int savedErr_ = -1;
    bool moved_ = false;
};

struct StreamFacts {
    // 0 stands for a stream that is on no terminal.
    std::size_t width;
    bool colour;
};

// Each stream is asked about its own file: a pipe or a file shows on no terminal, a terminal
// gives its columns (80 when it tells none) and shows colour.
TEST(PosixConsoleTest, WidthAndColourAreThoseOfTheFileEachStreamIsOn) {
    // The widths 97 and 132 differ from each other and from the fallback of 80, so a mixed-up
    // stream or a default used too early would show.
    const struct {
        const char* name;
        StreamTarget out, err;
        StreamFacts outFacts, errFacts;
    } cases[] = {
        {"out on a terminal, err on a pipe", {StreamTarget::kTerminal, 97}, {StreamTarget::kPipe, 0}, {97, true},
         {0, false}},
        {"out on a pipe, err on a terminal", {StreamTarget::kPipe, 0}, {StreamTarget::kTerminal, 132}, {0, false},
         {132, true}},
        {"out on a file, err on a pipe", {StreamTarget::kFile, 0}, {StreamTarget::kPipe, 0}, {0, false}, {0, false}},
        // A serial line, or a terminal whose size nobody set: a terminal all the same.
        {"out on a terminal that tells no width, err on a file", {StreamTarget::kTerminal, 0}, {StreamTarget::kFile, 0},
         {80, true}, {0, false}},
    };
    // Built once, before any stream is moved, and used for all cases: it passes only if it looks
    // at the descriptor at each call and does not remember what it saw earlier.
    PosixConsole console;
    for (const auto& c : cases) {
        // Declared outside the inner block so that the files stay open until the streams are back
        // on their own.
        const TargetFiles out(c.out), err(c.err);
        ASSERT_GE(out.File(), 0) << c.name;
        ASSERT_GE(err.File(), 0) << c.name;
        // The answers are stored here and compared after the block, when a failure message reaches
        // the real output again.
        StreamFacts outFacts{}, errFacts{};
        bool moved = false;
        {
            // Nothing may be written while the streams are moved: a failure is told after.
            const StreamsOn streams(out.File(), err.File());
            // Read inside the block and asserted after it: a message written now would go into the
            // target.
            moved = streams.Moved();
            outFacts = {console.TerminalWidth(Stream::kOut), console.EnableColour(Stream::kOut)};
            errFacts = {console.TerminalWidth(Stream::kErr), console.EnableColour(Stream::kErr)};
        }
        ASSERT_TRUE(moved) << c.name;
        EXPECT_EQ(c.outFacts.width, outFacts.width) << c.name;
        EXPECT_EQ(c.outFacts.colour, outFacts.colour) << c.name;
        EXPECT_EQ(c.errFacts.width, errFacts.width) << c.name;
        EXPECT_EQ(c.errFacts.colour, errFacts.colour) << c.name;
    }
}

// ---- what really went, and a saved plan against the token: matched by fingerprint

ObjectRecord Recorded(const std::string& fingerprint, bool destroy, DestroyResult result) {
    // The class, ID and label keep their defaults, as the matching under test goes by fingerprint.
    ObjectRecord object;
    object.fingerprint = fingerprint;
    object.destroy = destroy;
    object.result = result;
    return object;
}

SeenObject Seen(const std::string& fingerprint, CK_OBJECT_CLASS objectClass, const std::string& id,
                const std::string& label) {
    return {fingerprint, objectClass, id, label};
}

// Two objects alike (the same fingerprint), one destroyed: the one left is the kept one, not
// the destroyed one still there. A failed destroy whose object went anyway is gone.
TEST(WhatWentTest, EachObjectFoundMatchesOneObjectAndKeptOnesMatchFirst) {
    RunRecord record;
    // In this order: one of two alike destroyed, its twin kept, one reported destroyed that will
    // still be found, one kept that will be missing, and one whose destroy failed.
    record.objects = {Recorded("aa", true, DestroyResult::kDestroyed), Recorded("aa", false, DestroyResult::kNotTried),
                      Recorded("bb", true, DestroyResult::kDestroyed), Recorded("cc", false, DestroyResult::kNotTried),
                      Recorded("dd", true, DestroyResult::kFailed)};
    // The single "aa" found goes to the kept record 1, which leaves nothing for record 0: it is
    // gone. "bb" has no kept record, so it falls to record 2, which is still there. Matching in
    // plain list order would give "aa" to record 0 and report a failed destroy and a lost object.
    MatchWhatWent(record, {Seen("aa", CKO_DATA, "", "x"), Seen("bb", CKO_DATA, "", "y")});
    EXPECT_EQ(AfterCheck::kGone, record.objects[0].after);
    EXPECT_EQ(AfterCheck::kPresent, record.objects[1].after);
    EXPECT_EQ(AfterCheck::kStillThere, record.objects[2].after);
    EXPECT_EQ(AfterCheck::kVanished, record.objects[3].after);
    EXPECT_EQ(AfterCheck::kGone, record.objects[4].after);
    EXPECT_EQ(1u, record.CountAfter(AfterCheck::kStillThere));
    EXPECT_EQ(1u, record.CountAfter(AfterCheck::kVanished));
    // Record 0 alone counts: record 2 was reported destroyed but is still there, and record 4 is
    // gone although its destroy failed.
    EXPECT_EQ(1u, record.Destroyed());
    EXPECT_EQ(2u, record.Failed());  // the destroy that failed, and the one still there
    // The two objects found after the run, "aa" and "bb".
    EXPECT_EQ(2u, record.Remaining());
}

struct CompareCase {
    const char* name;
    // The objects as the plan recorded them, and as the token shows them at the time of comparing.
    std::vector<SeenObject> planned, now;
    std::vector<std::pair<ChangeKind, std::string>> changes;  // kind and label, in the order told
};

TEST(SavedPlanTest, ChangesAreNamedByWhatTheObjectsAre) {
    // The certificate and the key share ID and label and differ in class, so a comparison that
    // left out the class would take one for the other.
    const SeenObject cert = Seen("01", CKO_CERTIFICATE, "\x01", "sign");
    const SeenObject key = Seen("02", CKO_PRIVATE_KEY, "\x01", "sign");
    // Equal fingerprints cancel out one for one, whatever the order, so {key, key} against {key}
    // leaves one removed. Of the rest, the same class and ID with a new fingerprint is a rewrite;
    // a different ID or class is one object added and one removed, the added one told first.
    const std::vector<CompareCase> cases = {
        {"Same, in another order", {cert, key}, {key, cert}, {}},
        {"One of two alike removed", {key, key}, {key}, {{ChangeKind::kRemoved, "sign"}}},
        {"Value rewritten", {cert, key}, {Seen("09", CKO_CERTIFICATE, "\x01", "sign"), key},
         {{ChangeKind::kRewritten, "sign"}}},
        {"Label rewritten, named as it reads now", {cert}, {Seen("09", CKO_CERTIFICATE, "\x01", "sign-2")},
         {{ChangeKind::kRewritten, "sign-2"}}},
        {"Another ID is another object", {cert}, {Seen("09", CKO_CERTIFICATE, "\x02", "sign")},
         {{ChangeKind::kAdded, "sign"}, {ChangeKind::kRemoved, "sign"}}},
        {"Added and removed", {cert}, {key}, {{ChangeKind::kAdded, "sign"}, {ChangeKind::kRemoved, "sign"}}},
    };
    for (const CompareCase& c : cases) {
        const std::vector<PlanChange> changes = CompareObjects(c.planned, c.now);
        // An assertion and not an expectation, because the loop below indexes both lists up to
        // this length.
        ASSERT_EQ(c.changes.size(), changes.size()) << c.name;
        for (std::size_t k = 0; k < changes.size(); ++k) {
            EXPECT_EQ(c.changes[k].first, changes[k].kind) << c.name;
            EXPECT_EQ(c.changes[k].second, changes[k].label) << c.name;
        }
    }
}

TEST(SavedPlanTest, ReadsOnlyADryRunsPlanOfThisFormat) {
    // 64 hex digits are the length of a SHA-256 fingerprint, so this object passes the format
    // check.
    const std::string object =
        R"({"fingerprint": ")" + std::string(64, 'a') + R"(", "decision": "destroy", "class": "cert", "id": "01", "label": "x"})";
    // Builds a valid plan around the given objects. The text in top comes after the fixed members,
    // so a key repeated there, such as a second "format_version", is expected to replace the
    // first; the refused cases below count on that.
    const auto plan = [&](const std::string& top, const std::string& objects) {
        return R"({"format_version": 1, "rule": "safe", "dry_run": true, "outcome": "dry-run", )"
               R"("token": {"slot": 0, "label": "t", "manufacturer": "m", "model": "o", "serial": "s"}, )"
               R"("fingerprint": {"sha256": ")" + std::string(64, 'b') + R"(", "objects": 1}, )" + top +
               R"("objects": [)" + objects + "]}";
    };
    SavedPlan saved;
    Words why;
    ASSERT_TRUE(ReadSavedPlan(plan("", object), saved, why)) << why.English();
    ASSERT_EQ(1u, saved.objects.size());
    EXPECT_TRUE(saved.objects[0].destroy);
    EXPECT_EQ(CKO_CERTIFICATE, saved.objects[0].seen.objectClass);
    // The ID is hex in the file and raw bytes in memory: "01" becomes the single byte 1.
    EXPECT_EQ("\x01", saved.objects[0].seen.id);
    EXPECT_EQ("s", saved.token.serial);
    // Varies the class alone. The empty ID and label are valid, so a refusal can only come from
    // the class.
    const auto ofClass = [&](const std::string& keyword) {
        return plan("", R"({"fingerprint": ")" + std::string(64, 'a') + R"(", "decision": "keep", "class": ")" +
                            keyword + R"(", "id": "", "label": ""})");
    };
    // Read into the same SavedPlan as before, so the check of objects[0] also shows that a new
    // read replaces the old objects.
    ASSERT_TRUE(ReadSavedPlan(ofClass("2147483649"), saved, why)) << why.English();
    EXPECT_EQ(0x80000001UL, saved.objects[0].seen.objectClass) << "a vendor's class, in decimal";

    // Each pair holds a document and a part of the reason expected for it. The classes cover a
    // number too large for 64 bits and one in hex, since a class is a keyword or a decimal number;
    // the fingerprint "zz" is neither hex nor of the right length.
    const std::vector<std::pair<std::string, const char*>> refused = {
        {"{", "no JSON document"},
        {plan(R"("format_version": 2, )", object), "format_version is 2"},
        {R"({"dry_run": true})", "format_version is none"},
        {plan(R"("rule": "fast", )", object), "rule 'fast'"},
        {plan(R"("dry_run": false, )", object), "no plan"},
        {plan("", R"({"decision": "destroy"})"), "an object lacks"},
        {ofClass("99999999999999999999999"), "an object lacks"},
        {ofClass("0x80000001"), "an object lacks"},
        {plan("", R"({"fingerprint": "zz", "decision": "destroy", "class": "cert", "id": "01", "label": "x"})"),
         "an object lacks"},
    };
    // saved and why carry over from one document to the next, so each refusal has to write its own
    // reason: one left from the case before would fail the search wherever the expected words
    // differ.
    for (const auto& [text, said] : refused) {
        EXPECT_FALSE(ReadSavedPlan(text, saved, why)) << text;
        EXPECT_NE(std::string::npos, why.English().find(said)) << why.English();
    }
}

}  // namespace
