#include "cli/lang/Catalogue.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <string>

namespace {

const char kDomain[] = "velkor-clean";

// The catalogues lie beside the program as installed, in ../share/locale: the build tree
// has the same layout, so that the program finds them before it is installed too.
std::string LocaleFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string folder(path, static_cast<std::size_t>(length));
    folder.erase(folder.find_last_of('/') + 1);
    return folder + "../share/locale";
}

}  // namespace

void OpenCatalogue() {
    // The messages follow the locale; the character set too, so that the system's own words
    // in them (a loader's error) come out whole. The program's own text is UTF-8 in every
    // locale, as are the labels it shows; numbers and dates keep the program's own forms.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const std::string folder = LocaleFolder();
    if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

const char* Translate(const char* english) { return dgettext(kDomain, english); }

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
    return dngettext(kDomain, singular, plural, count);
}
