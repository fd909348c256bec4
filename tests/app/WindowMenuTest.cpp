// The main window's window menu, read in this process: another process's menu cannot be
// read under Wine, so the tool's main window class runs here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ModalTest.h"
#include "ToolProcess.h"
#include "app/VelkorDlg.h"
#include "res/resource.h"

namespace {

struct MenuEntry {
    UINT type = 0;
    UINT id = 0;
    std::string text;
};

MenuEntry EntryAt(HMENU menu, int position) {
    char text[128] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    MenuEntry entry;
    if (!GetMenuItemInfoA(menu, position, TRUE, &info)) return entry;
    entry.type = info.fType;
    entry.id = info.wID;
    entry.text = text;
    return entry;
}

TEST(MainWindowMenu, EndsWithSeparatorAndAboutEntry) {
    CVelkorDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND main = driver::WaitForWindow(driver::kMainWindowCaption, GetCurrentProcessId());
        ASSERT_NE(nullptr, main);
        HMENU menu = GetSystemMenu(main, FALSE);
        ASSERT_NE(nullptr, menu);
        const int count = GetMenuItemCount(menu);
        ASSERT_GE(count, 3);

        EXPECT_TRUE(EntryAt(menu, count - 2).type & MFT_SEPARATOR);
        const MenuEntry about = EntryAt(menu, count - 1);
        EXPECT_EQ(static_cast<UINT>(MFT_STRING), about.type);
        EXPECT_EQ(static_cast<UINT>(IDM_ABOUTBOX), about.id);
        EXPECT_EQ("\xb9\xd8\xd3\xda Velkor(&A)...", about.text);  // 关于 Velkor(&A)...
        // The system's own entries stay, before ours (Wine adds its own "About Wine" too).
        bool hasClose = false;
        for (int i = 0; i < count - 2; ++i) hasClose = hasClose || EntryAt(menu, i).id == SC_CLOSE;
        EXPECT_TRUE(hasClose);

        driver::Click(driver::FindChild(main, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
}

}  // namespace
