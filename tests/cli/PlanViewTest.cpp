// The plan as velkor-clean shows it, made from a record without a module: its order (holders,
// jobs, dates, keys under their certificate, what loses something first), its lines within the
// width in any language, its words for what goes, and the JSON document's order and references.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report/JsonReport.h"
#include "cli/report/Keywords.h"
#include "cli/report/PlanGroups.h"
#include "cli/report/PlanText.h"
#include "cli/report/PlanWords.h"
#include "cli/report/TextReport.h"
#include "cli/report/TextTable.h"
#include "tests/support/KeptRecords.h"
#include "token/CivilTime.h"

namespace {

// Builds run records by hand, without a token, and checks what the report code makes of them: the
// order of groups, the wrapped and coloured text, the wording and the JSON. Fixture collects
// objects, and Resolve() then turns the labels given for related certificates into indexes into
// record.objects, so it must run after the last object is added. PivLikeCard() is the shared
// input; tests change a copy of it and address its objects by index, so its order matters.
// GroupPlan() feeds the text, the summary and ShownLabels(), against which the JSON rows are
// compared.
const std::string kZhangWei = "\xe5\xbc\xa0\xe4\xbc\x9f";  // 张伟

// Gives a date as the ticks a record holds; with the defaults, Day(2024) is 1 January 2024.
std::uint64_t Day(int year, unsigned month = 1, unsigned day = 1) {
    CivilTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    return TicksFromCivil(time);
}

// A record built as a plan would fill it; `named` by label, resolved by Resolve().
struct Fixture {
    RunRecord record;
    std::map<std::size_t, std::string> namedLabel;

