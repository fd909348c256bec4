// velkor-clean.exe's words from its own resources: the string tables that the build makes of
// po/zh_CN.po (scripts/po-to-rc.py, velkor_add_catalogue), one block in US English holding
// each entry's English, one in simplified Chinese holding its translation, under the same IDs
// (a plural entry's singular at k, its plural at k + 1). A text is found by its English in the
// first, and shown from the second. LoadStringW cannot name a language, so the blocks are read
// here: sixteen strings each, every one its length in UTF-16 units followed by its units.
#include "cli/lang/Catalogue.h"

#include <windows.h>

#include <functional>
#include <map>
#include <new>
#include <string>
#include <unordered_map>

#include "base/win32/WideText.h"

namespace {

const LANGID kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const LANGID kChineseSingapore = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE);
const unsigned kStringsPerBlock = 16;
const unsigned kLastBlock = 0x10000 / kStringsPerBlock;

// One block of a string table: its strings' UTF-16 units and lengths (0 for none).
struct StringBlock {
    const wchar_t* text[kStringsPerBlock] = {};
    int length[kStringsPerBlock] = {};
};

// Block `block` (IDs 16 * (block - 1) on) of the running program's string table in `language`;
// false when the program has no such block. (Where Windows gives another language's block for
// a missing one, that can only be the English, whose text the caller already has.)
bool ReadBlock(LANGID language, unsigned block, StringBlock& strings) {
    const HMODULE program = GetModuleHandleW(nullptr);
    const HRSRC found =
        FindResourceExW(program, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(block), language);
    if (found == nullptr) return false;
    const auto* units = static_cast<const WCHAR*>(LockResource(LoadResource(program, found)));
    const DWORD size = SizeofResource(program, found) / sizeof(WCHAR);
    if (units == nullptr) return false;
    DWORD at = 0;
    for (unsigned i = 0; i < kStringsPerBlock && at < size; ++i) {
        const DWORD length = units[at++];
        if (length > size - at) return false;
        strings.text[i] = units + at;
        strings.length[i] = static_cast<int>(length);
        at += length;
    }
    return true;
}

class Catalogue {
public:
    void Choose(LANGID language) { language_ = language; }

    // The text under the ID of `english` plus `form`, in the chosen language; null when that is
    // English, or the catalogue has no such text. With `plural`, only an entry of both forms
    // answers: the ID after a singular-only entry's is another entry's.
    const char* Shown(const char* english, const char* plural, unsigned form) {
        if (language_ == kEnglish) return nullptr;  // the English texts are the callers' own
        // Memory is all that can fail here, and its answer is the English text.
        try {
            if (!indexed_ && !IndexEnglish()) return nullptr;
            const auto found = ids_.find(english);
            if (found == ids_.end()) return nullptr;
            if (plural != nullptr) {
                const auto pluralFound = ids_.find(plural);
                if (pluralFound == ids_.end() || pluralFound->second != found->second + 1) return nullptr;
            }
            const unsigned id = found->second + form;
            const auto cached = shown_.find(id);
            if (cached != shown_.end()) return cached->second.c_str();
            StringBlock block;
            if (!ReadBlock(language_, id / kStringsPerBlock + 1, block)) return nullptr;
            const unsigned index = id % kStringsPerBlock;
            if (block.length[index] == 0) return nullptr;
            // A map's element stays where it is whatever is added later: the text lives as long as
            // the program.
            return shown_.emplace(id, Utf8(block.text[index], block.length[index])).first->second.c_str();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

private:
    // Each English text of the program's catalogue under its ID; false when there is none.
    bool IndexEnglish() {
        ids_.clear();
        for (unsigned number = 1; number <= kLastBlock; ++number) {
            StringBlock block;
            if (!ReadBlock(kEnglish, number, block)) break;
            for (unsigned i = 0; i < kStringsPerBlock; ++i) {
                if (block.length[i] > 0) {
                    ids_.emplace(Utf8(block.text[i], block.length[i]), (number - 1) * kStringsPerBlock + i);
                }
            }
        }
        indexed_ = !ids_.empty();
        return indexed_;
    }

    LANGID language_ = kEnglish;
    bool indexed_ = false;
    std::map<std::string, unsigned, std::less<>> ids_;  // found by a caller's text, unconverted
    std::unordered_map<unsigned, std::string> shown_;
};

Catalogue& TheCatalogue() {
    static Catalogue catalogue;
    return catalogue;
}

}  // namespace

void OpenCatalogue() {
    const LANGID ui = GetUserDefaultUILanguage();
    TheCatalogue().Choose(ui == kChinese || ui == kChineseSingapore ? kChinese : kEnglish);
}

const char* Translate(const char* english) {
    const char* shown = TheCatalogue().Shown(english, nullptr, 0);
    return shown != nullptr ? shown : english;
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
    const char* shown = TheCatalogue().Shown(singular, plural, count == 1 ? 0 : 1);
    if (shown != nullptr) return shown;
    return count == 1 ? singular : plural;
}
