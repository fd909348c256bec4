// The main window's decisions: which message reports a clean-up result, which window-menu
// commands open the About box, where a minimised window draws its icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/MainWindowLogic.h"
#include "token/ClearResult.h"

namespace {

// Tables of inputs and expected values run through ClearOutcomeMessage, IsAboutCommand and
// CentredIconPosition, with no window created. Two of the tables feed parameterised fixtures, and
// their case names become the test names; the command tests loop over plain values instead. The
// Chinese texts are written as GBK bytes, so the comparison does not depend on how this source is
// encoded.
const std::string kNoDevice = "\xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd\xc9\xe8\xb1\xb8!";                // 没有找到设备!
const std::string kSuccess = "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xb3\xc9\xb9\xa6!";  // 清除过期证书成功!
const std::string kFailure = "\xc7\xe5\xb3\xfd\xb9\xfd\xc6\xda\xd6\xa4\xca\xe9\xca\xa7\xb0\xdc!";  // 清除过期证书失败!

struct OutcomeCase {
    const char* name;
    int clearResult;
    std::string message;
};

// Found by argument-dependent lookup, so it must stay in the namespace of OutcomeCase; a failure
// then names the case instead of dumping the struct's bytes.
void PrintTo(const OutcomeCase& outcome, std::ostream* out) { *out << outcome.name; }

class ClearOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ClearOutcome, NamesTheResult) { EXPECT_EQ(GetParam().message, ClearOutcomeMessage(GetParam().clearResult)); }

// Two results have a text of their own and the rest must fall back to the failure text. The
// neighbour kClearNoDevice + 1 and the negative value catch a range test used in place of
// equality.
INSTANTIATE_TEST_SUITE_P(
    Results, ClearOutcome,
    testing::Values(OutcomeCase{"NoDevice", kClearNoDevice, kNoDevice},
                    OutcomeCase{"Success", kClearSuccess, kSuccess},
                    OutcomeCase{"PinRejectedOrCancelled", kClearPinRejectedOrCancelled, kFailure},
                    OutcomeCase{"LibraryNotLoaded", kClearLibraryNotLoaded, kFailure},
                    OutcomeCase{"Negative", -1, kFailure},
                    OutcomeCase{"SystemErrorCode", ERROR_ACCESS_DENIED, kFailure},
                    OutcomeCase{"NoDevicePlusOne", kClearNoDevice + 1, kFailure}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(IsAboutCommand, WholeBlockOfSixteenOpensTheAboutBox) {
    // The system may set the low four bits of any window-menu command.
    for (UINT command = 0x10; command <= 0x1F; ++command) EXPECT_TRUE(IsAboutCommand(command)) << command;
}

TEST(IsAboutCommand, OtherCommandsDoNot) {
    // 0x0F and 0x20 sit just outside the block. 0x110 and SC_MOVE (0xF010) share its second hex
    // digit, so masking with 0xF0 alone would wrongly accept them.
    for (UINT command : {0x00u, 0x0Fu, 0x20u, 0x110u, static_cast<UINT>(SC_CLOSE), static_cast<UINT>(SC_MOVE)}) {
        EXPECT_FALSE(IsAboutCommand(command)) << command;
    }
}

struct IconCase {
    const char* name;
    int clientWidth, clientHeight, iconWidth, iconHeight;
    LONG x, y;
};

void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }

class CentredIcon : public testing::TestWithParam<IconCase> {};

TEST_P(CentredIcon, Position) {
    const IconCase& c = GetParam();
    const POINT at = CentredIconPosition(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
    EXPECT_EQ(c.x, at.x);
    EXPECT_EQ(c.y, at.y);
}

// The expected values follow (client - icon + 1) / 2 with truncation towards zero: 161 and 32 give
// 130 / 2 = 65, and 20 and 32 give -11 / 2 = -5. Rounding down instead would give -6.
INSTANTIATE_TEST_SUITE_P(
    Sizes, CentredIcon,
    testing::Values(IconCase{"EvenSpare", 160, 100, 32, 32, 64, 34},
                    IconCase{"OddSpareRoundsUp", 161, 101, 32, 32, 65, 35},
                    IconCase{"OneNarrowerTruncatesToZero", 30, 100, 32, 32, 0, 34},  // -1/2 is 0
                    IconCase{"SmallerThanTheIcon", 20, 20, 32, 32, -5, -5}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

}  // namespace
