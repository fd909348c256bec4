// The resources of the built tool, read from Velkor.exe as a data file: version, manifest,
// icon, dialog templates and the window-menu text, as the resource compiler stored them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "DialogTemplate.h"
#include "ToolProcess.h"
#include "res/resource.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Compares the resources inside the built executable with literal expected values, so a change to
// a resource script must be matched here. ToolResources maps the file once for its suite and hands
// out raw resource bytes, which the manifest and icon tests examine directly. The dialog tests go
// through a template parser and compare whole item lists. ToolVersion works apart from that
// mapping: it reads the version block by path into a buffer of its own for each test.
const WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Velkor.exe loaded for its resources only: nothing of it runs.
class ToolResources : public testing::Test {
protected:
    // Runs once before the suite's first test. A failed load leaves module null, which SetUp then
    // reports for each test before its body can use the handle.
    static void SetUpTestSuite() {
        module = LoadLibraryExA(driver::ToolProcess::DefaultExePath().c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    // Resetting the handle keeps a later run of the suite in the same process, as with
    // --gtest_repeat, from seeing a freed module if its own load fails.
    static void TearDownTestSuite() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, module) << "cannot load " << driver::ToolProcess::DefaultExePath(); }

    // Copies the resource out, so the result stays valid after the module is freed. A resource
    // that is not found gives an empty string, which callers must tell from real content by
    // checking the size or emptiness.
    static std::string Resource(LPCSTR type, WORD id) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (!found) return {};
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return data ? std::string(data, SizeofResource(module, found)) : std::string();
    }

    // Static because googletest builds a new fixture object for each test, while the mapping has
    // to last for the whole suite.
    static HMODULE module;
};

HMODULE ToolResources::module = nullptr;

// --- version -------------------------------------------------------------------------------

class ToolVersion : public testing::Test {
protected:
    // A size of 0 means the version block could not be found, so the buffer stays empty and the
    // test stops before any query is made on it.
    void SetUp() override {
        const std::string path = driver::ToolProcess::DefaultExePath();
        DWORD ignored = 0;
        info.resize(GetFileVersionInfoSizeA(path.c_str(), &ignored));
        ASSERT_FALSE(info.empty()) << "no version resource";
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    }

    // Looks up one string of the Chinese block. The "(missing)" result makes an absent entry show
    // up as a readable mismatch in the caller's EXPECT_EQ.
    std::string Value(const std::string& name) {
        char* text = nullptr;
        UINT length = 0;
        // The block's name is the language and code page in hex: 0804, then 03a8, which is 936. It
        // has to agree with the Translation entry tested below.
        const std::string path = "\\StringFileInfo\\080403a8\\" + name;
        if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text) {
            return "(missing)";
        }
        // The length is a buffer limit that may count the terminating null, so the text is cut at
        // the first null without reading past the reported length.
        return std::string(text, strnlen(text, length));
    }

    // VerQueryValueA returns pointers into this buffer, so it must be neither resized nor
    // destroyed while a queried value is in use.
    std::vector<char> info;
};

// Each DWORD packs two version numbers, high word first: 0x00010000 is 1.0 and 0x00000001 is 0.1,
// together 1.0.0.1. The Strings test checks the same version as text, since the two are stored
// separately and can drift apart.
TEST_F(ToolVersion, FixedPartSaysOnePointZeroPointZeroPointOne) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00000001u, fixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
}

