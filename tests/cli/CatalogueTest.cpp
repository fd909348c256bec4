// velkor-clean.exe's words from the string tables in its resources
// (cli/lang/win32/Catalogue.cpp), made by the build from a catalogue: this program carries its
// own, fixtures/catalogue.po, an entry of each kind. CTest runs each case under the tests'
// Chinese UI, and the whole program once more under an English UI (VELKOR_WINE_LOCALE), where
// every text stays English.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "cli/lang/Catalogue.h"
#include "tests/support/AllocationFailure.h"

namespace {

// Whether the launcher (scripts/wine-env.sh), which always names the locale, ran this program
// in the Chinese one.
bool ChineseUi() {
    char locale[64] = "";
    if (GetEnvironmentVariableA("LC_ALL", locale, sizeof locale) == 0) ADD_FAILURE() << "no LC_ALL from the launcher";
    return std::strncmp(locale, "zh_CN", 5) == 0;
}

// What the user sees of an entry: its Chinese under a Chinese UI; else, or without one, the
// English.
const char* InUiLanguage(const char* english, const char* chinese) {
    return chinese != nullptr && ChineseUi() ? chinese : english;
}

const char kRoundTrip[] = "Say \"yes\" to C:\\new\\token\\%s,\n\tor %1$s's 'no' 张伟 \\\"";

TEST(VelkorCleanCatalogueOpening, TextsStayEnglishUntilTheCatalogueIsOpened) {
    EXPECT_STREQ("Nothing to destroy.", Translate("Nothing to destroy."));
    EXPECT_STREQ("Destroy %s objects?", TranslatePlural("Destroy %s object?", "Destroy %s objects?", 2));
    OpenCatalogue();
    EXPECT_STREQ(InUiLanguage("Nothing to destroy.", "没有要删除的对象。"), Translate("Nothing to destroy."));
    EXPECT_STREQ(InUiLanguage("Destroy %s objects?", "删除 %s 个对象？"),
                 TranslatePlural("Destroy %s object?", "Destroy %s objects?", 2));
}

class VelkorCleanCatalogue : public testing::Test {
protected:
    void SetUp() override { OpenCatalogue(); }
};

// Every entry as the catalogue holds it, byte for byte both ways through the resource script;
// and the entries that the program must not show in Chinese, or does not hold at all.
TEST_F(VelkorCleanCatalogue, ShowsEachTranslatedEntryAndLeavesTheRestEnglish) {
    const struct {
        const char* english;
        const char* chinese;  // null: stays English
    } cases[] = {
        {"Nothing to destroy.", "没有要删除的对象。"},
        {kRoundTrip, "说 \"是\" 以删除 C:\\new\\token\\%s，\n\t或 %1$s 的 'no' 张伟 \\\""},
        {"Exit status", "退出状态"},  // in the man page too
        {"Row 17", "第 17 行"},       // in the second block of sixteen
        {"Still to be translated.", nullptr},
        {"A guess not yet checked.", nullptr},  // fuzzy
        {"velkor-clean - clear a token's superseded certificates", nullptr},  // only in the man page
        {"An old text.", nullptr},                                             // obsolete
        {"Not in the catalogue.", nullptr},
        {"", nullptr},  // the header
    };
    for (const auto& entry : cases) {
        EXPECT_STREQ(InUiLanguage(entry.english, entry.chinese), Translate(entry.english)) << entry.english;
    }
}

TEST_F(VelkorCleanCatalogue, PluralFormsFollowTheCount) {
    const struct {
        const char* singular;
        const char* plural;
        const char* chinese;  // null: stays English
    } cases[] = {
        {"Destroy %s object?", "Destroy %s objects?", "删除 %s 个对象？"},
        {"%s store copy removed", "%s store copies removed", "已删除 %s 个存储副本"},  // IDs 15 and 16
        {"%s copy kept", "%s copies kept", nullptr},                                  // untranslated
        {"Exit status", "Exit statuses", nullptr},  // an entry without a plural: the next one follows it
        {"%s token", "%s tokens", nullptr},         // not in the catalogue
    };
    for (const auto& entry : cases) {
        for (const unsigned long count : {0ul, 1ul, 2ul}) {
            EXPECT_STREQ(InUiLanguage(count == 1 ? entry.singular : entry.plural, entry.chinese),
                         TranslatePlural(entry.singular, entry.plural, count))
                << entry.singular << ", " << count;
        }
    }
}

TEST_F(VelkorCleanCatalogue, ATextStaysWhereItWasGivenForTheWholeRun) {
    const char* first = Translate("Nothing to destroy.");
    for (const char* other : {"Row 10", "Row 11", "Row 12", "Row 13", "Row 14", "Row 17", kRoundTrip}) Translate(other);
    EXPECT_EQ(first, Translate("Nothing to destroy."));
    EXPECT_STREQ(InUiLanguage("Nothing to destroy.", "没有要删除的对象。"), first);
}

// Memory that runs out at any allocation gives the English text, and the next call, with
// memory, the translation.
TEST_F(VelkorCleanCatalogue, MemoryThatRunsOutGivesTheEnglishText) {
    unsigned long failed = 0;
    for (unsigned long nth = 1;; ++nth) {
        const char* shown = nullptr;
        bool happened = false;
        {
            testsupport::AllocationFailure failure(nth);
            shown = Translate("Row 17");
            happened = failure.Happened();
        }
        if (!happened) {
            EXPECT_STREQ(InUiLanguage("Row 17", "第 17 行"), shown);
            break;
        }
        ++failed;
        EXPECT_STREQ("Row 17", shown) << "allocation " << nth;
        ASSERT_LT(nth, 1000u) << "the catalogue never stops allocating";
    }
    EXPECT_EQ(ChineseUi(), failed > 0);
}

}  // namespace
