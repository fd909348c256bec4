/*
 * Pins down how CString behaves: lengths in bytes, independent copies, emptied move sources,
 * direct buffer access, loading from resources and wiping of released memory. Two tables drive the
 * parameterized suites: CStringLoad compares loaded strings with expected bytes, and CStringWipe
 * runs each use between StartWatching and StopWatching and expects a count of 0. The last test
 * expects 1 for a deliberate unwiped free, so a probe that notices nothing cannot let the wipe
 * tests pass unseen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "FreedMemoryProbe.h"
#include "TestIds.h"
#include "framework/CString.h"
#include "framework/FrameworkIds.h"

namespace {

// "一二三四": four double-byte characters, eight bytes.
const char kFourChinese[] = "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4";

TEST(CString, DefaultIsEmptyAndReadable) {
    const CString text;
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0, text.GetLength());
    ASSERT_NE(nullptr, static_cast<const char*>(text));
    EXPECT_STREQ("", text);
}

TEST(CString, LengthCountsBytes) {
    EXPECT_EQ(8, CString(kFourChinese).GetLength());
    EXPECT_EQ(3, CString("abc").GetLength());
}

TEST(CString, CopiesAreIndependent) {
    CString original("1234");
    CString copy(original);
    CString assigned;
    assigned = original;
    // Each copy is changed at a different index, so a buffer shared between any two of the three
    // strings would show up in the comparisons below.
    copy.GetBuffer(4)[0] = 'x';
    assigned.GetBuffer(4)[1] = 'y';
    EXPECT_STREQ("1234", original);
    EXPECT_STREQ("x234", copy);
    EXPECT_STREQ("1y34", assigned);
}

TEST(CString, MoveLeavesTheSourceEmpty) {
    CString source("secret");
    CString moved(std::move(source));
    EXPECT_STREQ("secret", moved);
    // Reading a moved-from object is intended here: being empty afterwards is part of what CString
    // is held to.
    EXPECT_TRUE(source.IsEmpty());

    CString target("old");
    target = std::move(moved);
    EXPECT_STREQ("secret", target);
    EXPECT_TRUE(moved.IsEmpty());
}

TEST(CString, AssigningItsOwnTextKeepsIt) {
    CString text("same");
    // The source pointer lies in the target's own buffer, so an assignment that wiped or freed the
    // old text before copying would lose it.
    text = static_cast<const char*>(text);
    EXPECT_STREQ("same", text);
    CString& alias = text;
    text = alias;
    EXPECT_STREQ("same", text);
    text = static_cast<const char*>(text) + 2;  // a tail of its own buffer
    EXPECT_STREQ("me", text);
}

TEST(CString, GetBufferGrowsAndKeepsTheText) {
    CString text("ab");
    char* buffer = text.GetBuffer(100);
    EXPECT_STREQ("ab", buffer);
    // 2 + 98 characters fill the requested 100, and strcpy adds a NUL: GetBuffer(n) must leave
    // room for n + 1 bytes.
    std::strcpy(buffer + 2, std::string(98, 'c').c_str());
    text.ReleaseBuffer();
    EXPECT_EQ(100, text.GetLength());

    // Asking for less than the text keeps the text.
    EXPECT_EQ(100, static_cast<int>(std::strlen(text.GetBuffer(1))));
}

TEST(CString, ReleaseBufferSetsTheLength) {
    CString text;
    std::strcpy(text.GetBuffer(10), "0123456789");
    // An explicit length cuts the text even though the buffer holds ten characters before its NUL.
    text.ReleaseBuffer(4);
    EXPECT_STREQ("0123", text);
    EXPECT_EQ(4, text.GetLength());

    std::strcpy(text.GetBuffer(10), "xyz");
    text.ReleaseBuffer();  // up to the terminator
    EXPECT_STREQ("xyz", text);
    EXPECT_EQ(3, text.GetLength());
}

struct LoadCase {
    UINT id;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the id in failure messages instead
// of the object's raw bytes.
void PrintTo(const LoadCase& loadCase, std::ostream* out) { *out << "string " << loadCase.id; }

class CStringLoad : public testing::TestWithParam<LoadCase> {};

// Lengths around the first buffer LoadString tries (256 bytes), in single and double bytes.
TEST_P(CStringLoad, LoadsTheWholeText) {
    // Starting with a text shows whether loading replaces it or leaves parts behind.
    CString text("previous");
    EXPECT_TRUE(text.LoadString(GetParam().id));
    EXPECT_EQ(GetParam().expected, std::string(text));
    EXPECT_EQ(static_cast<int>(GetParam().expected.size()), text.GetLength());
}

std::string Repeat(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

const char kMa[] = "\xc2\xeb";            // "码"
const char kMima[] = "\xc3\xdc\xc2\xeb";  // "密码"

// 255 bytes and a NUL exactly fill a 256-byte buffer, so lengths on both sides of that edge are
// tried. kMa has 2 bytes, so 127 of them make 254; the leading 'a' makes 255 and moves every pair
// to an odd offset. kMima has 4 bytes, and 150 of them make 600.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CStringLoad,
    testing::Values(LoadCase{IDS_LENGTH_253, std::string(253, 'a')},
                    LoadCase{IDS_LENGTH_254, std::string(254, 'a')},
                    LoadCase{IDS_LENGTH_255, std::string(255, 'a')},
                    LoadCase{IDS_LENGTH_256, std::string(256, 'a')},
                    LoadCase{IDS_CHINESE_254, Repeat(kMa, 127)},
                    LoadCase{IDS_CHINESE_255, "a" + Repeat(kMa, 127)},
                    LoadCase{IDS_CHINESE_600, Repeat(kMima, 150)},
                    // "请输入不多于 %1 个的字符。" from the framework's strings, as code page 936.
                    LoadCase{IDP_TEXT_TOO_LONG,
                             "\xc7\xeb\xca\xe4\xc8\xeb\xb2\xbb\xb6\xe0\xd3\xda %1 "
                             "\xb8\xf6\xb5\xc4\xd7\xd6\xb7\xfb\xa1\xa3"}));

TEST(CString, LoadingAMissingStringGivesEmpty) {
    CString text("previous");
    EXPECT_FALSE(text.LoadString(IDS_MISSING));
    // A failed load must clear the old text, not keep "previous".
    EXPECT_TRUE(text.IsEmpty());
}

// Every way a CString lets go of a buffer must wipe it first.
struct WipeCase {
    // Also becomes part of the test's name, so it must be unique and free of spaces and
    // punctuation.
    const char* name;
    std::function<void(const char* secret)> use;
};

void PrintTo(const WipeCase& wipeCase, std::ostream* out) { *out << wipeCase.name; }

class CStringWipe : public testing::TestWithParam<WipeCase> {};

TEST_P(CStringWipe, FreedBuffersHoldNoSecret) {
    const char secret[] = "PIN-7f3a9c";
    probe::StartWatching(secret);
    // The strings are locals of the lambda, so their destructors have run before the count is
    // read.
    GetParam().use(secret);
    EXPECT_EQ(0, probe::StopWatching());
}

// The uses differ in how the buffer is let go: by destruction, replacement, growth, or handing it
// to another string that then frees it. GetBufferGrows asks for 4000 bytes, far more than the 10
// of the secret.
INSTANTIATE_TEST_SUITE_P(
    Releases, CStringWipe,
    testing::Values(
        WipeCase{"Destructor", [](const char* s) { CString text(s); }},
        WipeCase{"AssignText", [](const char* s) { CString text(s); text = "other"; }},
        WipeCase{"AssignCString",
                 [](const char* s) { CString text(s); const CString other("x"); text = other; }},
        WipeCase{"MoveAssignOver", [](const char* s) { CString text(s); text = CString("x"); }},
        WipeCase{"MovedAway", [](const char* s) { CString text(s); CString other(std::move(text)); }},
        WipeCase{"GetBufferGrows", [](const char* s) { CString text(s); text.GetBuffer(4000); }},
        WipeCase{"ReleaseBufferShorter",
                 [](const char* s) { CString text(s); text.ReleaseBuffer(1); }},
        WipeCase{"SecureEmpty", [](const char* s) { CString text(s); text.SecureEmpty(); }},
        WipeCase{"LoadStringOver",
                 [](const char* s) { CString text(s); text.LoadString(IDS_LENGTH_256); }}),
    [](const testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.name); });

// The probe itself: a buffer freed unwiped is seen.
TEST(FreedMemoryProbe, SeesAnUnwipedFree) {
    const char secret[] = "PIN-probe-check";
    probe::StartWatching(secret);
    // sizeof includes the terminator, so the whole literal is copied and then freed without being
    // overwritten.
    char* copy = new char[sizeof(secret)];
    std::memcpy(copy, secret, sizeof(secret));
    delete[] copy;
    EXPECT_EQ(1, probe::StopWatching());
}

}  // namespace
