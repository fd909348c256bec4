// UTF-8 text and the UTF-16 of the Win32 API's W functions, whole strings at a time: the one
// home of these conversions for velkor-clean.exe and its tests.
#pragma once
#include <windows.h>

#include <string>

// `text` in UTF-16, read in `codePage` (UTF-8 unless said).
std::wstring Wide(const std::string& text, UINT codePage = CP_UTF8);

// `length` UTF-16 units in UTF-8; "" for none.
std::string Utf8(const wchar_t* wide, int length);
std::string Utf8(const std::wstring& wide);
