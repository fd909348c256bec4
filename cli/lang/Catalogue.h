// velkor-clean's words in the user's language, from the one catalogue po/zh_CN.po as each
// system delivers it: glibc's gettext over the .mo that the build compiles from it, the
// language chosen by the locale (cli/lang/posix/Catalogue.cpp); the string tables that the
// build makes of it in the exe's resources, one block in Chinese and one in English, chosen
// by the user's UI language (cli/lang/win32/Catalogue.cpp). Words the catalogue does not
// hold stay English.
#pragma once

// Chooses the user's language. Before it is called, every text stays English.
void OpenCatalogue();

// `english` in the user's language, as UTF-8; `english` itself when the catalogue has no text
// for it. The text lives as long as the program.
const char* Translate(const char* english);

// The same for a text with a singular and a plural English form: the form for `count`.
const char* TranslatePlural(const char* singular, const char* plural, unsigned long count);
