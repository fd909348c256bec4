// Reads an extended dialog template (DLGTEMPLATEEX) as compiled into a program, so that
// tests can check what the resource compiler made of a dialog.
#pragma once
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace driver {

struct DialogItem {
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::u16string windowClass;  // a name, or an ordinal as "#<number>" (e.g. "#128" for Button)
    std::u16string title;        // likewise
};

bool operator==(const DialogItem& a, const DialogItem& b);
void PrintTo(const DialogItem& item, std::ostream* out);

struct DialogTemplate {
    WORD version = 0;
    WORD signature = 0;  // 0xFFFF for an extended template
    DWORD exStyle = 0;
    DWORD style = 0;
    WORD itemCount = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu;
    std::u16string windowClass;
    std::u16string caption;
    WORD pointSize = 0;  // the font fields are there only with DS_SETFONT
    WORD weight = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
};

// False when the data ends before the template does or is not an extended template.
bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate& out);
// The dialog `id` in `language` from `module` (nullptr: the running program).
bool LoadDialogTemplate(HMODULE module, WORD id, WORD language, DialogTemplate& out);

}  // namespace driver