TEST_F(ToolVersion, ChineseBlockOfCodePage936) {
    struct {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes are exactly one language and code page pair, so a second translation would fail
    // here.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0804, translation->language);
    EXPECT_EQ(936, translation->codePage);
}

TEST_F(ToolVersion, Strings) {
    EXPECT_EQ("1.0.0.1", Value("FileVersion"));
    EXPECT_EQ("1.0.0.1", Value("ProductVersion"));
    EXPECT_EQ("Velkor.exe", Value("InternalName"));
    EXPECT_EQ("Velkor.exe", Value("OriginalFilename"));
    EXPECT_EQ(driver::kMainWindowCaption, Value("FileDescription"));
}

// --- manifest ------------------------------------------------------------------------------

TEST_F(ToolResources, ManifestRunsAsInvokerWithTheClassicControls) {
    // The manifest is searched as raw text, not parsed as XML, so even a change from double to
    // single quotes around an attribute fails the test. Naming the Common-Controls assembly would
    // switch the tool to the themed version 6 controls.
    const std::string manifest = Resource(MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest with id 1";
    EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
    EXPECT_THAT(manifest, HasSubstr("uiAccess=\"false\""));
    EXPECT_THAT(manifest, Not(HasSubstr("Microsoft.Windows.Common-Controls")));
}

// --- icon ----------------------------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {
    // Mirrors one entry of the stored icon directory, 4 + 4 + 4 + 2 = 14 bytes. Without the
    // packing to 2 the compiler would pad it to 16, and each entry after the first would be read
    // from the wrong offset.
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// (size, bits per pixel) of an image, taken from the image itself rather than the directory.
std::pair<int, int> ImageFormat(const std::string& image) {
    // An icon image is stored either as a PNG file or as a bitmap without a file header; the eight
    // signature bytes tell them apart.
    if (image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        // IHDR: width at 16, bit depth at 24, colour type at 25 (6: RGBA).
        const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(image[i]); };
        // PNG stores numbers with the high byte first, so the width is assembled by hand: 00 00 01
        // 00 gives 256.
        const int width = (byteAt(16) << 24) | (byteAt(17) << 16) | (byteAt(18) << 8) | byteAt(19);
        // PNG depth is per channel, so RGBA at 8 bits gives 32. Another colour type gives 0, which
        // cannot match the 32 expected for this image.
        return {width, byteAt(25) == 6 ? byteAt(24) * 4 : 0};
    }
    BITMAPINFOHEADER header = {};
    // A size of 0 cannot match the directory, because a stored width of 0 is read there as 256.
    if (image.size() < sizeof header) return {0, 0};
    std::memcpy(&header, image.data(), sizeof header);
    // The height counts the colour image and its mask.
    EXPECT_EQ(header.biWidth * 2, header.biHeight);
    return {header.biWidth, header.biBitCount};
}

TEST_F(ToolResources, IconHasThirteenImagesOfTheDesignedSizesAndDepths) {
    const std::string group = Resource(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, IDR_MAINFRAME);
    ASSERT_GE(group.size(), 6u) << "no icon group " << IDR_MAINFRAME;
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(1, header[1]);  // an icon, not a cursor
    ASSERT_EQ(13, header[2]);
    // The header is three words, 6 bytes, so 13 entries make 6 + 13 * 14 = 188 bytes. Checking the
    // total first keeps the copies below inside the data.
    ASSERT_EQ(6 + 13 * sizeof(GroupIconEntry), group.size());

    std::vector<std::tuple<int, int, bool>> images;  // size, bits, stored as PNG
    for (int i = 0; i < 13; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        const std::string image = Resource(MAKEINTRESOURCEA(3) /* RT_ICON */, entry.id);
        ASSERT_EQ(entry.bytes, image.size()) << "image " << entry.id;
        const auto [size, bits] = ImageFormat(image);
        // The width has a single byte, which cannot hold 256; the format writes 0 for it.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, size) << "image " << entry.id;
        EXPECT_EQ(entry.bitCount, bits) << "image " << entry.id;
        images.emplace_back(size, bits, image[0] == '\x89');
    }
    // Sorting by size, then depth, makes the test independent of the order in which the images are
    // stored.
    std::sort(images.begin(), images.end());
    const std::vector<std::tuple<int, int, bool>> expected = {
        {16, 4, false}, {16, 8, false},  {16, 32, false}, {24, 4, false}, {24, 8, false},
        {24, 32, false}, {32, 4, false}, {32, 8, false},  {32, 32, false}, {48, 4, false},
        {48, 8, false}, {48, 32, false}, {256, 32, true}};
    EXPECT_EQ(expected, images);
}

// --- dialogs and strings ---------------------------------------------------------------------

TEST_F(ToolResources, MainDialogTemplate) {
    driver::DialogTemplate dialog;
    ASSERT_TRUE(driver::LoadDialogTemplate(module, IDD_MAIN_DIALOG, kChinese, dialog));
    EXPECT_EQ(0x90C800C8u, dialog.style);
    EXPECT_EQ(0x00040000u, dialog.exStyle);  // WS_EX_APPWINDOW
    EXPECT_EQ(210, dialog.cx);
    EXPECT_EQ(58, dialog.cy);
    EXPECT_EQ(u"Orvan\u94f6\u884cHalvexKey\u4fee\u590d\u5de5\u5177", dialog.caption);  // Orvan银行HalvexKey修复工具
    EXPECT_EQ(9, dialog.pointSize);
    EXPECT_EQ(u"MS Shell Dlg", dialog.typeface);
    // The list is compared in order, and in a dialog template that order is also the tab order, so
    // moving a control fails the test even if its position stays the same. The class "#128" is the
    // predefined button class.
    const std::vector<driver::DialogItem> expected = {
        {0, 0x50010000, 141, 20, 50, 14, IDCANCEL, u"#128", u"\u9000\u51fa"},                          // 退出
        {0, 0x50010000, 18, 20, 50, 14, IDC_BUTTON_REPAIR, u"#128", u"\u4fee\u590d"},                  // 修复
        {0, 0x50010000, 81, 20, 50, 14, IDC_BUTTON_CLEAR, u"#128", u"\u5220\u9664\u8fc7\u671f\u8bc1\u4e66"},  // 删除过期证书
    };
    EXPECT_EQ(expected, dialog.items);
}

TEST_F(ToolResources, AboutDialogTemplate) {
    driver::DialogTemplate dialog;
    ASSERT_TRUE(driver::LoadDialogTemplate(module, IDD_ABOUTBOX, kChinese, dialog));
    EXPECT_EQ(0x80C800C8u, dialog.style);
    EXPECT_EQ(0u, dialog.exStyle);
    EXPECT_EQ(170, dialog.cx);
    EXPECT_EQ(62, dialog.cy);
    EXPECT_EQ(u"\u5173\u4e8e Velkor", dialog.caption);  // 关于 Velkor
    EXPECT_EQ(9, dialog.pointSize);
    EXPECT_EQ(u"MS Shell Dlg", dialog.typeface);
    // "#128" has two meanings here: as a class it is a button, but as the text of the first static
    // control it is the number of the icon resource, IDR_MAINFRAME.
    const std::vector<driver::DialogItem> expected = {
        {0, 0x50000003, 14, 14, 21, 20, 0xFFFFFFFF, u"#130", u"#128"},                           // the icon
        {0, 0x50020080, 42, 14, 114, 8, 0xFFFFFFFF, u"#130", u"Velkor\uff0c1.0 \u7248"},         // Velkor，1.0 版
        {0, 0x50020000, 42, 26, 114, 8, 0xFFFFFFFF, u"#130",
         u"Orvan \u94f6\u884c HalvexKey \u7ef4\u62a4\u5de5\u5177"},                                // Orvan 银行 HalvexKey 维护工具
        {0, 0x50030001, 113, 41, 50, 14, IDOK, u"#128", u"\u786e\u5b9a"},                         // 确定
    };
    EXPECT_EQ(expected, dialog.items);
}

TEST_F(ToolResources, WindowMenuText) {
    char text[64] = {};
    // LoadStringA converts the stored UTF-16 text to the process's ANSI code page, so the GBK
    // bytes below match when the test runs under code page 936.
    ASSERT_GT(LoadStringA(module, IDS_ABOUTBOX, text, sizeof text), 0);
    EXPECT_STREQ("\xb9\xd8\xd3\xda Velkor(&A)...", text);  // 关于 Velkor(&A)...
}

}  // namespace