    // Appends one object and returns a reference to it. The reference is good only until the next
    // Add() or Cert(), since the vector may then move its elements, so callers use it at once.
    ObjectRecord& Add(CK_OBJECT_CLASS objectClass, const std::string& id, const std::string& label, bool destroy,
                      PlanReason reason, const std::string& named = "") {
        ObjectRecord object;
        object.handle = record.objects.size() + 100;
        object.objectClass = objectClass;
        object.id = id;
        object.label = label;
        // All three decisions start out equal. Where the rules disagree, the card sets
        // dialogDestroy afterwards.
        object.destroy = object.dialogDestroy = object.safeDestroy = destroy;
        object.reason = reason;
        // Keyed by the index this object is about to get. Only the label is kept, so an object may
        // name a certificate that is added later, as the first key of the card does.
        if (!named.empty()) namedLabel[record.objects.size()] = named;
        record.objects.push_back(object);
        return record.objects.back();
    }
    // Adds a certificate valid from 1 January of `from` to 30 June of `until`; the expected "until
    // 2024-06-30" and "valid only from 2024-01-01" come from this.
    ObjectRecord& Cert(const std::string& id, const std::string& label, const std::string& holder, int from, int until,
                       unsigned keyUsage, bool destroy, PlanReason reason, const std::string& named = "") {
        ObjectRecord& object = Add(CKO_CERTIFICATE, id, label, destroy, reason, named);
        object.certificate = true;
        CertificateRecord& facts = object.facts;
        facts.hasCommonName = true;
        facts.commonName = holder;
        facts.subject = "CN=" + holder + ",O=Orvan Bank,C=CN";
        facts.issuer = "CN=Orvan Test CA,O=Orvan Bank,C=CN";
        facts.issuerCommonName = "Orvan Test CA";
        // The same text for each certificate of one holder and a different one between holders, so
        // that holders can be told apart by subject.
        facts.subjectDer = "subject of " + holder;
        facts.issuerDer = "Orvan Test CA";
        facts.serial = "0" + std::to_string(record.objects.size() % 10);
        // 62 letters and two digits make the 64 of a SHA-256 in hex. The digits are 10 plus the
        // count so far, 11 for the first object, so fingerprints differ but share their start.
        facts.sha256 = std::string(62, 'a') + std::to_string(10 + record.objects.size());
        facts.publicKeySha256 = std::string(64, 'b');
        facts.notBefore = Day(from);
        facts.notAfter = Day(until, 6, 30);
        facts.hasKeyUsage = true;
        facts.keyUsage = keyUsage;
        object.ref = "sha256:" + facts.sha256;
        return object;
    }
    // An object that names no certificate keeps the default of `named`, and so does one whose
    // label matches none.
    void Resolve() {
        for (ObjectRecord& object : record.objects) {
            // Objects from Cert() already have their fingerprint; a private key (class 3) with ID
            // 14 gets "3/14/sign-2024 key".
            if (object.ref.empty()) object.ref = std::to_string(object.objectClass) + "/" + object.id + "/" + object.label;
            object.uri = "pkcs11:token=t;object=" + object.label;
        }
        for (const auto& named : namedLabel) {
            for (std::size_t k = 0; k < record.objects.size(); ++k) {
                // Only certificates can be named, even where a key has the same label. With two of
                // one label the later one wins, as the search goes on to the end.
                if (record.objects[k].certificate && record.objects[k].label == named.second) {
                    record.objects[named.first].named = k;
                }
            }
        }
    }
};

constexpr unsigned kSigning = kKeyUsageDigitalSignature | kKeyUsageNonRepudiation;
constexpr unsigned kEncryption = kKeyUsageKeyEncipherment;

// A PIV-like card under the safe rule: Alice's previous signing certificate goes with its key
// pair; her current ones stay; Bob loses nothing; two CA certificates, a stray key and a data
// object are tied to no holder's certificate. Given in an order no person would read it in.
Fixture PivLikeCard() {
    // Later tests address these by place: 2 the superseded private key, 3 and 4 Alice's current
    // signing certificate and its public key, 5 her km, 7 the stray key, 8 sign-2024, 12 km-2024.
    // A new object therefore goes at the end, and changes the counts of 14 in the expected texts.
    Fixture f;
    f.Add(CKO_DATA, "", "settings", false, PlanReason::kDataObject);
    f.Cert("21", "bob-sign", "Bob Jones", 2025, 2029, kSigning, false, PlanReason::kNewestOfNameKey);
    f.Add(CKO_PRIVATE_KEY, "14", "sign-2024 key", true, PlanReason::kWithCertificate, "sign-2024");
    f.Cert("12", "sign", "Alice Smith", 2024, 2030, kSigning, false, PlanReason::kNewestOfNameKey);
    f.Add(CKO_PUBLIC_KEY, "12", "sign key", false, PlanReason::kClaimedByCertificate, "sign");
    f.Cert("13", "km", "Alice Smith", 2024, 2030, kEncryption, false, PlanReason::kNewestOfNameKey);
    f.Cert("c0", "ca-2038", "Orvan Test CA", 2018, 2038, kKeyUsageKeyCertSign, false, PlanReason::kAuthority)
        .facts.authority = true;
    // The safe rule keeps this key and the dialog's rule takes it, as with km-2024 below; no other
    // object here is decided differently.
    f.Add(CKO_PRIVATE_KEY, "99", "stray", false, PlanReason::kNoCertificateClaims).dialogDestroy = true;
    f.Cert("14", "sign-2024", "Alice Smith", 2023, 2024, kSigning, true, PlanReason::kSupersededBy, "sign");
    f.Add(CKO_PUBLIC_KEY, "14", "sign-2024 key", true, PlanReason::kWithCertificate, "sign-2024");
    f.Add(CKO_PRIVATE_KEY, "12", "sign key", false, PlanReason::kClaimedByCertificate, "sign");
    f.Add(CKO_PRIVATE_KEY, "21", "bob key", false, PlanReason::kClaimedByCertificate, "bob-sign");
    f.Cert("15", "km-2024", "Alice Smith", 2022, 2024, kEncryption, false, PlanReason::kCanDecrypt, "km")
        .dialogDestroy = true;
    f.Add(kClassUnreadable, "", "", false, PlanReason::kUnreadable);
    f.Resolve();
    return f;
}

// One "class label" entry for each object in shown order; the unreadable object, with no label,
// gives "? ".
std::vector<std::string> ShownLabels(const RunRecord& record) {
    std::vector<std::string> labels;
    for (std::size_t index : ShownOrder(GroupPlan(record.objects))) {
        const ObjectRecord& object = record.objects[index];
        labels.push_back(ClassKeyword(object.objectClass) + " " + object.label);
    }
    return labels;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string PlanOf(const RunRecord& record, std::size_t width, bool verbose = false) {
    TextStyle style;
    style.width = width;
    style.verbose = verbose;
    return FormatRuleHeading(record, style) + FormatPlan(record, GroupPlan(record.objects), style);
}

// The whole list is compared, so an object lost or shown twice fails too. The private key comes
// before the public one under a certificate, though the card gives "sign key" the other way round.
TEST(PlanGroups, WhatGoesComesFirstUnderItsCertificateThenEachHoldersJobsByDate) {
    EXPECT_EQ(ShownLabels(PivLikeCard().record),
              (std::vector<std::string>{
                  // Alice loses her previous signing certificate: her signing job comes first.
                  "cert sign-2024", "privkey sign-2024 key", "pubkey sign-2024 key", "cert sign", "privkey sign key",
                  "pubkey sign key",
                  // Her key-management job loses nothing.
                  "cert km-2024", "cert km",
                  // Bob loses nothing; the objects of no holder come last.
                  "cert bob-sign", "privkey bob key", "cert ca-2038", "privkey stray", "data settings", "? "}));
}

TEST(PlanGroups, TheOrderDoesNotDependOnTheModulesOrder) {
    const Fixture card = PivLikeCard();
    const std::vector<std::string> expected = ShownLabels(card.record);
    std::vector<std::size_t> permutation(card.record.objects.size());
    for (std::size_t k = 0; k < permutation.size(); ++k) permutation[k] = k;
    // The shuffles are fixed, not random, so a failing round can be repeated. Each works on the
    // result of the one before.
    for (int round = 0; round < 20; ++round) {
        std::rotate(permutation.begin(), permutation.begin() + 3, permutation.end());
        if (round % 3 == 0) std::reverse(permutation.begin(), permutation.end());
        if (round % 4 == 1) std::swap(permutation[1], permutation[permutation.size() - 2]);
        RunRecord shuffled = card.record;
        // The inverse of permutation: permutation[k] is the old place of the object now at k, and
        // placeOf gives the new place for an old one.
        std::vector<std::size_t> placeOf(permutation.size());
        for (std::size_t k = 0; k < permutation.size(); ++k) {
            shuffled.objects[k] = card.record.objects[permutation[k]];
            placeOf[permutation[k]] = k;
        }
        for (ObjectRecord& object : shuffled.objects) {
            // `named` is an index and must follow its certificate. In round 0, Alice's current
            // certificate moves from 3 to 13, and so must the index in its keys. kNoCertificate is
            // no index and stays.
            if (object.named != kNoCertificate) object.named = placeOf[object.named];
        }
        EXPECT_EQ(expected, ShownLabels(shuffled)) << "round " << round;
    }
}

// Under the dialog's rule the stray key goes: the objects tied to no holder then come before
// the holders that lose nothing.
TEST(PlanGroups, LooseObjectsThatLoseSomethingComeBeforeHoldersThatLoseNothing) {
    Fixture card = PivLikeCard();
    for (ObjectRecord& object : card.record.objects) {
        if (object.label == "stray") {
            object.destroy = true;
            object.reason = PlanReason::kUnclaimed;
        }
    }
    const std::vector<std::string> shown = ShownLabels(card.record);
    const auto position = [&](const std::string& label) { return std::find(shown.begin(), shown.end(), label) - shown.begin(); };
    EXPECT_LT(position("cert km"), position("privkey stray"));
    EXPECT_LT(position("privkey stray"), position("cert bob-sign"));
    // Within the loose objects the CA certificate still comes first, although it stays and the key
    // after it goes.
    EXPECT_EQ(position("cert ca-2038") + 1, position("privkey stray"));
}

// However narrow or wide the terminal, whatever the labels hold: no line is wider than it,
// and every object's first line carries its class, its ID (or its start) and its label's start.
TEST(PlanText, NoLineIsWiderThanTheTerminal) {
    Fixture wide = PivLikeCard();
    // In hex it takes 40 columns, as many as the narrowest width tried, so it cannot be shown
    // whole there.
    wide.record.objects[2].id = std::string(20, '\xab');  // a 20-byte CKA_ID
    wide.record.objects[3].label = kZhangWei + kZhangWei + kZhangWei + " signing certificate of 2030";
    wide.record.objects[5].facts.commonName = "Alice Smith with a name far longer than any terminal is wide, really";
    const Fixture cards[] = {PivLikeCard(), wide};
    for (const Fixture& card : cards) {
        for (std::size_t width : {40u, 52u, 60u, 80u, 100u, 132u, 200u}) {
            for (bool verbose : {false, true}) {
                for (const std::string& line : Lines(PlanOf(card.record, width, verbose))) {
                    // Measured in columns, not bytes: a Chinese character takes three bytes in
                    // UTF-8 but two columns.
                    EXPECT_LE(DisplayWidth(line), width) << width << ": " << line;
                }
            }
        }
    }
}

TEST(PlanText, EachObjectsLineNamesItsClassIdAndLabelAndItsDecisionAtTheLeft) {
    const Fixture card = PivLikeCard();
    const std::vector<std::string> lines = Lines(PlanOf(card.record, 80));
    for (const ObjectRecord& object : card.record.objects) {
        // IDs are shown as the hex of their bytes: the text "14" reads 3134.
        const std::string id = object.id.empty() ? "--" : HexBytes(object.id);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
            if (text.empty()) return false;
            // The first column is the decision's mark and is skipped; the class and the ID are
            // then the first two words. The label may hold blanks, so it is searched for in the
            // whole line.
            std::istringstream words(text.substr(1));
            std::string classWord, idWord;
            words >> classWord >> idWord;
            return classWord == ClassWords(object.objectClass).Shown() && idWord == id &&
                   text.find(object.label) != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << ClassKeyword(object.objectClass) << " " << id << " " << object.label;
        EXPECT_EQ(object.destroy ? '-' : ' ', (*line)[0]) << *line;
    }
}

TEST(PlanText, ChineseLabelsKeepTheColumnsAligned) {
    Fixture card = PivLikeCard();
    card.record.objects[3].label = kZhangWei + "-sign";
    card.record.objects[4].label = kZhangWei + kZhangWei;
    std::vector<std::size_t> reasonColumns;
    for (const std::string& line : Lines(PlanOf(card.record, 160))) {
        // Finds the two keys of Alice's current certificate by their reason. Their labels are both
        // 8 columns wide but 12 and 8 bytes long, so padding counted in bytes would put the
        // reasons in different columns.
        const std::size_t at = line.find("key of " + kZhangWei);
        if (at == std::string::npos) continue;
        reasonColumns.push_back(DisplayWidth(line.substr(0, at)));
    }
    ASSERT_EQ(2u, reasonColumns.size());
    EXPECT_EQ(reasonColumns[0], reasonColumns[1]);
}

TEST(PlanText, ColourOnlyWhereTheStyleHasIt) {
    const Fixture card = PivLikeCard();
    TextStyle style;
    EXPECT_EQ(std::string::npos, FormatPlan(card.record, GroupPlan(card.record.objects), style).find('\x1b'));
    style.colour = true;
    const std::string coloured = FormatPlan(card.record, GroupPlan(card.record.objects), style);
    std::size_t red = 0;
    for (const std::string& line : Lines(coloured)) {
        // A row that goes is red from its mark, and so are its reason's lines under it.
        if (line.find("\x1b[31m") != std::string::npos) {
            // rfind with position 0 tests only the line's start. Rows that begin with the red mark
            // are counted; the further lines of a red row begin with a blank.
            red += line.rfind("\x1b[31m-", 0) == 0 ? 1 : 0;
            EXPECT_TRUE(line.rfind("\x1b[31m-", 0) == 0 || line.rfind("\x1b[31m ", 0) == 0) << line;
        }
        if (line.find("bob-sign") != std::string::npos) {
            EXPECT_EQ(std::string::npos, line.find("\x1b[31m")) << line;
        }
    }
    // The superseded certificate and its two keys.
    EXPECT_EQ(3u, red) << coloured;
    EXPECT_NE(std::string::npos, coloured.find("\x1b[1mWill destroy")) << coloured;
}

TEST(PlanWords, TheSummaryNamesWhatGoesWithItsKeys) {
    Fixture card = PivLikeCard();
    card.record.dryRun = true;
    const auto summary = [](const RunRecord& record) { return PlanSummary(record, GroupPlan(record.objects)).English(); };
    EXPECT_EQ("Would destroy 3 of 14 objects: certificate sign-2024 (Alice Smith, until 2024-06-30) and its key pair.",
              summary(card.record));
    card.record.dryRun = false;
    EXPECT_EQ(0u, summary(card.record).find("Will destroy 3 of 14 objects: certificate sign-2024"));
    card.record.token.label = "PIV Alice";
    EXPECT_EQ("Destroy 3 objects on token 'PIV Alice' (certificate sign-2024 (Alice Smith, until 2024-06-30) and its key "
              "pair)? Any answer but y or yes keeps everything. [y/N] ",
              DestroyQuestion(card.record, GroupPlan(card.record.objects)).English());
    // The dialog's rule takes more: the stray key is named as another object.
    for (ObjectRecord& object : card.record.objects) object.destroy = object.dialogDestroy;
    // The three of the safe rule plus the stray key and km-2024 make 5. km-2024 has no keys on the
    // card, so no key pair is named with it.
    card.record.rule = PlanRule::kDialog;
    EXPECT_EQ("Will destroy 5 of 14 objects: certificate sign-2024 (Alice Smith, until 2024-06-30) and its key pair; "
              "certificate km-2024 (Alice Smith, until 2024-06-30); 1 other object.",
              summary(card.record));
    for (ObjectRecord& object : card.record.objects) object.destroy = false;
    EXPECT_EQ("Will destroy none of the 14 objects.", summary(card.record));
}

// Every reason in its short words, naming the certificate it is about by its label; and the
// keyword a script reads for it.
TEST(PlanWords, EveryReasonInShortWordsWithTheCertificateItNames) {
    Fixture f;
    f.Cert("01", "old", "Zhang", 2020, 2025, kSigning, true, PlanReason::kSupersededBy, "new");
    f.Add(CKO_PRIVATE_KEY, "01", "old key", true, PlanReason::kWithCertificate, "old");
    f.Cert("02", "new", "Zhang", 2024, 2030, kSigning, false, PlanReason::kNewestOfNameKey);
    f.Add(CKO_PUBLIC_KEY, "02", "new key", false, PlanReason::kClaimedByCertificate, "new");
    f.Cert("02", "renewed", "Zhang", 2021, 2026, kSigning, false, PlanReason::kSharesKey, "new");
    f.Add(CKO_DATA, "", "settings", false, PlanReason::kDataObject);
    f.Add(kClassUnreadable, "", "", false, PlanReason::kUnreadable);
    f.Add(CKO_PRIVATE_KEY, "09", "ssh", true, PlanReason::kUnclaimed);
    f.Add(CKO_SECRET_KEY, "06", "aes", false, PlanReason::kNoCertificateClaims);
    f.Cert("c0", "ca", "Orvan CA", 2020, 2040, kKeyUsageKeyCertSign, false, PlanReason::kAuthority);
    f.Cert("03", "enc", "Zhang", 2020, 2025, kEncryption, false, PlanReason::kCanDecrypt, "new");
    f.Cert("04", "sign", "Zhang", 2020, 2025, kSigning, false, PlanReason::kNoSuccessor);
    f.Cert("05", "nameless", "", 2020, 2025, kSigning, false, PlanReason::kNoCommonName);
    f.Cert("07", "early", "Zhang", 2020, 2025, kSigning, false, PlanReason::kSuccessorNotInForce, "new");
    f.Cert("08", "keyless", "Zhang", 2020, 2025, kSigning, false, PlanReason::kSuccessorKeyMissing, "new");
    f.Add(CKO_CERTIFICATE, "09", "wtls", false, PlanReason::kNotX509);
    f.Add(CKO_CERTIFICATE, "0a", "empty", false, PlanReason::kEmptyValue);
    f.Cert("0b", "hangul", "Kim", 2020, 2025, kSigning, false, PlanReason::kNameNotShown);
    f.Add(CKO_VENDOR_DEFINED | 1, "01", "container", false, PlanReason::kNotKeyPair, "old");
    // A reason whose certificate is not in the plan must not reach past it.
    f.Add(CKO_PRIVATE_KEY, "05", "", false, PlanReason::kClaimedByCertificate);
    f.Resolve();
    // Past the 20 objects of the record, so no certificate can be looked up and the words must
    // show "?".
    f.record.objects.back().named = 40;
    const struct {
        const char* words;
        const char* keyword;
    } expected[] = {
        {"superseded by new", "superseded"},
        {"goes with its certificate", "with-certificate"},
        {"newest of its name", "newest-of-name"},
        {"key of new", "claimed"},
        {"shares its key with the newer new", "shares-key"},
        {"data object", "data-object"},
        {"class and ID not both readable", "unreadable"},
        {"no certificate claims it", "unclaimed"},
        {"no certificate ever claimed it", "no-certificate-claims"},
        {"CA certificate", "authority"},
        {"can decrypt", "can-decrypt"},
        {"no successor for its job", "no-successor"},
        {"no common name", "no-common-name"},
        {"its successor new is valid only from 2024-01-01", "successor-not-in-force"},
        {"the key of its successor new is not on the token", "successor-key-missing"},
        {"not an X.509 certificate", "not-x509"},
        {"certificate without a value", "empty-value"},
        {"its name does not show whole in the ANSI code page", "name-not-shown"},
        {"not a key pair", "not-key-pair"},
        {"key of ?", "claimed"},
    };
    // The table must have a row for each object in the order added, or the loop would compare the
    // wrong pair.
    ASSERT_EQ(sizeof expected / sizeof expected[0], f.record.objects.size());
    for (std::size_t k = 0; k < f.record.objects.size(); ++k) {
        EXPECT_EQ(expected[k].words, ReasonWords(f.record, k).English()) << k;
        EXPECT_STREQ(expected[k].keyword, ReasonKeyword(f.record.objects[k].reason)) << k;
    }
    // A vendor's class in the hex of the vendor's papers; the document keeps its number.
    EXPECT_EQ("vendor 0x80000001 3031 'container'", ObjectWords(f.record.objects[18]).English());
    // This is 0x80000001 in decimal.
    EXPECT_EQ("2147483649", ClassKeyword(f.record.objects[18].objectClass));
    // Where two certificates share a label, the ID names one; where they share that too, the
    // start of its fingerprint.
    f.record.objects[4].id = "0f";
    // Now two certificates are labelled new. Object 4 no longer has the ID 02, so that ID still
    // names the successor alone and is shown as the hex 3032.
    f.record.objects[11].label = "new";
    EXPECT_EQ("superseded by ID 3032", ReasonWords(f.record, 0).English());
    f.record.objects[11].id = "02";
    EXPECT_EQ("superseded by sha256:" + f.record.objects[2].facts.sha256.substr(0, 12),
              ReasonWords(f.record, 0).English());
}

TEST(PlanWords, TheOtherRulesDecisionIsMarkedEitherWay) {
    Fixture card = PivLikeCard();
    std::vector<std::string> marked;
    for (std::size_t k = 0; k < card.record.objects.size(); ++k) {
        if (!OtherRuleMark(card.record, k).Empty()) marked.push_back(card.record.objects[k].label);
    }
    // The two objects on which the rules differ, in the card's order: places 7 and 12.
    EXPECT_EQ((std::vector<std::string>{"stray", "km-2024"}), marked);
    EXPECT_EQ("dialog: destroy", OtherRuleMark(card.record, 7).English());
    EXPECT_FALSE(OtherRuleFootnote(card.record).Empty());
    // Under the dialog's rule, what the safe rule keeps is marked.
    card.record.rule = PlanRule::kDialog;
    // The safe decision is saved before destroy takes the dialog's; the other order would lose it.
    for (ObjectRecord& object : card.record.objects) {
        object.safeDestroy = object.destroy;
        object.destroy = object.dialogDestroy;
    }
    EXPECT_EQ("safe: keep", OtherRuleMark(card.record, 12).English());
    // Both rules destroy sign-2024, so there is nothing to mark.
    EXPECT_TRUE(OtherRuleMark(card.record, 8).Empty());
}

TEST(TextTable, FormatCharactersAreShownEscaped) {
    // The literal is split because a hex escape takes every hex digit that follows: \xae1 would be
    // read as one escape.
    EXPECT_EQ("key <U+202E>1gis.exe", Printable("key \xe2\x80\xae" "1gis.exe"));
    EXPECT_EQ("a<U+200B>b<U+2066>c<U+FEFF>", Printable("a\xe2\x80\x8b" "b\xe2\x81\xa6" "c\xef\xbb\xbf"));
    EXPECT_EQ("tab?bell?", Printable("tab\tbell\x07"));
    EXPECT_EQ(kZhangWei, Printable(kZhangWei));
}

TEST(TextTable, ShortenedAndWrappedTextKeepsToItsColumns) {
    EXPECT_EQ("abc", Shortened("abc", 3));
    // The ellipsis takes one of the three columns. At 4 columns, one wide character and the
    // ellipsis use 3, and a second character would need 5.
    EXPECT_EQ("ab\xe2\x80\xa6", Shortened("abcd", 3));
    // A wide character is never cut in half.
    EXPECT_EQ(kZhangWei.substr(0, 3) + "\xe2\x80\xa6", Shortened(kZhangWei + kZhangWei, 4));
    // "one two" takes 7 columns, and "three" with its blank would make it 13.
    EXPECT_EQ((std::vector<std::string>{"one two", "three"}), Wrapped("one two three", 8));
    // A word longer than the line is cut at the width.
    EXPECT_EQ((std::vector<std::string>{"abcdefgh", "ij"}), Wrapped("abcdefghij", 8));
    for (const std::string& line : Wrapped(kZhangWei + kZhangWei + kZhangWei + " x", 5)) {
        EXPECT_LE(DisplayWidth(line), 5u) << line;
    }
    // Chinese closing punctuation stays at the end of a line, with the character before it.
    const std::string comma = "\xef\xbc\x8c";  // ，
    // At 4 columns the second pair fills a line, but the comma may not begin the next. The pair is
    // therefore split: its first character stays alone and the second goes down with the comma.
    EXPECT_EQ((std::vector<std::string>{kZhangWei, kZhangWei.substr(0, 3), kZhangWei.substr(3) + comma, kZhangWei}),
              Wrapped(kZhangWei + kZhangWei + comma + kZhangWei, 4));
}

TEST(TextStyle, WidthAndColourFollowTheTerminalColumnsAndNoColor) {
    // COLUMNS counts only on a terminal and only as a number, and kAlways outranks both NO_COLOR
    // and the missing terminal.
    const struct {
        // Columns of the terminal, 0 where the output is none; a null text below is a variable
        // that is not set.
        std::size_t terminal;
        const char* columns;
        const char* noColour;
        ColourChoice choice;
        std::size_t width;
        bool colour;
    } cases[] = {
        {0, nullptr, nullptr, ColourChoice::kAuto, 80, false},  // a pipe or a file
        {0, "200", nullptr, ColourChoice::kAuto, 80, false},    // the same lines on every machine
        {0, nullptr, nullptr, ColourChoice::kAlways, 80, true},
        {120, nullptr, nullptr, ColourChoice::kAuto, 120, true},
        {120, "80", nullptr, ColourChoice::kAuto, 80, true},
        {120, "x", nullptr, ColourChoice::kAuto, 120, true},
        {120, nullptr, "1", ColourChoice::kAuto, 120, false},
        {120, nullptr, "", ColourChoice::kAuto, 120, true},  // set, but empty: as unset
        {120, nullptr, "1", ColourChoice::kAlways, 120, true},
        {120, nullptr, nullptr, ColourChoice::kNever, 120, false},
    };
    for (const auto& c : cases) {
        const TextStyle style = StyleFor(c.terminal, c.columns, c.noColour, c.choice);
        EXPECT_EQ(c.width, style.width) << c.terminal << " " << (c.columns ? c.columns : "-");
        EXPECT_EQ(c.colour, style.colour) << c.terminal << " " << (c.noColour ? c.noColour : "-");
    }
}

// Scripts find each object by its ref and follow its references by ref; rows follow the order
// in which a person reads the plan.
TEST(RecordJson, ObjectsComeInTheShownOrderAndNameTheirCertificateByRef) {
    Fixture card = PivLikeCard();
    card.record.planned = true;
    card.record.tokenChosen = true;
    const nlohmann::json document = RecordJson(card.record, "1.2.3");
    KeepRecord(JsonText(document));
    EXPECT_EQ(kRecordFormatVersion, document.at("format_version"));
    EXPECT_EQ("1.2.3", document.at("tool").at("version"));
    const nlohmann::json& objects = document.at("objects");
    ASSERT_EQ(card.record.objects.size(), objects.size());
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < objects.size(); ++row) {
        EXPECT_EQ(row + 1, objects[row].at("row"));
        shown.push_back(objects[row].at("class").get<std::string>() + " " + objects[row].at("label").get<std::string>());
    }
    EXPECT_EQ(ShownLabels(card.record), shown);
    // Needs the class as well, since the two keys of a pair share a label. The stated return type
    // makes it a reference into the document; deduced, it would be a copy.
    const auto byLabel = [&](const std::string& classKeyword, const std::string& label) -> const nlohmann::json& {
        for (const nlohmann::json& object : objects) {
            if (object.at("class") == classKeyword && object.at("label") == label) return object;
        }
        // Ends the test as failed, with the label that was not found.
        throw std::runtime_error("no " + label);
    };
    const nlohmann::json& old = byLabel("cert", "sign-2024");
    const nlohmann::json& current = byLabel("cert", "sign");
    // The link is there twice, as a ref and as a row number: sign-2024 in row 1 points to sign in
    // row 4.
    EXPECT_EQ(current.at("ref"), old.at("related").at("successor"));
    EXPECT_EQ(current.at("row"), old.at("certificate"));
    EXPECT_EQ(old.at("ref"), byLabel("privkey", "sign-2024 key").at("related").at("certificate"));
    EXPECT_EQ("with-certificate", byLabel("privkey", "sign-2024 key").at("reason"));
    EXPECT_EQ("goes with its certificate", byLabel("privkey", "sign-2024 key").at("reason_text"));
    EXPECT_EQ(3u, document.at("summary").at("to_destroy"));
    // Still all 14, not 11: the record is of a plan, and none of the three is destroyed yet.
    EXPECT_EQ(14u, document.at("summary").at("remaining"));
    // The two bits of kSigning, each by its name.
    EXPECT_EQ((std::vector<std::string>{"digitalSignature", "nonRepudiation"}), old.at("key_usage"));
    // Cert() sets no extended key usage, and the document then has null, not an empty list.
    EXPECT_TRUE(old.at("extended_key_usage").is_null());
}

}  // namespace
